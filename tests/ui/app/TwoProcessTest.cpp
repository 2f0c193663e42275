// Starting the real program while another instance runs. The running (first) instance is the
// application itself inside this test, built exactly as the program's main() builds it, so what
// it received is read straight from its playlist; every later start is the real program in a
// process of its own, in the same temporary home, offscreen.

#include "AppTestEnv.h"
#include "ChildProgram.h"
#include "UiTestApp.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlaylistRowStore.h"
#include "ui/app/InstanceLock.h"
#include "ui/app/InstanceReceiver.h"
#include "ui/app/VelmoraPlayerApp.h"
#include "ui/view/MainFrame.h"
#include "ui/view/VelmoraPlayerView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <thread>

#include <sys/stat.h>

// The suppressions this test program gives its own sanitizers (LeakSuppressions.cpp).
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions();

namespace {

const QStringList kProgram{QStringLiteral("VelmoraAudioPlayer")};
constexpr int kWaitMs = 60000;

class TwoProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        UiTestApp();
        QFile::setPermissions(env.Runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
        // The program's own sanitizer reports leave out what this test program's leave out.
        leakSuppressions = QString::fromStdString(
            env.home.Write("lsan.supp", std::string(__lsan_default_suppressions())));
        raceSuppressions = QString::fromStdString(
            env.home.Write("tsan.supp", std::string(__tsan_default_suppressions())));
        env.StoreSettings();
    }

    // The real program (or a copy of it), started in folder with these arguments.
    std::unique_ptr<ChildProgram>
    Start(const QStringList& arguments, const QString& folder,
          const QString& program = QStringLiteral(VELMORA_BIN_DIR "/VelmoraAudioPlayer")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), env.Runtime());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           QString::fromStdString(env.home.path()));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(env.home.path()));
        auto add = [&](const QString& name, const QString& option) {
            const QString before = environment.value(name);
            environment.insert(name, before.isEmpty() ? option : before + ':' + option);
        };
        add(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + leakSuppressions);
        add(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("suppressions=") + raceSuppressions);
        auto process =
            std::make_unique<ChildProgram>(program, arguments, folder, environment.toStringList());
        EXPECT_TRUE(process->Started());
        return process;
    }
    // Serves this thread's events (the first instance's receiver) until the process has ended;
    // true when it ended by itself with 0 and said nothing about the hand-over.
    static bool EndsHandedOver(ChildProgram* process) {
        if (!QTest::qWaitFor([&] { return !process->Running(); }, kWaitMs))
            return false;
        QApplication::processEvents();
        const QString said = process->Said();
        EXPECT_FALSE(said.contains(QStringLiteral("Velmora Audio Player:"))) << said.toStdString();
        EXPECT_TRUE(process->ExitedWith(0)) << said.toStdString();
        return process->ExitedWith(0);
    }
    QString SocketPath() const { return InstanceSocketPath(env.Runtime()); }
    // A playlist file of n entries, all naming one short WAV file.
    QString LongList(const std::string& name, int n) const {
        const QString wav = env.Wav("entry.wav");
        const std::string line = "\"" + wav.toStdString() + "\",2,\"Entry\",\"\",75,0,74\r\n";
        std::string text = "\xEF\xBB\xBF";
        for (int i = 0; i < n; ++i)
            text += line;
        return QString::fromStdString(env.music.Write(name, text));
    }

    AppTestEnv env;
    QString leakSuppressions, raceSuppressions;
};

TEST_F(TwoProcesses, PathsReachTheFirstOnceAbsoluteAndInOrderAndNothingPlays) {
    const QString own = env.Wav("00 own.wav");
    const QString relative = env.Wav("01 sub dir/01 relative.wav");
    const QString absolute = env.Wav("02 absolute.wav");
    const QString pipe = env.Wav("03 a|b.wav");
    const QString blanks = env.Wav("04  two  blanks .wav");
    const QString japanese = env.Wav("05 夜明けの川.wav");
    CVelmoraPlayerApp first;
    ASSERT_TRUE(first.InitInstance(kProgram + QStringList{own}));
    ASSERT_TRUE(AppTestEnv::IntakeEnds(first));
    ASSERT_EQ(AppTestEnv::Lines(AppTestEnv::PlaylistPaths()), AppTestEnv::Lines(QStringList{own}));

    auto second = Start({QStringLiteral("01 sub dir/01 relative.wav"), absolute, pipe, blanks,
                         QStringLiteral("./05 夜明けの川.wav")},
                        env.Music());
    ASSERT_TRUE(EndsHandedOver(second.get()));
    ASSERT_TRUE(AppTestEnv::IntakeEnds(first));
    // After its own, the second start's paths, once each; one hand-over is added in natural
    // order of the full paths, which here is the order they were given in.
    EXPECT_EQ(AppTestEnv::Lines(AppTestEnv::PlaylistPaths()),
              AppTestEnv::Lines((QStringList{own, relative, absolute, pipe, blanks, japanese})));
    // Appended only: nothing started, the device was never opened.
    CVelmoraPlayerView* view = first.MainFrame()->View();
    EXPECT_FALSE(view->IsPlaying());
    EXPECT_EQ(GetPlayerContext().playerState.load(), 0);
    EXPECT_TRUE(QDir(QString::fromStdString(env.out)).entryList(QDir::Files).isEmpty());
    first.Shutdown();
}

TEST_F(TwoProcesses, AStartWithoutPathsOnlyRaisesTheWindow) {
    const QString own = env.Wav("own.wav");
    CVelmoraPlayerApp first;
    ASSERT_TRUE(first.InitInstance(kProgram + QStringList{own}));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(first.MainFrame()->isActiveWindow());

    auto second = Start({}, env.Music());
    ASSERT_TRUE(EndsHandedOver(second.get()));
    ASSERT_TRUE(AppTestEnv::IntakeEnds(first));
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.MainFrame()->isActiveWindow(); }, kWaitMs));
    EXPECT_EQ(AppTestEnv::Lines(AppTestEnv::PlaylistPaths()), AppTestEnv::Lines(QStringList{own}));
    first.Shutdown();
}

TEST_F(TwoProcesses, AfterTheFirstIsKilledTheNextStartIsFirst) {
    auto killed = Start({}, env.Music());
    // Up once it answers a hand-over of nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return SendHandOver(SocketPath(), {}, 200, 5000) == HandOverResult::Taken; },
        kWaitMs));
    killed->Signal(SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !killed->Running(); }, kWaitMs));
    EXPECT_TRUE(QFileInfo::exists(SocketPath())) << "a killed instance leaves its socket";
    EXPECT_FALSE(env.LockHeld()) << "the kernel frees the lock of a killed process";

    CVelmoraPlayerApp next;
    ASSERT_TRUE(next.InitInstance(kProgram));
    EXPECT_TRUE(next.InstanceLock()->IsHeld());
    // The stale socket was replaced: a later start finds this instance.
    const QString track = env.Wav("after.wav");
    auto later = Start({track}, env.Music());
    ASSERT_TRUE(EndsHandedOver(later.get()));
    ASSERT_TRUE(AppTestEnv::IntakeEnds(next));
    EXPECT_EQ(AppTestEnv::Lines(AppTestEnv::PlaylistPaths()),
              AppTestEnv::Lines(QStringList{track}));
    next.Shutdown();
}

TEST_F(TwoProcesses, SigtermEndsTheProgramCleanlyAndFreesItsPlace) {
    auto program = Start({env.Wav("one.wav")}, env.Music());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return SendHandOver(SocketPath(), {}, 200, 5000) == HandOverResult::Taken; },
        kWaitMs));
    const QString ini = ToQString(DefaultConfigIniPath());
    QFile::remove(ini);
    program->Signal(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program->Running(); }, kWaitMs));
    // Ended by itself (no leak, no sanitizer report), its settings saved, nothing left behind.
    EXPECT_TRUE(program->ExitedWith(0)) << program->Said().toStdString();
    EXPECT_TRUE(QFileInfo::exists(ini));
    EXPECT_FALSE(env.LockHeld());
    EXPECT_FALSE(QFileInfo::exists(SocketPath()));
}

TEST_F(TwoProcesses, AStartDuringTheFirstsShutDownBecomesFirstOnceTheLockIsFree) {
    // The first instance is going away: it still holds the lock and drops what reaches it.
    CInstanceLock goingAwayLock;
    ASSERT_TRUE(goingAwayLock.TryAcquire(InstanceLockPath(env.Runtime())));
    auto second = Start({env.Wav("kept.wav")}, env.Music());
    {
        QLocalServer goingAway;
        QLocalServer::removeServer(SocketPath());
        ASSERT_TRUE(goingAway.listen(SocketPath()));
        ASSERT_TRUE(goingAway.waitForNewConnection(kWaitMs));
        QLocalSocket* attempt = goingAway.nextPendingConnection();
        ASSERT_NE(attempt, nullptr);
        attempt->abort();
    }
    ASSERT_TRUE(second->Running()) << "the second start gave up";
    goingAwayLock.Release();
    // It runs the player now: it holds the lock and answers the next start.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return SendHandOver(SocketPath(), {}, 200, 5000) == HandOverResult::Taken; },
        kWaitMs));
    EXPECT_TRUE(env.LockHeld());
    EXPECT_TRUE(second->Running());
    second->Signal(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->Running(); }, kWaitMs));
    EXPECT_TRUE(second->ExitedWith(0)) << second->Said().toStdString();
    EXPECT_FALSE(second->Said().contains(QStringLiteral("Velmora Audio Player:")));
}

TEST_F(TwoProcesses, AStartDuringTheFirstsStartUpLosesNothing) {
    const QString own = env.Wav("own.wav");
    const QString a = env.Wav("a.wav"), b = env.Wav("b.wav");
    CVelmoraPlayerApp first;
    // The first instance's start-up has begun: it holds the lock and hears nobody yet.
    ASSERT_TRUE(first.InstanceLock()->TryAcquire(InstanceLockPath(env.Runtime())));
    auto second = Start({a, b}, env.Music());

    {
        // The second start is seen trying; the one that answers first is an instance going away,
        // which drops the connection without an answer.
        QLocalServer goingAway;
        QLocalServer::removeServer(SocketPath());
        ASSERT_TRUE(goingAway.listen(SocketPath()));
        ASSERT_TRUE(goingAway.waitForNewConnection(kWaitMs));
        QLocalSocket* attempt = goingAway.nextPendingConnection();
        ASSERT_NE(attempt, nullptr);
        const qsizetype whole = 12 + (a.size() + 1 + b.size()) * 2;
        while (attempt->bytesAvailable() < whole && attempt->waitForReadyRead(kWaitMs)) {
        }
        EXPECT_EQ(attempt->bytesAvailable(), whole);
        attempt->abort();
        goingAway.close();
    }
    ASSERT_TRUE(second->Running()) << "the second start gave up";

    ASSERT_TRUE(first.InitInstance(kProgram + QStringList{own}));
    ASSERT_TRUE(EndsHandedOver(second.get()));
    ASSERT_TRUE(AppTestEnv::IntakeEnds(first));
    // After its own, the second start's paths, once each; one hand-over is added in natural
    // order of the full paths, which here is the order they were given in.
    EXPECT_EQ(AppTestEnv::Lines(AppTestEnv::PlaylistPaths()),
              AppTestEnv::Lines((QStringList{own, a, b})));
    first.Shutdown();
}

TEST_F(TwoProcesses, AHandOverIsAnsweredOnceQueuedAndEachEntryArrivesOnce) {
    constexpr int kEntries = 20000;
    const QString own = env.Wav("own.wav");
    const QString list = LongList("long.ppl", kEntries);
    CVelmoraPlayerApp first;
    ASSERT_TRUE(first.InitInstance(kProgram + QStringList{own}));
    ASSERT_TRUE(AppTestEnv::IntakeEnds(first));

    std::atomic<int> result{-1};
    std::thread sender([&] { result = int(SendHandOver(SocketPath(), {list}, 2000, 10000)); });
    int rowsAtAnswer = -1;
    const bool answered = QTest::qWaitFor(
        [&] {
            if (result >= 0 && rowsAtAnswer < 0)
                rowsAtAnswer = GetPlayerContext().listCtrl->GetItemCount();
            return result >= 0;
        },
        kWaitMs);
    sender.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result, int(HandOverResult::Taken));
    // The answer came while the list was still coming in, not after it.
    EXPECT_LT(rowsAtAnswer, 1 + kEntries);
    // Meanwhile the title says the list is loading; after it, the title alone.
    bool loadingShown = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            loadingShown = loadingShown ||
                           first.MainFrame()->windowTitle().startsWith(QStringLiteral("[Loading "));
            return !first.IsTakingIn();
        },
        kWaitMs));
    EXPECT_TRUE(loadingShown);
    EXPECT_EQ(first.MainFrame()->windowTitle(), QStringLiteral("Velmora Audio Player"));
    const QStringList paths = AppTestEnv::PlaylistPaths();
    ASSERT_EQ(paths.size(), 1 + kEntries);
    EXPECT_EQ(paths.front(), own);
    EXPECT_EQ(paths.count(paths.back()), kEntries);
    first.Shutdown();
}

TEST_F(TwoProcesses, ARuntimeFolderOthersMayWriteIsNotUsed) {
    // Another user's program that holds the lock and listens in a folder shared by all.
    ASSERT_EQ(::chmod(QFile::encodeName(env.Runtime()).constData(), 01777), 0);
    CInstanceLock theirs;
    ASSERT_TRUE(theirs.TryAcquire(InstanceLockPath(env.Runtime())));
    CInstanceReceiver listener;
    int received = 0;
    QObject::connect(&listener, &CInstanceReceiver::pathsReceived, [&] { ++received; });
    ASSERT_TRUE(listener.Listen(SocketPath()));

    auto second = Start({env.Wav("private.wav")}, env.Music());
    // It runs a player of its own and says why.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return second->Said().contains(QStringLiteral("XDG_RUNTIME_DIR")) || !second->Running();
        },
        kWaitMs));
    EXPECT_TRUE(second->Running()) << second->Said().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(received, 0);
    second->Signal(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->Running(); }, kWaitMs));
    EXPECT_TRUE(second->ExitedWith(0)) << second->Said().toStdString();
}

TEST_F(TwoProcesses, AStartThatGivesUpSaysSoAndExitsNonZero) {
    // A running instance that takes frames and never answers.
    CInstanceLock running;
    ASSERT_TRUE(running.TryAcquire(InstanceLockPath(env.Runtime())));
    QLocalServer silent;
    QLocalServer::removeServer(SocketPath());
    ASSERT_TRUE(silent.listen(SocketPath()));
    auto second = Start({env.Wav("a.wav")}, env.Music());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second->Running(); }, kWaitMs));
    EXPECT_TRUE(second->Said().contains(QStringLiteral("did not answer in time")))
        << second->Said().toStdString();
    EXPECT_TRUE(second->ExitedWith(1)) << second->Said().toStdString();
}

// A plug-in cut short by a half-finished copy is left out; the program comes up with the
// others loaded.
TEST_F(TwoProcesses, AStartWithACutPluginComesUpWithTheOthers) {
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(env.home.path()) / "bin";
    fs::create_directories(bin / "Plugin");
    std::error_code error;
    for (const char* name : {"VelmoraAudioPlayer", "wasapirenderer.so"}) {
        fs::create_hard_link(fs::path(VELMORA_BIN_DIR) / name, bin / name, error);
        if (error) {
            ASSERT_TRUE(fs::copy_file(fs::path(VELMORA_BIN_DIR) / name, bin / name));
        }
    }
    std::vector<std::string> plugins;
    for (const auto& entry : fs::directory_iterator(fs::path(VELMORA_BIN_DIR) / "Plugin"))
        if (entry.path().extension() == ".ppi")
            plugins.push_back(entry.path().filename().string());
    ASSERT_GE(plugins.size(), 2u);
    std::sort(plugins.begin(), plugins.end());
    const std::string cut = plugins.front();
    for (const std::string& name : plugins)
        ASSERT_TRUE(
            fs::copy_file(fs::path(VELMORA_BIN_DIR) / "Plugin" / name, bin / "Plugin" / name));
    fs::resize_file(bin / "Plugin" / cut, 1000);

    auto program =
        Start({}, env.Music(), QString::fromStdString((bin / "VelmoraAudioPlayer").string()));
    bool up = false;
    (void)QTest::qWaitFor(
        [&] {
            up = SendHandOver(SocketPath(), {}, 200, 5000) == HandOverResult::Taken;
            return up || !program->Running();
        },
        kWaitMs);
    ASSERT_TRUE(up) << program->Said().toStdString();
    // The plug-ins are probed before the socket listens; what stays mapped is what loaded.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program->Pid()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    for (const std::string& name : plugins) {
        const QString path = QString::fromStdString((bin / "Plugin" / name).string());
        EXPECT_EQ(name != cut, mapped.contains(path)) << name;
    }
    program->Signal(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program->Running(); }, kWaitMs));
    EXPECT_TRUE(program->ExitedWith(0)) << program->Said().toStdString();
}

// A system bus that takes connections but never answers (its daemon stopped) costs the sleep
// handling only: the program comes up, says so on one line and still ends on SIGTERM.
TEST_F(TwoProcesses, AStoppedSystemBusDoesNotHoldUpTheStart) {
    const std::string config = env.home.Write(
        "bus/bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>system</type><listen>unix:dir=" +
            env.home.path() +
            "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\"/><allow own=\"*\"/></policy>"
            "</busconfig>\n");
    ChildProgram daemon(QStringLiteral("/usr/bin/dbus-daemon"),
                        {QStringLiteral("--config-file=") + QString::fromStdString(config),
                         QStringLiteral("--print-address=2"), QStringLiteral("--nofork")},
                        QString::fromStdString(env.home.path()), {});
    ASSERT_TRUE(daemon.Started());
    QString address;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            address = daemon.Said().section(QLatin1Char('\n'), 0, 0).trimmed();
            return daemon.Said().contains(QLatin1Char('\n')) || !daemon.Running();
        },
        kWaitMs));
    ASSERT_TRUE(address.startsWith(QStringLiteral("unix:"))) << daemon.Said().toStdString();
    daemon.Signal(SIGSTOP);

    const QByteArray before = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    auto program = Start({}, env.Music());
    if (before.isNull())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", before);

    bool up = false;
    (void)QTest::qWaitFor(
        [&] {
            up = SendHandOver(SocketPath(), {}, 200, 5000) == HandOverResult::Taken;
            return up || !program->Running();
        },
        kWaitMs);
    ASSERT_TRUE(up) << program->Said().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return program->Said().contains(QStringLiteral("system bus cannot be used")); },
        kWaitMs))
        << program->Said().toStdString();
    EXPECT_EQ(program->Said().count(QStringLiteral("system bus")), 1);
    program->Signal(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program->Running(); }, kWaitMs));
    EXPECT_TRUE(program->ExitedWith(0)) << program->Said().toStdString();
    daemon.Signal(SIGCONT);
}

// A FIFO in place of the settings file (or swapped in while running) is not read: the program
// comes up and still ends on SIGTERM instead of waiting for a writer for ever.
TEST_F(TwoProcesses, AFifoAtTheSettingsFileHoldsNothingUp) {
    const QByteArray ini = QFile::encodeName(ToQString(DefaultConfigIniPath()));
    QFile::remove(QString::fromUtf8(ini));
    ASSERT_EQ(::mkfifo(ini.constData(), 0600), 0);
    auto program = Start({}, env.Music());
    bool up = false;
    (void)QTest::qWaitFor(
        [&] {
            up = SendHandOver(SocketPath(), {}, 200, 5000) == HandOverResult::Taken;
            return up || !program->Running();
        },
        kWaitMs);
    ASSERT_TRUE(up) << program->Said().toStdString();
    program->Signal(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program->Running(); }, kWaitMs));
    EXPECT_TRUE(program->ExitedWith(0)) << program->Said().toStdString();
    // Unblocks a reader still waiting on the FIFO, should there be one, so nothing is left.
    const int fd = ::open(ini.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

} // namespace
