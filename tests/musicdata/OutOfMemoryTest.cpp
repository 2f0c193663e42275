// Sources when memory runs out: an allocation that fails inside a public call comes back as an
// error code (or as no source from the factory), never as an exception that ends the program.
// The failure is made by the global operator new of this test program, which refuses every
// request of at least a set size on the calling thread while a FailAllocationsFrom lives.
#include "musicdata/MusicDataCue.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/MusicDataWave.h"

#include "fixtures/WavWriter.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>

namespace {

thread_local size_t t_failFrom = SIZE_MAX;

class FailAllocationsFrom {
public:
    explicit FailAllocationsFrom(size_t bytes) : m_saved(t_failFrom) { t_failFrom = bytes; }
    ~FailAllocationsFrom() { t_failFrom = m_saved; }
    FailAllocationsFrom(const FailAllocationsFrom&) = delete;
    FailAllocationsFrom& operator=(const FailAllocationsFrom&) = delete;

private:
    size_t m_saved;
};

void* Allocate(size_t size) noexcept {
    return size >= t_failFrom ? nullptr : std::malloc(size ? size : 1);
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

} // namespace
