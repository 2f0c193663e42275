// The plug-in's interface contract, tags, ranges and files with other tracks, through the
// loaded module.
#include "AlacTestSupport.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

using namespace alactest;
using testing_support::TempDir;

namespace {

// Checks the calls a host makes on the plug-in: acceptance by interface identifier, fixed texts,
// tags, ranges, reopening and queries from a second thread. MakeTagged supplies the files for most
// of the playback tests, with or without chapters. The usual path is Open, then SetRange, Decode
// and FreeBuffer, and the buffer must be copied before it is freed. The conformance test stands
// outside the fixture, because its sample needs no encoder and most of its checks can run without
// ffmpeg.
class AlacPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.Loaded());
        if (!testing_support::HaveProgram("ffmpeg"))
            SKIP_WITHOUT_TOOL("ffmpeg is not installed");
    }
    // A 16-bit stereo file of the given frames, with title and artist (and chapters).
    std::string MakeTagged(uint32_t frames, bool chapters, Bytes* pcmOut = nullptr) {
        Bytes pcm = MakePcm(frames, 2, 16, Signal::Music);
        // Hands back the exact samples that are encoded, so a caller can compare the decoded bytes
        // with them.
        if (pcmOut)
            *pcmOut = pcm;
        // Input 1 for ffmpeg, in its own metadata text format. The title holds a two-byte UTF-8
        // character, which the encoding and truncation checks rely on, and the track is written as
        // number and total.
        std::string meta =
            dir.Write("meta.txt", ";FFMETADATA1\ntitle=Caf\xC3\xA9 Song\nartist=Some One\n"
                                  "album=The Album\ntrack=7/12\n"
                                  "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=200\ntitle=A\n"
                                  "[CHAPTER]\nTIMEBASE=1/1000\nSTART=200\nEND=400\ntitle=B\n");
        std::string args = "-map 0 -map_metadata 1";
        // With -1 ffmpeg writes no chapters, so the file has no chapter track beside the audio.
        args += chapters ? " -map_chapters 1" : " -map_chapters -1";
        std::string wav = dir.Write("in.wav", fixtures::MakeWav(fixtures::WavSpec{}, pcm));
        std::string out = dir.path() + (chapters ? "/chapters.m4a" : "/tags.m4a");
        std::string cmd = "ffmpeg -nostdin -v error -y -i '" + wav + "' -i '" + meta + "' " + args +
                          " -c:a alac '" + out + "'";
        // A failed run gives an empty path, which callers assert on before they open anything.
        return testing_support::RunCommand(cmd) ? out : std::string();
    }

    PluginModule module;
    TempDir dir;
};

TEST_F(AlacPlugin, EveryOperationWaitsForTheInterfaceId) {
    // Made directly from the module, because an Instance is already accepted when the tests get
    // it, and the state before acceptance is what matters here.
    CPlayerPluginIF* p = module.make();
    ASSERT_NE(p, nullptr);
    char16_t text[100];
    uint64_t u = 0;
    int i = 0;
    void* v = nullptr;
    char t[16], a[16];
    WAVEFORMATEX f{};
    // Several arguments are poor ones, such as a path that does not exist. The answer must still
    // be PPI_E_NOT_ACCEPTED, so the acceptance check has to come before any other.
    auto all = [&]() {
        std::vector<int> r = {p->GetPluginName(text, 99),
                              p->GetExtensions(text, 99),
                              p->GetPluginVersion(text, 99),
                              p->Open(u"/nonexistent.m4a"),
                              p->OpenMemory(text, 4),
                              p->GetTotalFrames(&u),
                              p->GetTotalBytes(&u),
                              p->SetRange(0, 1),
                              p->GetTitleArtist(t, 16, &i, a, 16, &i),
                              p->GetWaveFormat(&f),
                              p->Decode(&v, &i),
                              p->FreeBuffer(),
                              p->IsMultiInstance(&i),
                              p->GetFrameAlignment(&i),
                              p->IsDsd(&i),
                              p->SetDsdMode(1),
                              p->GetTagMap(&v)};
        return r;
    };
    for (int r : all())
        EXPECT_EQ(r, PPI_E_NOT_ACCEPTED);
    GUID wrong = PluginInterfaceId;
    // Flips the lowest bit of the last byte, so a comparison that stops short of the full
    // identifier would let it through.
    wrong.Data4[7] ^= 1;
    EXPECT_EQ(p->CheckInterface(&wrong), PPI_E_NOT_ACCEPTED);
    EXPECT_EQ(p->CheckInterface(nullptr), PPI_E_NOT_ACCEPTED);
    for (int r : all())
        EXPECT_EQ(r, PPI_E_NOT_ACCEPTED);
    EXPECT_EQ(p->CheckInterface(&PluginInterfaceId), PPI_OK);
    EXPECT_EQ(p->IsMultiInstance(&i), PPI_OK);
    EXPECT_EQ(i, 1);
    // A later wrong identifier withdraws the acceptance.
    EXPECT_EQ(p->CheckInterface(&wrong), PPI_E_NOT_ACCEPTED);
    EXPECT_EQ(p->IsDsd(&i), PPI_E_NOT_ACCEPTED);
    module.release(p);
    // Releasing null must pass without a fault.
    module.release(nullptr);
}

TEST_F(AlacPlugin, TextsAndFixedAnswers) {
    Instance p(module);
    // Holds a pointer to member function, so the three text getters share one set of buffer
    // checks.
    struct TextCase {
        int (CPlayerPluginIF::*get)(char16_t*, int);
        std::u16string text;
    };
    const TextCase cases[] = {{&CPlayerPluginIF::GetPluginName, u"ALAC Plugin"},
                              {&CPlayerPluginIF::GetExtensions, u"M4A"},
                              {&CPlayerPluginIF::GetPluginVersion, u"1.0.5"}};
    for (const TextCase& c : cases) {
        char16_t buf[100];
        // The size counts characters with the terminator: M4A needs 4. Exactly 4 is enough, while
        // 3 is refused and not answered with a cut text, unlike in GetTitleArtist.
        const int need = static_cast<int>(c.text.size()) + 1;
        EXPECT_EQ((p.get()->*c.get)(buf, 99), PPI_OK);
        EXPECT_EQ(std::u16string(buf), c.text);
        EXPECT_EQ((p.get()->*c.get)(buf, need), PPI_OK);
        EXPECT_EQ((p.get()->*c.get)(buf, need - 1), PPI_E_INVALIDARG);
        EXPECT_EQ((p.get()->*c.get)(buf, 0), PPI_E_INVALIDARG);
        EXPECT_EQ((p.get()->*c.get)(buf, -1), PPI_E_INVALIDARG);
        EXPECT_EQ((p.get()->*c.get)(nullptr, 99), PPI_E_INVALIDARG);
    }
    int v = -1;
    EXPECT_EQ(p->IsDsd(&v), PPI_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(p->GetFrameAlignment(&v), PPI_OK);
    // The alignment is answered before any file is open, so a host can plan its ranges in advance.
    EXPECT_EQ(v, 4096);
    EXPECT_EQ(p->SetDsdMode(0), PPI_E_INVALIDARG);
    EXPECT_EQ(p->SetDsdMode(1), PPI_E_INVALIDARG);
    // Nothing has been decoded, so there is no buffer to give back.
    EXPECT_EQ(p->FreeBuffer(), PPI_E_FAIL);
    EXPECT_EQ(p->OpenMemory(nullptr, 4), PPI_E_INVALIDARG);
    EXPECT_EQ(p->OpenMemory(&v, 0), PPI_E_INVALIDARG);
    EXPECT_EQ(p->Open(nullptr), PPI_E_INVALIDARG);
    EXPECT_EQ(p.Open("/nonexistent/x.m4a"), PPI_E_OPEN);
    EXPECT_EQ(p.Open(dir.path()), PPI_E_OPEN); // a folder
    EXPECT_EQ(p->IsMultiInstance(nullptr), PPI_E_INVALIDARG);
    EXPECT_EQ(p->GetTotalFrames(nullptr), PPI_E_INVALIDARG);
    EXPECT_EQ(p->GetWaveFormat(nullptr), PPI_E_INVALIDARG);
    EXPECT_EQ(p->GetTagMap(nullptr), PPI_E_INVALIDARG);
    void* d = nullptr;
    EXPECT_EQ(p->Decode(nullptr, &v), PPI_E_INVALIDARG);
    EXPECT_EQ(p->Decode(&d, nullptr), PPI_E_INVALIDARG);
    // Both pointers are valid this time, so the code changes from PPI_E_INVALIDARG to
    // PPI_E_DECODE.
    EXPECT_EQ(p->Decode(&d, &v), PPI_E_DECODE); // nothing open
}

TEST_F(AlacPlugin, TagsOfAnFfmpegFileWithAChapterTrack) {
    Bytes pcm;
    std::string path = MakeTagged(20000, true, &pcm);
    ASSERT_FALSE(path.empty());
    Instance p(module);
    ASSERT_EQ(p.Open(path), PPI_OK);
    char title[514], artist[514];
    int te = -1, ae = -1;
    ASSERT_EQ(p->GetTitleArtist(title, 512, &te, artist, 512, &ae), PPI_OK);
    EXPECT_STREQ(title, "Caf\xC3\xA9 Song");
    EXPECT_STREQ(artist, "Some One");
    EXPECT_EQ(te, TAG_ENCODING_UTF8);
    EXPECT_EQ(ae, TAG_ENCODING_UTF8);
    // Too small a buffer cuts the text and still ends it.
    char small[5];
    ASSERT_EQ(p->GetTitleArtist(small, 5, &te, artist, 512, &ae), PPI_OK);
    // Five bytes leave room for four and the terminator. The fourth would be the first half of the
    // two-byte character, so the text ends before it and stays valid UTF-8.
    EXPECT_STREQ(small, "Caf");
    EXPECT_EQ(p->GetTitleArtist(title, 0, &te, artist, 512, &ae), PPI_E_INVALIDARG);
    EXPECT_EQ(p->GetTitleArtist(title, 512, nullptr, artist, 512, &ae), PPI_E_INVALIDARG);

    void* m = nullptr;
    ASSERT_EQ(p->GetTagMap(&m), PPI_OK);
    // The map comes back as an untyped pointer and is read in place. Text tags have a second key
    // with the prefix enc that names their encoding.
    const TagMap& tags = *static_cast<TagMap*>(m);
    EXPECT_EQ(tags.at("Title"), "Caf\xC3\xA9 Song");
    EXPECT_EQ(tags.at("encTitle"), "ENC_UTF-8");
    EXPECT_EQ(tags.at("Artist"), "Some One");
    EXPECT_EQ(tags.at("Album"), "The Album");
    EXPECT_EQ(tags.at("encAlbum"), "ENC_UTF-8");
    // The file says 7/12, and the total after the slash is dropped. The number is marked
    // ENC_SYSTEM, unlike the texts.
    EXPECT_EQ(tags.at("Track"), "7");
    EXPECT_EQ(tags.at("encTrack"), "ENC_SYSTEM");

    // The chapter track after the audio track must not replace its tables.
    Bytes decoded;
    ASSERT_TRUE(DecodeAll(p.get(), decoded));
    EXPECT_TRUE(decoded == pcm);
}

TEST_F(AlacPlugin, RangesAndTheEnd) {
    Bytes pcm;
    std::string path = MakeTagged(4096 * 5 + 300, false, &pcm);
    ASSERT_FALSE(path.empty());
    Instance p(module);
    ASSERT_EQ(p.Open(path), PPI_OK);
    const size_t frame = 4;
    // Returns before Decode when SetRange refuses. Otherwise it copies the bytes out first and
    // then expects FreeBuffer to succeed, even after a Decode that gave 0 bytes.
    auto decode = [&](uint64_t start, uint64_t end, Bytes* out) {
        int r = p->SetRange(start, end);
        if (r != PPI_OK)
            return r;
        void* d = nullptr;
        int bytes = -1;
        r = p->Decode(&d, &bytes);
        if (r == PPI_OK && out)
            out->assign(static_cast<uint8_t*>(d), static_cast<uint8_t*>(d) + bytes);
        EXPECT_EQ(p->FreeBuffer(), PPI_OK);
        return r;
    };
    Bytes out;
    // Whole packets from an aligned start, wherever the cursor stands.
    const uint64_t starts[] = {4096 * 3, 4096, 0, 4096 * 4, 4096 * 2};
    // The order jumps back and forth, so each start needs a real seek and cannot be met by reading
    // on from the last packet.
    for (uint64_t s : starts) {
        ASSERT_EQ(decode(s, s + 10, &out), PPI_OK) << s;
        // The range asks for 11 frames and gets the whole packet, 4096 x 4 = 16384 bytes, since
        // the end of a range does not cut a packet.
        ASSERT_EQ(out.size(), 4096 * frame) << s;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), pcm.begin() + s * frame)) << s;
    }
    // The final, shorter packet yields fewer bytes than a full one.
    ASSERT_EQ(decode(4096 * 5, 4096 * 6, &out), PPI_OK);
    EXPECT_EQ(out.size(), 300 * frame);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), pcm.begin() + 4096 * 5 * frame));
    // At or past the end: success with 0 bytes.
    ASSERT_EQ(decode(4096 * 5 + 300, 4096 * 7, &out), PPI_OK);
    EXPECT_EQ(out.size(), 0u);
    ASSERT_EQ(decode(4096 * 8, 4096 * 9, &out), PPI_OK);
    EXPECT_EQ(out.size(), 0u);
    // A start off the packet grid cannot be located.
    EXPECT_EQ(decode(100, 5000, nullptr), PPI_E_DECODE);
    EXPECT_EQ(p->SetRange(10, 9), PPI_E_INVALIDARG);
    // A range of any size is accepted; Decode delivers it piece by piece, then 0 bytes.
    ASSERT_EQ(p->SetRange(0, (uint64_t{1} << 40)), PPI_OK);
    Bytes all;
    // Ten calls are a ceiling that keeps a Decode which never reports the end from looping
    // forever. If the end comes too late, the comparison after the loop fails.
    for (int i = 0; i < 10; ++i) {
        void* d = nullptr;
        int bytes = -1;
        ASSERT_EQ(p->Decode(&d, &bytes), PPI_OK);
        all.insert(all.end(), static_cast<uint8_t*>(d), static_cast<uint8_t*>(d) + bytes);
        p->FreeBuffer();
        if (bytes == 0)
            break;
    }
    EXPECT_TRUE(all == pcm);
}

TEST_F(AlacPlugin, SecondOpenReplacesTheFirst) {
    Bytes pcm;
    std::string tagged = MakeTagged(5000, false, &pcm);
    ASSERT_FALSE(tagged.empty());
    // Differs from the first file in channels, depth and rate, so a value left over from the first
    // Open would show.
    Bytes mono = MakePcm(3000, 1, 24, Signal::Music, 96000);
    std::string other = EncodeM4a(dir, "mono", mono, 1, 96000, 24, "");
    ASSERT_FALSE(other.empty());
    Instance p(module);
    ASSERT_EQ(p.Open(tagged), PPI_OK);
    ASSERT_EQ(p.Open(other), PPI_OK);
    WAVEFORMATEX f{};
    ASSERT_EQ(p->GetWaveFormat(&f), PPI_OK);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 96000u);
    EXPECT_EQ(f.wBitsPerSample, 24);
    // One channel of 24 bits is 3 bytes a frame, so 288000 bytes a second.
    EXPECT_EQ(f.nAvgBytesPerSec, 96000u * 3);
    EXPECT_EQ(f.cbSize, 18);
    char t[514], a[514];
    int te = -1, ae = -1;
    ASSERT_EQ(p->GetTitleArtist(t, 512, &te, a, 512, &ae), PPI_OK);
    // The second file was encoded without tags, so a title here could come only from the first
    // one.
    EXPECT_STREQ(t, "");
    EXPECT_EQ(te, TAG_ENCODING_UTF8);
    Bytes decoded;
    ASSERT_TRUE(DecodeAll(p.get(), decoded));
    EXPECT_TRUE(decoded == mono);
}

} // namespace

namespace {

// The committed conformance sample, against ffmpeg's own decoding of it.
TEST(AlacSample, ConformanceSampleMatchesTheReferenceDecoder) {
    const std::string sample = std::string(VELMORA_FIXTURE_DIR) + "/conformance/sample.m4a";
    PluginModule module;
    ASSERT_TRUE(module.Loaded());
    Instance p(module);
    ASSERT_EQ(p.Open(sample), PPI_OK);
    uint64_t total = 0;
    ASSERT_EQ(p->GetTotalFrames(&total), PPI_OK);
    EXPECT_EQ(total, 11025u);
    char title[514], artist[514];
    int te = -1, ae = -1;
    ASSERT_EQ(p->GetTitleArtist(title, 512, &te, artist, 512, &ae), PPI_OK);
    EXPECT_STREQ(title, "Conformance Sample");
    EXPECT_STREQ(artist, "Velmora");
    Bytes decoded;
    ASSERT_TRUE(DecodeAll(p.get(), decoded));
    // Two channels of 16 bits make 4 bytes a frame, so 11025 frames are 44100 bytes.
    EXPECT_EQ(decoded.size(), total * 4);
    // Placed after the checks that need no tool, so those still run where ffmpeg is absent.
    if (!testing_support::HaveProgram("ffmpeg"))
        SKIP_WITHOUT_TOOL("ffmpeg is not installed");
    TempDir dir;
    std::string ref = dir.path() + "/ref.raw";
    // Raw little-endian 16-bit output has no header, so the file can be compared with the decoded
    // buffer byte for byte.
    ASSERT_TRUE(testing_support::RunCommand("ffmpeg -nostdin -v error -y -i '" + sample +
                                            "' -f s16le '" + ref + "'"));
    EXPECT_TRUE(decoded == testing_support::ReadFileBytes(ref));
}

} // namespace

namespace {

// The kind queries may come from another thread while a Decode runs; they wait for the lock
// and answer the fixed facts.
TEST_F(AlacPlugin, KindQueriesFromAnotherThreadDuringDecode) {
    Bytes pcm;
    std::string path = MakeTagged(44100, false, &pcm);
    ASSERT_FALSE(path.empty());
    Instance p(module);
    ASSERT_EQ(p.Open(path), PPI_OK);
    // Both are atomic because the two threads share them, and they are declared before the thread
    // so that they outlive it.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread asker([&] {
        while (!done) {
            int dsd = -1, multi = -1;
            // Mistakes are counted here and judged after the join, which leaves the assertions to
            // the main thread.
            if (p->IsDsd(&dsd) != PPI_OK || dsd != 0 || p->IsMultiInstance(&multi) != PPI_OK ||
                multi != 1)
                ++wrong;
        }
    });
    for (int round = 0; round < 3; ++round) {
        Bytes decoded;
        // An EXPECT and not an ASSERT: a fatal failure would return while the thread is still
        // joinable, and destroying such a thread ends the program.
        EXPECT_TRUE(DecodeAll(p.get(), decoded));
        EXPECT_TRUE(decoded == pcm);
    }
    // Must come before the join, since the asking thread loops until it sees this flag.
    done = true;
    asker.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
