// The program as it starts: the application with a few generated files on its command line,
// pictured at 800 and 1200 pixels (build-asan/shots/program-*.png) for a person to look at.

#include "UiTestApp.h"
#include "fixtures/WavWriter.h"
#include "playback/PlayerContext.h"
#include "playback/PlaylistRowStore.h"
#include "support/TestFiles.h"
#include "ui/MainFrame.h"
#include "ui/VelmoraPlayerApp.h"

#include <QDir>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testing_support::TempDir;

// Starts the whole application with four generated WAV files as arguments, waits until its list
// shows them, and saves a picture at two widths. The configuration and runtime directories are
// redirected to temporary ones before the application is built, so the user's own settings are not
// touched. The application is shut down and destroyed before the variables are unset and the
// directories removed.
TEST(ProgramShots, StartsWithItsFilesListed) {
    UiTestApp();
    TempDir home, runtime, music;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    QStringList args{QStringLiteral("VelmoraAudioPlayer")};
    const char* names[] = {"01 Aurora over the Fjord.wav", "02 Winter Light.wav",
                           "03 Sonata in D minor.wav", "04 夜明けの川.wav"};
    const uint32_t rates[] = {44100, 96000, 192000, 48000};
    const uint16_t depths[] = {16, 24, 24, 16};
    for (int i = 0; i < 4; ++i) {
        fixtures::WavSpec spec;
        spec.sampleRate = rates[i];
        spec.bitsPerSample = depths[i];
        // The first file gets 44100 * 2 * 2 * 1 = 176400 bytes and the third 192000 * 2 * 3 * 3 =
        // 3456000, so the lengths differ.
        const size_t bytes = size_t(rates[i]) * 2 * (depths[i] / 8) * (i + 1);
        args << QString::fromStdString(
            music.Write(names[i], fixtures::MakeWav(spec, fixtures::PatternPcm(bytes, i + 1))));
    }
    const QString dir = QStringLiteral(VELMORA_BIN_DIR "/../shots");
    QDir().mkpath(dir);
    {
        CVelmoraPlayerApp app;
        ASSERT_TRUE(app.InitInstance(args));
        // The files are listed while the event loop runs, so the count is polled for up to 10
        // seconds.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                PlayerContext& c = GetPlayerContext();
                return c.listCtrl && c.listCtrl->GetItemCount() == 4;
            },
            10000));
        CMainFrame* frame = app.MainFrame();
        for (int width : {800, 1200}) {
            frame->resize(width, 600 + frame->menuBar()->sizeHint().height());
            QApplication::processEvents();
            const QImage shot = frame->grab().toImage();
            EXPECT_EQ(shot.width(), width);
            // EXPECT, so that a failed save still reaches Shutdown.
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/program-%1.png").arg(width)));
        }
        app.Shutdown();
    }
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
