/*
 * Checks how CMusicDataPlugin turns a plug-in's answers into track data, error codes and PCM
 * chunks, using the counter plug-in. Each track is a small text file of settings that shape or
 * break what the plug-in answers, and its audio is a running frame counter, so a lost or doubled
 * frame shows as a wrong number. A test writes such a file, opens a source on it through the
 * shared host, sets a play range and then reads. The order matters: a source reads nothing before
 * a range is set. After each test the host must have no plug-in object still out.
 */
#include "musicdata/plugins/MusicDataPlugin.h"
#include "TestPlugins.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace test_plugins;
using testing_support::TempDir;

// What one read-through gave. chunkFrames keeps the size of each chunk, so a test can check how
// the data was cut up as well as its content. badFrame stays -1 when the whole run follows the
// counter.
struct ReadResult {
    std::vector<uint32_t> chunkFrames;
    int64_t badFrame = -1; // first frame off the counter, relative to the first one read
    uint64_t frames = 0;
    // The code that stopped the loop. It is still 0 if the loop ran out of turns, which then fails
    // a test expecting ERR_END_OF_DATA.
    int end = 0;
};

// Gives each test its own folder and a host holding one plug-in, so index 0 is the counter plug-in
// and index 1 is already past the list.
class MusicDataPluginTest : public ::testing::Test {
protected:
    // The plug-in file has to be in place before LoadPlugins scans the folder. The host was built
    // earlier, with the path alone.
    void SetUp() override {
        Install("conforming", "counter", m_dir.path() + "/Plugin", "counter.ppi");
        ASSERT_EQ(0, m_host.LoadPlugins());
    }
    // The sources are locals of the test bodies and are gone by now, so a count above 0 means one
    // of them did not give its object back.
    void TearDown() override { EXPECT_EQ(0, m_host.GetLiveInstanceCount()); }

    // A counter file with the given settings.
    CString File(const std::string& settings, const std::string& name = "track.cnt") {
        // Cases in a loop share the default name and so write to the same path; each source ends
        // with its turn of the loop. A test that keeps one source open while it opens another
        // passes a second name, as StartPastTheEnd does with b.cnt.
        return Path(m_dir.Write(name, std::string_view(settings)));
    }
    // Uses EXPECT and returns the source even when Open fails, because the failure tests go on to
    // call methods on a source that did not open.
    std::unique_ptr<CMusicDataPlugin> Opened(const CString& path, int expect = 0) {
        auto source = std::make_unique<CMusicDataPlugin>(&m_host, path);
        OpenParams params;
        params.path = path;
        EXPECT_EQ(expect, source->Open(&params));
        return source;
    }
    // Reads until the source reports something other than 0, joining the chunks so that the
    // counter is checked across their borders too. The first argument after the block size is the
    // counter value expected in the very first frame.
    static ReadResult ReadAllChunks(CMusicDataPlugin& source, uint32_t block, uint64_t first) {
        ReadResult r;
        std::vector<uint8_t> all;
        // The bound keeps a source that does not come to an end from hanging the test.
        for (int guard = 0; guard < 10000; ++guard) {
            void* data = nullptr;
            ReadState state;
            r.end = source.ReadNext(&data, &state);
            if (r.end != 0) {
                EXPECT_EQ(nullptr, data);
                EXPECT_EQ(0u, state.bytes);
                break;
            }
            // A chunk must hold whole frames; otherwise the division below would hide a remainder
            // and the joined data would shift.
            EXPECT_EQ(0u, state.bytes % block);
            r.chunkFrames.push_back(state.bytes / block);
            const auto* b = static_cast<const uint8_t*>(data);
            all.insert(all.end(), b, b + state.bytes);
            // FreeBuffer reports success with a nonzero value, unlike the calls that return 0. The
            // bytes were copied above, so the block can go before the next read.
            EXPECT_NE(0, source.FreeBuffer(data));
        }
        r.frames = all.size() / block;
        r.badFrame = FirstBadFrame(all.data(), all.size(), block, first);
        return r;
    }

    // Declared before m_host, which takes its path from it. Members are destroyed in reverse
    // order, so the host goes first, while the folder object still exists.
    TempDir m_dir;
    CPluginCtrl m_host{Path(m_dir.path() + "/Plugin")};
};

TEST_F(MusicDataPluginTest, TrackRecord) {
    auto source = Opened(File("frames=100000\ntitle=T\xC3\xA4tel\nartist=Art\n"));
    TrackInfo t;
    // Path and album are filled in beforehand to show that GetTrackInfo leaves alone what it has
    // no value for.
    t.path = u"/keep";
    t.album = u"kept";
    ASSERT_EQ(0, source->GetTrackInfo(0, &t));
    EXPECT_EQ(SOURCE_PLUGIN, t.sourceType);
    EXPECT_EQ(CString(u"CNT, CTR"), t.formatText);
    EXPECT_EQ(CString(u"T\u00e4tel"), t.title);
    EXPECT_EQ(CString(u"Art"), t.artist);
    // 100000 frames of 4 bytes each.
    EXPECT_EQ(400000u, t.dataBytes);
    EXPECT_EQ(44100u, t.format.nSamplesPerSec);
    EXPECT_EQ(4, t.format.nBlockAlign);
    EXPECT_EQ(171, t.lengthFrames); // ceil(100000 / 44100 * 75)
    EXPECT_EQ(0, t.startFrame);
    EXPECT_EQ(170, t.endFrame);
    EXPECT_EQ(CString(u"/keep"), t.path);
    EXPECT_EQ(CString(u"kept"), t.album);
    // A plug-in source has exactly one track, so index 1 is already out of range.
    EXPECT_EQ(ERR_PARAMETER, source->GetTrackInfo(1, &t));
    int count = 0;
    EXPECT_EQ(0, source->GetTrackCount(&count));
    EXPECT_EQ(1, count);
    const FileTypeInfo* type = source->GetFileTypeInfo();
    EXPECT_EQ(CString(u"Counter Plugin"), CString(type->description));
    EXPECT_EQ(CString(u"CNT, CTR"), CString(type->extensions));
    int flag = -1;
    EXPECT_EQ(0, source->IsDsd(&flag));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(0, source->IsMultiInstance(&flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(ERR_PARAMETER, source->IsMultiInstance(nullptr));
    EXPECT_EQ(ERR_PARAMETER, source->SetDsdMode(1)) << "a PCM plug-in's -2";
}

TEST_F(MusicDataPluginTest, LengthOfTinyAndEmptyFiles) {
    // Lengths count 1/75 second, rounded up. At 44100 Hz one unit is 588 frames, so 588 frames
    // give 1 and 589 give 2. The last case, 2^64 - 1 frames at 1 Hz, would overflow both the
    // multiplication by 75 and an int, and must stop at INT_MAX. The end is inclusive, length - 1,
    // but stays 0 for an empty file.
    const struct {
        const char* settings;
        int length, end;
    } cases[] = {{"frames=1\n", 1, 0},
                 {"frames=0\n", 0, 0},
                 {"frames=588\n", 1, 0},
                 {"frames=589\n", 2, 1},
                 {"frames=18446744073709551615\nrate=1\n", INT_MAX, INT_MAX - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        auto source = Opened(File(c.settings));
        TrackInfo t;
        ASSERT_EQ(0, source->GetTrackInfo(0, &t));
        EXPECT_EQ(c.length, t.lengthFrames);
        EXPECT_EQ(0, t.startFrame);
        EXPECT_EQ(c.end, t.endFrame);
    }
    // Without a length the source reads until the plug-in has nothing more.
    auto empty = Opened(File("frames=0\n"));
    EXPECT_EQ(0, empty->SetPlayRange(0, 0, 0));
    void* data = nullptr;
    ReadState state;
    EXPECT_EQ(ERR_END_OF_DATA, empty->ReadNext(&data, &state));
}

TEST_F(MusicDataPluginTest, OpenFailuresAreMapped) {
    // A failure in the format, frame count or byte count query fails Open just like the plug-in's
    // own open call. Codes without a meaning of their own, such as -5 or the positive 5, become
    // ERR_DECODE_FAILED, and so does a block size or rate of zero. Tags are optional: failing to
    // read them still opens the file.
    const struct {
        const char* settings;
        int result;
    } cases[] = {
        {"fail_open=-3\n", ERR_CANNOT_OPEN},
        {"fail_open=-6\n", ERR_FILE_TOO_LARGE},
        {"fail_open=-2\n", ERR_PARAMETER},
        {"fail_open=-1\n", ERR_DECODE_FAILED},
        {"fail_open=5\n", ERR_DECODE_FAILED},
        {"fail_format=-7\n", ERR_READ_FAILED},
        {"fail_frames=-4\n", ERR_NO_MEMORY},
        {"fail_bytes=-1000\n", ERR_ILLEGAL_SEQUENCE},
        {"fail_bytes=-5\n", ERR_DECODE_FAILED},
        {"block=0\n", ERR_DECODE_FAILED},
        {"rate=0\n", ERR_DECODE_FAILED},
        {"fail_tags=-1\ntitle=x\n", 0},
        {"fail_tags=-2\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        auto source = Opened(File(c.settings), c.result);
        if (c.result == 0) {
            TrackInfo t;
            ASSERT_EQ(0, source->GetTrackInfo(0, &t));
            // One of these files does carry a title, so the empty text shows that nothing is taken
            // over from a failed tag query.
            EXPECT_TRUE(t.title.IsEmpty());
            EXPECT_TRUE(t.artist.IsEmpty());
        } else {
            void* data = nullptr;
            ReadState state;
            // After a failed Open the source refuses work with one fixed code, whatever the first
            // error was.
            EXPECT_EQ(ERR_ILLEGAL_SEQUENCE, source->ReadNext(&data, &state));
            EXPECT_EQ(ERR_ILLEGAL_SEQUENCE, source->SetPlayRange(0, 10, 0));
        }
    }
    // The extension finds a plug-in here, so the error is about the file. A file no plug-in takes
    // gives ERR_DECODE_FAILED instead.
    auto missing = Opened(Path(m_dir.path() + "/missing.cnt"), ERR_CANNOT_OPEN);
}

TEST_F(MusicDataPluginTest, NoPluginForTheFile) {
    CMusicDataPlugin source(&m_host, Path(m_dir.path() + "/a.xyz"));
    const FileTypeInfo* type = source.GetFileTypeInfo();
    // Callers may use the result without a null check, but must expect null text in it.
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(nullptr, type->description);
    EXPECT_EQ(nullptr, type->extensions);
    OpenParams params;
    params.path = Path(m_dir.path() + "/a.xyz");
    EXPECT_EQ(ERR_DECODE_FAILED, source.Open(&params));
    EXPECT_EQ(ERR_DECODE_FAILED, source.SetPlayRange(0, 1, 0));
    void* data = nullptr;
    ReadState state;
    EXPECT_EQ(ERR_DECODE_FAILED, source.ReadNext(&data, &state));
    int flag = 0;
    EXPECT_EQ(ERR_DECODE_FAILED, source.IsDsd(&flag));

    CMusicDataPlugin pastTheList(&m_host, 5);
    EXPECT_EQ(CString(), CString(pastTheList.GetFileTypeInfo()->description));
    CMusicDataPlugin byIndex(&m_host, 0);
    EXPECT_EQ(CString(u"Counter Plugin"), CString(byIndex.GetFileTypeInfo()->description));
}

// Every frame once, in order: in chunks of about one second, after seeks, whatever the plug-in's
// alignment or its way of delivering.
TEST_F(MusicDataPluginTest, NoFrameLostOrDoubled) {
    // Positions are in units of 588 frames at 44100 Hz and the end is inclusive: 0 to 74 is 75 *
    // 588 = 44100 frames, read as 32768 + 11332. Reading begins at start + offset, rounded down to
    // the alignment but not below the track start. For start 5 and alignment 2048, the track
    // begins at frame 2940 and the plug-in at 2048, so 892 frames are dropped and the first chunk
    // has 32768 - 892 = 31876.
    const struct {
        const char* name;
        std::string settings;
        int start, end, offset;
        uint32_t block;
        uint64_t first;
        std::vector<uint32_t> chunks; // empty: not checked
    } cases[] = {
        {"whole track", "frames=100000\n", 0, 170, 0, 4, 0, {32768, 32768, 32768, 1696}},
        {"inclusive end, one chunk asked",
         "frames=100000\nstrict_end=1\nmax_range=32768\n",
         0,
         170,
         0,
         4,
         0,
         {32768, 32768, 32768, 1696}},
        {"one second", "frames=100000\n", 0, 74, 0, 4, 0, {32768, 11332}},
        {"seek one second", "frames=100000\n", 0, 170, 75, 4, 44100, {32768, 23132}},
        {"aligned seek", "frames=100000\nalign=2048\n", 0, 170, 75, 4, 43008, {}},
        // A cue track starts where it starts, though the plug-in reads from an aligned frame:
        // the frames before belong to the track before it or to a pregap.
        {"track start off the alignment",
         "frames=100000\nalign=2048\n",
         5,
         170,
         0,
         4,
         2940,
         {31876, 32768, 32416}},
        {"short deliveries before the start",
         "frames=70000\ndeliver=1000\nalign=2048\n",
         6,
         170,
         0,
         4,
         3528,
         {}},
        {"seek rounded down into the track before",
         "frames=100000\nalign=2048\n",
         5,
         170,
         1,
         4,
         2940,
         {}},
        {"aligned chunks",
         "frames=200000\nrate=88200\nblock=8\nchannels=2\nbits=32\nalign=2048\n",
         0,
         170,
         0,
         8,
         0,
         {81920, 81920, 36160}},
        {"alignment above a chunk",
         "frames=300000\nalign=131072\n",
         0,
         600,
         0,
         4,
         0,
         {131072, 131072, 37856}},
        {"partial deliveries", "frames=70000\ndeliver=1000\n", 0, 170, 0, 4, 0, {}},
        {"over-delivery", "frames=70000\nextra=777\n", 0, 170, 0, 4, 0, {32768, 32768, 4464}},
        {"count beyond the buffer",
         "frames=70000\nreport_bytes=2147483647\n",
         0,
         170,
         0,
         4,
         0,
         {32768, 32768, 4464}},
        {"half frame", "frames=70000\nodd_bytes=1\n", 0, 170, 0, 4, 0, {32768, 32768, 4464}},
        {"odd block",
         "frames=50000\nblock=6\nchannels=2\nbits=24\n",
         0,
         170,
         0,
         6,
         0,
         {43690, 6310}},
        {"range past the file", "frames=1000\n", 0, 9000, 0, 4, 0, {1000}},
        {"negative frames", "frames=1000\n", -20, 100, -5, 4, 0, {1000}},
        {"zero alignment answer", "frames=1000\nalign=0\n", 0, 100, 1, 4, 588, {412}},
        {"failed alignment query", "frames=1000\nfail_align=-1\n", 0, 100, 1, 4, 588, {412}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = Opened(File(c.settings));
        ASSERT_EQ(0, source->SetPlayRange(c.start, c.end, c.offset));
        const ReadResult r = ReadAllChunks(*source, c.block, c.first);
        EXPECT_EQ(ERR_END_OF_DATA, r.end);
        EXPECT_EQ(-1, r.badFrame);
        // Cases whose chunk sizes are left open still have their content and their end checked
        // above.
        if (!c.chunks.empty()) {
            EXPECT_EQ(c.chunks, r.chunkFrames);
        }
    }
}

TEST_F(MusicDataPluginTest, StartPastTheEnd) {
    auto source = Opened(File("frames=100000\n"));
    // The start is 100 + 150 = 250, past both the range's end and the file's 171 units. That is
    // accepted as an empty range, and the first read reports the end.
    EXPECT_EQ(0, source->SetPlayRange(100, 200, 150));
    void* data = nullptr;
    ReadState state;
    EXPECT_EQ(ERR_END_OF_DATA, source->ReadNext(&data, &state));
    // Reading without a range reads nothing.
    auto unranged = Opened(File("frames=100000\n", "b.cnt"));
    EXPECT_EQ(ERR_END_OF_DATA, unranged->ReadNext(&data, &state));
    EXPECT_EQ(ERR_PARAMETER, unranged->ReadNext(nullptr, &state));
}

TEST_F(MusicDataPluginTest, DecodeFailures) {
    const struct {
        const char* settings;
        int result;
    } cases[] = {
        {"fail_decode_at=2\nfail_decode_code=-7\n", ERR_READ_FAILED},
        {"fail_decode_at=2\nfail_decode_code=-4\n", ERR_NO_MEMORY},
        {"fail_decode_at=2\nfail_decode_code=3\n", ERR_DECODE_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        auto source = Opened(File(std::string("frames=100000\n") + c.settings));
        ASSERT_EQ(0, source->SetPlayRange(0, 170, 0));
        void* data = nullptr;
        ReadState state;
        // The failure is set for the second decode, so the first chunk must still arrive intact
        // and only the next read may report the error.
        ASSERT_EQ(0, source->ReadNext(&data, &state));
        source->FreeBuffer(data);
        EXPECT_EQ(c.result, source->ReadNext(&data, &state));
        // The pointer still held the freed block from the first read, so this shows that a failing
        // ReadNext clears it and a caller cannot free it twice.
        EXPECT_EQ(nullptr, data);
        EXPECT_EQ(0u, state.bytes);
    }
    // A negative byte count is a failure, not a length.
    auto source = Opened(File("frames=100000\nreport_bytes=-8\n"));
    ASSERT_EQ(0, source->SetPlayRange(0, 170, 0));
    void* data = nullptr;
    ReadState state;
    EXPECT_EQ(ERR_DECODE_FAILED, source->ReadNext(&data, &state));
}

} // namespace
