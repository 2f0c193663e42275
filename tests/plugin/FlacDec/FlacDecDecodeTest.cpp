// Bit-exact decoding against the encoder's source PCM, read the way the player reads.
#include "FlacPluginHarness.h"
#include "FlacTestFixtures.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace flactest {
namespace {

using fixtures::FlacImage;
using fixtures::FlacSpec;

// Encodes known PCM to FLAC, decodes it through the plug-in and compares the bytes, over a table
// of formats and in a few hand-written sequences. The parameterised fixture makes the encoded
// file, keeps a pointer to it with its source PCM, and opens it on a fresh decoder before the test
// body sets a range and reads. Some tests read through HostReader, while others call SetRange,
// Decode and FreeBuffer themselves to check the buffer rules. Zeroing the STREAMINFO total is how
// a FLAC file says its length is unknown; the case with that edit must report 0 frames and still
// decode completely.
void ForgetTotal(FlacImage& img) {
    img.SetTotalSamples(0);
}

struct Case {
    const char* name;
    FlacSpec spec;
    bool unknownTotal = false;
};

// The 12 and 20 bit cases have depths that do not fill whole bytes, so the reported width is the
// container's. The tiny case has 300 frames, fewer than its block size of 4096, so one short block
// is the whole stream.
const Case kCases[] = {
    {"u8_44k_stereo", {44100, 2, 8, 100000, 576, 1}},
    {"s16_44k_stereo", {44100, 2, 16, 110000, 4096, 2}},
    {"s24_96k_stereo", {96000, 2, 24, 230000, 4608, 3}},
    {"s32_48k_stereo", {48000, 2, 32, 100000, 4096, 4}},
    {"s16_44k_mono", {44100, 1, 16, 90000, 1152, 5}},
    {"s24_48k_6ch", {48000, 6, 24, 100000, 4096, 6}},
    {"s12_44k_stereo", {44100, 2, 12, 60000, 4096, 7}},
    {"s20_48k_stereo", {48000, 2, 20, 60000, 4096, 8}},
    {"s16_unknown_total", {44100, 2, 16, 100000, 4096, 9}, true},
    {"s16_tiny", {44100, 2, 16, 300, 4096, 10}},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the object's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FlacDecodeTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!HaveFlac())
            SKIP_WITHOUT_TOOL("flac is not installed");
        ASSERT_TRUE(PluginModule::Get().Loaded()) << PluginModule::Get().Error();
        const Case& c = GetParam();
        // The edit is applied only to the case of unknown length; m then points at an object
        // MakeFixture owns, so the fixture must not delete it.
        m = &MakeFixture(c.name, c.spec, c.unknownTotal ? ForgetTotal : nullptr);
        ASSERT_EQ(dec.Open(m->path), 0);
    }
    uint64_t Frames() const { return m->spec.frames; }
    Bytes Expected(uint64_t from, uint64_t to) const {
        return Slice(m->pcm, m->blockAlign, from, to);
    }
    const Made* m = nullptr;
    Instance dec;
};

// Ranges need a stated length: the player reads a stream of unknown length from its start.
class FlacRangeTest : public FlacDecodeTest {};

TEST_P(FlacDecodeTest, ReportsFormatAndLength) {
    const FlacSpec& s = m->spec;
    WAVEFORMATEX f{};
    ASSERT_EQ(dec->GetWaveFormat(&f), 0);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, s.channels);
    EXPECT_EQ(f.nSamplesPerSec, s.sampleRate);
    // The format carries the container width, not the stream's own depth, which matters for the 12
    // and 20 bit cases.
    EXPECT_EQ(f.wBitsPerSample, fixtures::ContainerBits(s.bitsPerSample));
    EXPECT_EQ(f.nBlockAlign, m->blockAlign);
    EXPECT_EQ(f.nAvgBytesPerSec, m->blockAlign * s.sampleRate);
    // Starting at 1 makes the expected 0 of the unknown-length case a value the plug-in must
    // write.
    uint64_t frames = 1, bytes = 1;
    ASSERT_EQ(dec->GetTotalFrames(&frames), 0);
    ASSERT_EQ(dec->GetTotalBytes(&bytes), 0);
    uint64_t want = GetParam().unknownTotal ? 0 : s.frames;
    EXPECT_EQ(frames, want);
    EXPECT_EQ(bytes, want * m->blockAlign);
}

TEST_P(FlacDecodeTest, WholeStreamAsThePlayerReadsIt) {
    HostReader host(dec.get());
    ASSERT_EQ(host.SetPlayRange(0, UINT64_MAX), 0);
    Bytes out;
    EXPECT_EQ(host.ReadAll(out), kEndOfData);
    EXPECT_TRUE(SamePcm(m->pcm, out, m->blockAlign));
}

TEST_P(FlacRangeTest, StartMidStreamStraightAfterOpen) {
    HostReader host(dec.get());
    // The added 17 keeps the start off a block boundary: with 110000 frames it is 44017, which
    // lies 3057 frames into a block of 4096.
    uint64_t start = Frames() * 2 / 5 + 17;
    ASSERT_EQ(host.SetPlayRange(start, UINT64_MAX), 0);
    Bytes out;
    EXPECT_EQ(host.ReadAll(out), kEndOfData);
    EXPECT_TRUE(SamePcm(Expected(start, Frames()), out, m->blockAlign));
}

TEST_P(FlacRangeTest, TrackRangeInsideTheStream) {
    HostReader host(dec.get());
    // The end is exclusive. For 300 frames a is 45 and b is 225, so exactly 180 frames must
    // arrive.
    uint64_t a = Frames() / 7 + 3, b = Frames() * 5 / 7 + 11;
    ASSERT_EQ(host.SetPlayRange(a, b), 0);
    Bytes out;
    EXPECT_EQ(host.ReadAll(out), kEndOfData);
    EXPECT_TRUE(SamePcm(Expected(a, b), out, m->blockAlign));
}

// Every seek here comes after FreeBuffer, as the player's reads always do.
TEST_P(FlacRangeTest, SeeksAfterFreeBufferLoseNothing) {
    HostReader host(dec.get());
    Bytes first;
    ASSERT_EQ(host.SetPlayRange(0, UINT64_MAX), 0);
    ASSERT_EQ(host.ReadNext(first), 0);
    // The order mixes directions: far forward, back, almost to the start, then to the last two
    // frames. With 110000 frames the targets are 82501, 36671, 1 and 109998.
    const uint64_t targets[] = {Frames() * 3 / 4 + 1, Frames() / 3 + 5, 1, Frames() - 2};
    for (uint64_t t : targets) {
        SCOPED_TRACE("seek to " + std::to_string(t));
        ASSERT_EQ(host.SetPlayRange(t, UINT64_MAX), 0);
        Bytes out;
        int r = host.ReadNext(out);
        ASSERT_EQ(r, 0);
        // How much one read delivers is left open, so the expected slice is cut to the frames that
        // came; the check after it rules out an empty read passing as a match.
        EXPECT_TRUE(SamePcm(Expected(t, t + out.size() / m->blockAlign), out, m->blockAlign));
        EXPECT_GT(out.size(), 0u);
    }
}

// The plug-in's own promise: the first Decode after SetRange starts exactly at its start.
TEST_P(FlacDecodeTest, DecodeStartsAtTheRangeStart) {
    // Includes the very last frame, where t + 1000 reaches beyond the stream and the decoder must
    // still deliver that one frame. This test also runs on the stream of unknown length.
    const uint64_t targets[] = {Frames() / 2 + 1, 0, Frames() - 1, 7};
    for (uint64_t t : targets) {
        SCOPED_TRACE("range start " + std::to_string(t));
        ASSERT_EQ(dec->SetRange(t, t + 1000), 0);
        void* data = nullptr;
        int n = 0;
        ASSERT_EQ(dec->Decode(&data, &n), 0);
        ASSERT_GT(n, 0);
        ASSERT_EQ(n % m->blockAlign, 0);
        // The bytes are copied out while the decoder still holds them; FreeBuffer gives them up at
        // the end of the pass.
        Bytes got(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
        EXPECT_TRUE(SamePcm(Expected(t, t + n / m->blockAlign), got, m->blockAlign));
        EXPECT_EQ(dec->FreeBuffer(), 0);
    }
}

TEST_P(FlacRangeTest, DecodePastTheEndIsAnEmptySuccess) {
    ASSERT_EQ(dec->SetRange(Frames(), Frames() + 10), 0);
    // A non-null start value, like the -1 in n, shows that an empty Decode really clears both
    // outputs.
    void* data = reinterpret_cast<void*>(1);
    int n = -1;
    EXPECT_EQ(dec->Decode(&data, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(dec->FreeBuffer(), -1);
}

// Drops the one case of unknown length, since the range tests compute their positions from a frame
// count the stream has to state.
std::vector<Case> KnownLengthCases() {
    std::vector<Case> v;
    for (const Case& c : kCases)
        if (!c.unknownTotal)
            v.push_back(c);
    return v;
}

// GoogleTest requires unique suffixes of letters, digits and underscores, so a new entry in kCases
// needs a name of that form.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FlacDecodeTest, ::testing::ValuesIn(kCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Fixtures, FlacRangeTest, ::testing::ValuesIn(KnownLengthCases()),
                         CaseName);

// Decode after FreeBuffer without a new range goes on where the last one stopped; a Decode
// without FreeBuffer keeps what the buffer holds (a full buffer takes no more).
TEST(FlacDecodeSequence, DecodeGoesOnWithoutNewRange) {
    if (!HaveFlac())
        SKIP_WITHOUT_TOOL("flac is not installed");
    const Made& m = MakeFixture("seq_s16", {44100, 2, 16, 200000, 4096, 11});
    Instance dec;
    ASSERT_EQ(dec.Open(m.path), 0);
    // The range spans the whole stream, so neither its start nor its end explains where the later
    // Decode calls pick up.
    ASSERT_EQ(dec->SetRange(0, 199999), 0);
    Bytes all;
    void* data = nullptr;
    int n = 0;
    ASSERT_EQ(dec->Decode(&data, &n), 0);
    all.insert(all.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
    ASSERT_EQ(dec->FreeBuffer(), 0);
    int second = 0;
    ASSERT_EQ(dec->Decode(&data, &second), 0);
    ASSERT_GT(second, 0);
    // The second piece is only kept for comparison and not added to all. The third Decode returns
    // it again at the front of the buffer, so adding both would put the same frames in twice.
    Bytes kept(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + second);
    int again = 0;
    ASSERT_EQ(dec->Decode(&data, &again), 0);
    ASSERT_GE(again, second);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), static_cast<uint8_t*>(data)));
    all.insert(all.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + again);
    EXPECT_TRUE(
        SamePcm(Slice(m.pcm, m.blockAlign, 0, all.size() / m.blockAlign), all, m.blockAlign));
    ASSERT_EQ(dec->FreeBuffer(), 0);
    EXPECT_EQ(dec->FreeBuffer(), -1);
}

// Separate objects on one file decode independently (the player opens a track twice for gapless
// hand-over).
TEST(FlacDecodeSequence, TwoObjectsOnOneFile) {
    if (!HaveFlac())
        SKIP_WITHOUT_TOOL("flac is not installed");
    const Made& m = MakeFixture("two_s16", {44100, 2, 16, 120000, 4096, 12});
    Instance a, b;
    ASSERT_EQ(a.Open(m.path), 0);
    ASSERT_EQ(b.Open(m.path), 0);
    HostReader ha(a.get()), hb(b.get());
    ASSERT_EQ(ha.SetPlayRange(0, UINT64_MAX), 0);
    ASSERT_EQ(hb.SetPlayRange(50000, UINT64_MAX), 0);
    Bytes oa, ob;
    int ra = 0, rb = 0;
    // The two readers take turns, one read each, so shared decoder state would show up as wrong
    // PCM. A reader that has ended is not called again while the other goes on.
    while (ra == 0 || rb == 0) {
        if (ra == 0)
            ra = ha.ReadNext(oa);
        if (rb == 0)
            rb = hb.ReadNext(ob);
    }
    EXPECT_EQ(ra, kEndOfData);
    EXPECT_EQ(rb, kEndOfData);
    EXPECT_TRUE(SamePcm(m.pcm, oa, m.blockAlign));
    EXPECT_TRUE(SamePcm(Slice(m.pcm, m.blockAlign, 50000, 120000), ob, m.blockAlign));
}

// Tags other programs put around the stream: an ID3v2 tag before it, an ID3v1 tag after it.
TEST(FlacDecodeSequence, ForeignTagsAroundTheStream) {
    if (!HaveFlac())
        SKIP_WITHOUT_TOOL("flac is not installed");
    const Made& m = MakeFixture("id3_s16", {44100, 2, 16, 60000, 4096, 14});
    Bytes flac = testing_support::ReadFileBytes(m.path);
    // A ten-byte header whose last four bytes give a body size of 20, followed by 20 zero bytes:
    // the stream starts at offset 30.
    Bytes id3v2 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    id3v2.resize(id3v2.size() + 20, 0);
    Bytes id3v1 = {'T', 'A', 'G'};
    // An ID3v1 tag has a fixed length of 128 bytes, counted from its TAG marker.
    id3v1.resize(128, ' ');
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes before = id3v2, after = flac, both = id3v2;
    before.insert(before.end(), flac.begin(), flac.end());
    after.insert(after.end(), id3v1.begin(), id3v1.end());
    // Appends the already extended copy, so this has to follow the step that puts the ID3v1 tag on
    // after.
    both.insert(both.end(), after.begin(), after.end());
    const Case cases[] = {{"ID3v2 before", before}, {"ID3v1 after", after}, {"both", both}};
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance dec;
        ASSERT_EQ(dec.Open(dir.Write("tagged.flac", c.file)), 0);
        HostReader host(dec.get());
        ASSERT_EQ(host.SetPlayRange(0, UINT64_MAX), 0);
        Bytes out;
        EXPECT_EQ(host.ReadAll(out), kEndOfData);
        EXPECT_TRUE(SamePcm(m.pcm, out, m.blockAlign));
        // reading on past the end, as a track of unknown length would
        void* data = nullptr;
        int n = -1;
        EXPECT_EQ(dec->Decode(&data, &n), 0);
        EXPECT_EQ(n, 0);
    }
}

// Objects on different threads decode at once, while another thread asks their fixed facts.
TEST(FlacDecodeSequence, ObjectsOnSeveralThreads) {
    if (!HaveFlac())
        SKIP_WITHOUT_TOOL("flac is not installed");
    const Made& m = MakeFixture("threads_s24", {48000, 2, 24, 100000, 4096, 13});
    constexpr int kThreads = 3;
    std::unique_ptr<Instance> objects[kThreads];
    // The objects are created and opened before a thread starts; from then on the array itself is
    // only read.
    for (auto& o : objects) {
        o = std::make_unique<Instance>();
        ASSERT_EQ(o->Open(m.path), 0);
    }
    Bytes outputs[kThreads];
    int results[kThreads] = {};
    std::atomic<bool> done{false};
    std::thread asker([&] {
        while (!done.load()) {
            for (auto& o : objects) {
                int v = -1;
                EXPECT_EQ((*o)->IsDsd(&v), 0);
                EXPECT_EQ((*o)->IsMultiInstance(&v), 0);
            }
        }
    });
    std::vector<std::thread> readers;
    for (int i = 0; i < kThreads; ++i)
        readers.emplace_back([&, i] {
            HostReader host(objects[i]->get());
            host.SetPlayRange(static_cast<uint64_t>(i) * 1000, UINT64_MAX);
            results[i] = host.ReadAll(outputs[i]);
        });
    for (auto& t : readers)
        t.join();
    // Set only once the readers have finished, so the asker keeps calling during their decoding.
    // It is joined before the objects it uses are destroyed.
    done = true;
    asker.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], kEndOfData);
        EXPECT_TRUE(SamePcm(Slice(m.pcm, m.blockAlign, static_cast<uint64_t>(i) * 1000, 100000),
                            outputs[i], m.blockAlign));
    }
}

} // namespace
} // namespace flactest
