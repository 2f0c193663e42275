// ffmpeg-encoded files decoded through the loaded plug-in, compared bit for bit with the PCM
// the encoder was given.
#include "AlacTestSupport.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

using namespace alactest;
using testing_support::TempDir;

namespace {

// Runs one encode and decode round trip for each row of kCases. The test makes PCM from the row,
// has ffmpeg encode it, opens the result and checks format and totals before it compares the
// samples. That order lets a wrong channel count or length show up as such and not as a mismatch
// in the audio. ALAC is lossless, so the PCM given to the encoder is the reference and no second
// decoder is needed.
struct FixtureCase {
    const char* name;
    uint32_t channels;
    uint32_t rate;
    uint32_t bits;
    uint32_t frames;
    Signal signal;
    const char* ffmpegArgs;
    const char* inputArgs;
};

// The channelmap filters assign channels by index to a named layout without mixing, so the samples
// stay comparable. Their inner quotes keep a shell from reading the bars as pipes. Level 0 makes
// the encoder store samples uncompressed, and the prediction orders are pinned by equal minimum
// and maximum. ShortLastPacket ends with 17 frames after three full packets, while
// SinglePartialPacket has no full packet at all.
const FixtureCase kCases[] = {
    {"Stereo16", 2, 44100, 16, 44100, Signal::Music, "", ""},
    {"Stereo24At96k", 2, 96000, 24, 96000, Signal::Music, "", ""},
    {"Mono16", 1, 44100, 16, 30000, Signal::Music, "", ""},
    {"Mono24", 1, 48000, 24, 30000, Signal::Music, "", ""},
    {"Surround51", 6, 48000, 16, 20000, Signal::Music, "", ""},
    {"Surround51At24", 6, 48000, 24, 12000, Signal::Music, "", ""},
    {"Channels4", 4, 44100, 16, 9000, Signal::Music,
     "-af 'channelmap=map=0|1|2|3:channel_layout=4.0'", ""},
    {"Channels5", 5, 44100, 16, 9000, Signal::Music,
     "-af 'channelmap=map=0|1|2|3|4:channel_layout=5.0'", ""},
    {"Channels7", 7, 44100, 16, 9000, Signal::Music,
     "-af 'channelmap=map=0|1|2|3|4|5|6:channel_layout=6.1'", ""},
    {"Channels3", 3, 44100, 16, 9000, Signal::Music,
     "-af 'channelmap=map=0|1|2:channel_layout=3.0'", ""},
    {"Channels8", 8, 44100, 16, 9000, Signal::Music,
     "-af 'channelmap=map=0|1|2|3|4|5|6|7:channel_layout=7.1(wide)'", ""},
    {"Level0Escaped", 2, 44100, 16, 20000, Signal::Music, "-compression_level 0", ""},
    {"Level0Escaped24", 2, 48000, 24, 20000, Signal::Music, "-compression_level 0", ""},
    {"NoiseEscapes", 2, 44100, 16, 20000, Signal::Noise, "", ""},
    // Uncompressed 6-channel 24-bit packets of about 72 KB, beyond a 32 KiB buffer.
    {"LargePackets51At24", 6, 48000, 24, 9000, Signal::Noise, "", ""},
    {"CorrelatedStereo", 2, 44100, 16, 30000, Signal::Correlated, "", ""},
    {"CorrelatedStereo24", 2, 96000, 24, 30000, Signal::Correlated, "", ""},
    {"Order1", 2, 44100, 16, 20000, Signal::Music,
     "-min_prediction_order 1 -max_prediction_order 1", ""},
    {"Order4", 2, 44100, 16, 20000, Signal::Music,
     "-min_prediction_order 4 -max_prediction_order 4", ""},
    {"Order8", 2, 44100, 24, 20000, Signal::Music,
     "-min_prediction_order 8 -max_prediction_order 8", ""},
    {"Order30", 2, 44100, 16, 20000, Signal::Music,
     "-min_prediction_order 30 -max_prediction_order 30", ""},
    {"Silence", 2, 44100, 16, 50000, Signal::Silence, "", ""},
    {"Silence24", 1, 96000, 24, 50000, Signal::Silence, "", ""},
    {"ShortLastPacket", 2, 44100, 16, 4096 * 3 + 17, Signal::Music, "", ""},
    {"SinglePartialPacket", 2, 44100, 16, 100, Signal::Music, "", ""},
    {"FastStart", 2, 44100, 16, 30000, Signal::Music, "-movflags +faststart", ""},
    {"SmallFrames", 2, 44100, 16, 20000, Signal::Music, "-frame_size 1024", ""},
};

// Has no shared set-up: each row loads the module and makes a folder of its own, so rows do not
// affect one another.
class AlacFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(AlacFixture, DecodesBitExact) {
    const FixtureCase& c = GetParam();
    if (!testing_support::HaveProgram("ffmpeg"))
        SKIP_WITHOUT_TOOL("ffmpeg is not installed");
    PluginModule module;
    ASSERT_TRUE(module.Loaded());
    TempDir dir;
    // The rate goes to the generator as well as to the encoder, so both work from the same
    // description of the signal.
    Bytes pcm = MakePcm(c.frames, c.channels, c.bits, c.signal, c.rate);
    std::string path =
        EncodeM4a(dir, c.name, pcm, c.channels, c.rate, c.bits, c.ffmpegArgs, c.inputArgs);
    ASSERT_FALSE(path.empty());

    Instance p(module);
    ASSERT_EQ(p.Open(path), 0);
    WAVEFORMATEX fmt{};
    ASSERT_EQ(p->GetWaveFormat(&fmt), 0);
    EXPECT_EQ(fmt.nChannels, c.channels);
    EXPECT_EQ(fmt.nSamplesPerSec, c.rate);
    EXPECT_EQ(fmt.wBitsPerSample, c.bits);
    // A frame is one sample of every channel, so six channels of 24 bits give 18 bytes.
    EXPECT_EQ(fmt.nBlockAlign, c.channels * c.bits / 8);
    uint64_t total = 0, bytes = 0;
    ASSERT_EQ(p->GetTotalFrames(&total), 0);
    ASSERT_EQ(p->GetTotalBytes(&bytes), 0);
    EXPECT_EQ(total, c.frames);
    // For Surround51At24 this is 12000 frames x 18 bytes = 216000. The total must count the frames
    // of the short last packet and not round up to whole packets.
    EXPECT_EQ(bytes, pcm.size());

    Bytes decoded;
    int failure = 0;
    ASSERT_TRUE(DecodeAll(p.get(), decoded, &failure)) << "Decode answered " << failure;
    // Equal sizes are required before the loop below, which indexes both buffers up to the size of
    // pcm.
    ASSERT_EQ(decoded.size(), pcm.size());
    size_t first = 0;
    // Looks for the first difference instead of comparing whole buffers, so a failure names a
    // place. Byte 100 with 18-byte frames is frame 5, which tells which packet went wrong.
    while (first < pcm.size() && pcm[first] == decoded[first])
        ++first;
    EXPECT_EQ(first, pcm.size()) << "first differing byte " << first << " (frame "
                                 << first / fmt.nBlockAlign << ")";
}

// The row's name becomes part of the test name, so names must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, AlacFixture, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
