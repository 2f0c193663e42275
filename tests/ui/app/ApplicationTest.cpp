// The application as the program runs it: where the window comes back, how errors from any
// thread reach the error window, and what each way of closing does to the player, the settings
// and the instance lock.

#include "AppTestEnv.h"
#include "ChildProgram.h"
#include "UiTestApp.h"
#include "playback/PlayerContext.h"
#include "playback/control/FileDialogs.h"
#include "playback/control/PlayerCommands.h"
#include "playback/control/PlaylistRowStore.h"
#include "ui/app/InstanceLock.h"
#include "ui/app/InstanceReceiver.h"
#include "ui/app/VelmoraPlayerApp.h"
#include "ui/controls/CustomButton.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/dialogs/DlgErrorNotify.h"
#include "ui/view/IsPositionOnMonitor.h"
#include "ui/view/MainFrame.h"
#include "ui/view/VelmoraPlayerView.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

namespace {

using namespace view_cmd;

const QStringList kProgram{QStringLiteral("VelmoraAudioPlayer")};

TEST(PositionOnMonitor, TheCaptionMustShowOneCaptionHighAndSixtyWideOnOneMonitor) {
    const QRect hd(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 1024);
    const QRect below(0, 1080, 1920, 1080);
    struct Case {
        const char* name;
        QPoint at;
        int width;
        QList<QRect> monitors;
        bool on;
    };
    const Case cases[] = {
        {"no monitor", {0, 0}, 800, {}, false},
        {"corner", {0, 0}, 800, {hd}, true},
        {"60 left at the right edge", {1860, 0}, 800, {hd}, true},
        {"59 left at the right edge", {1861, 0}, 800, {hd}, false},
        {"60 left at the left edge", {-740, 0}, 800, {hd}, true},
        {"59 left at the left edge", {-741, 0}, 800, {hd}, false},
        {"caption whole at the bottom", {0, 1056}, 800, {hd}, true},
        {"caption cut at the bottom", {0, 1057}, 800, {hd}, false},
        {"caption above the top", {0, -1}, 800, {hd}, false},
        {"mostly on the second monitor", {1900, 500}, 800, {hd, right}, true},
        {"split across two, neither enough", {1880, 0}, 90, {hd, right}, false},
        {"split across a horizontal seam", {0, 1070}, 800, {hd, below}, false},
        {"below the second monitor's bottom", {2000, 1010}, 800, {hd, right}, false},
        {"window without width", {0, 0}, 0, {hd}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPositionOnMonitor(c.at, c.width, 24, c.monitors), c.on) << c.name;
}

class Application : public ::testing::Test {
protected:
    void SetUp() override { UiTestApp(); }
    AppTestEnv env;
};

TEST_F(Application, WindowComesBackWhereItWasOnlyWhenItsCaptionShows) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* name;
        int x, y, width, height;
        bool placed;
        int viewWidth; // 0: the saved width
    };
    const Case cases[] = {
        {"on the screen", screen.x() + 30, screen.y() + 40, 900, 650, true, 0},
        {"caption off the right edge", screen.right() - 40, screen.y() + 40, 900, 650, false, 0},
        {"caption off the top", screen.x() + 30, screen.y() - 200, 900, 650, false, 0},
        {"too small: raised to the minimum", screen.x() + 30, screen.y() + 40, 300, 200, true, 800},
    };
    for (const Case& c : cases) {
        env.StoreSettings([&](CAppConfigData& config) {
            config.windowX.value = c.x;
            config.windowY.value = c.y;
            config.windowWidth.value = c.width;
            config.windowHeight.value = c.height;
        });
        CVelmoraPlayerApp app;
        ASSERT_TRUE(app.InitInstance(kProgram)) << c.name;
        CMainFrame* frame = app.MainFrame();
        QApplication::processEvents();
        EXPECT_EQ(frame->pos() == QPoint(c.x, c.y), c.placed)
            << c.name << " at " << frame->x() << "," << frame->y();
        const int menu = frame->menuBar()->height();
        const int width = c.viewWidth ? c.viewWidth : c.width;
        const int height = c.viewWidth ? 600 - menu : c.height;
        EXPECT_EQ(frame->View()->size(), QSize(width, height)) << c.name;
        EXPECT_EQ(frame->size(), QSize(width, height + menu)) << c.name;
        // A raised size is what the settings hold from now on.
        EXPECT_EQ((*app.GetConfig())->windowWidth.value, width) << c.name;
        app.Shutdown();
    }

    // Saved at exit: the corner and the view's size of a restored window, nothing of a
    // maximized one.
    CVelmoraPlayerApp app;
    ASSERT_TRUE(app.InitInstance(kProgram));
    CMainFrame* frame = app.MainFrame();
    frame->move(screen.x() + 70, screen.y() + 80);
    frame->resize(1000, 700 + frame->menuBar()->height());
    QApplication::processEvents();
    app.Shutdown();
    CAppConfigData saved;
    saved.SetBackend(
        std::make_shared<CAppConfigDataIniFileBackend<CAppConfigDataAppProfileBackend>>(
            DefaultConfigIniPath()));
    saved.Load();
    EXPECT_EQ(saved.windowX.value, screen.x() + 70);
    EXPECT_EQ(saved.windowY.value, screen.y() + 80);
    EXPECT_EQ(saved.windowWidth.value, 1000);
    EXPECT_EQ(saved.windowHeight.value, 700);

    CVelmoraPlayerApp maximized;
    ASSERT_TRUE(maximized.InitInstance(kProgram));
    maximized.MainFrame()->showMaximized();
    QApplication::processEvents();
    maximized.Shutdown();
    saved.Load();
    EXPECT_EQ(saved.windowX.value, screen.x() + 70);
    EXPECT_EQ(saved.windowWidth.value, 1000);
    EXPECT_EQ(saved.windowHeight.value, 700);
}

// A close while maximised saves the placement the window last had restored in this run, and the
// column widths as that restored window had them, whether the window manager says "maximised"
// before it resizes the window or after.
TEST_F(Application, MaximisedCloseKeepsTheLastRestoredPlacementAndWidths) {
    // The offscreen screen is 800 x 600, where maximising changes nothing: the case runs in a
    // copy of this program on a 1400 x 1000 screen.
    if (qEnvironmentVariableIsEmpty("VELMORA_LARGE_SCREEN")) {
        const std::string config = env.home.Write(
            "screen.json", std::string("{\"screens\": [{\"name\": \"large\", \"x\": 0, "
                                       "\"y\": 0, \"width\": 1400, \"height\": 1000}]}"));
        QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        system.insert(QStringLiteral("VELMORA_LARGE_SCREEN"), QStringLiteral("1"));
        system.insert(QStringLiteral("QT_QPA_PLATFORM"),
                      QStringLiteral("offscreen:configfile=") + QString::fromStdString(config));
        const QStringList environment = system.toStringList();
        ChildProgram child(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                           {QStringLiteral("--gtest_filter=Application."
                                           "MaximisedCloseKeepsTheLastRestoredPlacementAndWidths")},
                           QDir::currentPath(), environment);
        ASSERT_TRUE(child.Started());
        const bool ended = QTest::qWaitFor([&] { return !child.Running(); }, 120000);
        ASSERT_TRUE(ended) << "the copy did not end";
        EXPECT_TRUE(child.ExitedWith(0)) << child.Said().toStdString();
        return;
    }
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), 1400);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        bool resizeFirst;
    };
    const Case cases[] = {{"state first", false}, {"resize first", true}};
    for (const Case& c : cases) {
        env.StoreSettings([&](CAppConfigData& config) {
            config.windowX.value = screen.x() + 10;
            config.windowY.value = screen.y() + 10;
        });
        CVelmoraPlayerApp app;
        ASSERT_TRUE(app.InitInstance(kProgram)) << c.name;
        CMainFrame* frame = app.MainFrame();
        CPlaylistRowStore* rows = frame->View()->List()->Store();
        QApplication::processEvents();
        frame->showMaximized();
        QApplication::processEvents();
        const QRect large = frame->geometry();
        frame->showNormal();
        QApplication::processEvents();
        // Moved and resized while restored: this is what must come back.
        frame->move(screen.x() + 60, screen.y() + 50);
        frame->resize(900, 640 + frame->menuBar()->height());
        QApplication::processEvents();
        ASSERT_EQ(frame->View()->width(), 900) << c.name;
        std::array<int, 4> restored{};
        for (int i = 0; i < 4; ++i)
            restored[i] = rows->GetColumnWidth(i);
        if (c.resizeFirst) {
            frame->setGeometry(large); // as a window manager may, before the state
            QApplication::processEvents();
        }
        frame->showMaximized();
        QApplication::processEvents();
        ASSERT_GT(frame->View()->width(), 900) << c.name << ": the screen is too small to tell";
        ASSERT_NE(rows->GetColumnWidth(1), restored[1]) << c.name << ": maximising changed nothing";
        frame->View()->Action(ID_APP_EXIT)->trigger();
        QApplication::processEvents();
        ASSERT_FALSE(GetPlayerContext().initialised) << c.name;

        CAppConfigData saved;
        saved.SetBackend(
            std::make_shared<CAppConfigDataIniFileBackend<CAppConfigDataAppProfileBackend>>(
                DefaultConfigIniPath()));
        saved.Load();
        EXPECT_EQ(QPoint(saved.windowX.value, saved.windowY.value),
                  QPoint(screen.x() + 60, screen.y() + 50))
            << c.name;
        EXPECT_EQ(QSize(saved.windowWidth.value, saved.windowHeight.value), QSize(900, 640))
            << c.name;
        const std::array<int, 4> widths{saved.widthPlaying.value, saved.widthArtist.value,
                                        saved.widthTitle.value, saved.widthDuration.value};
        EXPECT_EQ(widths, restored) << c.name;
    }
}

// An exit() while a track plays, as Qt makes when the display goes: the player is shut down
// before the statics it runs on are destroyed, so the process ends with the code it was given
// (it crashed in the output layer before). Run in a copy of this program, which exits.
TEST_F(Application, AnExitWhilePlayingEndsWithItsCode) {
    if (qEnvironmentVariableIsEmpty("VELMORA_EXIT_WHILE_PLAYING")) {
        QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        system.insert(QStringLiteral("VELMORA_EXIT_WHILE_PLAYING"), QStringLiteral("1"));
        // Nothing is unwound by an exit: what is still allocated then is no leak, and a thread
        // that has ended unjoined (the bus probe's) is none either.
        const auto add = [&](const QString& name, const QString& option) {
            const QString was = system.value(name);
            system.insert(name, was.isEmpty() ? option : was + QLatin1Char(':') + option);
        };
        add(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        add(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("report_thread_leaks=0"));
        ChildProgram child(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                           {QStringLiteral("--gtest_filter=Application.AnExitWhilePlaying*")},
                           QDir::currentPath(), system.toStringList());
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !child.Running(); }, 120000))
            << "the copy did not end";
        EXPECT_TRUE(child.ExitedWith(3)) << child.Said().toStdString();
        return;
    }
    // The exit unwinds nothing: the folders go after the shut-down, which still saves there.
    static std::vector<std::string> folders;
    folders = {env.home.path(), env.runtime.path(), env.music.path()};
    std::atexit([] {
        for (const std::string& folder : folders)
            std::filesystem::remove_all(folder);
    });
    env.StoreSettings();
    static CVelmoraPlayerApp* app = new CVelmoraPlayerApp;
    ASSERT_TRUE(app->InitInstance(kProgram + QStringList{env.Wav("Long Night.wav", 30)}));
    ASSERT_TRUE(AppTestEnv::IntakeEnds(*app));
    CVelmoraPlayerView* view = app->MainFrame()->View();
    view->Button(1)->click(); // Play
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsPlaying(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo(QString::fromStdString(env.out + "/out-0001.raw")).size() > 0; },
        10000));
    QTimer::singleShot(0, qApp, [] { std::exit(3); });
    QTest::qWait(20000);
    FAIL() << "the exit did not come";
}

// The order and shuffle settings change only by their commands: a saved order the view cannot
// show survives a start and a close, and a command's choice is what the close saves.
TEST_F(Application, OrderAndShuffleSettingsChangeOnlyByTheirCommands) {
    const auto load = [] {
        CAppConfigData saved;
        saved.SetBackend(
            std::make_shared<CAppConfigDataIniFileBackend<CAppConfigDataAppProfileBackend>>(
                DefaultConfigIniPath()));
        saved.Load();
        return std::make_pair(saved.repeatMode.value, saved.shuffleMode.value);
    };
    env.StoreSettings([](CAppConfigData& config) {
        config.repeatMode.value = 7;
        config.shuffleMode.value = 1;
    });
    {
        CVelmoraPlayerApp app;
        ASSERT_TRUE(app.InitInstance(kProgram));
        EXPECT_EQ(app.MainFrame()->View()->RepeatMode(), 0);
        app.Shutdown();
    }
    EXPECT_EQ(load(), std::make_pair(7, 1));

    CVelmoraPlayerApp app;
    ASSERT_TRUE(app.InitInstance(kProgram));
    app.MainFrame()->View()->Action(ID_ORDER_REPEAT_PLAYLIST)->trigger();
    app.MainFrame()->View()->Action(ID_PLAY_SHUFFLE)->trigger();
    app.Shutdown();
    EXPECT_EQ(load(), std::make_pair(2, 0));
}

TEST_F(Application, ErrorsFromFourThreadsArriveOnceInOrderThroughAModalLoop) {
    constexpr int kThreads = 4, kTexts = 100;
    CVelmoraPlayerApp app;
    ASSERT_TRUE(app.InitInstance(kProgram));
    auto received = [&app] {
        return app.ErrorWindow()
                   ? app.ErrorWindow()->LogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   : QStringList();
    };
    bool allArrived = false;
    QMessageBox box(app.MainFrame());
    box.setText(QStringLiteral("A question stays open while the errors come."));
    QTimer::singleShot(0, &box, [&] {
        // Inside the box's own loop. The threads are joined before this thread serves any
        // event: a report that waited for the user interface would never return.
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&app, t] {
                for (int i = 0; i < kTexts; ++i) {
                    const std::u16string text =
                        QStringLiteral("thread %1 text %2").arg(t).arg(i).toStdU16String();
                    EXPECT_TRUE(app.ReportError(text.c_str()));
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        allArrived = QTest::qWaitFor([&] { return received().size() >= kThreads * kTexts; }, 20000);
        box.done(0);
    });
    box.exec();
    ASSERT_TRUE(allArrived);
    QApplication::processEvents();
    const QStringList lines = received();
    ASSERT_EQ(lines.size(), kThreads * kTexts) << "a text was lost or shown twice";
    int next[kThreads] = {};
    for (const QString& line : lines) {
        const QStringList words = line.split(QLatin1Char(' '));
        ASSERT_EQ(words.size(), 4) << line.toStdString();
        const int t = words[1].toInt(), i = words[3].toInt();
        ASSERT_TRUE(t >= 0 && t < kThreads) << line.toStdString();
        EXPECT_EQ(i, next[t]) << "out of its thread's order: " << line.toStdString();
        next[t] = i + 1;
    }
    EXPECT_TRUE(app.ErrorWindow()->isVisible());
    app.Shutdown();
}

// The answer that, instead of a button, is a SIGTERM while the question's own loop runs.
constexpr int kSigtermInstead = -1;

// The player's dialogs, scripted: the save question answered as the case says, every file
// dialog cancelled.
class ScriptedDialogs : public IFileDialogs {
public:
    explicit ScriptedDialogs(int answer) : m_answer(answer) {}
    int asked = 0;
    int fileDialogs = 0;
    bool stayedOpen = false; // the question's loop outlived the shut-down
    bool ShowFileDialog(const FileDialogRequest&, std::vector<CString>* chosen) override {
        ++fileDialogs;
        chosen->clear();
        return false;
    }
    int AskQuestion(const CString&, uint32_t) override {
        ++asked;
        if (m_answer != kSigtermInstead)
            return m_answer;
        // A question still open when SIGTERM comes, as a message box would be.
        QEventLoop open;
        QTimer tick;
        int ticksAfterShutdown = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (!GetPlayerContext().initialised && ++ticksAfterShutdown > 50) {
                stayedOpen = true;
                open.quit();
            }
        });
        tick.start(5);
        ::raise(SIGTERM);
        open.exec();
        return IDNO; // what a box ended without an answer says
    }

private:
    int m_answer;
};

// What each save of the settings found: nobody heard any more, the player already down, the
// lock still ours.
class SaveRecorder : public CAppConfigDataBackendBase {
public:
    explicit SaveRecorder(const AppTestEnv* env) : m_env(env) {}
    struct Save {
        bool listening, playerUp, lockHeld;
    };
    std::vector<Save> saves;
    bool Save(CAppConfigDataBase*) override {
        saves.push_back({QFileInfo::exists(InstanceSocketPath(m_env->Runtime())),
                         GetPlayerContext().initialised, m_env->LockHeld()});
        return true;
    }
    bool Load(CAppConfigDataBase*) override { return true; }

private:
    const AppTestEnv* m_env;
};

enum class CloseBy { TitleBar, ExitCommand, Sigterm };

struct CloseCase {
    const char* name;
    CloseBy by;
    int answer; // IDYES, IDNO or kSigtermInstead
    int questions;
    bool closes;
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseFlow : public ::testing::TestWithParam<CloseCase> {
protected:
    void SetUp() override { UiTestApp(); }
    AppTestEnv env;
};

TEST_P(CloseFlow, AsksAsOftenAsItShouldAndShutsDownInOrder) {
    const CloseCase& c = GetParam();
    env.StoreSettings();
    QStringList args = kProgram;
    args << env.Wav("Long Night.wav", 30);
    CVelmoraPlayerApp app;
    ASSERT_TRUE(app.InitInstance(args));
    CMainFrame* frame = app.MainFrame();
    CVelmoraPlayerView* view = frame->View();
    PlayerContext& context = GetPlayerContext();
    ASSERT_TRUE(AppTestEnv::IntakeEnds(app));
    ASSERT_EQ(AppTestEnv::PlaylistPaths().size(), 1);
    {
        CSingleLock lock(context.playlist->GetImpl()->Lock(), true);
        ASSERT_EQ(context.playlist->GetImpl()->IsModified(), 1) << "nothing to ask about";
    }
    ScriptedDialogs dialogs(c.answer);
    SetPlayerCommandSeams(&dialogs, view->List());
    auto recorder = std::make_shared<SaveRecorder>(&env);
    (*app.GetConfig())->SetBackend(recorder);

    view->Button(1)->click(); // Play
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsPlaying(); }, 10000));
    QSignalSpy stopped(view, &CVelmoraPlayerView::playbackStopped);

    switch (c.by) {
    case CloseBy::TitleBar:
        frame->close();
        break;
    case CloseBy::ExitCommand:
        view->Action(ID_APP_EXIT)->trigger();
        break;
    case CloseBy::Sigterm:
        ::raise(SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !context.initialised; }, 20000));
        break;
    }
    if (c.by == CloseBy::Sigterm || c.answer == kSigtermInstead) {
        // The program's quit is left pending here, where main()'s loop does not run; one short
        // loop takes it, so the nested loops of later tests still run.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
    QApplication::processEvents();
    EXPECT_EQ(dialogs.asked, c.questions) << c.name;
    EXPECT_FALSE(dialogs.stayedOpen) << c.name << ": the question outlived the shut-down";

    if (!c.closes) {
        // The save was cancelled: window, player, playback and lock as they were.
        EXPECT_EQ(dialogs.fileDialogs, 1) << c.name;
        EXPECT_TRUE(frame->isVisible()) << c.name;
        EXPECT_TRUE(context.initialised) << c.name;
        EXPECT_EQ(context.callback.load(), view) << c.name;
        EXPECT_TRUE(view->IsPlaying()) << c.name;
        EXPECT_TRUE(recorder->saves.empty()) << c.name;
        EXPECT_TRUE(env.LockHeld()) << c.name;
        EXPECT_TRUE(QFileInfo::exists(InstanceSocketPath(env.Runtime()))) << c.name;
        app.Shutdown();
        return;
    }
    EXPECT_EQ(dialogs.fileDialogs, 0) << c.name;
    EXPECT_FALSE(frame->isVisible()) << c.name;
    EXPECT_FALSE(context.initialised) << c.name;
    EXPECT_EQ(context.callback.load(), nullptr) << c.name;
    // The sink was gone before the stop: the view never heard of it.
    QApplication::processEvents();
    EXPECT_EQ(stopped.count(), 0) << c.name;
    ASSERT_EQ(recorder->saves.size(), 1u) << c.name << ": saved more or less than once";
    EXPECT_FALSE(recorder->saves[0].listening) << c.name;
    EXPECT_FALSE(recorder->saves[0].playerUp) << c.name;
    EXPECT_TRUE(recorder->saves[0].lockHeld) << c.name << ": the next start could miss it";
    EXPECT_FALSE(env.LockHeld()) << c.name;
    // A later shut-down (quit, the destructor) does nothing more.
    app.Shutdown();
    EXPECT_EQ(recorder->saves.size(), 1u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseFlow,
    ::testing::Values(
        CloseCase{"YesButSaveCancelled", CloseBy::TitleBar, IDYES, 1, false},
        CloseCase{"No", CloseBy::TitleBar, IDNO, 1, true},
        CloseCase{"ExitCommand", CloseBy::ExitCommand, IDNO, 1, true},
        CloseCase{"ExitCommandYesButSaveCancelled", CloseBy::ExitCommand, IDYES, 1, false},
        CloseCase{"Sigterm", CloseBy::Sigterm, IDNO, 0, true},
        // The question open when SIGTERM comes: it goes away and the one shut-down runs.
        CloseCase{"SigtermDuringTheQuestion", CloseBy::TitleBar, kSigtermInstead, 1, true}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// A close while a long hand-over comes in: the question is answered Yes, the list saved here.
class SavingDialogs : public IFileDialogs {
public:
    explicit SavingDialogs(CString path) : m_path(std::move(path)) {}
    int asked = 0;
    bool ShowFileDialog(const FileDialogRequest&, std::vector<CString>* chosen) override {
        *chosen = {m_path};
        return true;
    }
    int AskQuestion(const CString&, uint32_t) override {
        ++asked;
        return IDYES;
    }

private:
    CString m_path;
};

// Serves events while another thread hands paths to this process's instance.
bool HandOverWhileServing(const QString& runtime, const QStringList& paths) {
    std::atomic<int> result{-1};
    std::thread sender(
        [&] { result = int(SendHandOver(InstanceSocketPath(runtime), paths, 2000, 20000)); });
    const bool ended = QTest::qWaitFor([&] { return result >= 0; }, 60000);
    sender.join();
    return ended && result == int(HandOverResult::Taken);
}

TEST_F(Application, ShuttingDownDuringAnIntakeLosesNothingItAccepted) {
    constexpr int kEntries = 5000;
    env.StoreSettings();
    const QString own = env.Wav("own.wav");
    const QString wav = env.Wav("entry.wav");
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; i < kEntries; ++i)
        text += "\"" + wav.toStdString() + "\",2,\"Entry\",\"\",75,0,74\r\n";
    const QString list = QString::fromStdString(env.music.Write("long.ppl", text));
    const QString saved = env.Music() + QStringLiteral("/saved.ppl");
    {
        // Closed at once: the save question covers every entry handed over, arrived or not.
        CVelmoraPlayerApp app;
        ASSERT_TRUE(app.InitInstance(kProgram + QStringList{own}));
        ASSERT_TRUE(AppTestEnv::IntakeEnds(app));
        ASSERT_TRUE(HandOverWhileServing(env.Runtime(), {list}));
        SavingDialogs dialogs(FromQString(saved));
        SetPlayerCommandSeams(&dialogs, app.MainFrame()->View()->List());
        app.MainFrame()->close();
        SetPlayerCommandSeams(nullptr, nullptr);
        EXPECT_EQ(dialogs.asked, 1);
        EXPECT_FALSE(GetPlayerContext().initialised);
        EXPECT_FALSE(app.IsTakingIn());
    }
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written.count("\r\n"), 1 + kEntries);
    EXPECT_TRUE(written.contains(QFile::encodeName(own)));
    {
        // SIGTERM asks nothing and saves no playlist; the intake just ends with the player.
        CVelmoraPlayerApp app;
        ASSERT_TRUE(app.InitInstance(kProgram));
        ASSERT_TRUE(HandOverWhileServing(env.Runtime(), {list}));
        ::raise(SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([] { return !GetPlayerContext().initialised; }, 20000));
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        EXPECT_FALSE(app.IsTakingIn());
        EXPECT_FALSE(env.LockHeld());
    }
}

} // namespace
