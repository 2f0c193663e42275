// Sources when memory runs out: an allocation that fails inside a public call comes back as an
// error code (or as no source from the factory), never as an exception that ends the program.
// The failure is made by the global operator new of this test program, which refuses every
// request of at least a set size on the calling thread while a FailAllocationsFrom lives (after
// letting a given number of them through). The audio blocks of the sources come from it too,
// and so do the test plug-ins' buffers.
#include "musicdata/MusicDataCue.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/MusicDataWave.h"
#include "musicdata/mp3/MusicDataMP3.h"
#include "musicdata/plugins/MusicDataPlugin.h"
#include "musicdata/plugins/PluginCtrl.h"

#include "TestPlugins.h"
#include "fixtures/Mp3Fixtures.h"
#include "fixtures/WavWriter.h"
#include "support/RequireTool.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>

namespace {

thread_local size_t t_failFrom = SIZE_MAX;
thread_local int t_letThrough = 0;
thread_local size_t t_largest = 0;

class FailAllocationsFrom {
public:
    explicit FailAllocationsFrom(size_t bytes, int letThrough = 0)
        : m_saved(t_failFrom), m_savedLet(t_letThrough) {
        t_failFrom = bytes;
        t_letThrough = letThrough;
    }
    ~FailAllocationsFrom() {
        t_failFrom = m_saved;
        t_letThrough = m_savedLet;
    }
    FailAllocationsFrom(const FailAllocationsFrom&) = delete;
    FailAllocationsFrom& operator=(const FailAllocationsFrom&) = delete;

private:
    size_t m_saved;
    int m_savedLet;
};

// The largest request made on this thread while one lives.
class LargestAllocation {
public:
    LargestAllocation() : m_saved(t_largest) { t_largest = 0; }
    ~LargestAllocation() { t_largest = std::max(m_saved, t_largest); }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;
    size_t Bytes() const { return t_largest; }

private:
    size_t m_saved;
};

void* Allocate(size_t size) noexcept {
    t_largest = std::max(t_largest, size);
    if (size >= t_failFrom) {
        if (t_letThrough == 0)
            return nullptr;
        --t_letThrough;
    }
    return std::malloc(size ? size : 1);
}

} // namespace

// What the replaced operator new took from malloc, the replaced operator delete gives back.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// A WAV file with a title in an "id3 " chunk of about 200 kB (a small picture after it).
std::string WriteTaggedWav(const TempDir& dir) {
    fixtures::WavSpec spec;
    Bytes picture(200000, 0x55);
    fixtures::WavChunk tag =
        fixtures::MakeId3Chunk({{"TIT2", 3, fixtures::Utf8("Title")}, {"TXXX", 0, picture}});
    spec.afterData = {tag};
    return dir.Write("tagged.wav", fixtures::MakeWav(spec, fixtures::PatternPcm(2352 * 75)));
}

// A sheet of about 100 kB naming the WAV file.
std::string WriteSheet(const TempDir& dir) {
    std::string text = "FILE \"tagged.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    while (text.size() < 100000)
        text += "REM a comment that makes the sheet long enough to need a large buffer\n";
    return dir.Write("album.cue", std::string_view(text));
}

TEST(OutOfMemory, SourcesAnswerWithAnErrorCode) {
    TempDir dir;
    const CString wav = CString::FromNativePath(WriteTaggedWav(dir));
    const CString sheet = CString::FromNativePath(WriteSheet(dir));
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CMusicData>()> make;
        CString path;
        bool openFirst; // opened before the allocations start failing, then its record copied
        size_t failFrom;
        int result;
        int count; // tracks afterwards (a WAV source always holds one)
    };
    auto makeWav = [] { return std::make_unique<CMusicDataWave>(); };
    auto makeCue = [] { return std::make_unique<CMusicDataCue>(SourceMakers()); };
    const Case cases[] = {
        {"WAV open, the tag's buffer fails: the file opens without its title", makeWav, wav, false,
         100000, 0, 1},
        {"WAV open, nothing can be had", makeWav, wav, false, 1, ERR_NO_MEMORY, 1},
        {"WAV record copy", makeWav, wav, true, 1, ERR_NO_MEMORY, 1},
        {"cue open, the sheet's buffer fails", makeCue, sheet, false, 50000, ERR_NO_MEMORY, 0},
        {"cue open, nothing can be had", makeCue, sheet, false, 1, ERR_NO_MEMORY, 0},
        {"cue record copy", makeCue, sheet, true, 1, ERR_NO_MEMORY, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMusicData> source = c.make();
        OpenParams params;
        params.path = c.path;
        if (c.openFirst) {
            ASSERT_EQ(0, source->Open(&params));
        }
        TrackInfo record;
        int result = 0;
        {
            FailAllocationsFrom limit(c.failFrom);
            result = c.openFirst ? source->GetTrackInfo(0, &record) : source->Open(&params);
        }
        EXPECT_EQ(c.result, result);
        int count = -1;
        source->GetTrackCount(&count);
        EXPECT_EQ(c.count, count);
    }

    // The tagged file opened without its title still plays.
    CMusicDataWave wave;
    OpenParams params;
    params.path = wav;
    int opened = 0;
    {
        FailAllocationsFrom limit(100000);
        opened = wave.Open(&params);
    }
    ASSERT_EQ(0, opened);
    TrackInfo t;
    ASSERT_EQ(0, wave.GetTrackInfo(0, &t));
    EXPECT_TRUE(t.title.IsEmpty());
    void* block = nullptr;
    ReadState st;
    ASSERT_EQ(0, wave.ReadNext(&block, &st));
    EXPECT_EQ(176400u, st.bytes);
    wave.FreeBuffer(block);
}

TEST(OutOfMemory, TheFactoryGivesNoSource) {
    const CString paths[] = {u"/music/a.wav", u"/music/a.cue", u"/music/a.mp3", u"/music/a.flac"};
    const SourceMakers makers = SourceMakersFor(nullptr);
    for (const CString& path : paths) {
        SCOPED_TRACE(path.ToUtf8());
        std::unique_ptr<CMusicData> source;
        {
            FailAllocationsFrom limit(1);
            source = CreateMusicData(path, makers);
        }
        EXPECT_EQ(nullptr, source);
        EXPECT_NE(nullptr, CreateMusicData(path, makers)); // and with memory, one is made
    }
}

// MP3: a lame-encoded tone of 3 s behind an ID3v2 tag whose title outgrows a string's own
// storage, so copying the record allocates.
class Mp3OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::HaveMp3Tools())
            SKIP_WITHOUT_TOOL("sox, lame or mpg123 missing");
        const std::string wav = m_dir.path() + "/tone.wav";
        m_plain = m_dir.path() + "/tone.mp3";
        ASSERT_TRUE(fixtures::MakeToneWav(wav, 44100, 2, 3.0));
        ASSERT_TRUE(fixtures::LameEncode(wav, m_plain, "-b 128"));
        m_audio = testing_support::ReadFileBytes(m_plain);
        const Bytes tag =
            fixtures::MakeId3v2(3, {{"TIT2", fixtures::TextFrameData("A title of some length")}});
        m_tagged =
            CString::FromNativePath(m_dir.Write("tagged.mp3", fixtures::Concat({&tag, &m_audio})));
    }

    static int Open(CMusicDataMP3& source, const CString& path) {
        OpenParams params;
        params.path = path;
        return source.Open(&params);
    }
    // Every block of one range, read with memory to spare.
    static Bytes ReadRange(CMusicDataMP3& source, int start, int end, int offset) {
        EXPECT_EQ(0, source.SetPlayRange(start, end, offset));
        Bytes all;
        for (int guard = 0; guard < 100; ++guard) {
            void* block = nullptr;
            ReadState st;
            const int r = source.ReadNext(&block, &st);
            if (r != 0) {
                EXPECT_EQ(ERR_END_OF_DATA, r);
                break;
            }
            const auto* b = static_cast<const uint8_t*>(block);
            all.insert(all.end(), b, b + st.bytes);
            source.FreeBuffer(block);
        }
        return all;
    }

    TempDir m_dir;
    std::string m_plain;
    Bytes m_audio;
    CString m_tagged;
};

TEST_F(Mp3OutOfMemory, OpenAndRecordAnswerWithAnErrorCode) {
    const size_t limits[] = {1, 64, 1024, 8192, 65536, 1 << 20};
    for (int quick = 0; quick <= 1; ++quick)
        for (size_t from : limits) {
            SCOPED_TRACE(testing::Message() << (quick ? "quick open, " : "full open, ") << from);
            CMusicDataMP3 source(quick);
            OpenParams params;
            params.path = m_tagged;
            int result = 0;
            {
                FailAllocationsFrom limit(from);
                result = source.Open(&params);
            }
            EXPECT_EQ(ERR_NO_MEMORY, result);
            void* block = nullptr;
            ReadState st;
            EXPECT_EQ(ERR_CANNOT_OPEN, source.ReadNext(&block, &st)); // nothing half-opened
            EXPECT_EQ(0, Open(source, m_tagged));                     // and with memory, it opens
        }
    CMusicDataMP3 source;
    ASSERT_EQ(0, Open(source, m_tagged));
    TrackInfo record;
    int result = 0;
    {
        FailAllocationsFrom limit(1);
        result = source.GetTrackInfo(0, &record);
    }
    EXPECT_EQ(ERR_NO_MEMORY, result);
    ASSERT_EQ(0, source.GetTrackInfo(0, &record));
    EXPECT_EQ(CString(u"A title of some length"), record.title);
}

// A read that runs out of memory hands out no block, and the reads after it go on where it
// stopped: nothing lost, nothing doubled, whether the seek, the block or the codec failed.
TEST_F(Mp3OutOfMemory, ReadsGoOnAfterRunningOutOfMemory) {
    CMusicDataMP3 reference;
    ASSERT_EQ(0, Open(reference, m_tagged));
    const Bytes expected = ReadRange(reference, 0, 224, 30);
    ASSERT_GT(expected.size(), 4u * 44100);
    const struct {
        const char* name;
        size_t failFrom;
        int letThrough;
        bool seekFirst; // the failing read is the first after the range is set
    } cases[] = {
        {"seek, nothing can be had", 1, 0, true},
        {"seek, the codec's frame buffer", 1024, 0, true},
        {"the block after the seek", 65536, 0, true},
        {"the codec's frame buffer after the block", 4096, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMusicDataMP3 source;
        ASSERT_EQ(0, Open(source, m_tagged));
        ASSERT_EQ(0, source.SetPlayRange(0, 224, 30));
        Bytes all;
        auto take = [&](void* block, const ReadState& st) {
            const auto* b = static_cast<const uint8_t*>(block);
            all.insert(all.end(), b, b + st.bytes);
            source.FreeBuffer(block);
        };
        int failures = 0;
        int result = 0;
        for (int guard = 0; guard < 100 && result != ERR_END_OF_DATA; ++guard) {
            void* block = nullptr;
            ReadState st;
            if (c.seekFirst ? guard == 0 : guard > 0 && failures == 0) {
                FailAllocationsFrom limit(c.failFrom, c.letThrough);
                result = source.ReadNext(&block, &st);
            } else {
                result = source.ReadNext(&block, &st);
            }
            if (result == ERR_NO_MEMORY) {
                EXPECT_EQ(nullptr, block);
                EXPECT_EQ(0u, st.bytes);
                ++failures;
                continue;
            }
            if (result == 0)
                take(block, st);
            else
                EXPECT_EQ(ERR_END_OF_DATA, result);
        }
        EXPECT_EQ(1, failures);
        EXPECT_EQ(expected.size(), all.size());
        EXPECT_TRUE(expected == all);
    }
}

// A tag header may declare up to 256 MiB over a hole in a sparse file: a tag beyond 16 MiB is
// skipped without being read into memory, and the audio after it still plays.
TEST_F(Mp3OutOfMemory, AHugeTagIsSkipped) {
    const uint32_t declared = 200u << 20;
    Bytes tag = fixtures::MakeId3v2(3, {{"TIT2", fixtures::TextFrameData("Huge")}});
    tag[6] = uint8_t((declared >> 21) & 0x7F);
    tag[7] = uint8_t((declared >> 14) & 0x7F);
    tag[8] = uint8_t((declared >> 7) & 0x7F);
    tag[9] = uint8_t(declared & 0x7F);
    const std::string path = m_dir.path() + "/sparse.mp3";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(tag.data()), std::streamsize(tag.size()));
        out.seekp(std::streamoff(declared) + 10); // the rest of the tag is a hole
        out.write(reinterpret_cast<const char*>(m_audio.data()), std::streamsize(m_audio.size()));
        ASSERT_TRUE(out.good());
    }
    CMusicDataMP3 plain;
    ASSERT_EQ(0, Open(plain, CString::FromNativePath(m_plain)));
    TrackInfo want;
    ASSERT_EQ(0, plain.GetTrackInfo(0, &want));

    CMusicDataMP3 source;
    LargestAllocation largest;
    ASSERT_EQ(0, Open(source, CString::FromNativePath(path)));
    EXPECT_LE(largest.Bytes(), size_t(16u << 20));
    TrackInfo got;
    ASSERT_EQ(0, source.GetTrackInfo(0, &got));
    EXPECT_TRUE(got.title.IsEmpty());
    EXPECT_EQ(want.lengthFrames, got.lengthFrames);
    EXPECT_EQ(want.dataBytes, got.dataBytes);
}

// A plug-in chunk whose block cannot be had is read again by the next call.
TEST(PluginOutOfMemory, AChunkWithoutItsBlockIsReadAgain) {
    TempDir dir;
    test_plugins::Install("conforming", "counter", dir.path() + "/Plugin", "counter.ppi");
    CPluginCtrl host(test_plugins::Path(dir.path() + "/Plugin"));
    ASSERT_EQ(0, host.LoadPlugins());
    const CString path =
        test_plugins::Path(dir.Write("track.cnt", std::string_view("frames=100000\n")));
    {
        CMusicDataPlugin source(&host, path);
        OpenParams params;
        params.path = path;
        ASSERT_EQ(0, source.Open(&params));
        ASSERT_EQ(0, source.SetPlayRange(0, 170, 0));
        void* block = nullptr;
        ReadState st;
        int result = 0;
        {
            // The plug-in's own buffer of the chunk is let through; the block for it is not.
            FailAllocationsFrom limit(32768 * 4, 1);
            result = source.ReadNext(&block, &st);
        }
        ASSERT_EQ(ERR_NO_MEMORY, result);
        EXPECT_EQ(nullptr, block);
        ASSERT_EQ(0, source.ReadNext(&block, &st));
        ASSERT_EQ(32768u * 4, st.bytes);
        EXPECT_EQ(-1,
                  test_plugins::FirstBadFrame(static_cast<const uint8_t*>(block), st.bytes, 4, 0));
        source.FreeBuffer(block);
    }
    EXPECT_EQ(0, host.GetLiveInstanceCount());
}

} // namespace
