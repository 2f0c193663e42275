// End-to-end: lame-encoded files through the MP3 source, compared with mpg123's decode.
#include "musicdata/mp3/MusicDataMP3.h"
#include "fixtures/Mp3Fixtures.h"
#include "musicdata/mp3/Mp3Stream.h"
#include "platform/ByteOrder.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

using fixtures::Bytes;
using testing_support::ReadFileBytes;

// Encode fills one of these per name. Both mp3 files come from the same wav with the same options,
// so reference and raw differ only in what the tag lets the decoder cut. inputSamples counts
// sample frames, one value per channel, so it stands for inputSamples * 2 * channels bytes.
struct Encoded {
    std::string wav;
    std::string mp3;   // with the LAME tag
    std::string plain; // the same frames without it
    Bytes reference;   // mpg123's gapless decode of mp3
    Bytes raw;         // mpg123's decode of plain: every decoded sample
    uint64_t inputSamples = 0;
    int channels = 2;
    int rate = 44100;
};

// The directory and the encodings are static because gtest makes a new fixture object for each
// test. A null s_dir doubles as the sign that the tools are missing.
class Mp3Source : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fixtures::HaveMp3Tools())
            return;
        s_dir = new testing_support::TempDir;
    }
    // Deleting a null pointer does nothing, so this also holds when the tools were missing. The
    // cached entries hold paths inside the directory, so they are dropped with it, and a repeated
    // run of the suite encodes again.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
        s_cache.clear();
    }
    // Runs before each test. The tests build paths from s_dir without checking it, so a null one
    // has to be caught here.
    void SetUp() override {
        if (!s_dir)
            SKIP_WITHOUT_TOOL("sox, lame or mpg123 missing");
    }

    // One encoding per name, made once for the whole suite.
    static const Encoded& Encode(const std::string& name, int rate, int channels, double seconds,
                                 const std::string& lameOptions) {
        // The name alone is the key: a second call with the same name gets the first encoding,
        // whatever its other arguments say. Tests that share a name, such as "cbr", "vbr" or
        // "mono22", must therefore pass the same rate, channels, length and options.
        auto it = s_cache.find(name);
        if (it != s_cache.end())
            return it->second;
        Encoded e;
        e.rate = rate;
        e.channels = channels;
        const std::string base = s_dir->path() + "/" + name;
        e.wav = base + ".wav";
        e.mp3 = base + ".mp3";
        e.plain = base + "-plain.mp3";
        // These are EXPECT and not ASSERT because a fatal gtest assertion needs a function that
        // returns void. After a failed step the rest still runs, and the incomplete entry is
        // cached.
        EXPECT_TRUE(fixtures::MakeToneWav(e.wav, rate, channels, seconds));
        EXPECT_TRUE(fixtures::LameEncode(e.wav, e.mp3, lameOptions));
        EXPECT_TRUE(fixtures::LameEncode(e.wav, e.plain, lameOptions + " -t"));
        e.reference = fixtures::Mpg123Decode(e.mp3, base + ".ref.raw");
        e.raw = fixtures::Mpg123Decode(e.plain, base + ".plain.raw");
        // Takes off the 44 bytes of the WAV header and divides by the 16-bit frame size: 529244
        // bytes of stereo give 529200 / 4 = 132300 samples, which is 3 s at 44100 Hz.
        e.inputSamples = (ReadFileBytes(e.wav).size() - 44) / (2u * channels);
        // A std::map keeps its elements in place when others are added, so the reference handed
        // out stays valid until TearDownTestSuite clears the cache.
        return s_cache.emplace(name, std::move(e)).first->second;
    }

    static const Encoded& Cbr() { return Encode("cbr", 44100, 2, 3.0, "-b 128"); }

    static std::string Write(const std::string& name, const Bytes& bytes) {
        return s_dir->Write(name, bytes);
    }

    static testing_support::TempDir* s_dir;
    static std::map<std::string, Encoded> s_cache;
};

testing_support::TempDir* Mp3Source::s_dir = nullptr;
std::map<std::string, Encoded> Mp3Source::s_cache;

// The unique_ptr makes this movable but not copyable, and the source lives as long as the struct.
// info is filled only when result is 0, so tests check result before they use it.
struct Opened {
    std::unique_ptr<CMusicDataMP3> source = std::make_unique<CMusicDataMP3>();
    int result = 0;
    TrackInfo info;
};

// The defaults ask for no trimming. A failed Open is not reported here but returned in result,
// because some tests expect the failure.
Opened OpenMp3(const std::string& path, bool trim = false, double db = -96.0) {
    Opened o;
    OpenParams p;
    p.path = CString::FromNativePath(path);
    p.trimSilence = trim;
    p.silenceThresholdDb = db;
    o.result = o.source->Open(&p);
    if (o.result == 0)
        o.source->GetTrackInfo(0, &o.info);
    return o;
}

// Everything ReadNext gives for one range; *last is the result that ended it.
Bytes ReadRange(CMusicData& source, int start, int end, int offset, int* last = nullptr) {
    // start and end are CD frames, 75 to the second, and end is included: 0 to 74 is one second.
    // offset moves the start further, in the same unit.
    Bytes out;
    EXPECT_EQ(source.SetPlayRange(start, end, offset), 0);
    // The guard ends the loop if the source never gives a nonzero result. In that case *last keeps
    // the value the caller put there.
    for (int guard = 0; guard < 100000; ++guard) {
        void* block = nullptr;
        ReadState state;
        const int r = source.ReadNext(&block, &state);
        if (r != 0) {
            if (last)
                *last = r;
            // A call that ends the range must leave the block null, so there is nothing to free on
            // this path.
            EXPECT_EQ(block, nullptr);
            break;
        }
        EXPECT_NE(block, nullptr);
        const uint8_t* p = static_cast<const uint8_t*>(block);
        // The bytes are copied out before FreeBuffer, since the block must not be read once it has
        // been given back to the source.
        out.insert(out.end(), p, p + state.bytes);
        source.FreeBuffer(block);
    }
    return out;
}

// Both ends are byte positions and are clamped to the size, so a from past the end gives an empty
// result and the default to means the rest. After clamping, from must not lie beyond to, or the
// iterator pair would be reversed.
Bytes Slice(const Bytes& b, size_t from, size_t to = SIZE_MAX) {
    from = std::min(from, b.size());
    to = std::min(to, b.size());
    return Bytes(b.begin() + long(from), b.begin() + long(to));
}

// First differing sample frame, for a failure message that says where.
std::string Where(const Bytes& a, const Bytes& b, int blockAlign) {
    // Only the common length is compared byte by byte. Dividing the byte index by blockAlign gives
    // the sample frame: byte 10 of 16-bit stereo lies in sample 10 / 4 = 2.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return "values " + std::to_string(int(a[i])) + " " + std::to_string(int(b[i])) +
                   " first difference at sample " + std::to_string(i / size_t(blockAlign)) +
                   " of " + std::to_string(a.size() / size_t(blockAlign)) + " / " +
                   std::to_string(b.size() / size_t(blockAlign));
    // Reached when one run is the beginning of the other, so the lengths are all there is to
    // report.
    return "sizes " + std::to_string(a.size() / size_t(blockAlign)) + " and " +
           std::to_string(b.size() / size_t(blockAlign));
}

// Comparing with == inside EXPECT_TRUE keeps the message to Where's text instead of a dump of the
// bytes. On failure the arguments are evaluated a second time for that message, so an argument
// that reads from a source reads its range again.
#define EXPECT_SAME_PCM(a, b, ba) EXPECT_TRUE((a) == (b)) << Where((a), (b), (ba))

// Largest difference between two equally long runs of 16-bit samples (-1 when the lengths differ).
int MaxDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        // The low byte comes first, and the cast to int16_t restores the sign: FF FF is 65535 and
        // becomes -1. The values are held as int, so even -32768 against 32767 subtracts without
        // overflow.
        const int x = int16_t(a[i] | (a[i + 1] << 8));
        const int y = int16_t(b[i] | (b[i + 1] << 8));
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

// Exact, or within tolerance of the reference when the codec's rounding allows no better.
#define EXPECT_PCM_WITHIN(a, b, ba, tolerance)                                                     \
    do {                                                                                           \
        if ((tolerance) == 0) {                                                                    \
            EXPECT_SAME_PCM(a, b, ba);                                                             \
        } else {                                                                                   \
            const int d = MaxDifference((a), (b));                                                 \
            EXPECT_TRUE(d >= 0 && d <= (tolerance)) << d << " " << Where((a), (b), (ba));          \
        }                                                                                          \
    } while (0)

// The tag tells both decoders how much delay and padding to cut, so each file must give back as
// many samples as the wav had. The cases cover constant and variable bitrate, a 22050 Hz mono
// stream and 48 kHz.
TEST_F(Mp3Source, LameTaggedFilesDecodeLikeMpg123) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        const char* options;
    } cases[] = {
        {"cbr", 44100, 2, "-b 128"},
        {"vbr", 44100, 2, "-V 2"},
        {"mono22", 22050, 1, "-b 64"},
        {"cbr320", 48000, 2, "-b 320"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Encoded& e = Encode(c.name, c.rate, c.channels, 3.0, c.options);
        Opened o = OpenMp3(e.mp3);
        ASSERT_EQ(o.result, 0);
        const int ba = 2 * c.channels;
        EXPECT_EQ(o.info.format.nChannels, c.channels);
        EXPECT_EQ(o.info.format.nSamplesPerSec, uint32_t(c.rate));
        EXPECT_EQ(o.info.format.wBitsPerSample, 16);
        // The length is known from Open alone, before anything is read, and the decode below must
        // then give this same number of bytes.
        EXPECT_EQ(o.info.dataBytes, e.inputSamples * ba);
        const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, 0);
        EXPECT_EQ(pcm.size(), e.inputSamples * ba);
        EXPECT_SAME_PCM(pcm, e.reference, ba);
    }
}

TEST_F(Mp3Source, FileWithoutLameTagKeepsEveryDecodedSampleAfterTheDecoderDelay) {
    const Encoded& e = Cbr();
    Opened o = OpenMp3(e.plain);
    ASSERT_EQ(o.result, 0);
    const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, 0);
    // Without the tag nothing tells how much the encoder added, so only the decoder's own delay
    // goes: 529 samples of 4 bytes, 2116 bytes. The encoder's delay and padding stay in the
    // output.
    EXPECT_SAME_PCM(pcm, Slice(e.raw, 529 * 4), 4);
}

// The frames of a stream, cut at their headers (no tags in the file).
std::vector<Bytes> SplitFrames(const Bytes& file) {
    std::vector<Bytes> frames;
    size_t pos = 0;
    // A header takes 4 bytes, so fewer than that at the end cannot start a frame.
    while (pos + 4 <= file.size()) {
        const uint32_t h = byteorder::ReadBE32(file.data() + pos);
        // An invalid header becomes length -1, which ends the walk below. A file that starts with
        // something other than a frame header therefore gives an empty list, which the callers
        // catch by asserting a minimum count.
        const int length = IsValidMp3Header(h) ? Mp3FrameLength(h) : -1;
        // A last frame that is cut short is left out, so each entry in the list is complete.
        if (length <= 0 || pos + size_t(length) > file.size())
            break;
        frames.emplace_back(file.begin() + long(pos), file.begin() + long(pos + size_t(length)));
        pos += size_t(length);
    }
    return frames;
}

// Conformance-style layer III streams without a bit reservoir whose CRC protection changes from
// frame to frame (a header bit that may differ between frames): every frame plays, like mpg123.
TEST_F(Mp3Source, StreamWhoseCrcProtectionChangesPlaysToItsEnd) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        // With --nores a frame does not draw on data stored in earlier frames, which is what lets
        // a frame of one encoding follow a frame of the other and still decode.
        const char* options;
        int plainFrames; // leading frames without CRC, the rest of 30 with
        bool crcFirst;   // the other way round
    } cases[] = {
        {"5 off, 25 on", 44100, 2, "-b 128 --nores", 5, false},
        {"strict ISO", 44100, 2, "-b 128 --strictly-enforce-ISO", 5, false},
        {"5 on, 25 off", 44100, 2, "-b 128 --nores", 5, true},
        {"alternating mono 48k", 48000, 1, "-b 64 --nores", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = s_dir->path() + "/crcmix";
        ASSERT_TRUE(fixtures::MakeToneWav(base + ".wav", c.rate, c.channels, 1.0));
        // The same wav is encoded twice, with -p adding the CRC the second time, so frame i of
        // either file stands for the same stretch of the tone.
        ASSERT_TRUE(
            fixtures::LameEncode(base + ".wav", base + "-off.mp3", std::string(c.options) + " -t"));
        ASSERT_TRUE(fixtures::LameEncode(base + ".wav", base + "-on.mp3",
                                         std::string(c.options) + " -t -p"));
        const std::vector<Bytes> off = SplitFrames(ReadFileBytes(base + "-off.mp3"));
        const std::vector<Bytes> on = SplitFrames(ReadFileBytes(base + "-on.mp3"));
        ASSERT_GE(off.size(), 30u);
        ASSERT_GE(on.size(), 30u);
        // The lowest bit of the second header byte is inverted: 1 means that no CRC follows the
        // header, 0 that one does. Checking it shows that the two encodings really differ in the
        // bit under test.
        ASSERT_EQ(off[0][1] & 1, 1) << "no CRC";
        ASSERT_EQ(on[0][1] & 1, 0) << "CRC";
        Bytes stream;
        for (int i = 0; i < 30; ++i) {
            // A count of 1 stands for alternating, with the even frames plain. With 5, frames 0 to
            // 4 are plain and 5 to 29 carry a CRC, and crcFirst swaps the two.
            bool plain = c.plainFrames == 1 ? i % 2 == 0 : i < c.plainFrames;
            if (c.crcFirst)
                plain = !plain;
            // The frame keeps its index in either encoding, so the tone runs on across each
            // change.
            const Bytes& f = plain ? off[size_t(i)] : on[size_t(i)];
            stream.insert(stream.end(), f.begin(), f.end());
        }
        const std::string path = Write("crcmix.mp3", stream);
        const Bytes raw = fixtures::Mpg123Decode(path, base + ".raw");
        const size_t ba = 2u * size_t(c.channels);
        ASSERT_EQ(raw.size(), 30u * 1152 * ba) << "mpg123 decodes every frame";
        Opened o = OpenMp3(path);
        ASSERT_EQ(o.result, 0);
        int last = 0;
        const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, 0, &last);
        // 30 frames of 1152 samples are 34560, less the decoder's 529 leaves 34031 samples. A
        // source that stopped at the first change of protection would fall far short.
        EXPECT_EQ(o.info.dataBytes, (30u * 1152 - 529) * ba);
        EXPECT_SAME_PCM(pcm, Slice(raw, 529 * ba), int(ba));
        // From the middle, and with the silence measurement, the end is the same.
        const Bytes tail = ReadRange(*o.source, 20, o.info.endFrame, 0, &last);
        // A CD frame is rate / 75 samples, 588 at 44100 Hz and 640 at 48000 Hz, so the tail starts
        // 11760 or 12800 samples into the full decode.
        EXPECT_SAME_PCM(tail, Slice(pcm, 20 * size_t(c.rate / 75) * ba), int(ba));
        // Opening with trimming makes the source measure the audio, so this checks that the
        // measurement also gets past the changes. It may cut quiet samples at the ends, hence a
        // lower bound and not an exact length.
        Opened t = OpenMp3(path, true, -60.0);
        ASSERT_EQ(t.result, 0);
        EXPECT_GT(t.info.dataBytes, 25u * 1152 * ba);
    }
}

// A conformance-style stream whose later headers change the private, copyright, original and
// emphasis bits, one of them to the reserved emphasis 2: those bits do not change the decode, so
// every frame plays, like mpg123. A reserved emphasis on a header whose version, layer or rate
// differs is not the same stream: the stream ends before it.
TEST_F(Mp3Source, StreamWhoseHeaderFlagsChangePlaysToItsEnd) {
    const auto cycle = [](size_t i) {
        return uint32_t(((i & 1) << 8) | (((i >> 1) & 1) << 3) | (((i >> 2) & 1) << 2) | (i % 4));
    };
    const auto reserved = [](size_t) { return uint32_t(2); };
    struct Case {
        const char* name;
        int rate;
        int channels;
        const char* options;
        bool cycleFlags; // else the reserved emphasis on every later frame
        // 0 means that no frame is altered, so frame 0 itself cannot be chosen.
        size_t alterAt;  // a frame whose second header byte is toggled by alterBits1
        uint8_t alterBits1;
        uint8_t alterBits2; // and its third by these
        size_t frames;      // frames that play
    } cases[] = {
        {"flags cycle from frame 6", 44100, 2, "-b 128", true, 0, 0, 0, 30},
        {"reserved emphasis from frame 6", 44100, 2, "-b 128", false, 0, 0, 0, 30},
        {"mono 48 kHz, flags cycle", 48000, 1, "-b 64", true, 0, 0, 0, 30},
        {"strict ISO, flags cycle", 44100, 2, "-b 128 --strictly-enforce-ISO", true, 0, 0, 0, 30},
        {"layer II at frame 10", 44100, 2, "-b 128", true, 10, 0x06, 0, 10},
        {"MPEG-2 at frame 10", 44100, 2, "-b 128", true, 10, 0x08, 0, 10},
        {"48 kHz at frame 10", 44100, 2, "-b 128", true, 10, 0, 0x04, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = s_dir->path() + "/flags";
        ASSERT_TRUE(fixtures::MakeToneWav(base + ".wav", c.rate, c.channels, 1.0));
        ASSERT_TRUE(fixtures::LameEncode(base + ".wav", base + "-plain.mp3",
                                         std::string(c.options) + " -t"));
        std::vector<Bytes> frames = SplitFrames(ReadFileBytes(base + "-plain.mp3"));
        ASSERT_GE(frames.size(), 30u);
        // Cut to exactly 30 frames so that the lengths below can be worked out from the frame
        // count.
        frames.resize(30);
        Bytes plain;
        for (const Bytes& f : frames)
            plain.insert(plain.end(), f.begin(), f.end());
        // Decoded before any header is touched, this is the reference for all cases. A stream that
        // has to end at frame 10 is compared with the first 10 frames of it.
        const Bytes plainRaw =
            fixtures::Mpg123Decode(Write("flags-plain.mp3", plain), base + "-plain.raw");
        const size_t ba = 2u * size_t(c.channels);
        ASSERT_EQ(plainRaw.size(), 30u * 1152 * ba);
        if (c.alterAt) {
            // XOR turns the header's own fields into other valid values: 0x06 changes the layer
            // bits from 01 (III) to 10 (II), 0x08 changes the version from MPEG-1 to MPEG-2, and
            // 0x04 in the third byte changes the rate index from 44100 to 48000 Hz. This is done
            // before the flags are rewritten, so frame 10 carries both changes.
            frames[c.alterAt][1] ^= c.alterBits1;
            frames[c.alterAt][2] ^= c.alterBits2;
        }
        const Bytes stream = c.cycleFlags ? fixtures::RewriteHeaderFlags(frames, 6, cycle)
                                          : fixtures::RewriteHeaderFlags(frames, 6, reserved);
        // The sizes are added up because they are not constant: at 128 kbit/s and 44100 Hz a frame
        // is 417 or 418 bytes, depending on its padding bit.
        size_t at10 = 0;
        for (size_t i = 0; i < 10; ++i)
            at10 += frames[i].size();
        ASSERT_EQ(stream[at10 + 3] & 3, 2) << "frame 10 has the reserved emphasis";
        const std::string path = Write("flags.mp3", stream);
        // Only streams that should play through are checked against mpg123. Where a frame was
        // altered, the expected end comes from c.frames.
        if (!c.alterAt) {
            const Bytes raw = fixtures::Mpg123Decode(path, base + ".raw");
            ASSERT_EQ(raw.size(), 30u * 1152 * ba) << "mpg123 decodes every frame";
            ASSERT_TRUE(raw == plainRaw) << "the flags do not change the decode";
        }
        Opened o = OpenMp3(path);
        ASSERT_EQ(o.result, 0);
        // With 10 frames this is 11520 - 529 = 10991 samples, so the length must already leave out
        // the frames from the altered one on.
        EXPECT_EQ(o.info.dataBytes, (c.frames * 1152 - 529) * ba);
        int last = 0;
        const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, 0, &last);
        EXPECT_SAME_PCM(pcm, Slice(plainRaw, 529 * ba, c.frames * 1152 * ba), int(ba));
        // From the middle the end is the same.
        const Bytes tail = ReadRange(*o.source, 5, o.info.endFrame, 0, &last);
        // The start is 5 CD frames, 2940 samples at 44100 Hz. It has to be early, because the
        // streams that end at frame 10 last less than 19 CD frames.
        EXPECT_SAME_PCM(tail, Slice(pcm, 5 * size_t(c.rate / 75) * ba), int(ba));
    }
}

// A LAME-tagged stream with more frames joined behind it (here 4 tagged frames of audio, then 25
// with CRC protection): the tag's length and frame count end the tagged part only. Every frame
// plays, the encoder delay cut at the start, nothing cut inside or at the end.
TEST_F(Mp3Source, FramesBeyondTheTaggedLengthPlayToTheEnd) {
    const std::string base = s_dir->path() + "/joined";
    ASSERT_TRUE(fixtures::MakeToneWav(base + "-short.wav", 44100, 2, 0.25));
    ASSERT_TRUE(fixtures::MakeToneWav(base + ".wav", 44100, 2, 1.0));
    // There is no -t here, so the first frame is the Info frame with the LAME tag. --nores again
    // lets the frames be joined to those of another encoding.
    ASSERT_TRUE(fixtures::LameEncode(base + "-short.wav", base + "-short.mp3", "-b 128 --nores"));
    ASSERT_TRUE(fixtures::LameEncode(base + ".wav", base + "-on.mp3", "-b 128 --nores -t -p"));
    const std::vector<Bytes> tagged = SplitFrames(ReadFileBytes(base + "-short.mp3"));
    const std::vector<Bytes> on = SplitFrames(ReadFileBytes(base + "-on.mp3"));
    ASSERT_GE(tagged.size(), 8u);
    ASSERT_GE(on.size(), 30u);
    Bytes stream;
    for (size_t i = 0; i < 30; ++i) {
        // tagged[0] is the Info frame and tagged[1] to tagged[4] are audio. on[5] to on[29]
        // follow, which makes 4 + 25 = 29 audio frames.
        const Bytes& f = i < 5 ? tagged[i] : on[i];
        stream.insert(stream.end(), f.begin(), f.end());
    }
    const std::string path = Write("joined.mp3", stream);
    const Bytes raw = fixtures::Mpg123Decode(path, base + ".raw");
    // The whole short tone is only 11025 samples, or 44100 bytes, so more than 115200 bytes can
    // only come from the joined frames.
    ASSERT_GT(raw.size(), 25u * 1152 * 4) << "mpg123 plays past the tagged length";
    // With --no-gapless mpg123 cuts nothing on account of the tag. The result holds every decoded
    // sample, and the test can apply the cut itself.
    ASSERT_TRUE(testing_support::RunCommand("mpg123 -q --no-gapless -s '" + path + "' > '" + base +
                                            "-all.raw' 2>/dev/null"));
    const Bytes all = ReadFileBytes(base + "-all.raw");
    ASSERT_EQ(all.size(), 29u * 1152 * 4) << "every frame but the Info frame";
    Opened o = OpenMp3(path);
    ASSERT_EQ(o.result, 0);
    int last = 0;
    const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, 0, &last);
    // The length counts frames less the delay, as for a file without tags.
    EXPECT_EQ(o.info.dataBytes, (29u * 1152 - 576) * 4);
    // The cut at the start is the encoder's 576 samples plus the decoder's 529, 1105 in all. Of
    // the 29 * 1152 = 33408 decoded samples, 32303 are left to compare.
    EXPECT_SAME_PCM(pcm, Slice(all, (576 + 529) * 4), 4);
}

TEST_F(Mp3Source, ItunSmpbGivesTheSameSamplesAsTheLameTag) {
    const Encoded& e = Cbr();
    // The plain encoding has no LAME tag, so the delay and the length can come only from the ID3
    // frame put in front.
    const Bytes frames = ReadFileBytes(e.plain);
    const uint64_t total = e.raw.size() / 4;
    // Delay, audio and padding must add up to the decoded total. For 117 frames, 134784 samples,
    // and 132300 input samples the padding is 134784 - 576 - 132300 = 1908.
    const uint32_t padding = uint32_t(total - 576 - e.inputSamples);
    const Bytes tag =
        fixtures::MakeId3v2(2, {{"TT2", fixtures::TextFrameData("Smpb")},
                                fixtures::ItunSmpbFrame(576, padding, e.inputSamples)});
    const std::string path = Write("itunes.mp3", fixtures::Concat({&tag, &frames}));
    Opened o = OpenMp3(path);
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.info.title.str(), u"Smpb");
    const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, 0);
    EXPECT_EQ(pcm.size(), e.inputSamples * 4);
    EXPECT_SAME_PCM(pcm, e.reference, 4);
}

// A VBRI header frame in front of the frames: it gives the frame count and is decoded as audio.
TEST_F(Mp3Source, VbriHeaderFrameCountsTheFrames) {
    const Encoded& e = Cbr();
    const Bytes frames = ReadFileBytes(e.plain);
    ASSERT_GE(frames.size(), 4u);
    const uint32_t header = (uint32_t(frames[0]) << 24) | (uint32_t(frames[1]) << 16) |
                            (uint32_t(frames[2]) << 8) | frames[3];
    const uint32_t frameCount = uint32_t(e.raw.size() / 4 / 1152);
    // The added frame borrows the header of the first real frame, so its version, layer, rate and
    // channels agree with the stream behind it.
    Bytes vbri(frames.begin(), frames.begin() + 4);
    // The VBRI mark stands at byte 36, after the 4 header bytes and 32 zero bytes. The fields that
    // follow it are big-endian.
    vbri.resize(36, 0);
    testing_support::PutText(vbri, "VBRI");
    testing_support::PutBe16(vbri, 1);
    testing_support::PutBe16(vbri, 0);
    testing_support::PutBe16(vbri, 75);
    testing_support::PutBe32(vbri, uint32_t(frames.size()));
    // One more than the real frames, because this header frame is itself decoded as audio.
    testing_support::PutBe32(vbri, frameCount + 1);
    testing_support::PutBe16(vbri, 0); // no table
    testing_support::PutBe16(vbri, 1);
    testing_support::PutBe16(vbri, 2);
    testing_support::PutBe16(vbri, 1);
    // Filled up to the length its header announces, so that the first real frame starts exactly
    // where the next header is looked for.
    vbri.resize(size_t(Mp3FrameLength(header)), 0);
    const std::string path = Write("vbri.mp3", fixtures::Concat({&vbri, &frames}));
    const Bytes ref = fixtures::Mpg123Decode(path, s_dir->path() + "/vbri.raw");
    Opened o = OpenMp3(path);
    ASSERT_EQ(o.result, 0);
    const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, 0);
    // The header frame adds 1152 samples of its own and only the decoder's delay is cut. mpg123
    // decodes that frame too, so ref has the same layout.
    EXPECT_EQ(pcm.size() / 4, uint64_t(frameCount + 1) * 1152 - 529);
    EXPECT_SAME_PCM(pcm, Slice(ref, 529 * 4), 4);
}

TEST_F(Mp3Source, TagsAreReadAndKeptOutOfTheAudio) {
    const Encoded& e = Cbr();
    const Bytes audio = ReadFileBytes(e.mp3);
    // The old-style tag goes at the end of the file. Its texts differ from those of the ID3v2
    // tags, so the expected values show which tag was used: "v23" has no album frame and expects
    // an empty album, not "Old Album", while "v1only" takes all its texts from here.
    const Bytes v1 = fixtures::MakeId3v1("Old Title", "Old Artist", "Old Album");
    struct Case {
        const char* name;
        Bytes v2;
        bool withV1;
        std::u16string title, artist, album;
        int track;
    } cases[] = {
        {"v22",
         fixtures::MakeId3v2(2, {{"TT2", fixtures::TextFrameData("T22")},
                                 {"TP1", fixtures::TextFrameData("A22")},
                                 {"TAL", fixtures::TextFrameData("B22")},
                                 {"TRK", fixtures::TextFrameData("3/12")}}),
         true, u"T22", u"A22", u"B22", 3},
        {"v23",
         fixtures::MakeId3v2(3, {{"TIT2", fixtures::TextFrameData("T23")},
                                 {"TPE1", fixtures::TextFrameData("A23")},
                                 {"TRCK", fixtures::TextFrameData("07/12")}}),
         true, u"T23", u"A23", u"", 7},
        {"v24",
         fixtures::MakeId3v2(4, {{"TIT2", fixtures::TextFrameData("T\xc3\xa9", 3)},
                                 {"TALB", Bytes(200, 'x')},
                                 {"tpe1", fixtures::TextFrameData("a24")}}),
         false, u"T\u00e9", u"a24", std::u16string(199, u'x'), 0},
        {"v1only", {}, true, u"Old Title", u"Old Artist", u"Old Album", 0},
    };
    // The index adds up the tag header (10), the first frame's header (10), its 4 data bytes (the
    // encoding byte, 'T' and two bytes of UTF-8) and TALB's header (10), which is 34. The byte
    // overwrites the first of the 200 x, so 199 remain as the album.
    cases[2].v2[10 + 10 + 4 + 10] = 0; // TALB's encoding byte: system code page
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Concat takes pointers, so a case without the ID3v1 tag passes this empty buffer in its
        // place.
        const Bytes none;
        const std::string path = Write(std::string(c.name) + ".mp3",
                                       fixtures::Concat({&c.v2, &audio, c.withV1 ? &v1 : &none}));
        Opened o = OpenMp3(path);
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.info.title.str(), c.title);
        EXPECT_EQ(o.info.artist.str(), c.artist);
        EXPECT_EQ(o.info.album.str(), c.album);
        // The number before the slash counts and is read as decimal: "3/12" gives 3 and "07/12"
        // gives 7. Without a track frame the expected number is 0.
        EXPECT_EQ(o.info.trackNumber, c.track);
        const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, 0);
        // The same reference holds for all cases: whichever tags surround the audio, no tag byte
        // may be decoded and the LAME tag behind the ID3v2 tag must still be found.
        EXPECT_SAME_PCM(pcm, e.reference, 4);
    }
}

TEST_F(Mp3Source, AdjacentRangesJoinSampleExactly) {
    struct Enc {
        const char* name;
        int rate;
        int channels;
        const char* options;
        int tolerance;
    } encodings[] = {
        {"vbr", 44100, 2, "-V 2", 0},
        {"cbr32", 44100, 2, "-b 32 --resample 44.1", 0}, // the bit reservoir spans several frames
        {"mono44", 44100, 1, "-V 5", 0},
        {"stereo24", 24000, 2, "-V 4", 0},
        // MPEG-2 single channel: after a restart libmpg123 rounds the odd sample one step
        // differently from a decode from the first frame, however far back it starts.
        {"mono22", 22050, 1, "-b 64", 1},
    };
    for (const Enc& enc : encodings) {
        SCOPED_TRACE(enc.name);
        const Encoded& e = Encode(enc.name, enc.rate, enc.channels, 3.0, enc.options);
        const size_t ba = size_t(2 * enc.channels);
        // The bytes in one second, 176400 for 44100 Hz stereo, which is what 75 CD frames must
        // give.
        const size_t second = size_t(enc.rate) * ba;
        // Without a LAME tag (too small a frame for it at 32 kbit/s) mpg123 keeps every
        // decoded sample; the source drops the decoder's delay.
        const Bytes reference =
            e.reference.size() == e.inputSamples * ba ? e.reference : Slice(e.reference, 529 * ba);
        Opened o = OpenMp3(e.mp3);
        ASSERT_EQ(o.result, 0);
        // One source, as the engine uses it: each range after a new SetPlayRange.
        Bytes joined = ReadRange(*o.source, 0, 74, 0);
        EXPECT_EQ(joined.size(), second);
        const Bytes next = ReadRange(*o.source, 75, 149, 0);
        joined.insert(joined.end(), next.begin(), next.end());
        // The second range starts at frame 75, right after the first one's last frame 74, so a
        // sample lost or repeated at the seam would shift everything after it.
        EXPECT_PCM_WITHIN(joined, Slice(reference, 0, 2 * second), int(ba), enc.tolerance);

        struct Start {
            int start;
            int offset;
        } starts[] = {{100, 0}, {1, 0}, {37, 0}, {0, 150}, {60, 3}, {0, 0}};
        for (const Start& s : starts) {
            SCOPED_TRACE(std::to_string(s.start) + "+" + std::to_string(s.offset));
            // A new source for each start, so the seek is the first thing it decodes and nothing
            // left over from an earlier range can help or disturb it.
            Opened fresh = OpenMp3(e.mp3);
            const Bytes tail = ReadRange(*fresh.source, s.start, fresh.info.endFrame, s.offset);
            // start and offset are added up: 60 + 3 is frame 63, which at 44100 Hz is sample 63 *
            // 588 = 37044.
            const size_t from = size_t(s.start + s.offset) * size_t(enc.rate) / 75 * ba;
            EXPECT_PCM_WITHIN(tail, Slice(reference, from), int(ba), enc.tolerance);
        }
        // Every start in steps of 4 CD frames: the first block equals the continuous decode.
        for (int start = 0; start <= o.info.endFrame; start += 4) {
            SCOPED_TRACE(start);
            // Only one block is read before the next SetPlayRange, so each new range also has to
            // discard what the last one left undecoded. A tagged 3 s file ends at frame 224, which
            // makes 57 starts.
            ASSERT_EQ(o.source->SetPlayRange(start, o.info.endFrame, 0), 0);
            void* block = nullptr;
            ReadState st;
            ASSERT_EQ(o.source->ReadNext(&block, &st), 0);
            const uint8_t* p = static_cast<const uint8_t*>(block);
            const Bytes got(p, p + st.bytes);
            o.source->FreeBuffer(block);
            const size_t from = size_t(start) * size_t(enc.rate) / 75 * ba;
            // The source chooses the size of its blocks, so the reference is cut to the length
            // that came.
            EXPECT_PCM_WITHIN(got, Slice(reference, from, from + got.size()), int(ba),
                              enc.tolerance);
        }
    }
}

TEST_F(Mp3Source, SeekToTheVeryEndGivesEndOfData) {
    const Encoded& e = Cbr();
    Opened o = OpenMp3(e.mp3);
    ASSERT_EQ(o.result, 0);
    // The range covers the file, but the offset moves its start just past the last frame, or far
    // past it. Setting such a range is not an error; the first read reports the end of the data.
    for (int offset : {o.info.endFrame + 1, o.info.endFrame + 50}) {
        int last = 0;
        const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, offset);
        EXPECT_TRUE(pcm.empty());
        void* block = nullptr;
        ReadState st;
        // An end beyond the file is accepted as well, so callers need not clamp it.
        EXPECT_EQ(o.source->SetPlayRange(0, o.info.endFrame + 100, offset), 0);
        last = o.source->ReadNext(&block, &st);
        EXPECT_EQ(last, ERR_END_OF_DATA);
    }
}

TEST_F(Mp3Source, TrimsSilenceWhenAskedAndTheFileGivesNoDelay) {
    // 0.3 s of silence, then the tone; no LAME tag.
    const std::string wav = s_dir->path() + "/lead.wav";
    const std::string tone = s_dir->path() + "/lead-tone.wav";
    ASSERT_TRUE(fixtures::MakeToneWav(tone, 44100, 2, 2.0));
    // sox adds 0.3 s, 13230 samples, of silence at both ends, so the trimming has something to cut
    // before and after the tone.
    ASSERT_TRUE(testing_support::RunCommand("sox -q '" + tone + "' '" + wav + "' pad 0.3 0.3"));
    const std::string mp3 = s_dir->path() + "/lead.mp3";
    ASSERT_TRUE(fixtures::LameEncode(wav, mp3, "-b 192 -t"));
    const Bytes raw = fixtures::Mpg123Decode(mp3, s_dir->path() + "/lead.raw");

    // Trimming is asked for, but at -96 dB nothing may be cut: the result is the same as for an
    // untagged file opened without it.
    Opened untrimmed = OpenMp3(mp3, true, -96.0);
    ASSERT_EQ(untrimmed.result, 0);
    EXPECT_SAME_PCM(ReadRange(*untrimmed.source, 0, untrimmed.info.endFrame, 0),
                    Slice(raw, 529 * 4), 4);

    Opened trimmed = OpenMp3(mp3, true, -45.0);
    ASSERT_EQ(trimmed.result, 0);
    const Bytes pcm = ReadRange(*trimmed.source, 0, trimmed.info.endFrame, 0);
    // The start lies 529 samples before the first loud sample, the end right after the last.
    auto loud = [](const Bytes& b, size_t frame) {
        for (int c = 0; c < 2; ++c) {
            const int16_t v =
                int16_t(b[frame * 4 + size_t(c) * 2] | (b[frame * 4 + size_t(c) * 2 + 1] << 8));
            // 184 is the -45 dB threshold in 16-bit steps: 32768 * 10^(-45/20) is about 184.3, so
            // a sample of 185 counts as loud and 184 does not.
            if (std::abs(int(v)) > 184)
                return true;
        }
        return false;
    };
    // Starting at 529 keeps firstLoud - 529 below from wrapping around, as size_t has no negative
    // values.
    size_t firstLoud = 529;
    while (firstLoud < raw.size() / 4 && !loud(raw, firstLoud))
        ++firstLoud;
    size_t lastLoud = raw.size() / 4 - 1;
    while (lastLoud > 0 && !loud(raw, lastLoud))
        --lastLoud;
    // Makes sure that the file really has its silent lead. Without it the comparison could pass
    // although nothing was trimmed.
    ASSERT_GT(firstLoud, 13000u);
    EXPECT_SAME_PCM(pcm, Slice(raw, (firstLoud - 529) * 4, (lastLoud + 1) * 4), 4);
}

TEST_F(Mp3Source, MalformedFilesFailOrEndCleanly) {
    const Encoded& e = Cbr();
    const Bytes audio = ReadFileBytes(e.mp3);
    Bytes junk(5000);
    // The values repeat every 256 bytes and include 0xFF, first at i = 2, where 14 + 241 = 255.
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = uint8_t(i * 7 + 0xF1); // includes stray sync bytes
    const Bytes junkFirst = fixtures::Concat({&junk, &audio});
    const Bytes truncated = Slice(audio, 0, audio.size() / 2 + 123);
    // A tag too large for the file, and one whose frames cannot be walked but whose size is
    // right (a large picture with a frame size that runs past the tag).
    Bytes hostile = fixtures::MakeId3v2(3, {{"TIT2", fixtures::TextFrameData("x")}});
    // Byte 6 is the top one of the tag's size, which has 7 bits to a byte: 0x7F there means at
    // least 127 * 2097152 bytes, about 254 MB, far more than the file.
    hostile[6] = 0x7F;
    hostile = fixtures::Concat({&hostile, &audio});
    Bytes picture(1 << 20, 0x55);
    Bytes badWalk =
        fixtures::MakeId3v2(3, {{"TIT2", fixtures::TextFrameData("pic")}, {"APIC", picture}});
    // Skips the 10 bytes of the tag header and the 4 of the frame id. The size in the tag header
    // stays right, so the start of the audio can still be found without walking the frames.
    badWalk[10 + 4] = 0x7F; // TIT2's size: far past the tag
    const Bytes unwalkable = fixtures::Concat({&badWalk, &audio});
    Bytes midJunk = audio;
    // 700 bytes are more than one 418-byte frame, so the damage hits at least one frame header and
    // not just audio data.
    for (size_t i = audio.size() / 3; i < audio.size() / 3 + 700; ++i)
        midJunk[i] = uint8_t(i * 13);
    // More junk than one conversion takes, between two frames of a file whose length comes
    // from its tag: decoding goes on after it.
    const Bytes plain = ReadFileBytes(e.plain);
    const uint32_t padding = uint32_t(e.raw.size() / 4 - 576 - e.inputSamples);
    const Bytes smpb =
        fixtures::MakeId3v2(2, {fixtures::ItunSmpbFrame(576, padding, e.inputSamples)});
    size_t boundary = 0; // the 60th frame boundary
    // Walks from header to header, since the padding bit makes the frame lengths differ. Cutting
    // exactly at a boundary leaves the frames on both sides of the zeros complete.
    for (int i = 0; i < 60; ++i)
        boundary += size_t(Mp3FrameLength(
            (uint32_t(plain[boundary]) << 24) | (uint32_t(plain[boundary + 1]) << 16) |
            (uint32_t(plain[boundary + 2]) << 8) | plain[boundary + 3]));
    const Bytes zeros(1200 * 1024, 0);
    const Bytes head = Slice(plain, 0, boundary);
    const Bytes rest = Slice(plain, boundary);
    const Bytes longGap = fixtures::Concat({&smpb, &head, &zeros, &rest});
    // At this bitrate a frame takes 417 or 418 bytes, so 300 bytes do not hold a whole one.
    const Bytes tiny = Slice(audio, 0, 300);
    const Bytes textOnly(3000, 'a');

    struct Case {
        const char* name;
        Bytes bytes;
        int open;            // expected Open result
        bool decodesAsAudio; // the whole reference comes out
    } cases[] = {
        {"junk-first", junkFirst, 0, true},          {"truncated", truncated, 0, false},
        {"tag-too-large", hostile, 0, false},        {"tag-unwalkable", unwalkable, 0, true},
        {"junk-in-middle", midJunk, 0, false},       {"long-gap", longGap, 0, false},
        {"one-frame", tiny, ERR_CANNOT_OPEN, false}, {"not-mp3", textOnly, ERR_CANNOT_OPEN, false},
        {"empty", {}, ERR_CANNOT_OPEN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(std::string(c.name) + ".mp3", c.bytes);
        Opened o = OpenMp3(path);
        EXPECT_EQ(o.result, c.open);
        // After a failed Open the source must still answer calls, with the same error and without
        // decoding.
        if (o.result != 0) {
            void* block = nullptr;
            ReadState st;
            EXPECT_EQ(o.source->SetPlayRange(0, 10, 0), ERR_CANNOT_OPEN);
            EXPECT_EQ(o.source->ReadNext(&block, &st), ERR_CANNOT_OPEN);
            continue;
        }
        int last = 0;
        const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, 0, &last);
        EXPECT_TRUE(last == ERR_END_OF_DATA || last == ERR_READ_FAILED) << last;
        // Damage may cost samples but must not add any: the length given at Open is the upper
        // limit for what is read.
        EXPECT_LE(pcm.size(), o.info.dataBytes);
        if (std::string(c.name) == "long-gap") {
            // The zeros must neither end the stream nor add samples, so the output equals that of
            // the file without the gap.
            EXPECT_SAME_PCM(pcm, e.reference, 4);
        }
        if (c.decodesAsAudio) {
            EXPECT_SAME_PCM(pcm, e.reference, 4);
        }
        // A seek into the middle works too.
        ReadRange(*o.source, o.info.endFrame / 2, o.info.endFrame, 0);
    }
}

// Damage anywhere (cuts, flipped bytes in headers, tags and audio) gives an error or a clean
// end; the sanitizers watch every read.
TEST_F(Mp3Source, DamagedFilesNeverCrash) {
    const Encoded& e = Cbr();
    // The numbers in this tag do not fit the audio: it claims 1000 samples, while the encoding has
    // 132300. The source thus meets conflicting information even before anything is damaged.
    const Bytes tag = fixtures::MakeId3v2(
        2, {{"TT2", fixtures::TextFrameData("t")}, fixtures::ItunSmpbFrame(576, 1000, 1000)});
    const Bytes mp3 = ReadFileBytes(e.mp3);
    const Bytes tagged = fixtures::Concat({&tag, &mp3});
    // The fixed seed makes the same damage in each run, so a failing round can be repeated by its
    // number.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, the lowest one simply
        // alternating, so the bottom 8 are dropped.
        return seed >> 8;
    };
    for (int round = 0; round < 160; ++round) {
        SCOPED_TRACE(round);
        Bytes b = tagged;
        if (round % 2 == 0) {
            // Even rounds only cut the file. The remainder can be 0, which leaves an empty file.
            b.resize(next() % b.size());
        } else {
            const int flips = 1 + int(next() % 64);
            for (int i = 0; i < flips; ++i) {
                // Half the flips land in the first 1000 bytes: tags, Info frame, first frames.
                const size_t at =
                    (i % 2) ? next() % std::min<size_t>(1000, b.size()) : next() % b.size();
                b[at] = uint8_t(next());
            }
        }
        const std::string path = Write("damaged.mp3", b);
        // Rounds 1, 5, 9 and so on are opened with trimming, so half of the 80 rounds with changed
        // bytes also run the silence measurement over damaged audio.
        Opened o = OpenMp3(path, round % 4 == 1, -45.0);
        if (o.result != 0) {
            // A failure must be one of these two errors. There is no range to read then, so the
            // round ends.
            EXPECT_TRUE(o.result == ERR_CANNOT_OPEN || o.result == ERR_DECODE_FAILED) << o.result;
            continue;
        }
        int last = 0;
        const Bytes pcm = ReadRange(*o.source, 0, o.info.endFrame, 0, &last);
        EXPECT_TRUE(last == ERR_END_OF_DATA || last == ERR_READ_FAILED || last == ERR_CANNOT_OPEN)
            << last;
        EXPECT_LE(pcm.size(), o.info.dataBytes);
        // A second range on the same source checks that it can start again after damage has ended
        // the first one.
        ReadRange(*o.source, o.info.endFrame / 3, o.info.endFrame, 0, &last);
    }
}

TEST_F(Mp3Source, QuickOpenGivesTheFormatOnly) {
    const Encoded& e = Encode("mono22", 22050, 1, 3.0, "-b 64");
    // Opened with 1, the source gives the format but no length, and it refuses ranges and reads as
    // if it were not open.
    CMusicDataMP3 quick(1);
    OpenParams p;
    p.path = CString::FromNativePath(e.mp3);
    ASSERT_EQ(quick.Open(&p), 0);
    TrackInfo t;
    // Set beforehand to show that GetTrackInfo leaves the caller's path alone.
    t.path = u"kept";
    ASSERT_EQ(quick.GetTrackInfo(0, &t), 0);
    EXPECT_EQ(t.path.str(), u"kept");
    EXPECT_EQ(t.sourceType, SOURCE_MP3);
    EXPECT_EQ(t.formatText.str(), u"MP3");
    EXPECT_EQ(t.format.nChannels, 1);
    EXPECT_EQ(t.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(t.format.nBlockAlign, 2);
    EXPECT_EQ(t.format.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(t.lengthFrames, 0);
    void* block = nullptr;
    ReadState st;
    EXPECT_EQ(quick.SetPlayRange(0, 10, 0), ERR_CANNOT_OPEN);
    EXPECT_EQ(quick.ReadNext(&block, &st), ERR_CANNOT_OPEN);
    EXPECT_EQ(quick.ReadAll(&block, &st), ERR_PARAMETER);
    EXPECT_EQ(quick.GetTrackInfo(1, &t), ERR_PARAMETER);
    // The arguments are checked before the state: this source answers a proper ReadNext with
    // ERR_CANNOT_OPEN, but a null pointer gives ERR_PARAMETER.
    EXPECT_EQ(quick.ReadNext(nullptr, &st), ERR_PARAMETER);
    EXPECT_EQ(quick.ReadNext(&block, nullptr), ERR_PARAMETER);
    CMusicDataMP3 missing;
    p.path = CString::FromNativePath(s_dir->path() + "/no-such.mp3");
    EXPECT_EQ(missing.Open(&p), ERR_CANNOT_OPEN);
    int count = 0;
    EXPECT_EQ(quick.GetTrackCount(&count), 0);
    EXPECT_EQ(count, 1);
    ASSERT_NE(quick.GetFileTypeInfo(), nullptr);
    EXPECT_EQ(std::u16string(quick.GetFileTypeInfo()->extensions), u"mp3");
}

TEST_F(Mp3Source, LengthAndRangeArithmetic) {
    const Encoded& e = Cbr();
    Opened o = OpenMp3(e.mp3);
    ASSERT_EQ(o.result, 0);
    // Rounded up, so a partly filled last CD frame still counts. Here 132300 / 44100 * 75 is
    // exactly 225, and endFrame is 224 because it names the last frame and not the one after it.
    EXPECT_EQ(o.info.lengthFrames, int(std::ceil(double(e.inputSamples) / 44100.0 * 75.0)));
    EXPECT_EQ(o.info.endFrame, o.info.lengthFrames - 1);
    // Range end 74 stops after sample 44099; a range start of 7 frames begins at 4116.
    EXPECT_EQ(ReadRange(*o.source, 0, 74, 0).size(), 44100u * 4);
    // Frames 7 and 8 are both included, so the range runs from 7 * 588 = 4116 up to but not
    // including 9 * 588 = 5292: 1176 samples, 4704 bytes.
    EXPECT_SAME_PCM(ReadRange(*o.source, 7, 8, 0), Slice(e.reference, 4116 * 4, 9 * 588 * 4), 4);
}

} // namespace
