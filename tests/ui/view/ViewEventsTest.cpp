// The view as the playback-event sink and as the seek bar's owner: drags and the seeks they post
// (read from an unstarted playback thread's queue), the thumb's quiet time on a hand-moved
// clock, Up and Down from any control, and events that come through the real relay from real
// threads, late ones and ones after the window has closed included.

#include "UiTestApp.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "platform/ThreadMessage.h"
#include "playback/PbCallback.h"
#include "playback/PlayerContext.h"
#include "playback/PlayerRelay.h"
#include "playback/control/PlaylistRowStore.h"
#include "playback/thread/AudioPlayMessages.h"
#include "playback/thread/ThrAudioPlay.h"
#include "ui/controls/CustomButton.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/controls/ExStatic.h"
#include "ui/view/MainFrame.h"
#include "ui/view/StatusTextArea.h"
#include "ui/view/VelmoraPlayerView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QThread>
#include <QToolTip>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Failures name the texts, not their bytes.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using namespace std::chrono_literals;

const QString kApp = QStringLiteral("Velmora Audio Player");

// The sending side of a test's post function: which test thread posts, and what it does first.
thread_local int t_sender = -1;
thread_local std::function<void()>* t_beforePost = nullptr;
// The sender of the closure the UI thread runs now (UI thread only).
int g_runningSender = -1;

// Stands between the relay and the view: notes each call as the view gets it (with the test
// thread that sent it), then hands it on.
class Tap : public IPbCallback {
public:
    struct Seen {
        int sender;
        std::string what; // "event N", "time", "skipped", "requested"
        int value;
        bool onUiThread;
        bool operator==(const Seen& o) const {
            return sender == o.sender && what == o.what && value == o.value;
        }
    };
    IPbCallback* view = nullptr;
    std::vector<Seen> seen; // UI thread

    void OnPlayRequested() override {
        Note("requested", 0);
        view->OnPlayRequested();
    }
    int OnPlayerEvent(int code, const PlayerEventArg& arg) override {
        Note("event " + std::to_string(code),
             code == PB_EVENT_TRACK_STARTED ? arg.started.totalSeconds : arg.value);
        return view->OnPlayerEvent(code, arg);
    }
    void OnTimeUpdate(int track, int playlist) override {
        Note("time", track);
        view->OnTimeUpdate(track, playlist);
    }
    void OnPlaylistChanged(int change) override { view->OnPlaylistChanged(change); }
    void OnRelayEvent10(bool flag) override { view->OnRelayEvent10(flag); }
    void OnRelayEvent11() override { view->OnRelayEvent11(); }
    void OnTrackSkipped(const CString& title, bool clear) override {
        Note("skipped", std::stoi(title.ToUtf8()));
        view->OnTrackSkipped(title, clear);
    }

private:
    void Note(std::string what, int value) {
        seen.push_back({g_runningSender, std::move(what), value,
                        QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
};

void PrintTo(const Tap::Seen& s, std::ostream* os) {
    *os << "{thread " << s.sender << ", " << s.what << ", " << s.value << "}";
}

TrackInfo Entry(const char16_t* title, const char16_t* artist, const char16_t* file,
                int32_t frames) {
    TrackInfo t;
    t.path = CString(u"/music/") + CString(file);
    t.displayName = CString(file);
    t.title = CString(title);
    t.artist = CString(artist);
    t.sourceType = SOURCE_PLUGIN;
    t.formatText = CString(u"FLAC");
    t.format.nSamplesPerSec = 96000;
    t.format.wBitsPerSample = 24;
    t.lengthFrames = frames;
    t.endFrame = frames > 0 ? frames - 1 : 0;
    return t;
}

// The real window over a three-entry playlist, its rows and an unstarted playback thread that
// keeps what the view posts. The relay's work reaches the UI thread as the program's does, as
// queued calls on an object that outlives the window.
class ViewEvents : public ::testing::Test {
protected:
    static constexpr int kTrackSeconds = 276; // one second per pixel of the seek bar's channel

    void SetUp() override {
        UiTestApp();
        model = std::make_shared<CPlaylistCtrlImpl>();
        model->Append(Entry(u"Aurora", u"Nordlys Ensemble", u"aurora.flac", kTrackSeconds * 75));
        model->Append(Entry(u"Winter Light", u"Clara Brandt", u"winter.flac", 3600 * 75));
        model->Append(Entry(u"", u"", u"empty.flac", 0));
        playlist = std::make_shared<CPlaylistCtrl>(model);
        for (int c = 0; c < 4; ++c)
            rows.InsertColumn(c, u"", LVCFMT_LEFT, 100);
        for (int i = 0; i < model->GetCount(); ++i)
            rows.InsertItem(i, u"");
        view = new CVelmoraPlayerView(&rows);
        frame = std::make_unique<CMainFrame>(view);
        view->SetClock([this] { return now; });
        tap.view = view;

        PlayerContext& ctx = GetPlayerContext();
        thread = std::make_shared<CThrAudioPlay>(playlist, std::shared_ptr<CPluginCtrl>());
        ctx.playbackThread = thread;
        ctx.playlist = playlist;
        ctx.listCtrl = &rows;
        ctx.listView = &rows;
        ctx.callback = view;
        ctx.initialised = true;
        ctx.postToOwner.Set([this](COwnerPost::Closure closure) {
            if (t_beforePost)
                (*t_beforePost)();
            const int sender = t_sender;
            QMetaObject::invokeMethod(
                &owner,
                [sender, closure = std::move(closure)] {
                    g_runningSender = sender;
                    closure();
                    g_runningSender = -1;
                },
                Qt::QueuedConnection);
        });
        frame->resize(900, 640);
        frame->show();
    }
    void TearDown() override {
        PlayerContext& ctx = GetPlayerContext();
        ctx.callback = nullptr;
        Drain();
        ctx.postToOwner.Clear();
        frame.reset();
        ctx.initialised = false;
        ctx.listCtrl = nullptr;
        ctx.listView = nullptr;
        ctx.playlist.reset();
        ctx.playbackThread.reset();
        ctx.playerState = 0;
        ctx.playingRow = -1;
        ctx.currentTrackSeconds = 0;
        ctx.cdMode = false;
        EXPECT_EQ(rows.OffOwnerCalls(), 0u);
    }

    // Runs on the UI thread everything posted so far, from any thread: a marker posted last
    // arrives after it.
    void Drain() {
        bool reached = false;
        QMetaObject::invokeMethod(
            &owner, [&reached] { reached = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, 10000));
    }
    void Started(int entry, int seconds, bool user = false) {
        view->OnPlayerEvent(PB_EVENT_TRACK_STARTED,
                            PlayerEventArg{0, {seconds, entry, user ? 1 : 0}});
    }
    void Event(int code, int value = 0) { view->OnPlayerEvent(code, PlayerEventArg{value, {}}); }
    // The seconds of every seek posted since the last call; other messages are dropped.
    std::vector<int> PostedSeeks() {
        std::vector<int> out;
        ThreadMessage m;
        while (thread->PeekMessage(m, 0, 0, PM_REMOVE))
            if (m.message == WM_APP_SEEK)
                out.push_back(static_cast<int>(m.wParam));
        return out;
    }
    // A mouse event on the seek bar at x, in the middle of its height.
    void Mouse(QEvent::Type type, int x) {
        CSeekbarSliderCtrl* bar = view->SeekBar();
        const QPointF at(x, bar->height() / 2);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, bar->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    }
    // The x of a second on the channel (the drag keeps the press's offset from the thumb's
    // centre, which a press on the centre makes 0).
    int XOf(int second) const { return view->SeekBar()->ThumbWidth() / 2 + second; }
    void PressThumb() {
        Mouse(QEvent::MouseButtonPress, view->SeekBar()->ThumbRect().center().x());
    }
    // Presses the thumb, drags it through the given seconds and lets go at the last.
    void Drag(std::initializer_list<int> seconds) {
        PressThumb();
        for (int s : seconds)
            Mouse(QEvent::MouseMove, XOf(s));
        Mouse(QEvent::MouseButtonRelease, XOf(*(seconds.end() - 1)));
    }
    int Thumb() const { return view->SeekBar()->value(); }
    // Time reported by the engine, with the clock moved on first.
    void TimeAfter(std::chrono::milliseconds wait, int seconds) {
        now += wait;
        view->OnTimeUpdate(seconds, seconds);
    }
    // The relay's calls made on a thread of its own, as test sender `sender`, joined.
    void FromThread(int sender, const std::function<void()>& calls) {
        std::thread t([&] {
            t_sender = sender;
            calls();
        });
        t.join();
    }

    std::shared_ptr<CPlaylistCtrlImpl> model;
    std::shared_ptr<CPlaylistCtrl> playlist;
    std::shared_ptr<CThrAudioPlay> thread;
    CPlaylistRowStore rows;
    CVelmoraPlayerView* view = nullptr; // owned by the frame
    std::unique_ptr<CMainFrame> frame;
    QObject owner;
    Tap tap;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

TEST_F(ViewEvents, ADragPostsOneSeekWithItsFinalSecond) {
    Started(0, kTrackSeconds);
    ASSERT_TRUE(view->SeekBar()->isEnabled());
    PressThumb();
    EXPECT_EQ(view->SeekState(), 1);
    for (int s : {30, 90, 150, 120})
        Mouse(QEvent::MouseMove, XOf(s));
    TimeAfter(1s, 5); // the engine's time never moves a held thumb
    EXPECT_EQ(Thumb(), 120);
    EXPECT_TRUE(PostedSeeks().empty()) << "a seek went out before the thumb was let go";
    Mouse(QEvent::MouseButtonRelease, XOf(120));
    EXPECT_EQ(view->SeekState(), 2);
    QApplication::processEvents();
    EXPECT_EQ(PostedSeeks(), std::vector<int>{120});
    QApplication::processEvents();
    EXPECT_TRUE(PostedSeeks().empty());
}

TEST_F(ViewEvents, TheThumbWaitsForTheSeekAndAQuarterSecondAfterRelease) {
    Started(0, kTrackSeconds);
    PressThumb();
    Mouse(QEvent::MouseMove, XOf(150));
    Event(PB_EVENT_SEEK_DONE); // an earlier seek's confirmation does not free a held thumb
    EXPECT_EQ(view->SeekState(), 1);
    TimeAfter(1s, 6);
    EXPECT_EQ(Thumb(), 150);
    Mouse(QEvent::MouseButtonRelease, XOf(150));
    QApplication::processEvents();
    ASSERT_EQ(PostedSeeks(), std::vector<int>{150});
    // Unconfirmed, the seek holds the thumb however long it takes.
    TimeAfter(5s, 7);
    EXPECT_EQ(Thumb(), 150);
    Event(PB_EVENT_SEEK_DONE);
    EXPECT_EQ(view->SeekState(), 0);
    TimeAfter(1s, 151);
    EXPECT_EQ(Thumb(), 151);

    // Confirmed at once, the seek still leaves the thumb alone for 250 ms after the release.
    Drag({200});
    QApplication::processEvents();
    ASSERT_EQ(PostedSeeks(), std::vector<int>{200});
    Event(PB_EVENT_SEEK_DONE);
    TimeAfter(100ms, 201);
    EXPECT_EQ(Thumb(), 200);
    TimeAfter(149ms, 201);
    EXPECT_EQ(Thumb(), 200);
    TimeAfter(1ms, 201);
    EXPECT_EQ(Thumb(), 201);
}

TEST_F(ViewEvents, AStartStopOrLoadMidDragCancelsItAndFreezesNothing) {
    struct Case {
        const char* name;
        int code;
        PlayerEventArg arg;
        bool released; // let go before the event came (the seek still queued)
        bool enabled;  // the seek bar afterwards
    };
    const Case cases[] = {
        {"next track", PB_EVENT_TRACK_STARTED, {0, {3600, 1, 0}}, false, true},
        {"load progress", PB_EVENT_LOAD_PROGRESS, {10, {}}, false, false},
        {"stop", PB_EVENT_STOPPED, {0, {}}, false, false},
        {"next track after the release", PB_EVENT_TRACK_STARTED, {0, {3600, 1, 0}}, true, true},
        {"stop after the release", PB_EVENT_STOPPED, {0, {}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started(0, kTrackSeconds);
        PressThumb();
        Mouse(QEvent::MouseMove, XOf(100));
        if (c.released)
            Mouse(QEvent::MouseButtonRelease, XOf(100));
        view->OnPlayerEvent(c.code, c.arg);
        EXPECT_FALSE(view->SeekBar()->IsDragging());
        EXPECT_EQ(view->SeekState(), 0);
        EXPECT_EQ(Thumb(), 0);
        EXPECT_EQ(view->SeekBar()->isEnabled(), c.enabled);
        Mouse(QEvent::MouseMove, XOf(180)); // the button is still down, or let go now
        Mouse(QEvent::MouseButtonRelease, XOf(180));
        QApplication::processEvents();
        EXPECT_TRUE(PostedSeeks().empty()) << "the old track's second was sought";
        EXPECT_EQ(Thumb(), 0);
        TimeAfter(250ms, 3);
        EXPECT_EQ(Thumb(), 3) << "the thumb stays frozen";
    }
}

TEST_F(ViewEvents, TheThumbWaitsOnlyForASeekThatWasPosted) {
    struct Case {
        const char* name;
        bool initialised;
        bool playbackThread;
        int state; // after the release
        std::vector<int> seeks;
    };
    const Case cases[] = {
        {"player up", true, true, 2, {90}},
        {"player down", false, true, 0, {}},
        {"playback thread never started", true, false, 0, {}},
    };
    PlayerContext& ctx = GetPlayerContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started(0, kTrackSeconds);
        ctx.initialised = c.initialised;
        ctx.playbackThread = c.playbackThread ? thread : nullptr;
        Drag({90});
        EXPECT_EQ(view->SeekState(), c.state);
        QApplication::processEvents();
        EXPECT_EQ(PostedSeeks(), c.seeks);
        TimeAfter(250ms, 12);
        EXPECT_EQ(Thumb(), c.state == 2 ? 90 : 12);
        ctx.initialised = true;
        ctx.playbackThread = thread;
    }
    // A release that ends no begun seek asks for nothing.
    Started(0, kTrackSeconds);
    view->OnSeekEnd(40);
    EXPECT_EQ(view->SeekState(), 0);
    QApplication::processEvents();
    EXPECT_TRUE(PostedSeeks().empty());
}

TEST_F(ViewEvents, TheSeekBarTipShowsMinutesAndSeconds) {
    struct Case {
        int seconds;
        const char* tip;
    };
    const Case cases[] = {
        {0, "0:00"}, {9, "0:09"}, {125, "2:05"}, {3599, "59:59"}, {3600, "60:00"}};
    Started(1, 3600);
    for (const Case& c : cases) {
        TimeAfter(1s, c.seconds);
        EXPECT_EQ(Thumb(), c.seconds);
        // The tip as a hover shows it.
        CSeekbarSliderCtrl* bar = view->SeekBar();
        const QPoint at = bar->ThumbRect().center();
        QHelpEvent hover(QEvent::ToolTip, at, bar->mapToGlobal(at));
        QApplication::sendEvent(bar, &hover);
        EXPECT_EQ(QToolTip::text(), QString::fromLatin1(c.tip)) << c.seconds;
        QToolTip::hideText();
    }
}

TEST_F(ViewEvents, UpAndDownMoveTheListWhicheverControlHasTheFocus) {
    struct Case {
        const char* name;
        QWidget* widget;
        Qt::Key key;
        int row;
    };
    const Case cases[] = {
        {"Play button, Down", view->Button(1), Qt::Key_Down, 2},
        {"Stop button, Up", view->Button(0), Qt::Key_Up, 0},
        {"order indicator, Down", view->Button(5), Qt::Key_Down, 2},
        {"seek bar, Up", view->SeekBar(), Qt::Key_Up, 0},
        {"seek bar, Down", view->SeekBar(), Qt::Key_Down, 2},
    };
    CExListCtrl* list = view->List();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->setCurrentIndex(list->model()->index(1, 0));
        c.widget->setFocus();
        QTest::keyClick(c.widget, c.key);
        EXPECT_EQ(list->currentIndex().row(), c.row);
    }
    // The seek bar's own thumb never moves by key.
    Started(0, kTrackSeconds);
    QTest::keyClick(view->SeekBar(), Qt::Key_Right);
    EXPECT_EQ(Thumb(), 0);
}

TEST_F(ViewEvents, ProgressAndStartsThatShowNothingWrong) {
    struct Case {
        const char* name;
        int entry;
        int seconds;
        int percent;
        bool enabled;
        const char* title;
    };
    const Case cases[] = {
        {"loading", 0, kTrackSeconds, 42, false, "[Loading 42%...] Aurora - Velmora Audio Player"},
        {"loaded", 0, kTrackSeconds, 100, true, "Aurora - Velmora Audio Player"},
        {"a track of no length loaded", 2, 0, 100, false, "empty.flac - Velmora Audio Player"},
        {"past the end, loading", 3, 100, 42, false, "Velmora Audio Player"},
        {"past the end, loaded", 7, 100, 100, false, "Velmora Audio Player"},
        {"no entry at all", -1, 100, 100, false, "Velmora Audio Player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event(PB_EVENT_STOPPED);
        for (int i = 0; i < rows.GetItemCount(); ++i)
            rows.SetItemImage(i, 0); // as the relay leaves them before a start
        Started(c.entry, c.seconds);
        const bool past = c.entry < 0 || c.entry >= model->GetCount();
        if (past || c.seconds == 0) {
            EXPECT_FALSE(view->SeekBar()->isEnabled());
        }
        if (past) {
            // Nothing of entry 0 (or any other) is shown, and no row is marked.
            EXPECT_EQ(view->TitleLabel()->Text(), QString());
            EXPECT_EQ(view->ArtistLabel()->Text(), QString());
            EXPECT_EQ(frame->windowTitle(), kApp);
            for (int i = 0; i < rows.GetItemCount(); ++i)
                EXPECT_EQ(rows.GetItemImage(i), 0) << "row " << i;
            TimeAfter(1s, 4);
            EXPECT_EQ(view->StatusLine()->Text(), QString());
            EXPECT_EQ(view->ElapsedLabel()->Text(), QString());
        }
        Event(PB_EVENT_LOAD_PROGRESS, c.percent);
        EXPECT_EQ(view->SeekBar()->isEnabled(), c.enabled);
        EXPECT_EQ(frame->windowTitle(), QString::fromUtf8(c.title));
    }
}

TEST_F(ViewEvents, LateProgressOfAFinishedLoadIsDropped) {
    struct Case {
        const char* name;
        int boundary; // PLAYER_EVENT_* handled between the progress being made and queued
        bool enabled;
        const char* title;
    };
    const Case cases[] = {
        {"a track start", PLAYER_EVENT_TRACK_STARTED, true, "Aurora - Velmora Audio Player"},
        {"a stop", PLAYER_EVENT_STOPPED, false, "Velmora Audio Player"},
    };
    GetPlayerContext().callback = &tap;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tap.seen.clear();
        Started(1, 3600);
        // The worker has made its progress report when the playback thread reports; its
        // report is queued only after that one.
        std::promise<void> entered, release;
        std::function<void()> hold = [&] {
            entered.set_value();
            ASSERT_EQ(release.get_future().wait_for(10s), std::future_status::ready);
        };
        std::thread worker([&] {
            t_sender = 1;
            t_beforePost = &hold;
            NotifyPlayerEvent(PLAYER_EVENT_LOAD_PROGRESS, PlayerEventArg{50, {}});
        });
        ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
        t_sender = 0;
        NotifyPlayerEvent(c.boundary, PlayerEventArg{0, {kTrackSeconds, 0, 0}});
        release.set_value();
        worker.join();
        Drain();
        ASSERT_FALSE(tap.seen.empty());
        EXPECT_EQ(tap.seen.back().sender, 0) << "the finished load's progress was shown";
        EXPECT_EQ(view->SeekBar()->isEnabled(), c.enabled);
        EXPECT_EQ(frame->windowTitle(), QString::fromUtf8(c.title));

        // Progress made after the start or stop is the next load's, and is shown.
        FromThread(1, [] {
            NotifyPlayerEvent(PLAYER_EVENT_LOAD_PROGRESS, PlayerEventArg{42, {}});
        });
        Drain();
        EXPECT_EQ(tap.seen.back(), (Tap::Seen{1, "event 3", 42, true}));
        EXPECT_FALSE(view->SeekBar()->isEnabled());
    }
    EXPECT_EQ(frame->windowTitle(), kApp); // stopped: no entry to name
}

TEST_F(ViewEvents, AStopAfterTheWorkersJoinComesAfterAllItsProgress) {
    GetPlayerContext().callback = &tap;
    t_sender = 0;
    NotifyPlayerEvent(PLAYER_EVENT_TRACK_STARTED, PlayerEventArg{0, {kTrackSeconds, 0, 1}});
    FromThread(1, [] {
        for (int percent : {1, 60, 100})
            NotifyPlayerEvent(PLAYER_EVENT_LOAD_PROGRESS, PlayerEventArg{percent, {}});
    });
    FromThread(2, [] { NotifyPlayerEvent(PLAYER_EVENT_STOPPED); });
    Drain();
    const std::vector<Tap::Seen> want = {{0, "event 1", kTrackSeconds, true},
                                         {1, "event 3", 1, true},
                                         {1, "event 3", 60, true},
                                         {1, "event 3", 100, true},
                                         {2, "event 0", 0, true}};
    EXPECT_EQ(tap.seen, want);
    EXPECT_FALSE(view->IsPlaying());
    EXPECT_FALSE(view->SeekBar()->isEnabled());
    EXPECT_EQ(view->TitleLabel()->Text(), QString());
    EXPECT_EQ(frame->windowTitle(), kApp);
}

// Three engine threads at once, each with its own mixed run of calls: the view gets every call
// on the UI thread, each thread's in the order it made them. Only progress may be missing, and
// only where another thread's start or stop came between its making and its queueing.
TEST_F(ViewEvents, ThreeThreadsEachInTheirOwnOrder) {
    constexpr int kThreads = 3, kCalls = 320;
    GetPlayerContext().callback = &tap;
    std::vector<std::vector<Tap::Seen>> sent(kThreads);
    std::atomic<int> ready{0}, done{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            t_sender = k;
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kCalls; ++i) {
                const int n = k * 10000 + i;
                std::vector<Tap::Seen>& mine = sent[size_t(k)];
                switch (i % 8) {
                case 0:
                    NotifyPlayerEvent(PLAYER_EVENT_TRACK_STARTED, PlayerEventArg{0, {n, k, i & 1}});
                    mine.push_back({k, "event 1", n, true});
                    break;
                case 1:
                    NotifyTimeUpdate(n, n);
                    mine.push_back({k, "time", n, true});
                    break;
                case 2:
                    NotifyPlayerEvent(PLAYER_EVENT_PAUSED);
                    mine.push_back({k, "event 2", 0, true});
                    break;
                case 3:
                    NotifyPlayerEvent(PLAYER_EVENT_RESUMED, PlayerEventArg{1, {}});
                    mine.push_back({k, "event 2", 1, true});
                    break;
                case 4:
                    NotifyPlayerEvent(PLAYER_EVENT_LOAD_PROGRESS, PlayerEventArg{i % 100 + 1, {}});
                    mine.push_back({k, "event 3", i % 100 + 1, true});
                    break;
                case 5:
                    NotifySeekDone();
                    mine.push_back({k, "event 4", 0, true});
                    break;
                case 6:
                    NotifyTrackSkipped(CString::FromUtf8(std::to_string(n)), (i & 2) != 0);
                    mine.push_back({k, "skipped", n, true});
                    break;
                default:
                    NotifyPlayerEvent(PLAYER_EVENT_STOPPED);
                    mine.push_back({k, "event 0", 0, true});
                    break;
                }
            }
            ++done;
        });
    }
    // The UI thread goes on with its own work meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load() == kThreads; }, 60000));
    for (std::thread& t : threads)
        t.join();
    Drain();

    size_t dropped = 0;
    for (int k = 0; k < kThreads; ++k) {
        SCOPED_TRACE("thread " + std::to_string(k));
        std::vector<Tap::Seen> got;
        for (const Tap::Seen& s : tap.seen) {
            EXPECT_TRUE(s.onUiThread);
            if (s.sender == k)
                got.push_back(s);
        }
        size_t g = 0;
        for (const Tap::Seen& want : sent[size_t(k)]) {
            if (g < got.size() && got[g] == want) {
                ++g;
                continue;
            }
            ASSERT_EQ(want.what, "event 3") << "missing or out of order: " << want.what << " "
                                            << want.value << " after " << g << " seen";
            ++dropped;
        }
        EXPECT_EQ(g, got.size()) << "calls the thread never made, or made earlier";
    }
    EXPECT_EQ(tap.seen.size() + dropped, size_t(kThreads * kCalls));
}

TEST_F(ViewEvents, EventsAfterTheWindowClosedChangeNothing) {
    t_sender = 0;
    NotifyPlayerEvent(PLAYER_EVENT_TRACK_STARTED, PlayerEventArg{0, {kTrackSeconds, 0, 0}});
    NotifyTimeUpdate(30, 30);
    Drain();
    ASSERT_TRUE(view->IsPlaying());
    struct Shown {
        bool playing;
        int row, thumb, image;
        bool seekable;
        QString title, label, elapsed, status;
        bool operator==(const Shown&) const = default;
    };
    auto shown = [&] {
        return Shown{
            view->IsPlaying(),          view->CurrentRow(),           Thumb(),
            rows.GetItemImage(0),       view->SeekBar()->isEnabled(), frame->windowTitle(),
            view->TitleLabel()->Text(), view->ElapsedLabel()->Text(), view->StatusLine()->Text()};
    };
    const Shown before = shown();
    auto everything = [] {
        NotifyPlayerEvent(PLAYER_EVENT_STOPPED);
        NotifyPlayerEvent(PLAYER_EVENT_PAUSED);
        NotifyPlayerEvent(PLAYER_EVENT_LOAD_PROGRESS, PlayerEventArg{50, {}});
        NotifyPlayerEvent(PLAYER_EVENT_TRACK_STARTED, PlayerEventArg{0, {9, 1, 1}});
        NotifyTimeUpdate(99, 99);
        NotifySeekDone();
        NotifyTrackSkipped(u"1", true);
        NotifyPlayRequested();
    };
    // Some were queued while the window was open; the close disables the sink before they run.
    FromThread(1, everything);
    frame->close();
    GetPlayerContext().callback = nullptr;
    FromThread(2, everything);
    Drain();
    EXPECT_TRUE(shown() == before) << "an event changed the closed window";

    // The window goes; what is still queued, and what comes after, touches nothing of it.
    FromThread(1, everything);
    frame.reset();
    FromThread(2, everything);
    Drain();
    EXPECT_EQ(rows.GetItemImage(0), 1);
}

} // namespace
