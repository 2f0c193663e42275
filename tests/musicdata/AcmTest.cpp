// The codec layer: formats, sizes, and conversions that take whole frames and say what they used.
#include "platform/acm/Acm.h"
#include "fixtures/Mp3Fixtures.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fixtures::Bytes;

// Exercises the codec calls from format suggestion through stream opening, sizing and conversion.
// Mp3Format supplies the source format, and the fixture encodes a two-second tone, keeps mpg123's
// decode of it as the reference and opens a stream for each test. Convert wraps one block in
// prepare, convert and unprepare and appends the output, so a test can feed the file in pieces and
// compare the joined result. The format suggestion test needs neither the tools nor a stream.
MPEGLAYER3WAVEFORMAT Mp3Format(uint16_t channels, uint32_t rate) {
    MPEGLAYER3WAVEFORMAT f{};
    f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.wfx.nChannels = channels;
    f.wfx.nSamplesPerSec = rate;
    // 128 kbit/s: 128000 / 8 = 16000 bytes per second, the rate the fixture encodes at.
    f.wfx.nAvgBytesPerSec = 16000;
    f.wfx.nBlockAlign = 1;
    f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    f.wID = MPEGLAYER3_ID_MPEG;
    f.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    // An unpadded frame at 128 kbit/s and 44.1 kHz: 144 * 128000 / 44100 = 417.9, cut to 417. It
    // stays the same for the other rates passed in.
    f.nBlockSize = 417;
    f.nFramesPerBlock = 1;
    f.nCodecDelay = 1393;
    return f;
}

TEST(Acm, SuggestsSixteenBitPcmAtTheSourceRateAndChannels) {
    const MPEGLAYER3WAVEFORMAT src = Mp3Format(1, 22050);
    WAVEFORMATEX dst{};
    dst.wFormatTag = WAVE_FORMAT_PCM;
    ASSERT_EQ(acmFormatSuggest(nullptr, &src.wfx, &dst, sizeof dst, ACM_FORMATSUGGESTF_WFORMATTAG),
              MMSYSERR_NOERROR);
    EXPECT_EQ(dst.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(dst.nChannels, 1);
    EXPECT_EQ(dst.nSamplesPerSec, 22050u);
    EXPECT_EQ(dst.wBitsPerSample, 16);
    EXPECT_EQ(dst.nBlockAlign, 2);
    // One channel of 2 bytes makes a 2-byte frame, and 22050 * 2 = 44100.
    EXPECT_EQ(dst.nAvgBytesPerSec, 44100u);

    // Only the tag differs from the accepted source, so the refusal comes from the tag.
    WAVEFORMATEX wav = src.wfx;
    wav.wFormatTag = WAVE_FORMAT_PCM;
    EXPECT_EQ(acmFormatSuggest(nullptr, &wav, &dst, sizeof dst, 0), ACMERR_NOTPOSSIBLE);
    // 44000 Hz is not an MPEG audio rate; the MP3 tag alone does not make a source acceptable.
    MPEGLAYER3WAVEFORMAT odd = Mp3Format(2, 44000);
    EXPECT_EQ(acmFormatSuggest(nullptr, &odd.wfx, &dst, sizeof dst, 0), ACMERR_NOTPOSSIBLE);
    // With the flag set, the destination tag is a demand: it must be refused, not replaced by PCM.
    dst.wFormatTag = 3;
    EXPECT_EQ(acmFormatSuggest(nullptr, &src.wfx, &dst, sizeof dst, ACM_FORMATSUGGESTF_WFORMATTAG),
              ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(acmFormatSuggest(nullptr, &src.wfx, &dst, 8, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmFormatSuggest(nullptr, nullptr, &dst, sizeof dst, 0), MMSYSERR_INVALPARAM);
}

class AcmStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::HaveMp3Tools())
            SKIP_WITHOUT_TOOL("sox, lame or mpg123 missing");
        const std::string wav = m_dir.path() + "/t.wav";
        const std::string mp3 = m_dir.path() + "/t.mp3";
        ASSERT_TRUE(fixtures::MakeToneWav(wav, 44100, 2, 2.0));
        ASSERT_TRUE(fixtures::LameEncode(wav, mp3, "-b 128 -t"));
        m_mp3 = testing_support::ReadFileBytes(mp3);
        m_raw = fixtures::Mpg123Decode(mp3, m_dir.path() + "/t.raw");
        ASSERT_FALSE(m_raw.empty());
        m_src = Mp3Format(2, 44100);
        m_dst.wFormatTag = WAVE_FORMAT_PCM;
        ASSERT_EQ(acmFormatSuggest(nullptr, &m_src.wfx, &m_dst, sizeof m_dst,
                                   ACM_FORMATSUGGESTF_WFORMATTAG),
                  0u);
        ASSERT_EQ(acmStreamOpen(&m_stream, nullptr, &m_src.wfx, &m_dst, nullptr, 0, 0,
                                ACM_STREAMOPENF_NONREALTIME),
                  0u);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, and then no stream was opened.
        if (m_stream) {
            EXPECT_EQ(acmStreamClose(m_stream, 0), 0u);
        }
    }

    // One conversion of src[from, from + length) into a destination of dstBytes.
    MMRESULT Convert(size_t from, size_t length, uint32_t dstBytes, uint32_t flags, Bytes* out,
                     uint32_t* used) {
        Bytes dst(dstBytes);
        ACMSTREAMHEADER h;
        std::memset(&h, 0, sizeof h);
        h.cbStruct = sizeof h;
        h.pbSrc = m_mp3.data() + from;
        h.cbSrcLength = uint32_t(length);
        h.pbDst = dst.data();
        h.cbDstLength = dstBytes;
        MMRESULT r = acmStreamPrepareHeader(m_stream, &h, 0);
        if (r)
            return r;
        r = acmStreamConvert(m_stream, &h, flags);
        // Done even after a failed conversion, because the header points into dst, which dies on
        // return.
        EXPECT_EQ(acmStreamUnprepareHeader(m_stream, &h, 0), 0u);
        *used = h.cbSrcLengthUsed;
        // Keeps only the bytes reported as written, and appends so that successive calls join up.
        out->insert(out->end(), dst.begin(), dst.begin() + h.cbDstLengthUsed);
        return r;
    }

    testing_support::TempDir m_dir;
    Bytes m_mp3;
    Bytes m_raw;
    MPEGLAYER3WAVEFORMAT m_src{};
    WAVEFORMATEX m_dst{};
    HACMSTREAM m_stream = nullptr;
};

TEST_F(AcmStreamTest, SizeIsCappedNearOneSecondButHoldsAFrame) {
    uint32_t size = 0;
    ASSERT_EQ(acmStreamSize(m_stream, 0x100000, &size, ACM_STREAMSIZEF_SOURCE), 0u);
    // One second of 16-bit stereo is 44100 * 4 = 176400 bytes; one decoded frame of 1152 * 4 =
    // 4608 may come on top, giving 181008 at most.
    EXPECT_LE(size, 44100u * 4 + 1152 * 4);
    EXPECT_GE(size, 44100u * 4);
    // 100 bytes are less than one MP3 frame, yet the answer must have room for a whole decoded
    // one.
    ASSERT_EQ(acmStreamSize(m_stream, 100, &size, ACM_STREAMSIZEF_SOURCE), 0u);
    EXPECT_GE(size, 1152u * 4);
    EXPECT_EQ(acmStreamSize(m_stream, 100, nullptr, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALPARAM);
    EXPECT_EQ(acmStreamSize(nullptr, 100, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_INVALHANDLE);
}

TEST_F(AcmStreamTest, EveryFrameGivesOneFrameAndAFullDestinationStopsHonestly) {
    // Destinations of 1, 2 and 3 frames: each conversion uses exactly the frames it decoded,
    // and the pieces join into mpg123's decode of the same frames.
    for (uint32_t framesPerCall : {1u, 2u, 3u}) {
        SCOPED_TRACE(framesPerCall);
        Bytes out;
        size_t pos = 0;
        bool first = true;
        while (pos < m_mp3.size()) {
            uint32_t used = 0;
            const size_t before = out.size();
            // True once the rest fits in one block, not just on the final call. With room for one
            // frame per call, END is therefore passed dozens of times in a row, and the stream
            // must still carry on where it stopped.
            const bool last = m_mp3.size() - pos <= 20000;
            // The three rounds share one stream, so START on the first call drops decoder state
            // left by the round before.
            const uint32_t flags = (first ? ACM_STREAMCONVERTF_START : 0) |
                                   (last ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN);
            ASSERT_EQ(Convert(pos, std::min<size_t>(20000, m_mp3.size() - pos),
                              framesPerCall * 1152 * 4, flags, &out, &used),
                      0u);
            first = false;
            // Without progress the loop would never end; the check on pos afterwards then fails
            // the test.
            if (used == 0)
                break;
            EXPECT_EQ((out.size() - before) % (1152 * 4), 0u);
            EXPECT_LE(out.size() - before, framesPerCall * 1152u * 4);
            // Advances by what was used, not what was offered, so unread frames are offered again.
            pos += used;
        }
        EXPECT_EQ(pos, m_mp3.size());
        EXPECT_TRUE(out == m_raw) << out.size() << " " << m_raw.size();
    }
}

TEST_F(AcmStreamTest, BlockAlignKeepsAPartialFrameAndEndDropsIt) {
    const uint32_t frame = 417; // 128 kbit/s at 44.1 kHz without padding, or 418 with
    Bytes out;
    uint32_t used = 0;
    // 1000 bytes hold two whole frames (834 to 836 bytes) and part of a third. The destination has
    // room for ten, so the source is the limit.
    ASSERT_EQ(Convert(0, 1000, 10 * 1152 * 4,
                      ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN, &out, &used),
              0u);
    EXPECT_GE(used, 2 * frame);
    EXPECT_LE(used, 2 * frame + 2);
    EXPECT_EQ(out.size(), 2u * 1152 * 4);
    out.clear();
    // Resumes at the third frame with too few bytes to complete it: END uses up all 300 and
    // decodes nothing.
    ASSERT_EQ(Convert(used, 300, 10 * 1152 * 4, ACM_STREAMCONVERTF_END, &out, &used), 0u);
    EXPECT_EQ(used, 300u);
    EXPECT_TRUE(out.empty());
}

TEST_F(AcmStreamTest, CallsOutOfOrderAreRefused) {
    Bytes dst(1152 * 4);
    ACMSTREAMHEADER h;
    std::memset(&h, 0, sizeof h);
    h.cbStruct = sizeof h;
    h.pbSrc = m_mp3.data();
    h.cbSrcLength = 1000;
    h.pbDst = dst.data();
    h.cbDstLength = uint32_t(dst.size());
    // The header is filled in but was never prepared, so both calls must refuse it.
    EXPECT_EQ(acmStreamConvert(m_stream, &h, 0), ACMERR_UNPREPARED);
    EXPECT_EQ(acmStreamUnprepareHeader(m_stream, &h, 0), ACMERR_UNPREPARED);
    h.cbStruct = 8;
    EXPECT_EQ(acmStreamPrepareHeader(m_stream, &h, 0), MMSYSERR_INVALPARAM);
    // The header is still unprepared, so this also shows that the stream handle is checked first.
    EXPECT_EQ(acmStreamConvert(nullptr, &h, 0), MMSYSERR_INVALHANDLE);
    // Only the rate differs from the accepted format: the codec does not resample. QUERY just
    // asks, so there is no stream to close.
    WAVEFORMATEX wrong = m_dst;
    wrong.nSamplesPerSec = 48000;
    EXPECT_EQ(
        acmStreamOpen(nullptr, nullptr, &m_src.wfx, &m_dst, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
        0u);
    EXPECT_EQ(
        acmStreamOpen(nullptr, nullptr, &m_src.wfx, &wrong, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
        ACMERR_NOTPOSSIBLE);
}

} // namespace
