// The real window over the real player: files added to the playlist, Play pressed, and what the
// declared file-writing driver received, with a pause and a resume in the middle.

#include "UiTestApp.h"
#include "fixtures/WavWriter.h"
#include "platform/Utf.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlayerStartup.h"
#include "playback/control/PlaylistIntake.h"
#include "playback/control/PlaylistRowStore.h"
#include "playback/settings/AppConfigData.h"
#include "playback/settings/AppConfigHolder.h"
#include "playback/settings/EngineSettingsStore.h"
#include "support/TestFiles.h"
#include "ui/controls/CustomButton.h"
#include "ui/view/MainFrame.h"
#include "ui/view/VelmoraPlayerView.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

class Holder : public IAppConfigHolder {
public:
    std::shared_ptr<CAppConfigData> config = std::make_shared<CAppConfigData>();
    std::shared_ptr<CAppConfigData>* GetConfig() override { return &config; }
};

// The window over the real player, with a declared file-writing driver as its device.
class WindowPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        UiTestApp();
        out = home.path() + "/out";
        home.Write("Ostrand Corporation/Velmora Audio Player/asio-drivers.d/test.conf",
                   "name = Test output\ntype = file\nfolder = " + out + "\npace = realtime\n");
        ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        holder.config->device.value = CString(u"Test output");
        SetAppConfigHolder(&holder);
        EngineSettings engine;
        engine.deviceName = holder.config->device.value;
        SetEngineSettings(engine);

        view = new CVelmoraPlayerView(&rows);
        frame = std::make_unique<CMainFrame>(view);
        PlayerContext& context = GetPlayerContext();
        context.postToOwner.Set([this](COwnerPost::Closure c) {
            QMetaObject::invokeMethod(frame.get(), std::move(c), Qt::QueuedConnection);
        });
        context.callback = view;
        context.listCtrl = &rows;
        context.listView = &rows;
        ASSERT_EQ(InitializePlayer(), 0);
        const auto w = view->FirstStartColumnWidths();
        SetupPlaylistView(0, 143, 800, 458, w[0], w[1], w[2], w[3]);
        frame->resize(800, 640);
        frame->show();
    }
    void TearDown() override { ShutDown(); }
    // Ends the player (once) before the output files are read.
    void ShutDown() {
        PlayerContext& context = GetPlayerContext();
        if (!context.initialised)
            return;
        context.callback = nullptr;
        EXPECT_TRUE(ShutdownPlayer());
        context.postToOwner.Clear();
        SetAppConfigHolder(nullptr);
        ::unsetenv("XDG_CONFIG_HOME");
    }

    TempDir home;
    std::string out;
    Holder holder;
    CPlaylistRowStore rows;
    CVelmoraPlayerView* view = nullptr; // owned by the frame
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(WindowPlayback, PlayPauseAndResumeLoseNothing) {

    // Two seconds of 24-bit stereo at 48 kHz, no zero sample.
    const size_t frames = 96000;
    Bytes pcm(frames * 6);
    for (size_t i = 0; i < frames * 2; ++i) {
        const int32_t v = int32_t(((i * 2654435761u) >> 9) % 8000000 + 1) * ((i & 1) ? -1 : 1);
        pcm[3 * i] = uint8_t(v);
        pcm[3 * i + 1] = uint8_t(v >> 8);
        pcm[3 * i + 2] = uint8_t(v >> 16);
    }
    fixtures::WavSpec spec;
    spec.sampleRate = 48000;
    spec.bitsPerSample = 24;
    TempDir music;
    const std::string wav = music.Write("Wintersong.wav", fixtures::MakeWav(spec, pcm));
    ASSERT_EQ(AddPaths({CString(utf::Utf8ToUtf16(wav))}, -1), 1);
    ASSERT_EQ(rows.GetItemCount(), 1);
    QApplication::processEvents();

    view->Button(1)->click(); // Play
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsPlaying(); }, 10000));
    EXPECT_FALSE(view->Button(1)->isVisible());
    EXPECT_TRUE(view->Button(2)->isVisible());
    // Some of the track has reached the device before the pause.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return testing_support::ReadFileBytes(out + "/out-0001.raw").size() > 200000; },
        10000));
    view->Button(2)->click(); // Pause
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Button(1)->isVisible(); }, 10000));
    view->Button(1)->click(); // Play resumes
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Button(2)->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsPlaying(); }, 20000)) << "never ended";

    ShutDown();

    // Every start of the output wrote a record; together, without their silence, they hold the
    // track exactly once, in order.
    std::vector<uint32_t> music24;
    for (int n = 1; n < 10; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/out-%04d.raw", n);
        const Bytes raw = testing_support::ReadFileBytes(out + name);
        if (raw.empty())
            break;
        for (size_t i = 0; i + 3 < raw.size(); i += 4) {
            const uint32_t word = uint32_t(raw[i]) | uint32_t(raw[i + 1]) << 8 |
                                  uint32_t(raw[i + 2]) << 16 | uint32_t(raw[i + 3]) << 24;
            if (word != 0)
                music24.push_back(word);
        }
    }
    ASSERT_EQ(music24.size(), frames * 2) << "samples lost or doubled across the pause";
    for (size_t i = 0; i < frames * 2; ++i) {
        const uint32_t s = uint32_t(pcm[3 * i]) << 8 | uint32_t(pcm[3 * i + 1]) << 16 |
                           uint32_t(pcm[3 * i + 2]) << 24;
        ASSERT_EQ(music24[i], s) << "sample " << i;
    }
}

TEST_F(WindowPlayback, ASeekFromTheSeekBarLandsOnItsSecond) {

    // Eight seconds of 16-bit stereo at 44.1 kHz whose every frame says where it is.
    const size_t rate = 44100, frames = rate * 8;
    Bytes pcm(frames * 4);
    for (size_t f = 0; f < frames; ++f) {
        const uint16_t hi = uint16_t(f >> 16) + 1, lo = uint16_t(f & 0xFFFF) | 1;
        pcm[4 * f] = uint8_t(hi);
        pcm[4 * f + 1] = uint8_t(hi >> 8);
        pcm[4 * f + 2] = uint8_t(lo);
        pcm[4 * f + 3] = uint8_t(lo >> 8);
    }
    TempDir music;
    const std::string wav =
        music.Write("Counting.wav", fixtures::MakeWav(fixtures::WavSpec{}, pcm));
    ASSERT_EQ(AddPaths({CString(utf::Utf8ToUtf16(wav))}, -1), 1);
    view->Button(1)->click(); // Play
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->SeekBar()->isEnabled(); }, 10000));
    ASSERT_EQ(view->SeekBar()->maximum(), 8);
    // The first output runs (a seek asked for before it starts simply starts it there).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return testing_support::ReadFileBytes(out + "/out-0001.raw").size() > 100000; },
        10000));

    // Press on the channel at second 6 and let go there.
    CSeekbarSliderCtrl* bar = view->SeekBar();
    const int left = bar->ThumbWidth() / 2, span = bar->width() - bar->ThumbWidth();
    const QPoint at(left + span * 6 / 8, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
    EXPECT_EQ(bar->value(), 6);
    EXPECT_EQ(view->SeekState(), 2) << "no seek was asked for";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !testing_support::ReadFileBytes(out + "/out-0002.raw").empty(); }, 10000))
        << "the seek started no new output";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsPlaying(); }, 20000)) << "never ended";
    ShutDown();

    // After the lead-in the new output starts exactly at the first frame of second 6.
    const Bytes raw = testing_support::ReadFileBytes(out + "/out-0002.raw");
    size_t i = 0;
    while (i + 8 <= raw.size() && raw[i + 2] == 0 && raw[i + 3] == 0)
        i += 8;
    ASSERT_LT(i + 8, raw.size());
    const uint32_t hi = uint32_t(raw[i + 2]) | uint32_t(raw[i + 3]) << 8;
    const uint32_t lo = uint32_t(raw[i + 6]) | uint32_t(raw[i + 7]) << 8;
    const size_t landed = (size_t(hi - 1) << 16) | (lo & 0xFFFE);
    EXPECT_EQ(landed, rate * 6);
}

} // namespace
