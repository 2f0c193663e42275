// Files FlacDec must refuse or survive: missing, not regular, not FLAC, streams it cannot
// serve, too large, truncated and corrupted. Errors are codes, never crashes or hangs.
#include "FlacPluginHarness.h"
#include "FlacTestFixtures.h"
#include "support/RequireTool.h"
#include "support/SparseFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace flactest {
namespace {

using fixtures::FlacImage;
using fixtures::FlacSpec;
using testing_support::ReadFileBytes;

// Each test gets its own fixture object, so files written into `dir` under the same name in
// different tests do not collide.
class FlacErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveFlac())
            SKIP_WITHOUT_TOOL("flac is not installed");
        // A fatal failure in SetUp keeps the test body from running. That matters because
        // Instance::Open calls through the object pointer, which is null when the module has no
        // exports.
        ASSERT_TRUE(PluginModule::Get().Loaded()) << PluginModule::Get().Error();
    }
    const Made& Base() { return MakeFixture("base_s16", {44100, 2, 16, 150000, 4096, 21}); }
    // Parses the base stream, lets `edit` change it in place and serialises the result. `edit` is
    // a plain function pointer, so only lambdas without captures fit.
    std::string WriteEdited(const std::string& name, void (*edit)(FlacImage&)) {
        auto img = FlacImage::Parse(ReadFileBytes(Base().path));
        EXPECT_TRUE(img.has_value());
        edit(*img);
        return dir.Write(name, img->Serialize());
    }
    testing_support::TempDir dir;
};

TEST_F(FlacErrorTest, OpenRefusesWhatIsNoFlacStream) {
    Bytes base = ReadFileBytes(Base().path);
    auto img = FlacImage::Parse(base);
    ASSERT_TRUE(img);
    // What is not audio is metadata, so the difference in size is the offset of the first audio
    // frame.
    size_t headerEnd = base.size() - img->audio.size();
    // Nobody ever writes to this fifo. Opening one for reading normally blocks until a writer
    // comes, so the refusal must not depend on such an open.
    std::string fifo = dir.path() + "/fifo.flac";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string sub = dir.path() + "/folder.flac";
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    Bytes garbage = {'R', 'I', 'F', 'F'};
    for (int i = 0; i < 5000; ++i)
        garbage.push_back(static_cast<uint8_t>(i * 37 + (i >> 3)));
    struct Case {
        const char* name;
        std::string path;
        int expected;
    };
    // The 20-byte cut keeps the 4-byte magic, the 4-byte block header and 12 of the 34 STREAMINFO
    // bytes. The metadata cut stops 3 bytes before the first audio frame.
    const Case cases[] = {
        {"missing", dir.path() + "/missing.flac", -3},
        {"directory", sub, -3},
        {"fifo", fifo, -3},
        {"empty", dir.Write("empty.flac", Bytes{}), -3},
        {"magic only", dir.Write("magic.flac", Bytes{'f', 'L', 'a', 'C'}), -3},
        {"garbage", dir.Write("garbage.flac", garbage), -3},
        {"cut in STREAMINFO", dir.Write("cut20.flac", Bytes(base.begin(), base.begin() + 20)), -3},
        {"cut in metadata",
         dir.Write("cutmeta.flac", Bytes(base.begin(), base.begin() + headerEnd - 3)), -3},
        {"no block size", WriteEdited("noblock.flac", [](FlacImage& i) { i.SetMaxBlockSize(0); }),
         -3},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, because an object that has opened a file answers -2 to
        // another Open.
        Instance dec;
        EXPECT_EQ(dec.Open(c.path), c.expected) << c.name;
    }
}

TEST_F(FlacErrorTest, DepthsUnderEightBitsAreRefused) {
    FlacSpec s{44100, 1, 4, 5000, 1024, 22};
    Bytes pcm = fixtures::PcmBytes(fixtures::MakeSamples(s), 4);
    std::string wav = dir.Write("s4.wav", fixtures::MakeEncoderWav(s, pcm));
    std::string flac = dir.path() + "/s4.flac";
    // The encode must be known to have worked: a missing file also answers -3, and the test would
    // pass without a 4-bit stream.
    ASSERT_TRUE(fixtures::EncodeFlac(wav, flac, 1024));
    Instance dec;
    EXPECT_EQ(dec.Open(flac), -3);
}

TEST_F(FlacErrorTest, SixtyFourGibibytesIsTooLarge) {
    std::string path = dir.path() + "/huge.flac";
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    Bytes head = ReadFileBytes(Base().path);
    // Real metadata at the start makes size the only reason to refuse. The rest of the file is a
    // hole that reads as zeros.
    ASSERT_EQ(::write(fd, head.data(), 4096), 4096);
    ::close(fd);
    RESIZE_SPARSE_OR_SKIP(path, 64ull << 30);
    Instance dec;
    EXPECT_EQ(dec.Open(path), -6);
    // The limit is exclusive: 68719476736 bytes are refused, and one byte less opens even though
    // most of the audio is zeros.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>((64ull << 30) - 1)), 0);
    Instance below;
    EXPECT_EQ(below.Open(path), 0);
}

// A file name that is not UTF-8 reaches the plug-in in the lossless mapping and still opens.
TEST_F(FlacErrorTest, NonUtf8FileNameOpens) {
    // A hex escape runs on as long as hex digits follow; here '-' and '.' end the two escapes. The
    // byte FF never occurs in UTF-8.
    std::string path = dir.Write("caf\xE9-\xFF.flac", ReadFileBytes(Base().path));
    Instance dec;
    EXPECT_EQ(dec.Open(path), 0);
}

TEST_F(FlacErrorTest, SecondOpenOnOneObjectIsRefused) {
    Instance dec;
    ASSERT_EQ(dec.Open(Base().path), 0);
    // The same good path is used again, so -2 can only come from the object's state, not from the
    // file.
    EXPECT_EQ(dec.Open(Base().path), -2);
}

// Two streams joined part-way: frames whose rate, channel count or depth differ from STREAMINFO
// must not play on in the first part's format. The first part plays, then the range fails.
TEST_F(FlacErrorTest, FormatChangePartWayEndsTheRange) {
    // Held by reference while the loop makes more fixtures, so MakeFixture must keep earlier
    // results in place.
    const Made& first = MakeFixture("join_first", {44100, 2, 16, 30000, 4096, 31});
    struct Case {
        const char* name;
        FlacSpec second;
    };
    const Case cases[] = {
        {"rate 48000", {48000, 2, 16, 30000, 4096, 32}},
        {"rate 96000", {96000, 2, 16, 30000, 4096, 33}},
        {"mono", {44100, 1, 16, 30000, 4096, 34}},
        {"24 bits", {44100, 2, 24, 30000, 4096, 35}},
    };
    auto head = FlacImage::Parse(ReadFileBytes(first.path));
    ASSERT_TRUE(head);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made& second = MakeFixture(std::string("join_") + c.name, c.second);
        auto tail = FlacImage::Parse(ReadFileBytes(second.path));
        ASSERT_TRUE(tail);
        // A copy for each case; appending to `head` itself would pile up the tails of earlier
        // cases.
        FlacImage joined = *head;
        // The total must cover both parts, 30000 + 30000 = 60000. With 30000 left in place,
        // HostReader would clamp the range there and report kEndOfData before reaching the join.
        joined.SetTotalSamples(first.spec.frames + second.spec.frames);
        joined.audio.insert(joined.audio.end(), tail->audio.begin(), tail->audio.end());
        Instance dec;
        ASSERT_EQ(dec.Open(dir.Write("joined.flac", joined.Serialize())), 0);
        HostReader host(dec.get());
        ASSERT_EQ(host.SetPlayRange(0, UINT64_MAX), 0);
        Bytes out;
        EXPECT_EQ(host.ReadAll(out), -7);
        // ReadAll keeps the chunks appended before the failure, so exactly 30000 frames must be
        // there. A chunk may ask for up to 32768 frames (176400 / 65536 = 2 granules, 131072 bytes
        // / 4), so a request can span the join and must still deliver the part before it.
        EXPECT_TRUE(SamePcm(first.pcm, out, first.blockAlign));
    }
}

// A lost tail: the data that is there plays, then the read fails instead of ending quietly.
TEST_F(FlacErrorTest, TruncatedFilePlaysWhatIsThereThenFails) {
    const Made& m = Base();
    Bytes file = ReadFileBytes(m.path);
    auto img = FlacImage::Parse(file);
    ASSERT_TRUE(img);
    size_t headerEnd = file.size() - img->audio.size();
    // 0.0 keeps the metadata alone: Open still succeeds and the first read fails. 0.999 loses only
    // the last bytes.
    for (double cut : {0.0, 0.3, 0.61, 0.999}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        size_t keep = headerEnd + static_cast<size_t>(cut * img->audio.size());
        std::string path = dir.Write("cut.flac", Bytes(file.begin(), file.begin() + keep));
        Instance dec;
        ASSERT_EQ(dec.Open(path), 0);
        HostReader host(dec.get());
        ASSERT_EQ(host.SetPlayRange(0, UINT64_MAX), 0);
        Bytes out;
        int r = host.ReadAll(out);
        EXPECT_EQ(r, -7);
        // Together with the prefix comparison below, this rules out padding the lost tail with
        // silence up to the promised length.
        EXPECT_LT(out.size(), m.pcm.size());
        EXPECT_TRUE(
            SamePcm(Slice(m.pcm, m.blockAlign, 0, out.size() / m.blockAlign), out, m.blockAlign));
    }
}

// A seek that cannot succeed answers a decode error, and the next range works.
TEST_F(FlacErrorTest, FailedSeekThenNextRangeWorks) {
    const Made& m = Base();
    Bytes file = ReadFileBytes(m.path);
    std::string path = dir.Write("half.flac", Bytes(file.begin(), file.begin() + file.size() / 2));
    Instance dec;
    ASSERT_EQ(dec.Open(path), 0);
    void* data = nullptr;
    int n = 0;
    // Frames 149000 to 149999 lie in the half that was cut off. SetRange still answers 0; the
    // failure shows only in Decode.
    ASSERT_EQ(dec->SetRange(m.spec.frames - 1000, m.spec.frames - 1), 0);
    EXPECT_EQ(dec->Decode(&data, &n), -7);
    EXPECT_EQ(n, 0);
    // Asking again without a new range must repeat the error, not turn into an end of data.
    EXPECT_EQ(dec->Decode(&data, &n), -7);
    // Both starts lie in the half that is kept. 3000 falls inside the first 4096-frame block, so
    // the seek must also land between block boundaries.
    for (uint64_t start : {uint64_t{0}, uint64_t{3000}}) {
        ASSERT_EQ(dec->SetRange(start, start + 1000), 0);
        ASSERT_EQ(dec->Decode(&data, &n), 0);
        ASSERT_GT(n, 0);
        // Copied before FreeBuffer, after which the plug-in's buffer may no longer be read. Decode
        // may return less than the range, so the comparison uses `n`.
        Bytes got(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
        EXPECT_TRUE(SamePcm(Slice(m.pcm, m.blockAlign, start, start + n / m.blockAlign), got,
                            m.blockAlign));
        EXPECT_EQ(dec->FreeBuffer(), 0);
    }
}

// libFLAC passes a damaged frame as silence; the player gets the frames before it, then an error.
TEST_F(FlacErrorTest, CorruptedFramesEndInAnError) {
    const Made& m = Base();
    Bytes file = ReadFileBytes(m.path);
    auto img = FlacImage::Parse(file);
    ASSERT_TRUE(img);
    size_t headerEnd = file.size() - img->audio.size();
    for (double at : {0.0, 0.25, 0.5, 0.9}) {
        SCOPED_TRACE("damage at " + std::to_string(at));
        Bytes bad = file;
        size_t p = headerEnd + static_cast<size_t>(at * img->audio.size());
        // XOR with a nonzero value changes every byte it touches, and the bound keeps the damage
        // inside the file.
        for (size_t k = 0; k < 64 && p + k < bad.size(); ++k)
            bad[p + k] ^= 0x5A;
        std::string path = dir.Write("bad.flac", bad);
        Instance dec;
        ASSERT_EQ(dec.Open(path), 0);
        HostReader host(dec.get());
        ASSERT_EQ(host.SetPlayRange(0, UINT64_MAX), 0);
        Bytes out;
        EXPECT_EQ(host.ReadAll(out), -7);
        EXPECT_LT(out.size(), m.pcm.size());
        EXPECT_TRUE(
            SamePcm(Slice(m.pcm, m.blockAlign, 0, out.size() / m.blockAlign), out, m.blockAlign));
        // a seek past the damage plays on
        uint64_t after = out.size() / m.blockAlign + 3 * m.spec.blockSize;
        // `after` skips three blocks, 12288 frames, beyond the last good frame to get clear of the
        // damage. The check is left out when fewer than about 1000 frames remain.
        if (after + 1000 < m.spec.frames) {
            // A new reader on the same object: the error must not stick to it once a new range is
            // set.
            HostReader again(dec.get());
            ASSERT_EQ(again.SetPlayRange(after, after + 1000), 0);
            Bytes tail;
            EXPECT_EQ(again.ReadAll(tail), kEndOfData);
            EXPECT_TRUE(
                SamePcm(Slice(m.pcm, m.blockAlign, after, after + 1000), tail, m.blockAlign));
        }
    }
}

// Random damage anywhere, metadata included: every outcome is a code, reading always ends.
TEST_F(FlacErrorTest, RandomDamageNeverCrashes) {
    const Made& m = MakeFixture("small_s16", {44100, 2, 16, 20000, 1024, 23});
    Bytes file = ReadFileBytes(m.path);
    // A fixed nonzero start makes each round repeatable; this xorshift would stay at zero forever
    // if started there.
    uint32_t x = 12345;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int round = 0; round < 120; ++round) {
        Bytes bad = file;
        int hits = 1 + static_cast<int>(next() % 8);
        // the first rounds aim at the metadata
        size_t span = round < 40 ? std::min<size_t>(bad.size(), 120) : bad.size();
        for (int h = 0; h < hits; ++h)
            bad[next() % span] ^= static_cast<uint8_t>(1u << (next() % 8));
        // Every tenth round (9, 19, ... 119) is also cut to a random length, from 0 to one byte
        // short of the whole.
        if (round % 10 == 9)
            bad.resize(next() % bad.size());
        std::string path = dir.Write("fuzz.flac", bad);
        Instance dec;
        if (dec.Open(path) != 0)
            continue;
        HostReader host(dec.get());
        WAVEFORMATEX f = host.Format();
        // Checked before reading, since HostReader divides by nBlockAlign.
        ASSERT_GT(f.nBlockAlign, 0);
        ASSERT_GT(f.nSamplesPerSec, 0u);
        // The undamaged stream has 20000 frames, so starts up to 29999 also try ranges beyond its
        // end.
        host.SetPlayRange(next() % 30000, UINT64_MAX);
        Bytes out;
        int r = host.ReadAll(out, 1000);
        // ReadAll returns 0 only when all 1000 chunks were read without an end or an error, far
        // more than the single chunk this sound needs when undamaged.
        EXPECT_NE(r, 0) << "round " << round << " did not end";
    }
}

} // namespace
} // namespace flactest
