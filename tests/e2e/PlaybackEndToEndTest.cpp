// The whole player as the program starts it: start-up, the playlist intake, the real playback
// thread, decode workers, output engine and feeder, and a declared file-writing driver as the
// device; what reached the "device" is compared word for word with the source.

#include "e2e/EndToEndFixture.h"
#include "fixtures/WavWriter.h"

namespace {

using namespace e2e;

TEST_F(EndToEnd, AWavFilePlaysWordForWordToTheDevice) {
    // One second of 16-bit stereo at 44.1 kHz, no sample zero, so the lead-in and the tail of
    // silence are told apart from the music.
    const size_t frames = 44100;
    Bytes pcm(frames * 4);
    for (size_t i = 0; i < frames * 2; ++i) {
        const int16_t v = int16_t(((i * 2654435761u) >> 17) % 30000 + 1) * ((i & 1) ? -1 : 1);
        pcm[2 * i] = uint8_t(v & 0xFF);
        pcm[2 * i + 1] = uint8_t((uint16_t(v) >> 8) & 0xFF);
    }
    TempDir music;
    const std::string wav = music.Write("track.wav", fixtures::MakeWav(fixtures::WavSpec{}, pcm));
    ASSERT_EQ(AddPaths({CString(utf::Utf8ToUtf16(wav))}, -1), 1);
    ASSERT_EQ(m_rows.GetItemCount(), 1);

    Post(WM_APP_SETTINGS_CHANGED);
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_events.started == 1 && m_events.stopped >= 1; },
                                 std::chrono::seconds(30)))
        << "started " << m_events.started << " stopped " << m_events.stopped;

    const std::string record = ReadText(m_outDir + "/out-0001.txt");
    ASSERT_FALSE(record.empty()) << "no output was started";
    EXPECT_NE(record.find("Int32LSB"), std::string::npos) << record;
    const Bytes raw = ReadAll(m_outDir + "/out-0001.raw");
    ASSERT_EQ(raw.size() % 8, 0u);
    std::vector<uint32_t> words(raw.size() / 4);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint32_t(raw[4 * i]) | uint32_t(raw[4 * i + 1]) << 8 |
                   uint32_t(raw[4 * i + 2]) << 16 | uint32_t(raw[4 * i + 3]) << 24;
    size_t first = 0;
    while (first < words.size() && words[first] == 0)
        ++first;
    ASSERT_EQ(first % 2, 0u) << "the channels are out of step";
    ASSERT_GE(words.size() - first, frames * 2) << "the track was cut short";
    for (size_t i = 0; i < frames * 2; ++i) {
        const uint16_t s = uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8);
        ASSERT_EQ(words[first + i], uint32_t(s) << 16) << "sample " << i;
    }
    for (size_t i = first + frames * 2; i < words.size(); ++i)
        ASSERT_EQ(words[i], 0u) << "after the track, word " << i;
}

TEST_F(EndToEnd, ShutDownWhilePlayingJoinsTheThreadAndStopsTheOutput) {
    TempDir music;
    const std::string wav = music.Write(
        "long.wav", fixtures::MakeWav(fixtures::WavSpec{}, fixtures::PatternPcm(44100 * 4 * 20)));
    ASSERT_EQ(AddPaths({CString(utf::Utf8ToUtf16(wav))}, -1), 1);
    Post(WM_APP_SETTINGS_CHANGED);
    Post(WM_APP_PLAY, 0, 1);
    // Playing: the device has taken some of the track.
    ASSERT_TRUE(m_owner.RunUntil(
        [&] {
            return m_events.started == 1 && ReadAll(m_outDir + "/out-0001.raw").size() > 100000;
        },
        std::chrono::seconds(30)));
    const std::weak_ptr<CThrAudioPlay> thread = GetPlayerContext().playbackThread;
    // TearDown's shut-down must end the thread in time while the track still plays.
    GetPlayerContext().callback = nullptr;
    EXPECT_TRUE(ShutdownPlayer());
    EXPECT_TRUE(thread.expired()) << "the thread object outlived the shut-down";
    EXPECT_FALSE(GetPlayerContext().initialised);
    EXPECT_FALSE(GetPlayerContext().pluginHost);
    EXPECT_EQ(GetPlayerContext().playingRow.load(), -1);
    // The record of the start is complete: the driver was stopped, not abandoned.
    EXPECT_NE(ReadText(m_outDir + "/out-0001.txt").find("buffers"), std::string::npos)
        << ReadText(m_outDir + "/out-0001.txt");
    ASSERT_EQ(InitializePlayer(), 0); // for TearDown
}

} // namespace
