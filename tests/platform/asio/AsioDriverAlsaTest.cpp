#include "FakeHost.h"
#include "support/TestFiles.h"

#include "platform/asio/AsioDriverAlsa.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// A PCM that writes what it is given to a file through ALSA's file plug-in. With a format (or
// rate) it offers only that one, as a device with a single format would; the driver's open
// turns ALSA's conversions off, so nothing is converted on the way.
std::shared_ptr<const CAlsaConfig> FilePcm(const std::string& file, const char* format,
                                           unsigned rate = 0) {
    std::string sink = "{ type file slave.pcm { type null } file \"" + file + "\" format raw }";
    std::string text;
    if (!format && !rate) {
        text = "pcm.test " + sink;
    } else {
        text = "pcm.test { type plug slave { pcm " + sink + " channels 2";
        if (format)
            text += std::string(" format ") + format;
        if (rate)
            text += " rate " + std::to_string(rate);
        text += " } }";
    }
    std::string error;
    auto config = CAlsaConfig::FromText(text, &error);
    EXPECT_TRUE(config) << error;
    return config;
}

std::unique_ptr<CAsioDriverAlsa> Open(std::shared_ptr<const CAlsaConfig> config) {
    auto d = std::make_unique<CAsioDriverAlsa>("Test DAC", "test",
                                               CAsioDriverAlsa::Setup{std::move(config), false});
    EXPECT_TRUE(d->init(nullptr));
    return d;
}

std::string Error(IAsioDriver& d) {
    char text[124];
    d.getErrorMessage(text);
    return text;
}

// What the device must receive: per frame, each channel's next unit of bytes from its
// half-buffers in order, the unit reversed for the little-endian DSD words.
Bytes Expected(const std::vector<std::vector<uint8_t>>& channels, size_t unit, bool reverse) {
    Bytes out;
    for (size_t u = 0; u * unit < channels[0].size(); ++u)
        for (const auto& ch : channels)
            for (size_t k = 0; k < unit; ++k)
                out.push_back(ch[u * unit + (reverse ? unit - 1 - k : k)]);
    return out;
}

// Runs the driver for a few buffer switches and returns what reached the device.
Bytes Play(std::unique_ptr<CAsioDriverAlsa> d, FakeHost& host, const std::string& file,
           int32_t frames) {
    EXPECT_EQ(host.CreateBuffers(d.get(), 2, frames), ASE_OK);
    EXPECT_EQ(d->start(), ASE_OK);
    EXPECT_TRUE(host.WaitForSwitches(6));
    EXPECT_EQ(d->stop(), ASE_OK);
    EXPECT_FALSE(host.InCallback());
    d.reset(); // the file plug-in writes its last bytes when the PCM closes
    return ReadFileBytes(file);
}

struct PcmCase {
    const char* format;
    AsioSampleType type;
    size_t bytes;
    unsigned rate;
    bool dop;
};

void PrintTo(const PcmCase& c, std::ostream* os) {
    *os << c.format << (c.dop ? " DoP" : "") << " at " << c.rate;
}

class AlsaPcmTest : public testing::TestWithParam<PcmCase> {};

// Each PCM format: the words the host wrote reach the device byte for byte.
TEST_P(AlsaPcmTest, WordsReachTheDeviceUnchanged) {
    const PcmCase& c = GetParam();
    TempDir dir;
    std::string file = dir.path() + "/device.raw";
    auto d = Open(FilePcm(file, c.format));
    ASSERT_EQ(d->canSampleRate(c.rate), ASE_OK);
    ASSERT_EQ(d->setSampleRate(c.rate), ASE_OK);
    AsioChannelInfo info;
    info.channel = 0;
    ASSERT_EQ(d->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.type, c.type);
    int32_t mn, mx, pref, gran;
    ASSERT_EQ(d->getBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
    EXPECT_GT(pref, 0);
    FakeHost host;
    if (c.dop) {
        // DSD over PCM: the marker in the top byte, alternating per frame, the DSD bytes below.
        host.SetFill([&c](uint64_t n, int b, uint8_t* half, size_t size) {
            for (size_t i = 0; i * c.bytes < size; ++i) {
                uint8_t* s = half + i * c.bytes;
                s[c.bytes - 1] = i % 2 ? 0xFA : 0x05;
                s[c.bytes - 2] = FakeHost::Pattern(n, b, 2 * i);
                s[c.bytes - 3] = FakeHost::Pattern(n, b, 2 * i + 1);
                if (c.bytes == 4)
                    s[0] = 0;
            }
        });
    }
    Bytes got = Play(std::move(d), host, file, pref);
    ASSERT_EQ(host.Written()[0].size(), host.Switches() * pref * c.bytes);
    EXPECT_EQ(got, Expected(host.Written(), c.bytes, false));
    if (c.dop) {
        for (size_t i = 0; i < 8 && (i + 1) * 2 * c.bytes <= got.size(); ++i)
            EXPECT_EQ(got[(2 * i + 1) * c.bytes - 1], i % 2 ? 0xFA : 0x05) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaPcmTest,
                         testing::Values(PcmCase{"S32_LE", ASIOSTInt32LSB, 4, 44100, false},
                                         PcmCase{"S24_3LE", ASIOSTInt24LSB, 3, 96000, false},
                                         PcmCase{"S16_LE", ASIOSTInt16LSB, 2, 48000, false},
                                         PcmCase{"S32_LE", ASIOSTInt32LSB, 4, 176400, true},
                                         PcmCase{"S24_3LE", ASIOSTInt24LSB, 3, 176400, true}),
                         [](const auto& info) {
                             return std::string(info.param.format) + (info.param.dop ? "_DoP" : "");
                         });

struct DsdCase {
    const char* format;
    snd_pcm_format_t alsa;
    size_t unit;
    bool reverse;
};

void PrintTo(const DsdCase& c, std::ostream* os) {
    *os << c.format;
}

class AlsaDsdTest : public testing::TestWithParam<DsdCase> {};

// Each DSD format: the host's DSD bytes (earliest sample in bit 7) packed into the format's
// words, the earliest byte most significant.
TEST_P(AlsaDsdTest, BytesPackedIntoTheFormatsWords) {
    const DsdCase& c = GetParam();
    TempDir dir;
    std::string file = dir.path() + "/device.raw";
    auto d = Open(FilePcm(file, c.format));
    // A device that plays only DSD still answers what the host asks before switching to it.
    int32_t mn, mx, pref, gran, in, out;
    EXPECT_EQ(d->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(d->getBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
    EXPECT_EQ(d->outputReady(), ASE_NotPresent);
    AsioIoFormat dsd;
    dsd.formatType = kASIODSDFormat;
    ASSERT_EQ(d->future(kAsioCanDoIoFormat, &dsd), ASE_SUCCESS);
    ASSERT_EQ(d->future(kAsioSetIoFormat, &dsd), ASE_SUCCESS);
    ASSERT_EQ(d->canSampleRate(2822400), ASE_OK);
    ASSERT_EQ(d->setSampleRate(2822400), ASE_OK);
    ASSERT_TRUE(d->Format());
    EXPECT_EQ(d->Format()->format, c.alsa);
    AsioChannelInfo info;
    info.channel = 1;
    ASSERT_EQ(d->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.type, ASIOSTDSDInt8MSB1);
    ASSERT_EQ(d->getBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
    EXPECT_EQ(pref % 32, 0);
    FakeHost host;
    Bytes got = Play(std::move(d), host, file, pref);
    ASSERT_EQ(host.Written()[0].size(), host.Switches() * pref / 8);
    EXPECT_EQ(got, Expected(host.Written(), c.unit, c.reverse));
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaDsdTest,
                         testing::Values(DsdCase{"DSD_U32_BE", SND_PCM_FORMAT_DSD_U32_BE, 4, false},
                                         DsdCase{"DSD_U32_LE", SND_PCM_FORMAT_DSD_U32_LE, 4, true},
                                         DsdCase{"DSD_U16_BE", SND_PCM_FORMAT_DSD_U16_BE, 2, false},
                                         DsdCase{"DSD_U16_LE", SND_PCM_FORMAT_DSD_U16_LE, 2, true},
                                         DsdCase{"DSD_U8", SND_PCM_FORMAT_DSD_U8, 1, false}),
                         [](const auto& info) { return std::string(info.param.format); });

// A device that takes every format gets the preferred ones: S32_LE for PCM, DSD_U32_BE for DSD.
TEST(AlsaDriver, PrefersWideFormats) {
    TempDir dir;
    auto d = Open(FilePcm(dir.path() + "/x.raw", nullptr));
    int32_t in = -1, out = -1;
    ASSERT_EQ(d->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 2);
    ASSERT_TRUE(d->Format());
    EXPECT_EQ(d->Format()->format, SND_PCM_FORMAT_S32_LE);
    AsioIoFormat dsd;
    dsd.formatType = kASIODSDFormat;
    ASSERT_EQ(d->future(kAsioSetIoFormat, &dsd), ASE_SUCCESS);
    ASSERT_EQ(d->setSampleRate(5644800), ASE_OK);
    EXPECT_EQ(d->Format()->format, SND_PCM_FORMAT_DSD_U32_BE);
    EXPECT_EQ(d->canSampleRate(5644801), ASE_NoClock) << "not a whole number of words";
}

// Rates are exact: the device's own rate and nothing near it; no DSD on a PCM-only device.
TEST(AlsaDriver, RatesAreExact) {
    TempDir dir;
    auto d = Open(FilePcm(dir.path() + "/x.raw", "S32_LE", 48000));
    AsioSampleRate rate = 0;
    ASSERT_EQ(d->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(d->canSampleRate(48000), ASE_OK);
    EXPECT_EQ(d->canSampleRate(44100), ASE_NoClock);
    EXPECT_EQ(d->canSampleRate(48000.5), ASE_NoClock);
    EXPECT_EQ(d->canSampleRate(48001), ASE_NoClock);
    EXPECT_EQ(d->setSampleRate(44100), ASE_NoClock);
    AsioIoFormat dsd;
    dsd.formatType = kASIODSDFormat;
    EXPECT_EQ(d->future(kAsioCanDoIoFormat, &dsd), ASE_NotPresent);
    EXPECT_EQ(d->future(kAsioSetIoFormat, &dsd), ASE_NotPresent);
    AsioIoFormat pcm;
    pcm.formatType = kASIOPCMFormat;
    EXPECT_EQ(d->future(kAsioCanDoIoFormat, &pcm), ASE_SUCCESS);
    EXPECT_EQ(d->future(0x12345678, &pcm), ASE_NotPresent);
}

// A PCM that cannot be opened: init false, and the message names the driver, the PCM and why.
TEST(AlsaDriver, OpenFailureSaysWhy) {
    auto config = CAlsaConfig::FromText("pcm.other { type null }", nullptr);
    CAsioDriverAlsa d("Test DAC", "missing", CAsioDriverAlsa::Setup{config, false});
    EXPECT_FALSE(d.init(nullptr));
    std::string text = Error(d);
    EXPECT_NE(text.find("Test DAC"), std::string::npos) << text;
    EXPECT_NE(text.find("missing"), std::string::npos) << text;
    int32_t in, out;
    EXPECT_EQ(d.getChannels(&in, &out), ASE_NotPresent);
    EXPECT_EQ(d.start(), ASE_NotPresent);

    // A card that is not there, through the system's configuration.
    CAsioDriverAlsa gone("USB DAC", "hw:CARD=VelmoraNoSuchCard,DEV=0", {});
    EXPECT_FALSE(gone.init(nullptr));
    text = Error(gone);
    EXPECT_NE(text.find("USB DAC: cannot open hw:CARD=VelmoraNoSuchCard,DEV=0: "),
              std::string::npos)
        << text;
}

TEST(AlsaDriver, ReasonTexts) {
    struct Case {
        int error;
        const char* words;
    } cases[] = {
        {-EBUSY, "in use by another program"},
        {-ENODEV, "has gone"},
        {-ENOENT, "no such device"},
        {-EACCES, "no permission"},
        {-EIO, "does not respond"},
    };
    for (const Case& c : cases)
        EXPECT_NE(CAsioDriverAlsa::ReasonText(c.error).find(c.words), std::string::npos) << c.error;
}

// A device that fails while playing ends the callbacks and asks the host for a reset.
TEST(AlsaDriver, FailingDeviceStopsTheCallbacks) {
    auto d = Open(FilePcm("/dev/full", "S16_LE"));
    FakeHost host;
    ASSERT_EQ(host.CreateBuffers(d.get(), 2, 1024), ASE_OK);
    ASSERT_EQ(d->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForResetRequest());
    uint64_t atReset = host.Switches();
    EXPECT_EQ(d->stop(), ASE_OK);
    EXPECT_EQ(host.Switches(), atReset);
    std::string text = Error(*d);
    EXPECT_NE(text.find("test stopped"), std::string::npos) << text;
}

// stop returns only after the last callback, and start after stop starts afresh.
TEST(AlsaDriver, StopReturnsAfterTheLastCallback) {
    TempDir dir;
    std::string file = dir.path() + "/device.raw";
    auto d = Open(FilePcm(file, "S32_LE"));
    FakeHost host(true);
    ASSERT_EQ(host.CreateBuffers(d.get(), 2, 256), ASE_OK);
    for (uint64_t round = 1; round <= 3; ++round) {
        ASSERT_EQ(d->start(), ASE_OK);
        ASSERT_TRUE(host.WaitForSwitches(host.Switches() + 3));
        ASSERT_EQ(d->stop(), ASE_OK);
        EXPECT_FALSE(host.InCallback());
    }
    uint64_t n = host.Switches();
    EXPECT_EQ(d->disposeBuffers(), ASE_OK);
    d.reset();
    EXPECT_EQ(ReadFileBytes(file), Expected(host.Written(), 4, false));
    EXPECT_EQ(host.Written()[0].size(), n * 256 * 4);
}

TEST(AlsaDriver, ChannelChoice) {
    struct Case {
        unsigned min, max;
        int32_t offered;
    } cases[] = {{2, 2, 2}, {1, 1, 1}, {1, 10000, 2}, {8, 8, 8}, {4, 8, 4}, {2, 8, 2}, {3, 2, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CAsioDriverAlsa::ChooseChannels(c.min, c.max), c.offered)
            << c.min << ".." << c.max;
}

} // namespace
