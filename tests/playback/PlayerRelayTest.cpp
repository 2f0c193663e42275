/*
 * Checks how reports from the playback side reach the view. A Notify call puts work on the owner's
 * queue, and the test thread, acting as owner, runs it by draining that queue; only then do the
 * context fields, the row marks and finally the view change. The recording view copies the context
 * and the marks at the moment of each call, which lets a test prove that order afterwards. Some
 * tests report from a second thread, and there the row store's count of calls from a foreign
 * thread must stay zero. The last two tests look at the context alone.
 */
#include "playback/PlayerRelay.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "playback/PbCallback.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlaylistRowObserver.h"
#include "playback/control/PlaylistRowStore.h"

#include "OwnerQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// One call into the view, with what the view could see of the rows and the context then.
struct ViewCall {
    std::string what;
    // Code and value keep these defaults for calls that carry none, so a play request reads as
    // "requested -1 0".
    int code = -1;
    int value = 0;
    TrackStartInfo started;
    CString text;
    std::vector<int> images; // every row's mark at the time of the call
    int playerState = -1;
    // Differs from -1, the context's own value for no row, so a field that was never filled in
    // cannot pass for a real one.
    int playingRow = -9;
    int trackSeconds = -1;
    std::thread::id thread;
};

// The list of calls has no lock. It is written inside the callbacks and read by the test body, so
// it relies on the relay making its calls on the owner thread only.
class RecordingView : public IPbCallback {
public:
    std::vector<ViewCall> calls;                  // owner thread
    std::function<void(const ViewCall&)> onEvent; // run after recording, owner thread

    void OnPlayRequested() override { Record("requested"); }
    // The reference returned by Record points into the vector and holds only until the next call
    // is recorded. The handler therefore runs last, and c is not used after it.
    int OnPlayerEvent(int code, const PlayerEventArg& arg) override {
        ViewCall& c = Record("event");
        c.code = code;
        c.value = arg.value;
        c.started = arg.started;
        // Calling an empty std::function throws, and most tests set no handler.
        if (onEvent)
            onEvent(c);
        return 0;
    }
    void OnTimeUpdate(int track, int playlist) override {
        ViewCall& c = Record("time");
        c.code = track;
        c.value = playlist;
    }
    void OnPlaylistChanged(int change) override { Record("playlist").value = change; }
    void OnRelayEvent10(bool) override { Record("relay10"); }
    void OnRelayEvent11() override { Record("relay11"); }
    void OnTrackSkipped(const CString& title, bool clear) override {
        ViewCall& c = Record("skipped");
        c.text = title;
        c.value = clear ? 1 : 0;
    }

private:
    // Takes the snapshot before the caller fills in its own fields. The marks and context values
    // are thus those the view could see on entry; with no list registered the marks stay empty.
    ViewCall& Record(const char* what) {
        PlayerContext& ctx = GetPlayerContext();
        ViewCall c;
        c.what = what;
        if (ctx.listCtrl) {
            for (int i = 0; i < ctx.listCtrl->GetItemCount(); ++i)
                c.images.push_back(ctx.listCtrl->GetItemImage(i));
        }
        c.playerState = ctx.playerState;
        c.playingRow = ctx.playingRow;
        c.trackSeconds = ctx.currentTrackSeconds;
        c.thread = std::this_thread::get_id();
        calls.push_back(c);
        // Returns the stored element, not the local copy, so that fields set by the caller end up
        // in the log.
        return calls.back();
    }
};

// Logs only redraw requests, as pairs of first and last row with both ends included: {3, 3} is row
// 3 alone.
class RedrawLog : public IPlaylistRowObserver {
public:
    std::vector<std::pair<int, int>> redraws;
    void OnRowsInserted(int, int) override {}
    void OnRowsRemoved(int, int) override {}
    void OnRowChanged(int) override {}
    void OnRedrawRows(int first, int last) override { redraws.emplace_back(first, last); }
    void OnEnsureVisible(int) override {}
    void OnColumnsChanged() override {}
    void OnViewOptionsChanged() override {}
};

// A registered view over a five-entry playlist whose rows live in a row store on this thread.
class RelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_shared<CPlaylistCtrlImpl>();
        // Paths run from /music/a to /music/e. Model and rows are filled separately here, so a
        // test that empties one has to empty the other itself.
        for (int i = 0; i < 5; ++i) {
            TrackInfo t{};
            t.path = CString(u"/music/") + CString(std::u16string(1, char16_t(u'a' + i)));
            t.sourceType = SOURCE_WAV;
            t.lengthFrames = 75 * (i + 1);
            model->Append(t);
        }
        playlist = std::make_shared<CPlaylistCtrl>(model);
        rows = std::make_unique<CPlaylistRowStore>();
        rows->InsertColumn(0, u"Playing");
        for (int i = 0; i < 5; ++i)
            rows->InsertItem(i, u"");
        // Attached after the rows are in place, so redraws caused by building the list are not in
        // the log.
        rows->SetObserver(&redraws);
        PlayerContext& ctx = GetPlayerContext();
        ctx.playlist = playlist;
        ctx.listCtrl = rows.get();
        ctx.listView = rows.get();
        ctx.callback = &view;
        // Work given to the context now lands in this queue and waits there until the test drains
        // it.
        ctx.postToOwner.Set(queue.Poster());
    }
    // The context outlives the fixture, whose queue, view and rows are about to be destroyed. All
    // pointers to them are removed, and the shared fields go back to their idle values for the
    // next test.
    void TearDown() override {
        PlayerContext& ctx = GetPlayerContext();
        ctx.postToOwner.Clear();
        ctx.callback = nullptr;
        ctx.listCtrl = nullptr;
        ctx.listView = nullptr;
        ctx.playlist.reset();
        ctx.cdMode = false;
        ctx.playerState = 0;
        ctx.playingRow = -1;
        ctx.currentTrackSeconds = 0;
        // Stands here so that each test of this fixture also proves that the rows were not touched
        // from another thread.
        EXPECT_EQ(rows->OffOwnerCalls(), 0u);
    }
    std::vector<int> Images() {
        std::vector<int> v;
        for (int i = 0; i < rows->GetItemCount(); ++i)
            v.push_back(rows->GetItemImage(i));
        return v;
    }

    // Kept beside the playlist wrapper so that a test can change the entries directly.
    std::shared_ptr<CPlaylistCtrlImpl> model;
    std::shared_ptr<CPlaylistCtrl> playlist;
    std::unique_ptr<CPlaylistRowStore> rows;
    RedrawLog redraws;
    RecordingView view;
    relay_test::OwnerQueue queue;
};

TEST_F(RelayTest, EachKindUpdatesContextRowsAndViewInThatOrder) {
    // The values come from different sources: a stop reports the CD mode flag as its value, a
    // start copies its 215 total seconds into the context, and load progress passes 37 through
    // while leaving row, state and marks alone.
    struct Case {
        const char* name;
        int kind;
        PlayerEventArg payload;
        bool cdMode;
        int code;    // PB_EVENT_* the view gets
        int value;   // and its value
        int state;   // playerState afterwards
        int row;     // playingRow afterwards
        int seconds; // currentTrackSeconds afterwards
        std::vector<int> images;
        std::vector<std::pair<int, int>> redrawn;
    };
    // Each case starts with marks on rows 1 and 3, the current entry 2, 7 s playing.
    const Case cases[] = {
        {"stopped",
         PLAYER_EVENT_STOPPED,
         {},
         false,
         PB_EVENT_STOPPED,
         0,
         0,
         2,
         0,
         {0, 0, 0, 0, 0},
         {{3, 3}}},
        {"stopped in CD mode",
         PLAYER_EVENT_STOPPED,
         {},
         true,
         PB_EVENT_STOPPED,
         1,
         0,
         2,
         0,
         {0, 0, 0, 0, 0},
         {{3, 3}}},
        {"started",
         PLAYER_EVENT_TRACK_STARTED,
         {0, {215, 2, 1}},
         false,
         PB_EVENT_TRACK_STARTED,
         0,
         1,
         2,
         215,
         {0, 0, 0, 0, 0},
         {{3, 3}}},
        {"paused",
         PLAYER_EVENT_PAUSED,
         {},
         false,
         PB_EVENT_PAUSE_STATE,
         0,
         2,
         2,
         7,
         {0, 0, 2, 0, 0},
         {{3, 3}, {2, 2}}},
        {"resumed",
         PLAYER_EVENT_RESUMED,
         {1, {}},
         false,
         PB_EVENT_PAUSE_STATE,
         1,
         1,
         2,
         7,
         {0, 0, 1, 0, 0},
         {{3, 3}, {2, 2}}},
        {"load progress",
         PLAYER_EVENT_LOAD_PROGRESS,
         {37, {}},
         false,
         PB_EVENT_LOAD_PROGRESS,
         37,
         1,
         4,
         7,
         {0, 1, 0, 1, 0},
         {}},
    };
    PlayerContext& ctx = GetPlayerContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.calls.clear();
        redraws.redraws.clear();
        // Two marked rows instead of one show that clearing removes all marks but asks for a
        // redraw of the last marked row only, here {3, 3}.
        for (int i = 0; i < 5; ++i)
            rows->SetItemImage(i, i == 1 || i == 3 ? 1 : 0);
        playlist->SetCurrentPosition(2);
        ctx.cdMode = c.cdMode;
        ctx.playerState = 1;
        // Deliberately not the current entry 2: an event that moves the playing row ends with 2,
        // and one that leaves it alone, such as load progress, ends with 4.
        ctx.playingRow = 4;
        ctx.currentTrackSeconds = 7;

        NotifyPlayerEvent(c.kind, c.payload);
        // Nothing happens on the caller's side until the owner runs the work.
        EXPECT_TRUE(view.calls.empty());
        EXPECT_EQ(ctx.playerState, 1);
        // Exactly one piece of work per event, so the context, row and view updates happen
        // together in a single turn of the owner.
        EXPECT_EQ(queue.Drain(), 1u);

        ASSERT_EQ(view.calls.size(), 1u);
        const ViewCall& call = view.calls[0];
        EXPECT_EQ(call.code, c.code);
        EXPECT_EQ(call.value, c.value);
        // The view is called last: it sees the context and the rows already updated.
        EXPECT_EQ(call.playerState, c.state);
        EXPECT_EQ(call.playingRow, c.row);
        EXPECT_EQ(call.trackSeconds, c.seconds);
        EXPECT_EQ(call.images, c.images);
        // Compared again after the call, so marks changed behind the view's back would show up as
        // a difference from the snapshot.
        EXPECT_EQ(Images(), c.images);
        EXPECT_EQ(redraws.redraws, c.redrawn);
        // Only a start carries the record; the three numbers are those of the payload {215, 2, 1}.
        if (c.kind == PLAYER_EVENT_TRACK_STARTED) {
            EXPECT_EQ(call.started.totalSeconds, 215);
            EXPECT_EQ(call.started.entryIndex, 2);
            EXPECT_EQ(call.started.userFlag, 1);
        }
    }
}

TEST_F(RelayTest, WithoutAViewNothingChangesAndNothingIsQueued) {
    PlayerContext& ctx = GetPlayerContext();
    rows->SetItemImage(1, 1);
    // Cleared before the reports, so they are turned away at the sending side: the queue stays
    // empty, and the state, row, seconds and mark set above must survive.
    ctx.callback = nullptr;
    ctx.playerState = 1;
    ctx.playingRow = 4;
    ctx.currentTrackSeconds = 9;
    for (int kind : {PLAYER_EVENT_STOPPED, PLAYER_EVENT_TRACK_STARTED, PLAYER_EVENT_PAUSED,
                     PLAYER_EVENT_RESUMED, PLAYER_EVENT_LOAD_PROGRESS}) {
        // A started record is a value: an event nobody takes leaves nothing to free.
        NotifyPlayerEvent(kind, PlayerEventArg{50, {300, 1, 1}});
    }
    NotifyTimeUpdate(1, 2);
    NotifyPlayRequested();
    NotifyTrackSkipped(u"t", true);
    NotifySeekDone();
    // Posted counts what reached the queue, so zero shows that no work was created at all, not
    // merely that it did nothing when run.
    EXPECT_EQ(queue.Posted(), 0u);
    EXPECT_EQ(ctx.playerState, 1);
    EXPECT_EQ(ctx.playingRow, 4);
    EXPECT_EQ(ctx.currentTrackSeconds, 9);
    EXPECT_EQ(Images(), (std::vector<int>{0, 1, 0, 0, 0}));
}

// The view is looked at a second time when the work runs. The reports were accepted while it was
// registered, yet neither the view nor the player state may be touched once it has gone.
TEST_F(RelayTest, WorkQueuedBeforeTheViewWasClearedDoesNothing) {
    PlayerContext& ctx = GetPlayerContext();
    ctx.playerState = 1;
    NotifyPlayerEvent(PLAYER_EVENT_STOPPED);
    NotifyTimeUpdate(3, 4);
    ctx.callback = nullptr; // the frame closes
    // Two pieces of work were queued and did run, which separates this case from reports refused
    // at the sending side.
    EXPECT_EQ(queue.Drain(), 2u);
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(ctx.playerState, 1);
}

// A kind the relay does not handle is dropped before it reaches the queue, whatever payload comes
// with it.
TEST_F(RelayTest, UnknownKindsAreIgnored) {
    for (int kind : {3, 6, -1, 99})
        NotifyPlayerEvent(kind, PlayerEventArg{5, {}});
    EXPECT_EQ(queue.Posted(), 0u);
}

TEST_F(RelayTest, StopOnAnEmptyPlaylistReportsRowZero) {
    // Both sides are emptied by hand, because nothing in this fixture links the model to the rows.
    model->Clear();
    rows->DeleteAllItems();
    NotifyPlayerEvent(PLAYER_EVENT_STOPPED);
    queue.Drain();
    // With no entries the playing row becomes 0, not -1, so code that reads it after a stop cannot
    // take it for a valid index without checking the count.
    EXPECT_EQ(GetPlayerContext().playingRow, 0);
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0].code, PB_EVENT_STOPPED);
}

// Any non-zero mark counts as marked: {0, 1, 0, 2, 0} loses both marks and redraws row 3, while a
// list without marks causes no redraw.
TEST_F(RelayTest, ClearPlayingMarksRedrawsOnlyTheLastMarkedRow) {
    struct Case {
        std::vector<int> marks;
        std::vector<std::pair<int, int>> redrawn;
    };
    const Case cases[] = {
        {{0, 1, 0, 2, 0}, {{3, 3}}},
        {{1, 0, 0, 0, 0}, {{0, 0}}},
        {{0, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        redraws.redraws.clear();
        for (int i = 0; i < 5; ++i)
            rows->SetItemImage(i, c.marks[static_cast<size_t>(i)]);
        ClearPlayingMarks();
        EXPECT_EQ(Images(), (std::vector<int>{0, 0, 0, 0, 0}));
        EXPECT_EQ(redraws.redraws, c.redrawn);
    }
    // No rows at all: nothing to do.
    GetPlayerContext().listCtrl = nullptr;
    ClearPlayingMarks();
}

// Requests, time updates, seeks and skips travel through the same queue as the player events, so a
// single drain delivers them in the order they were sent. The seek report reaches the view as
// event 4 with value 0.
TEST_F(RelayTest, EngineCallsKeepTheirPlaceAmongTheEvents) {
    NotifyPlayRequested();
    NotifyPlayerEvent(PLAYER_EVENT_TRACK_STARTED, PlayerEventArg{0, {60, 0, 0}});
    NotifyTimeUpdate(0, 30);
    NotifySeekDone();
    NotifyTrackSkipped(u"Song", true);
    NotifyPlayerEvent(PLAYER_EVENT_STOPPED);
    queue.Drain();
    std::vector<std::string> seen;
    for (const ViewCall& c : view.calls)
        seen.push_back(c.what + " " + std::to_string(c.code) + " " + std::to_string(c.value));
    // Each text is kind, code and value. "time 0 30" carries the track and playlist times, and
    // "skipped -1 1" has the default code with 1 for the clear flag.
    EXPECT_EQ(seen, (std::vector<std::string>{"requested -1 0", "event 1 0", "time 0 30",
                                              "event 4 0", "skipped -1 1", "event 0 0"}));
    EXPECT_EQ(view.calls[4].text, CString(u"Song"));
}

TEST_F(RelayTest, AViewMayRelayFromInsideItsHandler) {
    // The relay holds no lock while it calls out, so a handler that reports again does not
    // deadlock; its report runs after it.
    view.onEvent = [](const ViewCall& c) {
        // The condition keeps this finite: the pause it reports comes back to the same handler and
        // matches nothing.
        if (c.code == PB_EVENT_TRACK_STARTED)
            NotifyPlayerEvent(PLAYER_EVENT_PAUSED);
    };
    NotifyPlayerEvent(PLAYER_EVENT_TRACK_STARTED, PlayerEventArg{0, {10, 0, 0}});
    // The count is 2 because one drain also runs work that was added while it was running.
    EXPECT_EQ(queue.Drain(), 2u);
    ASSERT_EQ(view.calls.size(), 2u);
    EXPECT_EQ(view.calls[1].code, PB_EVENT_PAUSE_STATE);
}

// The playback thread reports while the owner keeps working on the rows: every event arrives
// on the owner, in order, each with the entry that was current when it was sent, and the rows
// are never touched from the reporting thread.
TEST_F(RelayTest, EventsFromAnotherThreadArriveInOrderOnTheOwner) {
    constexpr int kEvents = 3000;
    // A row of -2 means the playing row is not checked for that event, since time, load progress
    // and skip reports do not set it.
    struct Sent {
        std::string what;
        int code;
        int value;
        int row;
    };
    // What the view should see for event i; the reporter makes the entry i % 5 current first.
    auto expected = [](int i) -> Sent {
        const int entry = i % 5;
        switch (i % 7) {
        case 0:
            return {"event", PB_EVENT_TRACK_STARTED, 0, entry};
        case 1:
            return {"time", i, i + 1, -2};
        case 2:
            return {"event", PB_EVENT_PAUSE_STATE, 0, entry};
        case 3:
            return {"event", PB_EVENT_PAUSE_STATE, 1, entry};
        case 4:
            return {"event", PB_EVENT_LOAD_PROGRESS, i % 100 + 1, -2};
        case 5:
            return {"skipped", -1, 0, -2};
        default:
            return {"event", PB_EVENT_STOPPED, 0, entry};
        }
    };
    std::thread engine([&] {
        for (int i = 0; i < kEvents; ++i) {
            // Set on the reporting thread just before the report. By the time the owner runs the
            // work the current entry may have moved on, so the relay has to take the entry along
            // when sending instead of reading it on delivery.
            playlist->SetCurrentPosition(i % 5);
            switch (i % 7) {
            case 0:
                // The total seconds carry the event number, which gives the check below a tag that
                // a lost or swapped start cannot match.
                NotifyPlayerEvent(PLAYER_EVENT_TRACK_STARTED, PlayerEventArg{0, {i, i % 5, 0}});
                break;
            case 1:
                NotifyTimeUpdate(i, i + 1);
                break;
            case 2:
                NotifyPlayerEvent(PLAYER_EVENT_PAUSED);
                break;
            case 3:
                NotifyPlayerEvent(PLAYER_EVENT_RESUMED, PlayerEventArg{1, {}});
                break;
            case 4:
                NotifyPlayerEvent(PLAYER_EVENT_LOAD_PROGRESS, PlayerEventArg{i % 100 + 1, {}});
                break;
            case 5:
                NotifyTrackSkipped(CString(u"t"), false);
                break;
            default:
                NotifyPlayerEvent(PLAYER_EVENT_STOPPED);
                break;
            }
        }
    });
    const std::thread::id owner = std::this_thread::get_id();
    // Safe to read without a lock, because calls grows only inside the drain on this same thread.
    while (view.calls.size() < static_cast<size_t>(kEvents)) {
        // The owner's own work on the rows goes on between the events.
        rows->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        ASSERT_EQ(rows->GetItemCount(), 5);
        // A false result ends the loop, and the size check after it then reports the missing
        // events instead of the test waiting forever.
        if (!queue.WaitAndDrain())
            break;
    }
    // Joined before the last drain, so that nothing can be queued after it.
    engine.join();
    queue.Drain();
    ASSERT_EQ(view.calls.size(), static_cast<size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) {
        const ViewCall& c = view.calls[static_cast<size_t>(i)];
        const Sent want = expected(i);
        ASSERT_EQ(c.what, want.what) << "event " << i;
        ASSERT_EQ(c.thread, owner) << "event " << i;
        // A skip has no code or value worth comparing here; its kind and thread were checked
        // above.
        if (want.what != "skipped") {
            ASSERT_EQ(c.code, want.code) << "event " << i;
            ASSERT_EQ(c.value, want.value) << "event " << i;
        }
        if (want.row != -2) {
            ASSERT_EQ(c.playingRow, want.row) << "event " << i;
        }
        if (want.what == "event" && want.code == PB_EVENT_TRACK_STARTED) {
            ASSERT_EQ(c.started.totalSeconds, i) << "event " << i;
        }
    }
    EXPECT_EQ(rows->OffOwnerCalls(), 0u);
}

// Reporting never waits for the owner: with the owner busy elsewhere (not draining), the
// reporter finishes all its events; they are all there when the owner gets to them.
TEST_F(RelayTest, ReportingNeverWaitsForTheOwner) {
    // Nobody drains until the thread has been joined. If a report waited for the owner, the join
    // would never return; and the view must still be untouched afterwards, since delivery needs
    // the owner.
    constexpr int kEvents = 500;
    std::thread engine([&] {
        for (int i = 0; i < kEvents; ++i)
            NotifyTimeUpdate(i, i);
    });
    engine.join();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_EQ(queue.Drain(), static_cast<size_t>(kEvents));
    ASSERT_EQ(view.calls.size(), static_cast<size_t>(kEvents));
    // The last call carries 499, the last time sent, so the backlog was delivered up to its end.
    EXPECT_EQ(view.calls.back().code, kEvents - 1);
}

// The frame closes while the playback thread is still reporting: once the owner has cleared
// the view, no call reaches it, whatever was queued before or is sent after.
TEST_F(RelayTest, ClosingTheViewWhileTheEngineReports) {
    constexpr int kEvents = 2000;
    // Atomic because the owner reads it while the reporting thread writes it. It is raised after
    // both reports of a round, so a value of 500 means that at least 1000 reports were made.
    std::atomic<int> sent{0};
    std::thread engine([&] {
        for (int i = 0; i < kEvents; ++i) {
            NotifyPlayerEvent(i % 2 ? PLAYER_EVENT_PAUSED : PLAYER_EVENT_RESUMED);
            NotifyTimeUpdate(i, i);
            sent = i + 1;
        }
    });
    // Waits for a quarter of the rounds, so that the view closes after reports have begun and, as
    // a rule, while more are still coming.
    while (sent < kEvents / 4) {
        if (!queue.WaitAndDrain())
            break;
    }
    // Cleared on the thread that also runs the queued work, so no call to the view can be under
    // way at this moment.
    GetPlayerContext().callback = nullptr;
    const size_t seenAtClose = view.calls.size();
    engine.join();
    // The remaining work still runs, but finds no view; the number of calls must stay what it was
    // at the close.
    queue.Drain();
    EXPECT_EQ(view.calls.size(), seenAtClose);
    EXPECT_EQ(rows->OffOwnerCalls(), 0u);
}

// Code 0 means no change, 1 that CD mode was entered and 2 that it was left. The same codes reach
// the view as playlist changes.
TEST(CdModeChangeCode, FromTheTwoCdModeFields) {
    struct Case {
        bool previous;
        bool now;
        int code;
    };
    PlayerContext& ctx = GetPlayerContext();
    for (const Case& c :
         {Case{false, false, 0}, Case{true, true, 0}, Case{false, true, 1}, Case{true, false, 2}}) {
        ctx.previousCdMode = c.previous;
        ctx.cdMode = c.now;
        EXPECT_EQ(CdModeChangeCode(ctx), c.code) << c.previous << c.now;
    }
    // The context is shared with the other tests, so both flags are put back.
    ctx.previousCdMode = ctx.cdMode = false;
}

// Uses a context of its own, since the shared one may carry values from other tests. Without a
// poster, Post answers false and the work is not taken; the last check shows that the shared
// context is one object.
TEST(PlayerContext, StartsEmpty) {
    PlayerContext fresh;
    EXPECT_FALSE(fresh.initialised);
    EXPECT_EQ(fresh.callback.load(), nullptr);
    EXPECT_EQ(fresh.listCtrl, nullptr);
    EXPECT_EQ(fresh.playingRow, -1);
    EXPECT_EQ(fresh.playerState, 0);
    EXPECT_EQ(fresh.currentTrackSeconds, 0);
    EXPECT_FALSE(fresh.postToOwner.Post([] {}));
    EXPECT_EQ(&GetPlayerContext(), &GetPlayerContext());
}

} // namespace
