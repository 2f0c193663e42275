// Track joins through the whole player: what the device was given across the tracks of a cue
// sheet over one image, of playlists whose tracks follow each other without a gap (LAME-encoded
// MP3 files among them) or start the output anew, and after a seek.

#include "e2e/EndToEndFixture.h"
#include "fixtures/DsdFixture.h"
#include "fixtures/Mp3Fixtures.h"
#include "fixtures/WavWriter.h"
#include "playback/control/PlayerCommands.h"
#include "support/RequireTool.h"

#include <filesystem>
#include <sstream>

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

// Whether every program of a space-separated list is installed (none named: true).
bool HaveTools(const char* tools) {
    std::istringstream list(tools ? tools : "");
    std::string tool;
    while (list >> tool)
        if (!testing_support::HaveProgram(tool))
            return false;
    return true;
}

constexpr size_t kLeadIn44k = 4410; // 0.1 s, the lead-in of a device without a profile

// A seek in a track that the next one may follow without a gap: the output restarts at the new
// place with a lead-in. The seek clears the slots' multi-instance flags, but it then prepares
// the next track again, which sets the next slot's flag anew, so the next track still follows
// on the same start with nothing between them.
TEST_F(EndToEnd, AfterASeekTheRestAndTheNextTrackFollowWhole) {
    const Bytes first = NonZeroPcm16(44100 * 6, 12), second = NonZeroPcm16(12000, 13);
    TempDir music;
    const std::vector<std::string> files = {
        music.Write("1.wav", fixtures::MakeWav(fixtures::WavSpec{}, first)),
        music.Write("2.wav", fixtures::MakeWav(fixtures::WavSpec{}, second))};
    AddPaths({CString(utf::Utf8ToUtf16(files[0])), CString(utf::Utf8ToUtf16(files[1]))}, -1);
    ASSERT_EQ(m_rows.GetItemCount(), 2);
    Post(WM_APP_SETTINGS_CHANGED);
    Post(WM_APP_PLAY, 0, 1);
    // The device has played some of the first track (the time pushed each second wakes us).
    const size_t leadInBytes = kLeadIn44k * 8;
    ASSERT_TRUE(m_owner.RunUntil(
        [&] { return ReadAll(StartFile(1, "raw")).size() > leadInBytes + 4410 * 8; },
        std::chrono::seconds(30)));
    Post(WM_APP_SEEK, 4);
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_events.started == 2 && m_events.stopped >= 1; },
                                 std::chrono::seconds(60)))
        << "started " << m_events.started << " stopped " << m_events.stopped;

    const std::vector<uint32_t> all = Pcm16Words(first);
    {
        // Until the seek: the track from its start, maybe silence where the stop cut it.
        SCOPED_TRACE("before the seek");
        const std::vector<uint32_t> before = StartWords(1);
        size_t end = kLeadIn44k * 2;
        while (end < before.size() && before[end] != 0)
            ++end;
        ASSERT_GT(end, kLeadIn44k * 2 + 4410 * 2);
        const std::vector<uint32_t> played(all.begin(), all.begin() + (end - kLeadIn44k * 2));
        ASSERT_NO_FATAL_FAILURE(ExpectStart(before, kLeadIn44k, played));
    }
    {
        SCOPED_TRACE("after the seek");
        std::vector<uint32_t> rest(all.begin() + 44100 * 4 * 2, all.end());
        const std::vector<uint32_t> next = Pcm16Words(second);
        rest.insert(rest.end(), next.begin(), next.end());
        ASSERT_NO_FATAL_FAILURE(ExpectStart(StartWords(2), kLeadIn44k, rest));
    }
    EXPECT_FALSE(std::filesystem::exists(StartFile(3, "raw")));
}

// Removing the prepared next entry while the one before it plays: what was queued of it is
// discarded and the entry after it follows instead, still without a gap.
TEST_F(EndToEnd, RemovingTheNextEntryLetsTheOneAfterItFollow) {
    const Bytes a = NonZeroPcm16(44100 * 3, 21), b = NonZeroPcm16(44100, 22),
                c = NonZeroPcm16(30000, 23);
    TempDir music;
    std::vector<CString> paths;
    for (const Bytes* pcm : {&a, &b, &c})
        paths.push_back(CString(utf::Utf8ToUtf16(
            music.Write(std::to_string(paths.size() + 1) + ".wav", fixtures::MakeWav({}, *pcm)))));
    AddPaths(paths, -1);
    ASSERT_EQ(m_rows.GetItemCount(), 3);
    Post(WM_APP_SETTINGS_CHANGED);
    Post(WM_APP_PLAY, 0, 1);
    // The first track plays (the time pushed each second wakes us), the second is queued.
    ASSERT_TRUE(m_owner.RunUntil(
        [&] { return ReadAll(StartFile(1, "raw")).size() > kLeadIn44k * 8 + 4410 * 8; },
        std::chrono::seconds(30)));
    ASSERT_TRUE(m_rows.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
    RemoveSelectedEntries();
    ASSERT_EQ(m_rows.GetItemCount(), 2);
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_events.started == 2 && m_events.stopped >= 1; },
                                 std::chrono::seconds(60)))
        << "started " << m_events.started << " stopped " << m_events.stopped;

    std::vector<uint32_t> expected = Pcm16Words(a);
    const std::vector<uint32_t> last = Pcm16Words(c);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_FALSE(std::filesystem::exists(StartFile(2, "raw"))) << "the output started anew";
    ASSERT_NO_FATAL_FAILURE(ExpectStart(StartWords(1), kLeadIn44k, expected));
}

// A table of short playlists: the tracks either follow each other on one output start (same
// rate and kind while streaming) or each starts the device anew at its own rate with its own
// lead-in; either way every track reaches the device whole, word for word.
struct TrackFile {
    std::string name;
    Bytes bytes;
    double rate;                 // the device rate it plays at
    size_t leadIn;               // device frames of the lead-in when it starts the output
    std::vector<uint32_t> words; // interleaved over the device's two channels
    uint32_t silence = 0, mask = 0xFFFFFFFF;
    bool dop = false;    // markers alternate from 0x05 over the whole start
    bool native = false; // words are the start's bytes (native DSD), leadIn counts bytes
};

// PCM in which no sample is zero (so the lead-in and the tail show), any depth and channels.
Bytes NonZeroPcm(size_t frames, int channels, int bits, uint32_t seed) {
    const int bytes = bits / 8;
    Bytes pcm;
    for (size_t i = 0; i < frames * channels; ++i) {
        const uint32_t k = uint32_t(i + size_t{seed} * 7919) * 2654435761u;
        uint32_t v = (k >> 8) | 0x01000000; // top byte never 0
        if (i & 1)
            v = ~v; // negative, still not 0
        for (int b = 0; b < bytes; ++b)
            pcm.push_back(uint8_t(v >> (32 - 8 * bytes + 8 * b)));
    }
    return pcm;
}

// Left-justified words on two channels; a mono track feeds both.
std::vector<uint32_t> DeviceWords(const Bytes& pcm, int channels, int bits) {
    const int bytes = bits / 8;
    std::vector<uint32_t> words;
    for (size_t f = 0; f < pcm.size() / (channels * bytes); ++f)
        for (int c = 0; c < 2; ++c) {
            const size_t at = (f * channels + (channels == 1 ? 0 : c)) * bytes;
            uint32_t w = 0;
            for (int b = 0; b < bytes; ++b)
                w |= uint32_t(pcm[at + b]) << (32 - 8 * bytes + 8 * b);
            words.push_back(w);
        }
    return words;
}

TrackFile WavTrack(uint32_t rate, size_t frames, uint32_t seed, int bits = 16, int channels = 2) {
    fixtures::WavSpec spec;
    spec.sampleRate = rate;
    spec.bitsPerSample = uint16_t(bits);
    spec.channels = uint16_t(channels);
    const Bytes pcm = NonZeroPcm(frames, channels, bits, seed);
    return {std::to_string(rate) + ".wav", fixtures::MakeWav(spec, pcm), double(rate), rate / 10,
            DeviceWords(pcm, channels, bits)};
}

// The same PCM as a FLAC file (flac, as CI has it); empty bytes when it failed.
TrackFile FlacTrack(uint32_t rate, size_t frames, uint32_t seed) {
    TrackFile t = WavTrack(rate, frames, seed);
    TempDir work;
    const std::string wav = work.Write("t.wav", t.bytes);
    t.bytes.clear();
    if (testing_support::RunCommand("flac -s -o '" + work.path() + "/t.flac' '" + wav + "'"))
        t.bytes = ReadAll(work.path() + "/t.flac");
    t.name = std::to_string(rate) + ".flac";
    return t;
}

// A LAME-encoded tone and, as the words the device should get, mpg123's gapless decode of it;
// empty bytes when a tool failed.
TrackFile Mp3Track(double seconds) {
    TrackFile t{"tone.mp3", {}, 44100.0, 4410, {}};
    TempDir work;
    const std::string base = work.path() + "/t";
    if (fixtures::MakeToneWav(base + ".wav", 44100, 2, seconds) &&
        fixtures::LameEncode(base + ".wav", base + ".mp3", "")) {
        t.words = Pcm16Words(fixtures::Mpg123Decode(base + ".mp3", base + ".raw"));
        if (!t.words.empty())
            t.bytes = ReadAll(base + ".mp3");
    }
    return t;
}

// The same PCM as an ALAC file in MP4 (ffmpeg, as CI has it); empty bytes when it failed.
TrackFile AlacTrack(uint32_t rate, size_t frames, uint32_t seed) {
    TrackFile t = WavTrack(rate, frames, seed);
    TempDir work;
    const std::string wav = work.Write("t.wav", t.bytes);
    t.bytes.clear();
    if (testing_support::RunCommand("ffmpeg -nostdin -v error -y -i '" + wav + "' -c:a alac '" +
                                    work.path() + "/t.m4a'"))
        t.bytes = ReadAll(work.path() + "/t.m4a");
    t.name = std::to_string(rate) + ".m4a";
    return t;
}

// DSD64 as DoP: 16 bits of each channel a frame at 176.4 kHz behind the markers.
TrackFile DopTrack(uint64_t bytesPerChannel, uint32_t seed, bool dff) {
    dsdfix::DsdStream stream = dsdfix::PatternStream(2, 2822400, bytesPerChannel);
    for (auto& channel : stream.channels)
        for (auto& b : channel)
            b = uint8_t(b + seed * 17);
    TrackFile t{dff ? "dsd64.dff" : "dsd64.dsf",
                dff ? dsdfix::WriteDff(stream) : dsdfix::WriteDsf(stream),
                176400.0,
                17640,
                {},
                0x969600,
                0xFFFFFF,
                true};
    for (uint64_t k = 0; k + 1 < bytesPerChannel; k += 2)
        for (int c = 0; c < 2; ++c)
            t.words.push_back(uint32_t(stream.channels[c][k]) << 16 |
                              uint32_t(stream.channels[c][k + 1]) << 8);
    return t;
}

// DSD64 as native DSD: the device gets each channel's bytes as they are.
TrackFile NativeTrack(uint64_t bytesPerChannel, uint32_t seed, bool dff) {
    dsdfix::DsdStream stream = dsdfix::PatternStream(2, 2822400, bytesPerChannel);
    for (auto& channel : stream.channels)
        for (auto& b : channel)
            b = uint8_t(b + seed * 29);
    TrackFile t{dff ? "native.dff" : "native.dsf",
                dff ? dsdfix::WriteDff(stream) : dsdfix::WriteDsf(stream),
                2822400.0,
                8820 * 4,
                {},
                0x96,
                0xFF,
                false,
                true};
    for (uint64_t k = 0; k < bytesPerChannel; ++k)
        for (int c = 0; c < 2; ++c)
            t.words.push_back(stream.channels[c][k]);
    return t;
}

// A cue sheet over one image: track 1 from 00:00:05, track 2 with a pregap from 00:01:00 and
// its INDEX 01 at 00:01:30, track 3 at 00:02:10. The pregap belongs to no track: a track ends
// before the next one's INDEX 00 and the next starts at its INDEX 01, so what plays is the
// image from track 1's start, without the pregap and with nothing between the tracks.
struct CueImageCase {
    const char* name;
    TrackFile (*image)();        // at least 00:02:10 long, not ending on a CD frame
    const char* tools = nullptr; // programs the fixture needs, space-separated
    int decodeMode = 0;          // the setting: 0 DoP, 1 native DSD
};

class EndToEndCueImage : public EndToEnd, public ::testing::WithParamInterface<CueImageCase> {};

TEST_P(EndToEndCueImage, TracksPlayAsTheImageWithoutThePregap) {
    const CueImageCase& p = GetParam();
    if (!HaveTools(p.tools))
        SKIP_WITHOUT_TOOL(p.tools << " make the fixture");
    const TrackFile image = p.image();
    ASSERT_FALSE(image.bytes.empty());
    const std::string extension = image.name.substr(image.name.rfind('.'));
    TempDir music;
    music.Write("image" + extension, image.bytes);
    const std::string cue = music.Write("album.cue", "PERFORMER \"Someone\"\r\n"
                                                     "FILE \"image" +
                                                         extension +
                                                         "\" WAVE\r\n"
                                                         "  TRACK 01 AUDIO\r\n"
                                                         "    INDEX 01 00:00:05\r\n"
                                                         "  TRACK 02 AUDIO\r\n"
                                                         "    INDEX 00 00:01:00\r\n"
                                                         "    INDEX 01 00:01:30\r\n"
                                                         "  TRACK 03 AUDIO\r\n"
                                                         "    INDEX 01 00:02:10\r\n");
    EngineSettings settings = GetEngineSettingsSnapshot();
    settings.decodeMode = p.decodeMode;
    SetEngineSettings(settings);
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd({cue}, 3));

    // The first word of a CD frame; at 8 kHz a CD frame is not a whole number of samples, and
    // each range starts on the sample frame its CD frame begins in.
    const auto at = [&](size_t cdFrame) {
        return cdFrame * size_t(image.rate) / 75 / (image.native ? 8 : 1) * 2;
    };
    std::vector<uint32_t> expected(image.words.begin() + at(5), image.words.begin() + at(75));
    expected.insert(expected.end(), image.words.begin() + at(105), image.words.end());
    EXPECT_FALSE(std::filesystem::exists(StartFile(2, "raw"))) << "the output started anew";
    const std::vector<uint32_t> got = image.native ? StartBytes(1) : StartWords(1);
    ASSERT_NO_FATAL_FAILURE(ExpectStart(got, image.leadIn, expected, image.silence, image.mask));
    for (size_t i = 0; image.dop && i < got.size(); ++i)
        ASSERT_EQ(got[i] >> 24, (i / 2) % 2 == 0 ? 0x05u : 0xFAu) << "word " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Images, EndToEndCueImage,
    ::testing::Values(
        CueImageCase{"Wav", [] { return WavTrack(44100, 160 * 588 + 30123, 14); }},
        CueImageCase{"Wav8k", [] { return WavTrack(8000, 160 * 8000 / 75 + 5001, 19); }},
        CueImageCase{"Wav96k24Bit", [] { return WavTrack(96000, 160 * 1280 + 60001, 20, 24); }},
        CueImageCase{"Flac", [] { return FlacTrack(44100, 160 * 588 + 30123, 15); }, "flac"},
        CueImageCase{"Mp3", [] { return Mp3Track(2.6); }, "sox lame mpg123"},
        CueImageCase{"Alac", [] { return AlacTrack(44100, 160 * 588 + 30123, 21); }, "ffmpeg"},
        CueImageCase{"DsfAsDop", [] { return DopTrack(2 * (160 * 2352 + 60122), 4, false); }},
        CueImageCase{"DffAsDop", [] { return DopTrack(2 * (160 * 2352 + 60122), 5, true); }},
        CueImageCase{"DsfNative", [] { return NativeTrack(4 * (160 * 1176 + 30001), 9, false); },
                     nullptr, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlaylistCase {
    const char* name;
    std::vector<TrackFile (*)()> tracks;
    bool joined;                 // one output start for all, else one per track
    int ramMode = 0;             // the setting: 0 streaming, else whole-track mode
    int decodeMode = 0;          // the setting: 0 DoP, 1 native DSD
    const char* tools = nullptr; // programs the fixture needs, space-separated
    int mp3Gapless = 0;          // the setting: trim the silence between MP3 tracks (at -45 dB)
};

class EndToEndPlaylist : public EndToEnd, public ::testing::WithParamInterface<PlaylistCase> {};

TEST_P(EndToEndPlaylist, EveryTrackReachesTheDeviceWhole) {
    const PlaylistCase& p = GetParam();
    if (!HaveTools(p.tools))
        SKIP_WITHOUT_TOOL(p.tools << " make the fixture");
    std::vector<TrackFile> tracks;
    TempDir music;
    std::vector<std::string> files;
    for (auto make : p.tracks) {
        tracks.push_back(make());
        ASSERT_FALSE(tracks.back().bytes.empty()) << tracks.back().name;
        files.push_back(music.Write(std::to_string(files.size() + 1) + "-" + tracks.back().name,
                                    tracks.back().bytes));
    }
    EngineSettings settings = GetEngineSettingsSnapshot();
    settings.ramMode = p.ramMode;
    settings.decodeMode = p.decodeMode;
    settings.mp3Gapless = p.mp3Gapless;
    settings.thrGapless = -45;
    SetEngineSettings(settings);
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(files, static_cast<int>(tracks.size())));

    // What each output start should hold: every track on one start, or one each.
    std::vector<TrackFile> starts;
    for (const TrackFile& t : tracks) {
        if (p.joined && !starts.empty())
            starts.back().words.insert(starts.back().words.end(), t.words.begin(), t.words.end());
        else
            starts.push_back(t);
    }
    EXPECT_FALSE(std::filesystem::exists(StartFile(int(starts.size()) + 1, "raw")))
        << "more output starts than expected";
    for (size_t k = 0; k < starts.size(); ++k) {
        SCOPED_TRACE("start " + std::to_string(k + 1));
        const TrackFile& t = starts[k];
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f", t.rate);
        EXPECT_NE(StartText(int(k) + 1).find(rate), std::string::npos) << StartText(int(k) + 1);
        const std::vector<uint32_t> got =
            t.native ? StartBytes(int(k) + 1) : StartWords(int(k) + 1);
        ASSERT_NO_FATAL_FAILURE(ExpectStart(got, t.leadIn, t.words, t.silence, t.mask));
        for (size_t i = 0; t.dop && i < got.size(); ++i)
            ASSERT_EQ(got[i] >> 24, (i / 2) % 2 == 0 ? 0x05u : 0xFAu) << "word " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, EndToEndPlaylist,
    ::testing::Values(
        // Formats that may follow each other without a gap. The next track is
        // prepared once the output has started, so each first track lasts
        // about a second: long enough for that on a loaded machine.
        PlaylistCase{"DepthChangeJoins",
                     {[] { return WavTrack(44100, 44100, 1); },
                      [] { return WavTrack(44100, 15000, 2, 24); }},
                     true},
        PlaylistCase{"MonoToStereoJoins",
                     {[] { return WavTrack(44100, 44111, 3, 16, 1); },
                      [] { return WavTrack(44100, 15000, 4); }},
                     true},
        PlaylistCase{
            "FlacToWavJoins",
            {[] { return FlacTrack(44100, 44101, 5); }, [] { return WavTrack(44100, 9000, 6); }},
            true,
            0,
            0,
            "flac"},
        // The device gets mpg123's gapless decode of the first, then of the second.
        PlaylistCase{"LameMp3Joins",
                     {[] { return Mp3Track(1.3); }, [] { return Mp3Track(0.9); }},
                     true,
                     0,
                     0,
                     "sox lame mpg123"},
        // Files whose LAME tag gives delay and padding are never measured for silence.
        PlaylistCase{"LameMp3JoinsWithTheSilenceTrimmingOn",
                     {[] { return Mp3Track(1.3); }, [] { return Mp3Track(0.9); }},
                     true,
                     0,
                     0,
                     "sox lame mpg123",
                     1},
        PlaylistCase{"DsfToDffAsDopJoins",
                     {[] { return DopTrack(4096 * 86, 1, false); },
                      [] { return DopTrack(4096 * 3 + 1001, 2, true); }},
                     true},
        PlaylistCase{"NativeDsfToDffJoins",
                     {[] { return NativeTrack(4096 * 86, 6, false); },
                      [] { return NativeTrack(4096 * 3 + 1000, 7, true); }},
                     true,
                     0,
                     1},
        // Changes that start the output anew.
        PlaylistCase{
            "RateChangeRestarts",
            {[] { return WavTrack(44100, 20000, 7); }, [] { return WavTrack(48000, 15000, 8); }},
            false},
        // 176.4 kHz PCM and DoP of DSD64 share the device rate, not the kind.
        PlaylistCase{"PcmToDopRestarts",
                     {[] { return WavTrack(176400, 60000, 9); },
                      [] { return DopTrack(4096 * 8, 3, false); }},
                     false},
        // PCM and native DSD: the device's I/O format is switched each way.
        PlaylistCase{"PcmToNativeDsdToPcmRestarts",
                     {[] { return WavTrack(88200, 30000, 12); },
                      [] { return NativeTrack(4096 * 8, 8, false); },
                      [] { return WavTrack(88200, 20000, 13); }},
                     false,
                     0,
                     1},
        PlaylistCase{
            "WholeTrackModeRestarts",
            {[] { return WavTrack(44100, 20000, 10); }, [] { return WavTrack(44100, 15000, 11); }},
            false,
            1}),
    [](const auto& info) { return std::string(info.param.name); });

// Repeated playback while streaming: the title, or the whole list with its wrap from the last
// entry to the first, follows itself without a gap until the user stops.
struct RepeatCase {
    const char* name;
    int repeatMode; // 1 the title, 2 the playlist
    std::vector<TrackFile (*)()> tracks;
};

class EndToEndRepeat : public EndToEnd, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(EndToEndRepeat, LoopsWithoutAGap) {
    const RepeatCase& p = GetParam();
    TempDir music;
    std::vector<CString> paths;
    std::vector<uint32_t> cycle;
    for (auto make : p.tracks) {
        const TrackFile t = make();
        cycle.insert(cycle.end(), t.words.begin(), t.words.end());
        paths.push_back(CString(utf::Utf8ToUtf16(
            music.Write(std::to_string(paths.size() + 1) + "-" + t.name, t.bytes))));
    }
    AddPaths(paths, -1);
    ASSERT_EQ(m_rows.GetItemCount(), int(p.tracks.size()));
    Post(WM_APP_SETTINGS_CHANGED);
    Post(WM_APP_REPEAT, WPARAM(p.repeatMode));
    Post(WM_APP_PLAY, 0, 1);
    // Two whole rounds and the start of a third.
    const int starts = 2 * int(p.tracks.size()) + 1;
    ASSERT_TRUE(
        m_owner.RunUntil([&] { return m_events.started >= starts; }, std::chrono::seconds(60)))
        << "started " << m_events.started;
    Post(WM_APP_STOP, 1, 0);
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_events.stopped >= 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(m_events.skipped, 0);

    EXPECT_FALSE(std::filesystem::exists(StartFile(2, "raw"))) << "the output started anew";
    const std::vector<uint32_t> got = StartWords(1);
    ASSERT_GE(got.size(), kLeadIn44k * 2 + 2 * cycle.size()) << "two rounds did not play";
    for (size_t i = 0; i < kLeadIn44k * 2; ++i)
        ASSERT_EQ(got[i], 0u) << "lead-in word " << i;
    // The rounds follow each other exactly until the stop cut them, which may leave silence.
    size_t i = kLeadIn44k * 2;
    while (i < got.size() && got[i] == cycle[(i - kLeadIn44k * 2) % cycle.size()])
        ++i;
    ASSERT_GE(i, kLeadIn44k * 2 + 2 * cycle.size()) << "a round broke off at word " << i;
    for (; i < got.size(); ++i)
        ASSERT_EQ(got[i], 0u) << "after the stop, word " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EndToEndRepeat,
    ::testing::Values(RepeatCase{"Title", 1, {[] { return WavTrack(44100, 30000, 16); }}},
                      RepeatCase{"Playlist",
                                 2,
                                 {[] { return WavTrack(44100, 30000, 17); },
                                  [] { return WavTrack(44100, 25000, 18, 24); }}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
