/*
 * Checks how one sample of a track's chunk becomes a 32-bit output word: PCM and float end up
 * left-justified, native DSD fills the word, and DoP carries two DSD bytes in the middle with the
 * top byte free for a marker. The helpers build a format and a cursor over a byte vector. Most
 * tests pin single words from FetchSample32, and the last one then takes that function as the
 * reference for FetchSampleRun. DopHalfToggle is shared state outside the cursor that picks the
 * half of a DSD word to send, so a test that sets it puts it back to 0.
 */
#include "playback/output/OutputWord.h"
#include "playback/output/ChannelConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Derives the dependent fields without padding: 2 channels of 3 bytes give a block align of 6, 24
// bits a sample and 264600 bytes a second.
WAVEFORMATEX Format(uint16_t tag, uint16_t channels, uint16_t bytesPerSample) {
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = 44100;
    f.nBlockAlign = static_cast<uint16_t>(channels * bytesPerSample);
    f.wBitsPerSample = static_cast<uint16_t>(bytesPerSample * 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

// The cursor points into the vector, which must outlive it.
SampleCursor Cursor(const std::vector<uint8_t>& data, WAVEFORMATEX f, bool dsd = false,
                    bool dop = false) {
    SampleCursor c;
    c.data = data.data();
    c.format = f;
    // Counts whole frames only, and a block align of zero gives 1 instead of a division by zero.
    c.frameCount = f.nBlockAlign ? static_cast<uint32_t>(data.size() / f.nBlockAlign) : 1;
    c.isDsd = dsd;
    c.isDop = dop;
    return c;
}

std::vector<uint8_t> FloatBytes(float v) {
    std::vector<uint8_t> b(4);
    // Copying the bytes keeps the exact bit pattern, so a NaN reaches the code under test as it
    // is.
    std::memcpy(b.data(), &v, 4);
    return b;
}

std::vector<uint8_t> DoubleBytes(double v) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}

struct PcmCase {
    const char* what;
    uint16_t tag;
    uint16_t bytesPerSample;
    std::vector<uint8_t> sample; // one mono frame
    uint32_t expected;
};

TEST(OutputWord, PcmSamplesBecomeLeftJustifiedWords) {
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    // The sign bit is set here, so a NaN must give silence whatever its sign and not fall to the
    // lower clamp.
    const double nanD = -std::numeric_limits<double>::quiet_NaN();
    // 8-bit PCM is unsigned with its middle at 0x80, so 0xFF becomes 0x7F in the top byte; wider
    // samples are signed and only move up. Floats are scaled by 2^31: 0.5 gives 0x40000000, while
    // 1.0 would be one above the int32 maximum and is clamped. -1.75 / 2^31 scales to -1.75 and
    // truncates to -1, or 0xFFFFFFFF, where rounding down would give -2. A width with no reader
    // gives 0.
    const PcmCase cases[] = {
        {"8-bit 0x00", WAVE_FORMAT_PCM, 1, {0x00}, 0x80000000},
        {"8-bit 0x80", WAVE_FORMAT_PCM, 1, {0x80}, 0x00000000},
        {"8-bit 0xFF", WAVE_FORMAT_PCM, 1, {0xFF}, 0x7F000000},
        {"16-bit 0x8000", WAVE_FORMAT_PCM, 2, {0x00, 0x80}, 0x80000000},
        {"16-bit 0x1234", WAVE_FORMAT_PCM, 2, {0x34, 0x12}, 0x12340000},
        {"24-bit", WAVE_FORMAT_PCM, 3, {0x56, 0x34, 0x12}, 0x12345600},
        {"24-bit negative", WAVE_FORMAT_PCM, 3, {0x00, 0x00, 0x80}, 0x80000000},
        {"32-bit", WAVE_FORMAT_PCM, 4, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {"5 bytes a sample", WAVE_FORMAT_PCM, 5, {1, 2, 3, 4, 5}, 0},
        {"float 1.0", WAVE_FORMAT_IEEE_FLOAT, 4, FloatBytes(1.0f), 2147483647u},
        {"float -1.0", WAVE_FORMAT_IEEE_FLOAT, 4, FloatBytes(-1.0f), 0x80000000},
        {"float 0.5", WAVE_FORMAT_IEEE_FLOAT, 4, FloatBytes(0.5f), 0x40000000},
        {"float 1.5 clamped", WAVE_FORMAT_IEEE_FLOAT, 4, FloatBytes(1.5f), 2147483647u},
        {"float -2.0 clamped", WAVE_FORMAT_IEEE_FLOAT, 4, FloatBytes(-2.0f), 0x80000000},
        {"float NaN is silence", WAVE_FORMAT_IEEE_FLOAT, 4, FloatBytes(nanF), 0},
        {"float truncates toward zero", WAVE_FORMAT_IEEE_FLOAT, 8,
         DoubleBytes(-1.75 / 2147483648.0), 0xFFFFFFFF},
        {"double 0.25", WAVE_FORMAT_IEEE_FLOAT, 8, DoubleBytes(0.25), 0x20000000},
        {"double NaN is silence", WAVE_FORMAT_IEEE_FLOAT, 8, DoubleBytes(nanD), 0},
        {"float of 2 bytes", WAVE_FORMAT_IEEE_FLOAT, 2, {0x00, 0x3C}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SampleCursor cursor = Cursor(c.sample, Format(c.tag, 1, c.bytesPerSample));
        EXPECT_EQ(FetchSample32(0, cursor), c.expected);
    }
}

TEST(OutputWord, MonoFeedsTheFirstTwoChannelsOnly) {
    const std::vector<uint8_t> data = {0x34, 0x12, 0x78, 0x56};
    SampleCursor c = Cursor(data, Format(WAVE_FORMAT_PCM, 1, 2));
    const uint32_t expected[] = {0x12340000, 0x12340000, 0, 0};
    for (uint32_t ch = 0; ch < 4; ++ch)
        EXPECT_EQ(FetchSample32(ch, c), expected[ch]) << "channel " << ch;
    // Channel 1 must follow the frame as channel 0 does: frame 1 starts at byte 2, so 78 56 reads
    // as 0x5678 and moves to the top.
    c.frameIndex = 1;
    EXPECT_EQ(FetchSample32(1, c), 0x56780000u);
}

TEST(OutputWord, StereoChannelsAndFramesAreAddressedByBlockAlign) {
    // Two frames of 24-bit stereo: L0 R0 L1 R1.
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // A sample starts at frame x 6 + channel x 3. Frame 1, channel 1 is byte 9, and 0A 0B 0C read
    // low byte first gives 0x0C0B0A00.
    SampleCursor c = Cursor(data, Format(WAVE_FORMAT_PCM, 2, 3));
    EXPECT_EQ(FetchSample32(0, c), 0x03020100u);
    EXPECT_EQ(FetchSample32(1, c), 0x06050400u);
    // Byte 6 would be the left sample of the next frame, so a channel the track lacks must be
    // refused before the offset is used.
    EXPECT_EQ(FetchSample32(2, c), 0u);
    c.frameIndex = 1;
    EXPECT_EQ(FetchSample32(0, c), 0x09080700u);
    EXPECT_EQ(FetchSample32(1, c), 0x0C0B0A00u);
}

struct SilenceCase {
    const char* what;
    bool dsd;
    bool dop;
    uint32_t expected;
};

TEST(OutputWord, NoDataGivesTheSilenceOfTheMode) {
    // Zero is not silence in DSD, where a run of equal bits is a full-scale level; 0x96 has four
    // ones in eight bits. In DoP the pattern fills only the two data bytes, leaving the top byte
    // for the marker.
    const SilenceCase modes[] = {
        {"PCM", false, false, 0},
        {"native DSD", true, false, 0x96969696},
        {"DoP", true, true, 0x00969600},
    };
    const std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.what);
        SampleCursor c = Cursor(data, Format(WAVE_FORMAT_PCM, 1, 4), m.dsd, m.dop);
        EXPECT_EQ(GetSilenceSample(c), m.expected);

        // The frame count still says 1 here, so the null pointer has to be noticed by itself.
        SampleCursor lead = c;
        lead.data = nullptr;
        EXPECT_EQ(FetchSample32(0, lead), m.expected);

        // The chunk holds one frame, so index 1, equal to the count, is already past the end.
        SampleCursor past = c;
        past.frameIndex = 1;
        EXPECT_EQ(FetchSample32(0, past), m.expected);

        // Channels 0 and 1 both carry a mono track, which makes 2 the first without data.
        EXPECT_EQ(FetchSample32(2, c), m.expected); // a channel the track lacks

        SampleCursor noChannels = c;
        noChannels.format.nChannels = 0;
        EXPECT_EQ(FetchSample32(0, noChannels), m.expected);
    }
}

TEST(OutputWord, DsdWordsNativeAndAsDop) {
    const std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78};
    const WAVEFORMATEX f = Format(WAVE_FORMAT_PCM, 1, 4);
    // The four bytes are taken as a little-endian word, so the first byte of the stream ends up
    // lowest.
    EXPECT_EQ(FetchSample32(0, Cursor(data, f, true, false)), 0x78563412u);

    // Each DSD word is sent in two DoP steps: toggle 0 takes stream bytes 12 34 and toggle 1 takes
    // 56 78, each pair with its earlier byte higher.
    DopHalfToggle = 0;
    EXPECT_EQ(FetchSample32(0, Cursor(data, f, true, true)), 0x00123400u);
    DopHalfToggle = 1;
    EXPECT_EQ(FetchSample32(0, Cursor(data, f, true, true)), 0x00567800u);
    DopHalfToggle = 0;

    // With its marker on an ASIOSTInt24LSB channel the first DoP frame reads 34 12 05.
    const ChannelConverter conv(ASIOSTInt24LSB);
    uint8_t out[3] = {};
    // The fetch leaves the top byte zero, so the marker can be OR-ed in: 0x00123400 becomes
    // 0x05123400. The 24-bit channel then writes the upper three bytes, lowest first.
    const uint32_t word = FetchSample32(0, Cursor(data, f, true, true)) | kDopMarkerFirst;
    ASSERT_EQ(conv.Write(out, sizeof out, word), 3u);
    EXPECT_EQ(out[0], 0x34);
    EXPECT_EQ(out[1], 0x12);
    EXPECT_EQ(out[2], 0x05);
}

TEST(OutputWord, PackDopSampleTakesTheHalfOfTheToggle) {
    DopHalfToggle = 0;
    // The argument holds the earliest DSD byte at the top, the reverse of the native word, so
    // toggle 0 takes the upper half A1B2 and toggle 1 the lower half C3D4.
    EXPECT_EQ(PackDopSample(0xA1B2C3D4), 0x00A1B200u);
    DopHalfToggle = 1;
    EXPECT_EQ(PackDopSample(0xA1B2C3D4), 0x00C3D400u);
    DopHalfToggle = 0;
}

TEST(OutputWord, DsdFormatWithShortSamplesIsSilenceNotAnOverread) {
    // A DSD format claiming 2 bytes a sample: reading a 4-byte word would run past the chunk.
    const std::vector<uint8_t> data = {0x12, 0x34};
    const WAVEFORMATEX f = Format(WAVE_FORMAT_PCM, 1, 2);
    // Frame 0 exists in this chunk, so the silence must come from the sample width and not from
    // the end of the data.
    EXPECT_EQ(FetchSample32(0, Cursor(data, f, true, false)), kNativeDsdSilenceWord);
    EXPECT_EQ(FetchSample32(0, Cursor(data, f, true, true)), kDopSilenceWord);
}

// The feeder's run path against the per-sample path, over the layouts a chunk can have: every
// step of a window that starts anywhere (an odd step for DoP) and runs past the chunk's end.
struct RunCase {
    const char* what;
    uint16_t tag;
    uint16_t channels;
    uint16_t bytesPerSample;
    bool dsd;
    bool dop;
    uint16_t blockAlignExtra; // bytes a frame beyond channels x bytes a sample
};

TEST(OutputWord, SampleRunsGiveTheWordsOfTheSamplePath) {
    const RunCase cases[] = {
        {"8-bit mono", WAVE_FORMAT_PCM, 1, 1, false, false, 0},
        {"8-bit stereo", WAVE_FORMAT_PCM, 2, 1, false, false, 0},
        {"16-bit mono", WAVE_FORMAT_PCM, 1, 2, false, false, 0},
        {"16-bit stereo", WAVE_FORMAT_PCM, 2, 2, false, false, 0},
        {"24-bit stereo", WAVE_FORMAT_PCM, 2, 3, false, false, 0},
        {"24-bit 3 channels", WAVE_FORMAT_PCM, 3, 3, false, false, 0},
        {"32-bit stereo", WAVE_FORMAT_PCM, 2, 4, false, false, 0},
        {"5 bytes a sample", WAVE_FORMAT_PCM, 2, 5, false, false, 0},
        {"block align not a multiple", WAVE_FORMAT_PCM, 2, 3, false, false, 1},
        {"float stereo", WAVE_FORMAT_IEEE_FLOAT, 2, 4, false, false, 0},
        {"double mono", WAVE_FORMAT_IEEE_FLOAT, 1, 8, false, false, 0},
        {"float of 2 bytes", WAVE_FORMAT_IEEE_FLOAT, 2, 2, false, false, 0},
        {"native DSD stereo", WAVE_FORMAT_PCM, 2, 4, true, false, 0},
        {"native DSD mono", WAVE_FORMAT_PCM, 1, 4, true, false, 0},
        {"DoP stereo", WAVE_FORMAT_PCM, 2, 4, true, true, 0},
        {"DoP mono", WAVE_FORMAT_PCM, 1, 4, true, true, 0},
        {"DSD of 2 bytes a sample", WAVE_FORMAT_PCM, 2, 2, true, false, 0},
        {"DoP of 2 bytes a sample", WAVE_FORMAT_PCM, 2, 2, true, true, 0},
    };
    const uint32_t frames = 37;
    for (const auto& c : cases) {
        WAVEFORMATEX f = Format(c.tag, c.channels, c.bytesPerSample);
        // With one extra byte a 24-bit stereo frame takes 7 bytes, so a run that steps by channels
        // x bytes a sample drifts off after the first frame.
        f.nBlockAlign = static_cast<uint16_t>(f.nBlockAlign + c.blockAlignExtra);
        std::vector<uint8_t> data(static_cast<size_t>(f.nBlockAlign) * frames);
        // The seed is set again for each case, so a failure repeats with the same bytes. It must
        // not be zero, because these shifts and XORs would then give only zeros.
        uint32_t x = 0x9E3779B9u;
        for (uint8_t& b : data) { // every bit pattern: full scale, NaN and infinite floats too
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        // DoP sends each frame in two steps, so 37 frames make 74 steps.
        const uint64_t steps = c.dop ? 2 * frames : frames;
        for (bool leadIn : {false, true}) {
            SampleCursor cursor = Cursor(data, f, c.dsd, c.dop);
            // A lead-in has neither data nor frames, so both paths must give the silence of the
            // mode at every step.
            cursor.frameCount = leadIn ? 0 : frames;
            if (leadIn)
                cursor.data = nullptr;
            // Channels 0 to 3 cover the mono copy on channel 1 and channels that the track lacks.
            for (uint32_t channel = 0; channel < 4; ++channel) {
                // The windows are the whole chunk, an inner part from an odd step, one that ends
                // four steps past the data, and an empty one. With 37 steps the third covers 32 to
                // 40; with DoP's 74 it covers 69 to 77 and so starts on a second half.
                for (const auto& [first, count] : std::vector<std::pair<uint64_t, uint32_t>>{
                         {0, static_cast<uint32_t>(steps)}, {3, 20}, {steps - 5, 9}, {0, 0}}) {
                    SCOPED_TRACE(std::string(c.what) + (leadIn ? ", lead-in" : "") + ", channel " +
                                 std::to_string(channel) + ", from step " + std::to_string(first) +
                                 ", " + std::to_string(count) + " steps");
                    std::vector<uint32_t> expected;
                    for (uint64_t k = first; k < first + count; ++k) {
                        SampleCursor at = cursor;
                        // DoP step k reads half k & 1 of frame k / 2, so step 3 is the second half
                        // of frame 1. In the other modes a step is a frame.
                        at.frameIndex = static_cast<uint32_t>(c.dop ? k / 2 : k);
                        DopHalfToggle = static_cast<int>(k & 1);
                        expected.push_back(FetchSample32(channel, at));
                    }
                    // The extra word at the end must survive the call, also when the count is 0.
                    // The same fill shows up any step that the run leaves unwritten.
                    std::vector<uint32_t> got(count + 1, 0xDEADBEEF);
                    // Cleared so that the run has to work out its first half from the start step:
                    // from step 3 it must begin with the second half although the toggle says 0.
                    DopHalfToggle = 0;
                    FetchSampleRun(channel, cursor, first, count, got.data());
                    EXPECT_EQ(got.back(), 0xDEADBEEF) << "written past the run";
                    got.pop_back();
                    EXPECT_EQ(got, expected);
                    if (c.dsd && c.dop) {
                        // The run leaves the toggle at the half of the step that follows it: 20
                        // steps from step 3 end before step 23, so it must be 1. This holds for
                        // lead-ins and empty runs too.
                        EXPECT_EQ(DopHalfToggle, static_cast<int>((first + count) & 1));
                    }
                }
            }
        }
    }
    DopHalfToggle = 0;
}

} // namespace
