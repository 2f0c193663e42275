// Track joins through the whole player: what the device was given across the tracks of a cue
// sheet, two LAME-encoded MP3 files and a change of rate or kind between tracks.

#include "e2e/EndToEndFixture.h"
#include "fixtures/DsdFixture.h"
#include "fixtures/Mp3Fixtures.h"
#include "fixtures/WavWriter.h"
#include "support/RequireTool.h"

#include <filesystem>

namespace {

using namespace e2e;

// Checks one output start: `leadIn` frames of silence, then exactly `words` (interleaved, two
// channels), then silence to the end. Silence is `silence` under `mask`.
void ExpectStart(const std::vector<uint32_t>& got, size_t leadIn,
                 const std::vector<uint32_t>& words, uint32_t silence = 0,
                 uint32_t mask = 0xFFFFFFFF) {
    ASSERT_EQ(got.size() % 2, 0u);
    ASSERT_GE(got.size(), leadIn * 2 + words.size()) << "the music was cut short";
    for (size_t i = 0; i < leadIn * 2; ++i)
        ASSERT_EQ(got[i] & mask, silence) << "lead-in word " << i;
    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(got[leadIn * 2 + i] & mask, words[i] & mask)
            << "word " << i << " of " << words.size() << " (frame " << i / 2 << ")";
    for (size_t i = leadIn * 2 + words.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i] & mask, silence) << "after the music, word " << i;
}

constexpr size_t kLeadIn44k = 4410; // 0.1 s, the lead-in of a device without a profile
constexpr size_t kCdFrame = 588;    // samples of a CD frame at 44.1 kHz

// A cue sheet over one image: track 1 from 00:00:05, track 2 with a pregap from 00:01:00 and
// its INDEX 01 at 00:01:30, track 3 at 00:02:10. The pregap belongs to no track: a track ends
// before the next one's INDEX 00 and the next starts at its INDEX 01, so what plays is the
// image from track 1's start, without the pregap and with nothing between the tracks.
TEST_F(EndToEnd, CueSheetTracksPlayAsTheImageWithoutThePregap) {
    const size_t t1 = 5 * kCdFrame, gap = 75 * kCdFrame, t2 = 105 * kCdFrame, t3 = 160 * kCdFrame;
    const size_t frames = t3 + 30000 + 123; // the image does not end on a CD frame
    const Bytes image = NonZeroPcm16(frames, 3);
    TempDir music;
    music.Write("image.wav", fixtures::MakeWav(fixtures::WavSpec{}, image));
    const std::string cue = music.Write("album.cue", "PERFORMER \"Someone\"\r\n"
                                                     "FILE \"image.wav\" WAVE\r\n"
                                                     "  TRACK 01 AUDIO\r\n"
                                                     "    INDEX 01 00:00:05\r\n"
                                                     "  TRACK 02 AUDIO\r\n"
                                                     "    INDEX 00 00:01:00\r\n"
                                                     "    INDEX 01 00:01:30\r\n"
                                                     "  TRACK 03 AUDIO\r\n"
                                                     "    INDEX 01 00:02:10\r\n");
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd({cue}, 3));

    Bytes expected(image.begin() + t1 * 4, image.begin() + gap * 4);
    expected.insert(expected.end(), image.begin() + t2 * 4, image.end());
    EXPECT_FALSE(std::filesystem::exists(StartFile(2, "raw"))) << "the output started anew";
    ExpectStart(StartWords(1), kLeadIn44k, Pcm16Words(expected));
}

// Two LAME-encoded tracks back to back: the device gets mpg123's gapless decode of the first,
// then of the second, and nothing between them.
TEST_F(EndToEnd, LameMp3TracksJoinAsMpg123DecodesThem) {
    if (!fixtures::HaveMp3Tools())
        SKIP_WITHOUT_TOOL("sox, lame and mpg123 make and decode the fixtures");
    TempDir music;
    Bytes reference;
    std::vector<std::string> files;
    const double seconds[] = {1.3, 0.9};
    for (int k = 0; k < 2; ++k) {
        const std::string base = music.path() + "/" + std::to_string(k + 1);
        ASSERT_TRUE(fixtures::MakeToneWav(base + ".wav", 44100, 2, seconds[k]));
        ASSERT_TRUE(fixtures::LameEncode(base + ".wav", base + ".mp3", ""));
        const Bytes decoded = fixtures::Mpg123Decode(base + ".mp3", base + ".raw");
        ASSERT_GT(decoded.size(), 44100u * 2) << "mpg123 decoded nothing of " << base;
        reference.insert(reference.end(), decoded.begin(), decoded.end());
        files.push_back(base + ".mp3");
    }
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(files, 2));
    EXPECT_FALSE(std::filesystem::exists(StartFile(2, "raw"))) << "the output started anew";
    ExpectStart(StartWords(1), kLeadIn44k, Pcm16Words(reference));
}

// Tracks that cannot follow each other on one output start: each one starts the device anew at
// its own rate, with its own lead-in, and plays whole.
struct TrackFile {
    std::string name;
    Bytes bytes;
    double rate;                 // the device rate it plays at
    size_t leadIn;               // device frames
    std::vector<uint32_t> words; // interleaved, as the device gets them
    uint32_t silence = 0, mask = 0xFFFFFFFF;
    bool dop = false; // markers alternate from 0x05 over the whole start
};

TrackFile WavTrack(uint32_t rate, size_t frames, uint32_t seed) {
    fixtures::WavSpec spec;
    spec.sampleRate = rate;
    const Bytes pcm = NonZeroPcm16(frames, seed);
    return {std::to_string(rate) + ".wav", fixtures::MakeWav(spec, pcm), double(rate), rate / 10,
            Pcm16Words(pcm)};
}

// DSD64 as DoP: 16 bits of each channel a frame at 176.4 kHz behind the markers.
TrackFile DopDsfTrack(uint64_t bytesPerChannel) {
    const dsdfix::DsdStream stream = dsdfix::PatternStream(2, 2822400, bytesPerChannel);
    TrackFile t{"dsd64.dsf", dsdfix::WriteDsf(stream), 176400.0, 17640, {}, 0x969600, 0xFFFFFF,
                true};
    for (uint64_t k = 0; k + 1 < bytesPerChannel; k += 2)
        for (int c = 0; c < 2; ++c)
            t.words.push_back(uint32_t(stream.channels[c][k]) << 16 |
                              uint32_t(stream.channels[c][k + 1]) << 8);
    return t;
}

struct RestartCase {
    const char* name;
    TrackFile (*first)();
    TrackFile (*second)();
};

class EndToEndRestart : public EndToEnd, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(EndToEndRestart, EachTrackStartsAnewWithALeadIn) {
    const TrackFile tracks[] = {GetParam().first(), GetParam().second()};
    TempDir music;
    std::vector<std::string> files;
    for (int k = 0; k < 2; ++k)
        files.push_back(music.Write(std::to_string(k + 1) + "-" + tracks[k].name, tracks[k].bytes));
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(files, 2));
    EXPECT_FALSE(std::filesystem::exists(StartFile(3, "raw")));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("start " + std::to_string(k + 1));
        const TrackFile& t = tracks[k];
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f", t.rate);
        EXPECT_NE(StartText(k + 1).find(rate), std::string::npos) << StartText(k + 1);
        const std::vector<uint32_t> got = StartWords(k + 1);
        ExpectStart(got, t.leadIn, t.words, t.silence, t.mask);
        for (size_t i = 0; t.dop && i < got.size(); ++i)
            ASSERT_EQ(got[i] >> 24, (i / 2) % 2 == 0 ? 0x05u : 0xFAu) << "word " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, EndToEndRestart,
    ::testing::Values(RestartCase{"RateChange", [] { return WavTrack(44100, 20000, 1); },
                                  [] { return WavTrack(48000, 15000, 2); }},
                      // 176.4 kHz PCM and DoP of DSD64 share the device rate, not the kind.
                      RestartCase{"PcmToDop", [] { return WavTrack(176400, 60000, 3); },
                                  [] { return DopDsfTrack(4096 * 8); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
