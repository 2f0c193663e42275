/*
 * Checks the tables and arithmetic that connect ASIO sample types with ALSA formats, without
 * opening a sound device. One half covers the sizes, names and default buffers of ASIO types. The
 * other finds the row of an ALSA format, picks the best row a device offers, and uses rows to
 * convert rates and to pack separate channels into one interleaved period.
 */
#include "platform/asio/AlsaFormat.h"
#include "platform/asio/AsioSampleFormat.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(AsioSampleFormat, BitsAndNames) {
    // bits is the storage width, so Int32LSB24 counts 32 although 24 bits carry the signal. Type 5
    // is a number without a known sample type: it has 0 bits and an empty name, and an empty name
    // must not parse either.
    struct Case {
        AsioSampleType type;
        int bits;
        const char* name;
    } cases[] = {
        {ASIOSTInt16LSB, 16, "Int16LSB"},      {ASIOSTInt24LSB, 24, "Int24LSB"},
        {ASIOSTInt32LSB, 32, "Int32LSB"},      {ASIOSTFloat64MSB, 64, "Float64MSB"},
        {ASIOSTInt32LSB24, 32, "Int32LSB24"},  {ASIOSTDSDInt8MSB1, 1, "DSDInt8MSB1"},
        {ASIOSTDSDInt8NER8, 8, "DSDInt8NER8"}, {5, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asio_format::SampleBits(c.type), c.bits) << c.type;
        EXPECT_EQ(asio_format::SampleTypeName(c.type), c.name) << c.type;
        AsioSampleType parsed = -1;
        EXPECT_EQ(asio_format::SampleTypeFromName(c.name, &parsed), c.bits != 0) << c.name;
        if (c.bits) {
            EXPECT_EQ(parsed, c.type);
        }
    }
    AsioSampleType t = -1;
    // The ASIOST prefix and the letter case make no difference.
    EXPECT_TRUE(asio_format::SampleTypeFromName("ASIOSTint32msb", &t));
    EXPECT_EQ(t, ASIOSTInt32MSB);
    // DSD packs eight 1-bit samples into a byte, so 4096 / 8 = 512; packed 24-bit takes three
    // bytes a sample, so 511 * 3 = 1533.
    EXPECT_EQ(asio_format::HalfBufferBytes(ASIOSTDSDInt8MSB1, 4096), 512u);
    EXPECT_EQ(asio_format::HalfBufferBytes(ASIOSTInt24MSB, 511), 1533u);
}

TEST(AsioSampleFormat, DefaultBufferIsAboutTwentyMilliseconds) {
    // The expected sizes are 20 ms of frames rounded up to a power of two: 44100 gives 882, hence
    // 1024, and 2822400 gives 56448, hence 65536. A rate of 100 would give 2 frames but gets the
    // floor of 32, and a rate of 0 gets 1024.
    struct Case {
        double rate;
        int32_t frames;
    } cases[] = {{44100, 1024},    {48000, 1024},      {96000, 2048}, {192000, 4096},
                 {2822400, 65536}, {22579200, 524288}, {100, 32},     {0, 1024}};
    for (const Case& c : cases)
        EXPECT_EQ(asio_format::DefaultBufferFrames(c.rate), c.frames) << c.rate;
}

TEST(AsioSampleFormat, CopyTextCutsAtACharacterBoundary) {
    // Seven bytes fit before the terminator. The first six letters leave room for one more, and
    // the next character needs two, so it is dropped whole.
    char field[8];
    asio_format::CopyText("abcdef\xC3\xA9xyz", field, sizeof field); // 'é' would be cut in half
    EXPECT_STREQ(field, "abcdef");
    asio_format::CopyText("short", field, sizeof field);
    EXPECT_STREQ(field, "short");
}

TEST(AlsaFormat, RowsMapToTheirSampleTypes) {
    struct Case {
        snd_pcm_format_t format;
        AsioSampleType type;
    } cases[] = {
        {SND_PCM_FORMAT_S32_LE, ASIOSTInt32LSB},        {SND_PCM_FORMAT_S24_3LE, ASIOSTInt24LSB},
        {SND_PCM_FORMAT_S16_LE, ASIOSTInt16LSB},        {SND_PCM_FORMAT_S24_LE, ASIOSTInt32LSB24},
        {SND_PCM_FORMAT_S32_BE, ASIOSTInt32MSB},        {SND_PCM_FORMAT_FLOAT_LE, ASIOSTFloat32LSB},
        {SND_PCM_FORMAT_DSD_U32_BE, ASIOSTDSDInt8MSB1}, {SND_PCM_FORMAT_DSD_U8, ASIOSTDSDInt8MSB1},
    };
    for (const Case& c : cases) {
        const alsa_format::Row* r = alsa_format::Find(c.format);
        ASSERT_TRUE(r) << snd_pcm_format_name(c.format);
        EXPECT_EQ(r->type, c.type) << snd_pcm_format_name(c.format);
        // unitBytes is the room a unit takes, not its precision: S24_LE has 4 bytes, S24_3LE has
        // 3.
        EXPECT_EQ(r->unitBytes * 8, snd_pcm_format_physical_width(c.format));
    }
    EXPECT_EQ(alsa_format::Find(SND_PCM_FORMAT_U8), nullptr);
}

TEST(AlsaFormat, DsdPreferenceOrder) {
    using F = snd_pcm_format_t;
    // The cases link up into one order: U32_BE, U32_LE, U16_BE, U16_LE, U8. offered is a set, so
    // the order in which formats are written here cannot influence the choice.
    struct Case {
        std::set<F> offered;
        F chosen;
    } cases[] = {
        {{SND_PCM_FORMAT_DSD_U8, SND_PCM_FORMAT_DSD_U32_LE, SND_PCM_FORMAT_DSD_U32_BE},
         SND_PCM_FORMAT_DSD_U32_BE},
        {{SND_PCM_FORMAT_DSD_U16_BE, SND_PCM_FORMAT_DSD_U32_LE}, SND_PCM_FORMAT_DSD_U32_LE},
        {{SND_PCM_FORMAT_DSD_U16_LE, SND_PCM_FORMAT_DSD_U16_BE}, SND_PCM_FORMAT_DSD_U16_BE},
        {{SND_PCM_FORMAT_DSD_U8, SND_PCM_FORMAT_DSD_U16_LE}, SND_PCM_FORMAT_DSD_U16_LE},
        {{SND_PCM_FORMAT_DSD_U8}, SND_PCM_FORMAT_DSD_U8},
    };
    for (const Case& c : cases) {
        auto row = alsa_format::Choose(alsa_format::DsdRows(),
                                       [&](F f) { return c.offered.count(f) > 0; });
        ASSERT_TRUE(row);
        EXPECT_EQ(row->format, c.chosen) << snd_pcm_format_name(c.chosen);
    }
    EXPECT_FALSE(alsa_format::Choose(alsa_format::DsdRows(), [](F) { return false; }));
    auto pcm = alsa_format::Choose(alsa_format::PcmRows(), [](F f) {
        return f == SND_PCM_FORMAT_S16_LE || f == SND_PCM_FORMAT_S24_3LE;
    });
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->format, SND_PCM_FORMAT_S24_3LE);
}

TEST(AlsaFormat, AlsaRateOfADeviceRate) {
    // ALSA counts DSD in units of the format's width, so 2822400 bits per second become 88200
    // units of 32 bits or 352800 of 8. A rate that does not divide evenly, such as 2822401, is
    // answered with 0, as are fractional, zero and negative rates.
    struct Case {
        snd_pcm_format_t format;
        double rate;
        unsigned alsa;
    } cases[] = {
        {SND_PCM_FORMAT_S32_LE, 44100, 44100},
        {SND_PCM_FORMAT_S32_LE, 44100.5, 0},
        {SND_PCM_FORMAT_DSD_U32_BE, 2822400, 88200},
        {SND_PCM_FORMAT_DSD_U16_LE, 2822400, 176400},
        {SND_PCM_FORMAT_DSD_U8, 2822400, 352800},
        {SND_PCM_FORMAT_DSD_U32_BE, 2822401, 0},
        {SND_PCM_FORMAT_S16_LE, 0, 0},
        {SND_PCM_FORMAT_S16_LE, -48000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(alsa_format::AlsaRate(*alsa_format::Find(c.format), c.rate), c.alsa)
            << snd_pcm_format_name(c.format) << " " << c.rate;
}

// The DSD byte layout of every format, with a channel that has no buffer filled with silence.
TEST(AlsaFormat, PackPeriodLayouts) {
    // The high digit names the channel and the low digit the position, so a misplaced byte shows
    // where it came from.
    const uint8_t left[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    const uint8_t right[8] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};
    struct Case {
        snd_pcm_format_t format;
        std::vector<uint8_t> out; // the first 8 bytes
    } cases[] = {
        {SND_PCM_FORMAT_DSD_U32_BE, {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23}},
        {SND_PCM_FORMAT_DSD_U32_LE, {0x13, 0x12, 0x11, 0x10, 0x23, 0x22, 0x21, 0x20}},
        {SND_PCM_FORMAT_DSD_U16_BE, {0x10, 0x11, 0x20, 0x21, 0x12, 0x13, 0x22, 0x23}},
        {SND_PCM_FORMAT_DSD_U16_LE, {0x11, 0x10, 0x21, 0x20, 0x13, 0x12, 0x23, 0x22}},
        {SND_PCM_FORMAT_DSD_U8, {0x10, 0x20, 0x11, 0x21, 0x12, 0x22, 0x13, 0x23}},
        {SND_PCM_FORMAT_S24_3LE, {0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x13, 0x14}},
    };
    for (const Case& c : cases) {
        const alsa_format::Row& row = *alsa_format::Find(c.format);
        // Input must be whole units: 3-byte samples do not fill 8 bytes evenly, so that format
        // packs two of them, 6 bytes per channel.
        size_t bytes = row.unitBytes == 3 ? 6 : 8;
        const uint8_t* channels[] = {left, right};
        // 0xEE occurs in neither input, so a byte that was not written stands out.
        std::vector<uint8_t> out(bytes * 2, 0xEE);
        alsa_format::PackPeriod(row, channels, bytes, 0x69, out.data());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), c.out)
            << snd_pcm_format_name(c.format);
    }
    // A channel without a buffer is silence at its place in every frame.
    const uint8_t* withGap[] = {left, nullptr};
    std::vector<uint8_t> out(16, 0xEE);
    alsa_format::PackPeriod(*alsa_format::Find(SND_PCM_FORMAT_DSD_U16_LE), withGap, 8, 0x69,
                            out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{0x11, 0x10, 0x69, 0x69, 0x13, 0x12, 0x69, 0x69, 0x15, 0x14,
                                         0x69, 0x69, 0x17, 0x16, 0x69, 0x69}));
}

} // namespace
