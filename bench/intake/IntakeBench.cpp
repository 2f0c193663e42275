// The window's longest stall while a playlist file of many entries is handed to the running
// player: once the way the window's thread used to take it in (AddPaths inside the event that
// received it), once through the real socket and the intake queue. The whole application runs
// offscreen in a home of its own. Prints figures; asserts nothing.
//
//   intake_bench [entries]     (default 100000)

#include "playback/PlayerContext.h"
#include "playback/control/PlaylistIntake.h"
#include "playback/control/PlaylistRowStore.h"
#include "support/TestFiles.h"
#include "ui/app/InstanceLock.h"
#include "ui/app/InstanceReceiver.h"
#include "ui/app/VelmoraPlayerApp.h"
#include "ui/controls/UiText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Resident memory of this process in MiB.
double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// Records the longest gap between the window thread's turns at a 1 ms timer.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void Start() {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double LongestMs() const { return double(m_longest) / 1e6; }
    double ElapsedMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// A 0.1 s 16-bit stereo WAV file.
std::string WriteWav(const testing_support::TempDir& dir) {
    const uint32_t data = 4410 * 4;
    testing_support::Bytes b;
    auto put = [&b](const char* s) { b.insert(b.end(), s, s + 4); };
    put("RIFF");
    testing_support::PutLe32(b, 36 + data);
    put("WAVE");
    put("fmt ");
    testing_support::PutLe32(b, 16);
    testing_support::PutLe16(b, 1);
    testing_support::PutLe16(b, 2);
    testing_support::PutLe32(b, 44100);
    testing_support::PutLe32(b, 44100 * 4);
    testing_support::PutLe16(b, 4);
    testing_support::PutLe16(b, 16);
    put("data");
    testing_support::PutLe32(b, data);
    b.resize(b.size() + data, 0);
    return dir.Write("music/entry.wav", b);
}

size_t Rows() {
    CPlaylistRowStore* rows = GetPlayerContext().listCtrl;
    return rows ? size_t(rows->GetItemCount()) : 0;
}

} // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing_support::TempDir home, runtime;
    ::chmod(runtime.path().c_str(), 0700);
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    QApplication qt(argc, argv);

    const std::string wav = WriteWav(home);
    const std::string line = "\"" + wav + "\",2,\"Entry\",\"\",8,0,7\r\n";
    std::string text = "\xEF\xBB\xBF";
    text.reserve(text.size() + line.size() * size_t(entries));
    for (int i = 0; i < entries; ++i)
        text += line;
    const QString list = QString::fromStdString(home.Write("music/long.ppl", text));

    CVelmoraPlayerApp app;
    if (!app.InitInstance({QStringLiteral("VelmoraAudioPlayer")})) {
        std::fprintf(stderr, "intake_bench: the player did not start\n");
        return 1;
    }
    qt.processEvents();
    std::printf("intake_bench: %d entries handed over to the running player (one .ppl file)\n",
                entries);
    StallMeter meter;

    {
        // As before: the whole intake inside the event that received the paths.
        const double rss = RssMiB();
        meter.Start();
        double tookMs = 0;
        QTimer::singleShot(5, [&] {
            QElapsedTimer took;
            took.start();
            AddPaths({FromQString(list)}, -1);
            tookMs = double(took.nsecsElapsed()) / 1e6;
        });
        while (tookMs == 0)
            qt.processEvents(QEventLoop::WaitForMoreEvents);
        qt.processEvents();
        std::printf("  on the window's thread: longest stall %8.1f ms, answer after %8.1f ms, "
                    "all in after %8.1f ms, %zu rows, RSS +%.0f MiB\n",
                    meter.LongestMs(), tookMs, tookMs, Rows(), RssMiB() - rss);
        ClearPlaylist(GetPlayerContext());
        qt.processEvents();
    }
    {
        // Now: the real hand-over through the socket, then the queued intake.
        const double rss = RssMiB();
        meter.Start();
        std::atomic<double> answeredMs{-1};
        std::atomic<int> result{-1};
        QElapsedTimer clock;
        clock.start();
        std::thread sender([&] {
            result = int(SendHandOver(InstanceSocketPath(QString::fromStdString(runtime.path())),
                                      {list}, 2000, 60000));
            answeredMs = double(clock.nsecsElapsed()) / 1e6;
        });
        while (result < 0 || app.IsTakingIn())
            qt.processEvents(QEventLoop::WaitForMoreEvents);
        const double allInMs = double(clock.nsecsElapsed()) / 1e6;
        sender.join();
        qt.processEvents();
        std::printf("  queued intake:          longest stall %8.1f ms, answer after %8.1f ms, "
                    "all in after %8.1f ms, %zu rows, RSS +%.0f MiB%s\n",
                    meter.LongestMs(), answeredMs.load(), allInMs, Rows(), RssMiB() - rss,
                    result == int(HandOverResult::Taken) ? "" : " (NOT TAKEN)");
    }
    app.Shutdown();
    return 0;
}
