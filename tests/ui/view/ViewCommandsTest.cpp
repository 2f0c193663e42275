// The main view's commands over a headless player: what each transport command posts to a
// playback thread that only records, the order and shuffle state at start-up and on every
// command, the save question, the list's context menu, a disc leaving its drive and the
// Preferences command while a play request is under way.

#include "UiTestApp.h"
#include "playback/PlayerControlFixture.h"
#include "playback/settings/EngineSettingsStore.h"
#include "ui/controls/CustomButton.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/view/VelmoraPlayerView.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace view_cmd;

// Button list indexes of the view.
enum {
    // The values are implicit, 0 for kStop up to 9 for kShuffleOn, so the order of the names is
    // what ties them to the view's buttons. A name inserted in the middle would shift the ones
    // after it onto other buttons.
    kStop,
    kPlay,
    kPause,
    kPrevious,
    kNext,
    kRepeatNone,
    kRepeatTitle,
    kRepeatPlaylist,
    kShuffleOff,
    kShuffleOn
};

// A posted message reduced to its three values, with the comparison that lets whole vectors be
// checked at once, order and count included.
struct Msg {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Msg& o) const {
        return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

// Readable form for failure output: the message number in hexadecimal, its two arguments in
// decimal. Message 0x8001 with 1 and 3 becomes "0x8001(1,3) ", and an empty list becomes
// "nothing".
std::string Show(const std::vector<Msg>& messages) {
    std::string out;
    for (const Msg& m : messages)
        out += "0x" + QString::number(m.message, 16).toStdString() + "(" +
               std::to_string(m.wParam) + "," + std::to_string(m.lParam) + ") ";
    return out.empty() ? "nothing" : out;
}

// The scripted dialogs, also keeping the type of every question.
class Dialogs : public control_test::ScriptedDialogs {
public:
    // Runs parallel to the recorded questions: types[0] belongs to questions[0].
    std::vector<uint32_t> types;
    int AskQuestion(const CString& text, uint32_t type) override {
        types.push_back(type);
        return ScriptedDialogs::AskQuestion(text, type);
    }
};

// Puts a real view where the player context expects its callback. A test drives it from both
// sides: buttons and actions as the user would, and player events through Stopped(), Started() and
// Paused(). What the view asks of the playback thread is read back with Sent(). Nothing answers
// these messages, so the player state changes only when a test reports an event.
class ViewCommands : public control_test::PlayerControl {
protected:
    // The application comes first because the view is a widget, and the base fixture comes before
    // NewView(), which uses its context and rows.
    void SetUp() override {
        UiTestApp();
        PlayerControl::SetUp();
        NewView();
    }
    // The context must let go of the view before the view is destroyed, or it would keep a
    // dangling callback. The base is torn down last because the view was built on its rows.
    void TearDown() override {
        ctx().callback = nullptr;
        mainView.reset();
        PlayerControl::TearDown();
    }

    // A view as it is made at start-up, the scripted dialogs in place of the Qt ones.
    void NewView() {
        ctx().callback = nullptr;
        // Assigning the new view directly would build it before the old one was destroyed. The
        // explicit reset keeps two views from working on the same rows at one time.
        mainView.reset();
        mainView = std::make_unique<CVelmoraPlayerView>(&rows);
        SetPlayerCommandSeams(&questions, &geometry);
        ctx().callback = mainView.get();
        mainView->resize(800, 600);
        mainView->show();
        QApplication::processEvents();
        // Called for its side effect: it takes away whatever building and showing the view has
        // posted, so a test starts with an empty record.
        Posted();
    }

    // Reading also empties the record. A bare Sent() in a test therefore throws away what the
    // preparation has posted, and the next call returns just what came after it.
    std::vector<Msg> Sent() {
        std::vector<Msg> out;
        for (const ThreadMessage& m : Posted())
            out.push_back({m.message, m.wParam, m.lParam});
        return out;
    }

    // The player states as the relay reports them.
    void Stopped() {
        // The context's state is set before the event goes out, so that a handler reading the
        // context finds the state the event reports. Started() and Paused() keep the same order.
        ctx().playerState = 0;
        PlayerEventArg arg;
        mainView->OnPlayerEvent(PB_EVENT_STOPPED, arg);
    }
    void Started(int entry) {
        ctx().playerState = 1;
        PlayerEventArg arg;
        arg.started = {1, entry, 0};
        mainView->OnPlayerEvent(PB_EVENT_TRACK_STARTED, arg);
    }
    void Paused() {
        ctx().playerState = 2;
        PlayerEventArg arg; // value 0: paused
        mainView->OnPlayerEvent(PB_EVENT_PAUSE_STATE, arg);
    }
    void SetModified(bool modified) {
        // The model is changed under its own lock, which is released when the function returns.
        CSingleLock lock(model->Lock(), true);
        model->SetModified(modified ? 1 : 0);
    }
    // Returns -1 both when no indicator is shown and when several are, so comparing with one index
    // also proves that the others are hidden. isHidden() tells whether the button itself was
    // hidden, whatever the state of its window.
    int VisibleOrderIndicator() {
        int shown = -1, count = 0;
        for (int i : {kRepeatNone, kRepeatTitle, kRepeatPlaylist})
            if (!mainView->Button(i)->isHidden()) {
                shown = i;
                ++count;
            }
        return count == 1 ? shown : -1;
    }
    // The counterpart for the Order menu: the checked command, or -1 unless exactly one of the
    // three is checked.
    int CheckedOrderCommand() {
        int checked = 0, count = 0;
        for (int id : {ID_ORDER_DEFAULT, ID_ORDER_REPEAT_PLAYLIST, ID_ORDER_REPEAT_TITLE})
            if (mainView->Action(id)->isChecked()) {
                checked = id;
                ++count;
            }
        return count == 1 ? checked : -1;
    }
    // The rectangle of the row's cell in column 1, in viewport coordinates. Mouse events made from
    // it must therefore go to the list's viewport, not to the list.
    QRect RowRect(int row) {
        return mainView->List()->visualRect(mainView->List()->model()->index(row, 1));
    }

    Dialogs questions;
    std::unique_ptr<CVelmoraPlayerView> mainView; // the base's view is the recording one
};

TEST_F(ViewCommands, TransportCommandsPostWhatTheStateCallsFor) {
    AddEntries(3);
    // Entry 1 is made the current one, while the cases that select a row select row 2. The
    // expected argument then shows which of the two a command used: the Play button posts 1 even
    // with row 2 selected, and the list's Play posts 2.
    ASSERT_EQ(ctx().playlist->SetCurrentPosition(1), 1);
    ASSERT_EQ(ctx().playlist->GetCurrentEntry(), 1);
    struct Case {
        const char* name;
        int state; // 0 stopped, 1 playing, 2 paused
        bool selectRow2;
        // Playing time in seconds. It decides what Previous does: at 2 it posts WM_APP_PREV, at 3
        // it posts WM_APP_PLAY for the current entry 1.
        int elapsed;
        int button; // the button pressed, or -1 for the menu command
        int command;
        bool noDevice;
        // What is posted while the player is up. With the player down, the same case has to post
        // nothing.
        std::vector<Msg> expected;
    };
    const Case cases[] = {
        {"Play button stopped, nothing selected",
         0,
         false,
         0,
         kPlay,
         0,
         false,
         {{WM_APP_PLAY, 1, 1}}},
        {"Play button stopped, a row selected", 0, true, 0, kPlay, 0, false, {{WM_APP_PLAY, 1, 1}}},
        {"Play menu stopped", 0, true, 0, -1, ID_PLAY_PLAY, false, {{WM_APP_PLAY, 1, 1}}},
        {"Play button paused resumes", 2, false, 5, kPlay, 0, false, {{WM_APP_PAUSE, 1, 0}}},
        {"Play command playing pauses",
         1,
         false,
         5,
         -1,
         ID_PLAY_BUTTON,
         false,
         {{WM_APP_PAUSE, 1, 0}}},
        {"Pause button playing", 1, false, 5, kPause, 0, false, {{WM_APP_PAUSE, 1, 0}}},
        {"Pause menu paused", 2, false, 5, -1, ID_PLAY_PAUSE, false, {{WM_APP_PAUSE, 1, 0}}},
        {"Pause menu stopped", 0, false, 0, -1, ID_PLAY_PAUSE, false, {}},
        {"Play without a device", 0, false, 0, kPlay, 0, true, {}},
        {"Previous at 2 s", 1, false, 2, kPrevious, 0, false, {{WM_APP_PREV, 1, 0}}},
        {"Previous at 3 s restarts", 1, false, 3, kPrevious, 0, false, {{WM_APP_PLAY, 1, 3}}},
        {"Previous stopped", 0, false, 0, -1, ID_PLAY_PREVIOUS, false, {{WM_APP_PREV, 1, 0}}},
        {"Next", 1, false, 2, kNext, 0, false, {{WM_APP_NEXT, 1, 0}}},
        {"Stop button playing", 1, false, 9, kStop, 0, false, {{WM_APP_STOP, 1, 0}}},
        {"Stop menu stopped", 0, false, 0, -1, ID_PLAY_STOP, false, {{WM_APP_STOP, 1, 0}}},
        {"List Play, row 2 selected", 0, true, 0, -1, ID_LIST_PLAY, false, {{WM_APP_PLAY, 2, 3}}},
        {"List Play without a device", 0, true, 0, -1, ID_LIST_PLAY, true, {}},
    };
    for (bool up : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (up ? "" : ", player down"));
            // The player counts as up while the case is prepared, whatever the case before left
            // behind, and takes the value under test just before the command is given.
            ctx().initialised = true;
            // The state is reached the way playback reaches it: a paused case passes through
            // stopped, started and paused, and a playing one through the first two.
            Stopped();
            if (c.state >= 1)
                Started(1);
            if (c.state == 2)
                Paused();
            mainView->OnTimeUpdate(c.elapsed, c.elapsed);
            Select(c.selectRow2 ? std::vector<int>{2} : std::vector<int>{});
            settings.config->device.value = c.noDevice ? CString() : CString(u"Test DAC");
            questions.questions.clear();
            // Drops anything posted by the preparation, so that the comparison sees the command's
            // messages alone.
            Sent();
            ctx().initialised = up;

            if (c.button >= 0) {
                // click() also works on a hidden button. Without this check a case could pass by
                // pressing a button that the user cannot reach in that state.
                ASSERT_FALSE(mainView->Button(c.button)->isHidden());
                mainView->Button(c.button)->click();
            } else {
                mainView->Action(c.command)->trigger();
            }
            const std::vector<Msg> sent = Sent();
            const std::vector<Msg> expected = up ? c.expected : std::vector<Msg>{};
            EXPECT_EQ(sent, expected) << "sent " << Show(sent);
            // The checkable Stop, Pause and Play items follow the events, not the commands.
            EXPECT_EQ(mainView->Action(ID_PLAY_STOP)->isChecked(), c.state == 0);
            EXPECT_EQ(mainView->Action(ID_PLAY_PLAY)->isChecked(), c.state == 1);
            EXPECT_EQ(mainView->Action(ID_PLAY_PAUSE)->isChecked(), c.state == 2);
            // Only the list's Play says that no device is set.
            const bool box = up && c.noDevice && c.command == ID_LIST_PLAY;
            // The expected box depends on `up` as well: with the player down, the list's Play
            // stays silent even when no device is set.
            ASSERT_EQ(questions.questions.size(), box ? 1u : 0u);
            if (box) {
                EXPECT_EQ(questions.questions[0].ToUtf8(), "No output device has been selected.");
                EXPECT_EQ(questions.types.back(), MB_OK);
            }
        }
    }
}

TEST_F(ViewCommands, StartUpShowsAndPostsTheSavedOrderAndShuffle) {
    struct Case {
        int repeat;
        int shuffle;
        int indicator;
        int check;
        // Whether the saved repeat mode is in range and therefore passed on. If not, the view
        // shows mode 0 but neither the thread nor the context hears of it.
        bool postsRepeat;
    };
    const Case cases[] = {
        {0, 0, kRepeatNone, ID_ORDER_DEFAULT, true},
        {1, 0, kRepeatTitle, ID_ORDER_REPEAT_TITLE, true},
        {2, 1, kRepeatPlaylist, ID_ORDER_REPEAT_PLAYLIST, true},
        {7, 1, kRepeatNone, ID_ORDER_DEFAULT, false}, // out of range: shown as 0, told nobody
        {0, 1, kRepeatNone, ID_ORDER_DEFAULT, true},
        {1, 1, kRepeatTitle, ID_ORDER_REPEAT_TITLE, true},
        {2, 0, kRepeatPlaylist, ID_ORDER_REPEAT_PLAYLIST, true},
        {7, 0, kRepeatNone, ID_ORDER_DEFAULT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("RepeatMode " + std::to_string(c.repeat) + ", ShuffleMode " +
                     std::to_string(c.shuffle));
        ctx().repeatMode = 5; // a mode no command sets: shows whether start-up wrote it
        // Starts as the opposite of the saved value, so the check at the end of the case can only
        // pass if start-up has written it.
        ctx().shuffle = !c.shuffle;
        NewView();
        settings.config->repeatMode.value = c.repeat;
        settings.config->shuffleMode.value = c.shuffle;
        settings.config->device.value = u"Start-up DAC";
        mainView->ApplyStartupSettings(*settings.config);

        // The vectors are compared whole, so the order counts too: repeat, then shuffle, then the
        // settings message. For the saved pair 7 and 1, the first is left out and two remain.
        std::vector<Msg> expected;
        if (c.postsRepeat)
            expected.push_back({WM_APP_REPEAT, uintptr_t(c.repeat), 0});
        expected.push_back({WM_APP_SHUFFLE, uintptr_t(c.shuffle), 0});
        expected.push_back({WM_APP_SETTINGS_CHANGED, 0, 0});
        const std::vector<Msg> sent = Sent();
        EXPECT_EQ(sent, expected) << "sent " << Show(sent);
        // The engine's snapshot must hold the new device name by the time ApplyStartupSettings()
        // returns, not just the message that announces a change.
        EXPECT_EQ(GetEngineSettingsSnapshot().deviceName.ToUtf8(), "Start-up DAC");

        EXPECT_EQ(VisibleOrderIndicator(), c.indicator);
        EXPECT_EQ(CheckedOrderCommand(), c.check);
        EXPECT_EQ(mainView->RepeatMode(), c.postsRepeat ? c.repeat : 0);
        // View and context part ways for mode 7: the view reports 0, while the context keeps the 5
        // planted above.
        EXPECT_EQ(ctx().repeatMode, c.postsRepeat ? c.repeat : 5);
        EXPECT_EQ(mainView->Shuffle(), c.shuffle == 1);
        EXPECT_EQ(mainView->Action(ID_PLAY_SHUFFLE)->isChecked(), c.shuffle == 1);
        EXPECT_EQ(mainView->Button(kShuffleOn)->isHidden(), c.shuffle == 0);
        EXPECT_EQ(mainView->Button(kShuffleOff)->isHidden(), c.shuffle == 1);
        EXPECT_EQ(ctx().shuffle, c.shuffle == 1);
    }
    // With the player down the window still shows the settings and nothing is posted.
    ctx().initialised = false;
    NewView();
    settings.config->repeatMode.value = 2;
    settings.config->shuffleMode.value = 1;
    mainView->ApplyStartupSettings(*settings.config);
    EXPECT_EQ(VisibleOrderIndicator(), kRepeatPlaylist);
    EXPECT_TRUE(mainView->Action(ID_PLAY_SHUFFLE)->isChecked());
    ctx().initialised = true;
    EXPECT_EQ(Sent(), std::vector<Msg>{});
}

TEST_F(ViewCommands, OrderIndicatorCyclesAndEveryShuffleControlTogglesOnce) {
    settings.config->repeatMode.value = 0;
    settings.config->shuffleMode.value = 0;
    mainView->ApplyStartupSettings(*settings.config);
    // Applying the settings posts messages of its own. They are dropped here, because each step
    // below expects exactly one.
    Sent();
    struct Step {
        int mode, indicator, check;
    };
    // default -> repeat playlist -> repeat title -> default
    const Step steps[] = {{2, kRepeatPlaylist, ID_ORDER_REPEAT_PLAYLIST},
                          {1, kRepeatTitle, ID_ORDER_REPEAT_TITLE},
                          {0, kRepeatNone, ID_ORDER_DEFAULT}};
    for (const Step& s : steps) {
        SCOPED_TRACE("to mode " + std::to_string(s.mode));
        // The button to press is the indicator on show, which differs from step to step. The steps
        // therefore depend on their order, each starting from the mode the last one left.
        const int shown = VisibleOrderIndicator();
        ASSERT_GE(shown, 0) << "not exactly one order indicator shown";
        mainView->Button(shown)->click();
        EXPECT_EQ(mainView->RepeatMode(), s.mode);
        EXPECT_EQ(VisibleOrderIndicator(), s.indicator);
        EXPECT_EQ(CheckedOrderCommand(), s.check);
        EXPECT_EQ(ctx().repeatMode, s.mode);
        // The choice also goes into the configuration at once, not only to the view, the context
        // and the playback thread.
        EXPECT_EQ(settings.config->repeatMode.value, s.mode);
        EXPECT_EQ(Sent(), (std::vector<Msg>{{WM_APP_REPEAT, uintptr_t(s.mode), 0}}));
    }
    // The Order menu's own items do the same.
    mainView->Action(ID_ORDER_REPEAT_TITLE)->trigger();
    EXPECT_EQ(VisibleOrderIndicator(), kRepeatTitle);
    EXPECT_EQ(CheckedOrderCommand(), ID_ORDER_REPEAT_TITLE);
    EXPECT_EQ(Sent(), (std::vector<Msg>{{WM_APP_REPEAT, 1, 0}}));

    // The menu item, then the visible indicator, each toggle exactly once.
    struct Toggle {
        const char* by;
        std::function<void()> press;
        bool on;
    };
    // Shuffle starts off, so the expected states alternate. The button pressed is the one on show
    // at that moment: kShuffleOn while shuffle is on, kShuffleOff while it is off.
    const Toggle toggles[] = {
        {"menu", [&] { mainView->Action(ID_PLAY_SHUFFLE)->trigger(); }, true},
        {"1113", [&] { mainView->Button(kShuffleOn)->click(); }, false},
        {"1112", [&] { mainView->Button(kShuffleOff)->click(); }, true},
        {"menu", [&] { mainView->Action(ID_PLAY_SHUFFLE)->trigger(); }, false},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(std::string("shuffle by ") + t.by);
        t.press();
        EXPECT_EQ(mainView->Shuffle(), t.on);
        EXPECT_EQ(mainView->Action(ID_PLAY_SHUFFLE)->isChecked(), t.on);
        EXPECT_EQ(mainView->Button(kShuffleOn)->isHidden(), !t.on);
        EXPECT_EQ(mainView->Button(kShuffleOff)->isHidden(), t.on);
        EXPECT_EQ(ctx().shuffle, t.on);
        EXPECT_EQ(settings.config->shuffleMode.value, t.on ? 1 : 0);
        // The menu mark and the two buttons mirror one another. If updating the mark ran the
        // command again, a second message would show up here or the state would flip back.
        EXPECT_EQ(Sent(), (std::vector<Msg>{{WM_APP_SHUFFLE, uintptr_t(t.on), 0}}));
    }
}

TEST_F(ViewCommands, SaveQuestionBeforeThePlaylistIsReplaced) {
    AddEntries(2);
    struct Case {
        const char* name;
        bool up;
        bool playlistGone; // shut down: the context holds no playlist any more
        bool modified;
        bool cdMode;
        int answer;
        bool saveChosen; // the save dialog's OK, else its Cancel
        // What ConfirmDiscardPlaylist() returns: 1 lets the caller replace the playlist, 0 stops
        // it. In these cases 0 comes up only when the user wanted to save and then cancelled the
        // save dialog.
        int result;
        bool asked;
    };
    const Case cases[] = {
        {"not modified", true, false, false, false, IDYES, true, 1, false},
        {"CD mode", true, false, true, true, IDYES, true, 1, false},
        {"No drops the changes", true, false, true, false, IDNO, true, 1, true},
        {"Yes and saved", true, false, true, false, IDYES, true, 1, true},
        {"Yes and the save cancelled", true, false, true, false, IDYES, false, 0, true},
        {"player down", false, false, true, false, IDYES, true, 1, false},
        {"player shut down", false, true, true, false, IDYES, true, 1, false},
    };
    const CString file = Path("kept.ppl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Once asked directly, once from the New playlist command, which goes on only on 1.
        for (bool byCommand : {false, true}) {
            SCOPED_TRACE(byCommand ? "New playlist" : "direct");
            ctx().initialised = true;
            // A New playlist run that went through has emptied the model, so it is filled again
            // for the next run.
            if (model->GetCount() == 0)
                AddEntries(2);
            ::unlink(file.ToUtf8().c_str());
            // Set after the entries are in place, so the case's value overrides whatever adding
            // them did to the flag.
            SetModified(c.modified);
            // The argument 1 puts the view into CD mode and 2 takes it out. In CD mode a modified
            // playlist is replaced without a question.
            mainView->OnPlaylistChanged(c.cdMode ? 1 : 2);
            // Assigning a fresh object clears the questions, types and file requests of the run
            // before. The object stays at the same address, which is the one NewView() handed to
            // the player commands.
            questions = Dialogs();
            questions.questionAnswer = c.answer;
            if (c.saveChosen)
                questions.Choose({file});
            else
                questions.Cancel();
            Sent();
            ctx().initialised = c.up;
            // A second owner keeps the playlist alive while the context has none, so the same
            // object can be put back afterwards.
            std::shared_ptr<CPlaylistCtrl> kept = ctx().playlist;
            if (c.playlistGone)
                ctx().playlist.reset();

            if (byCommand)
                mainView->RunCommand(ID_FILE_NEW_PLAYLIST);
            else
                EXPECT_EQ(mainView->ConfirmDiscardPlaylist(), c.result);

            // The context is repaired before the first assertion. A failing ASSERT leaves the test
            // at once, and TearDown() would then run on a context without its playlist.
            ctx().playlist = kept;
            ctx().initialised = true;
            ASSERT_EQ(questions.questions.size(), c.asked ? 1u : 0u);
            if (c.asked) {
                EXPECT_EQ(questions.questions[0].ToUtf8(),
                          "Playlist has been changed. Do you want to save?");
                EXPECT_EQ(questions.types[0], MB_YESNO | MB_ICONQUESTION);
            }
            const bool saveShown = c.asked && c.answer == IDYES;
            ASSERT_EQ(questions.requests.size(), saveShown ? 1u : 0u);
            if (saveShown) {
                EXPECT_EQ(questions.requests[0].kind, FileDialogRequest::Kind::Save);
            }
            // Looks at the file itself, which the loop has deleted beforehand: it has content
            // exactly when the answer was Yes and the save dialog was accepted.
            EXPECT_EQ(testing_support::ReadFileBytes(file.ToUtf8()).empty(),
                      !(saveShown && c.saveChosen));
            // A result of 1 is not enough for the command. With the player down the question
            // function lets the caller go on, yet New playlist leaves both entries in place and
            // posts nothing.
            const bool emptied = byCommand && c.up && c.result == 1;
            EXPECT_EQ(model->GetCount(), emptied ? 0 : 2);
            EXPECT_EQ(rows.GetItemCount(), emptied ? 0 : 2);
            const std::vector<Msg> sent = Sent();
            EXPECT_EQ(sent.empty(), !emptied) << Show(sent);
        }
    }
}

TEST_F(ViewCommands, ContextMenuFollowsTheSelection) {
    AddEntries(3);
    // The File menu's Remove may be greyed when the list's menu opens; the list's is not.
    mainView->Action(ID_LIST_REMOVE)->setEnabled(false);
    struct Entry {
        int id; // 0 for a separator
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<int> selected;
        bool dragging;
        bool up;
        std::vector<Entry> entries; // empty: no menu
    };
    // The full menu belongs to a single selected row. With two rows, Play and Properties drop out,
    // and so do the separators around them.
    const std::vector<Entry> one = {{ID_LIST_PLAY, "Play"},
                                    {0, ""},
                                    {ID_LIST_REMOVE, "Remove"},
                                    {0, ""},
                                    {ID_LIST_PROPERTIES, "Properties"}};
    const Case cases[] = {
        {"no row", {}, false, true, {}},
        {"one row", {1}, false, true, one},
        {"two rows", {0, 2}, false, true, {{ID_LIST_REMOVE, "Remove"}}},
        {"one row while rows are dragged", {1}, true, true, {}},
        {"two rows while rows are dragged", {0, 2}, true, true, {}},
        {"one row, player down", {1}, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The selection is made while the player is still up, so the "player down" case tests the
        // menu and not the selecting.
        Select(c.selected);
        ctx().initialised = c.up;
        if (c.dragging) {
            const QPoint start = RowRect(c.selected[0]).center();
            QTest::mousePress(mainView->List()->viewport(), Qt::LeftButton, {}, start);
            // Two pixels more than Qt's drag threshold: with a distance of 10 the pointer moves 12
            // down, enough for the press to become a drag.
            const QPoint to = start + QPoint(0, QApplication::startDragDistance() + 2);
            QMouseEvent move(QEvent::MouseMove, QPointF(to),
                             mainView->List()->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(mainView->List()->viewport(), &move);
            ASSERT_TRUE(mainView->List()->IsRowDragging());
        }
        // The menu is returned without being opened, so the test can examine it without a popup. A
        // null pointer means that there would be none to show.
        const std::unique_ptr<QMenu> menu = mainView->MakeListMenu();
        if (c.dragging) {
            // The drag is cancelled before the button is released, so the release cannot drop the
            // rows somewhere else. Both are needed for the next case to start with no drag and no
            // button held.
            mainView->List()->CancelRowDrag();
            QTest::mouseRelease(mainView->List()->viewport(), Qt::LeftButton, {},
                                RowRect(c.selected[0]).center());
        }
        // Restored ahead of the checks, since both the `continue` and a failing ASSERT would skip
        // a later line.
        ctx().initialised = true;
        if (c.entries.empty()) {
            EXPECT_EQ(menu, nullptr);
            continue;
        }
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), qsizetype(c.entries.size()));
        for (qsizetype i = 0; i < actions.size(); ++i) {
            const Entry& e = c.entries[size_t(i)];
            if (e.id == 0) {
                EXPECT_TRUE(actions[i]->isSeparator()) << i;
                continue;
            }
            // An entry carries its command number as the action's data. Checking it along with the
            // text catches an entry that is labelled correctly but runs another command.
            EXPECT_EQ(actions[i]->data().toInt(), e.id) << i;
            EXPECT_EQ(actions[i]->text().toStdString(), e.text) << i;
            EXPECT_TRUE(actions[i]->isEnabled()) << e.text;
        }
    }
    // The entries run the list's commands: Play the selected row, Remove the selected rows.
    Select({1});
    Sent();
    std::unique_ptr<QMenu> menu = mainView->MakeListMenu();
    ASSERT_NE(menu, nullptr);
    menu->actions()[0]->trigger();
    EXPECT_EQ(Sent(), (std::vector<Msg>{{WM_APP_PLAY, 1, 3}}));
    // Returns the view to the stopped state after the Play request above, before rows are removed.
    Stopped();
    Select({0, 2});
    menu = mainView->MakeListMenu();
    ASSERT_NE(menu, nullptr);
    // The first entry is now Remove: with two rows selected the menu has no Play. Taking out rows
    // 0 and 2 leaves the middle track, in the list and in the model alike.
    menu->actions()[0]->trigger();
    EXPECT_EQ(RowTitles(), std::vector<std::string>{"T1"});
    EXPECT_TRUE(ListMatchesModel());
}

TEST_F(ViewCommands, OurDiscLeavingEmptiesTheCdPlaylist) {
    struct Case {
        const char* name;
        bool cdMode;
        const char* removed;
        bool emptied;
        // Whether the view still remembers the drive afterwards. It forgets the drive when that
        // drive's disc goes, even if the playlist no longer comes from it, as the third case
        // shows.
        bool driveKept;
    };
    const Case cases[] = {
        {"our disc in CD mode", true, "/dev/sr0", true, false},
        {"another drive's disc", true, "/dev/sr1", false, true},
        {"our disc after its tracks were replaced", false, "/dev/sr0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPlaylist(ctx());
        AddEntries(3);
        SetModified(true); // the save question would come, were it asked
        // The old mode is saved before it is overwritten, so the context describes a change of
        // mode and not just the new value.
        ctx().previousCdMode = ctx().cdMode;
        ctx().cdMode = c.cdMode;
        mainView->OnPlaylistChanged(c.cdMode ? 1 : 2);
        // Set after OnPlaylistChanged(), so if the drive is gone at the end of the case, it was
        // OnDiscRemoved() that cleared it.
        mainView->SetCdDrive(QStringLiteral("/dev/sr0"));
        questions = Dialogs();
        Sent();

        mainView->OnDiscRemoved(QString::fromUtf8(c.removed));

        EXPECT_TRUE(questions.questions.empty());
        EXPECT_EQ(model->GetCount(), c.emptied ? 0 : 3);
        EXPECT_TRUE(ListMatchesModel());
        const std::vector<Msg> stop = {{WM_APP_STOP, 1, 0}};
        // Emptying the CD playlist posts a single stop. A disc that does not concern the playlist
        // must not disturb playback at all.
        EXPECT_EQ(Sent(), c.emptied ? stop : std::vector<Msg>{});
        EXPECT_EQ(mainView->IsCdMode(), c.cdMode && !c.emptied);
        EXPECT_EQ(ctx().cdMode, c.cdMode && !c.emptied);
        EXPECT_EQ(mainView->CdDrive().toStdString(), c.driveKept ? "/dev/sr0" : "");
    }
}

TEST_F(ViewCommands, PreferencesWaitFromAnAcceptedPlayRequestToTheStop) {
    struct Case {
        const char* name;
        std::function<void()> request;
        // Whether the request posts a message to the playback thread. Preferences must be greyed
        // in exactly those cases; a refused request would otherwise lock the command with no stop
        // event to release it.
        bool accepted;
    };
    const Case cases[] = {
        {"Play button", [&] { mainView->Button(kPlay)->click(); }, true},
        {"Play menu", [&] { mainView->Action(ID_PLAY_PLAY)->trigger(); }, true},
        {"Next", [&] { mainView->Button(kNext)->click(); }, true},
        {"Previous", [&] { mainView->Button(kPrevious)->click(); }, true},
        {"List Play",
         [&] {
             Select({2});
             mainView->Action(ID_LIST_PLAY)->trigger();
         },
         true},
        {"double-click on a row",
         [&] {
             // As the window system sends it: press, release, then the double-click.
             QWidget* rowsArea = mainView->List()->viewport();
             const QPoint at = RowRect(1).center();
             QTest::mousePress(rowsArea, Qt::LeftButton, {}, at);
             QTest::mouseRelease(rowsArea, Qt::LeftButton, {}, at);
             QTest::mouseDClick(rowsArea, Qt::LeftButton, {}, at);
         },
         true},
        {"Play without a device",
         [&] {
             settings.config->device.value = CString();
             mainView->Button(kPlay)->click();
         },
         false},
        {"Play with an empty playlist",
         [&] {
             ClearPlaylist(ctx());
             mainView->Button(kPlay)->click();
         },
         false},
        {"List Play with no row selected",
         [&] {
             Select({});
             mainView->Action(ID_LIST_PLAY)->trigger();
         },
         false},
        {"Pause while stopped", [&] { mainView->Action(ID_PLAY_PAUSE)->trigger(); }, false},
    };
    QAction* preferences = mainView->Action(ID_CONFIG_PREFERENCES);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPlaylist(ctx());
        AddEntries(3);
        settings.config->device.value = u"Test DAC";
        Select({});
        // Reports a stop so that Preferences is enabled again, whatever the last case did. The
        // assertion that follows makes sure the case starts from there.
        Stopped();
        ASSERT_TRUE(preferences->isEnabled());

        c.request();
        // Asks only whether anything was posted, not what: the messages themselves belong to the
        // transport test above. The same call empties the record.
        const bool posted = !Sent().empty();
        EXPECT_EQ(posted, c.accepted);
        // The command has to be greyed as soon as the request is posted. Waiting for the start
        // event would leave a gap in which the settings could be opened while the track is being
        // started.
        EXPECT_EQ(preferences->isEnabled(), !c.accepted) << "before any event";
        if (!c.accepted)
            continue;
        // What the window does while the request waits greys nothing back in.
        mainView->Action(ID_PLAY_PAUSE)->trigger();
        // The Stop command is only a request too. The view may not take it for the end of
        // playback; that comes with the stopped event further down.
        mainView->Action(ID_PLAY_STOP)->trigger();
        mainView->OnPlaylistChanged(0);
        EXPECT_FALSE(preferences->isEnabled()) << "while the request waits";
        Started(1);
        EXPECT_FALSE(preferences->isEnabled()) << "while playing";
        Stopped();
        EXPECT_TRUE(preferences->isEnabled()) << "after the stop";
        // The Pause and Stop commands above may have posted messages. Left in the record, they
        // would make a refused request in the next case look accepted.
        Sent();
    }
}

} // namespace
