/*
 * Runs the player commands without a window and looks at their traces: the messages posted to the
 * playback thread, the rows compared with the model, the codes given to the view, and the context
 * and settings. The table tests clear the playlist and refill it for each case, and filling it
 * also discards the posts and codes of that preparation. Reading the posts empties the queue, so
 * each step checks them once and the next step starts clean. The CD tests add a simulated drive
 * that stands in for the real provider while they run.
 */
#include "PlayerControlFixture.h"

#include "musicdata/HostErrors.h"
#include "musicdata/playlist/PlaylistFile.h"
#include "platform/scsi/ScsiDriveProvider.h"
#include "platform/scsi/SimulatedCdDrive.h"
#include "platform/scsi/SimulatedCdDrives.h"

namespace {

using control_test::PlayerControl;

// A message with its parameters, for tests where the row or the play flags matter and the number
// alone would not do.
struct Post {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    // Needed to compare whole vectors of posts in one expectation.
    bool operator==(const Post& o) const {
        return message == o.message && wParam == o.wParam && lParam == o.lParam;
    }
};

class Commands : public PlayerControl {
protected:
    // Empties the queue like the fixture's own readers, so it cannot be combined with them for the
    // same step.
    std::vector<Post> Posts() {
        std::vector<Post> out;
        for (const ThreadMessage& m : Posted())
            out.push_back({m.message, m.wParam, m.lParam});
        return out;
    }
};

// A play from the selection posts the lowest selected row, so {2, 1} plays row 1, with 3 as the
// last parameter. Otherwise the current entry 0 is posted even though row 2 is selected, with 1,
// or 3 when forced. A missing device or an empty list gives -3, but an empty selection gives 0 and
// no post.
TEST_F(Commands, PlayTable) {
    struct Case {
        const char* name;
        const char16_t* device;
        int entries;
        std::vector<int> selected;
        bool fromSelection;
        bool force;
        int result;
        std::vector<Post> posts;
    } cases[] = {
        {"NoDevice", u"", 3, {1}, true, false, -3, {}},
        {"EmptyPlaylist", u"DAC", 0, {}, false, false, -3, {}},
        {"SelectionNoneSelected", u"DAC", 3, {}, true, false, 0, {}},
        {"FirstSelectedRow", u"DAC", 3, {2, 1}, true, false, 0, {{WM_APP_PLAY, 1, 3}}},
        {"CurrentEntry", u"DAC", 3, {2}, false, false, 0, {{WM_APP_PLAY, 0, 1}}},
        {"CurrentEntryForced", u"DAC", 3, {}, false, true, 0, {{WM_APP_PLAY, 0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing comes first because AddEntries then throws away the posts that the clearing
        // caused along with its own.
        ClearPlaylist(ctx());
        AddEntries(c.entries);
        Select(c.selected);
        settings.config->device.value = c.device;
        EXPECT_EQ(PlayEntry(c.fromSelection, c.force), c.result);
        EXPECT_EQ(Posts(), c.posts);
        EXPECT_TRUE(ListMatchesModel());
    }
}

TEST_F(Commands, ActivatedRowIsMarkedAndPlayedWithoutADevice) {
    AddEntries(4);
    // An empty device makes PlayEntry refuse, but an activated row is posted all the same.
    settings.config->device.value = u"";
    ctx().playingRow = 1;
    // The old mark sits on row 1, so the loop at the end proves that it was moved to row 3 and not
    // just added there.
    rows.SetItemImage(1, 1);
    PlayActivatedRow(3);
    EXPECT_EQ(Posts(), (std::vector<Post>{{WM_APP_PLAY, 3, 3}}));
    EXPECT_EQ(ctx().playingRow, 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rows.GetItemImage(i), i == 3 ? 1 : 0) << i;
}

// Removing the playing entry posts only a stop, and the playing row stays 2, where T3 now stands.
// Removing others keeps the music going: without rows 0 and 1 the playing row moves from 2 to 0.
// An empty selection still posts the position update but must not mark the list as modified.
TEST_F(Commands, RemoveTable) {
    struct Case {
        const char* name;
        int playingRow; // -1 nothing plays
        std::vector<int> selected;
        std::vector<uint32_t> posts;
        std::vector<std::string> left;
        int playingRowAfter;
    } cases[] = {
        {"PlayingEntry", 2, {2}, {WM_APP_STOP}, {"T0", "T1", "T3", "T4"}, 2},
        {"NextEntry",
         2,
         {3},
         {WM_APP_PLAYLIST_CHANGED, WM_APP_UPDATE_POSITION},
         {"T0", "T1", "T2", "T4"},
         2},
        // Past the next entry: the prepared track is still prepared again.
        {"AfterTheNext",
         2,
         {4},
         {WM_APP_PLAYLIST_CHANGED, WM_APP_UPDATE_POSITION},
         {"T0", "T1", "T2", "T3"},
         2},
        {"BeforeThePlaying",
         2,
         {0, 1},
         {WM_APP_PLAYLIST_CHANGED, WM_APP_UPDATE_POSITION},
         {"T2", "T3", "T4"},
         0},
        {"CurrentWhileStopped",
         -1,
         {2},
         {WM_APP_PLAYLIST_CHANGED, WM_APP_UPDATE_POSITION},
         {"T0", "T1", "T3", "T4"},
         -1},
        {"NothingSelected", 2, {}, {WM_APP_UPDATE_POSITION}, {"T0", "T1", "T2", "T3", "T4"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPlaylist(ctx());
        AddEntries(5);
        // The model's current entry and the context's playing row are separate values. Keeping the
        // first at 2 in all cases leaves the playing row to tell playing from stopped.
        model->SetCurrentByEntry(2);
        // Adding the entries changed the list, so the flag is reset to let the check below see
        // only the removal.
        model->SetModified(0);
        ctx().playingRow = c.playingRow;
        Select(c.selected);
        RemoveSelectedEntries();
        EXPECT_EQ(PostedNumbers(), c.posts);
        EXPECT_EQ(RowTitles(), c.left);
        EXPECT_EQ(ctx().playingRow, c.playingRowAfter);
        EXPECT_EQ(model->IsModified(), c.selected.empty() ? 0 : 1);
        EXPECT_EQ(view.playlistChanges.back(), 0);
        EXPECT_TRUE(ListMatchesModel());
    }
}

// Row 3 spans 140 to 180, so y = 145 inserts before it, while y = 160, exactly the middle, and y =
// 165 insert after it. Scrolled to row 2, y = 5 hits row 1, whose span is -20 to 20; the point
// lies in its lower half, which gives 2.
TEST_F(Commands, DropRowTable) {
    // Rows of 40 pixels under a 20-pixel header; row r spans 20 + 40 * (r - top) ..
    struct Case {
        const char* name;
        int top;
        POINT point;
        int row;
    } cases[] = {
        {"UpperHalfOfRow3", 0, {10, 20 + 3 * 40 + 5}, 3},
        {"LowerHalfOfRow3", 0, {10, 20 + 3 * 40 + 25}, 4},
        {"MiddleOfRow3", 0, {10, 20 + 3 * 40 + 20}, 4},
        {"BelowTheLastRow", 0, {10, 20 + 6 * 40 + 5}, 6},
        {"BesideTheRows", 0, {900, 30}, 6},
        {"ScrolledUpperHalf", 2, {10, 20 + 5}, 2},
        {"AboveTheFirstShownRow", 2, {10, 5}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        geometry.rowCount = 6;
        geometry.topIndex = c.top;
        EXPECT_EQ(DropInsertionRow(c.point, 6, &geometry), c.row);
    }
    // Without a geometry to ask, the insertion goes to the end.
    EXPECT_EQ(DropInsertionRow({10, 30}, 6, nullptr), 6);
}

TEST_F(Commands, DroppedFilesGoWhereThePointIs) {
    AddEntries(6);
    geometry.rowCount = 6;
    // y = 170 lies in row 3, past its middle at 160, so the files go in before row 4.
    rows.SetDropPoint({10, 20 + 3 * 40 + 30}); // lower half of row 3
    // A path far longer than 260 characters is taken whole.
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/" +
                             std::string(120, 'f') + "/long.wav";
    const CString longPath = Wav(deep, 1.0);
    ASSERT_GT(longPath.GetLength(), 360);
    DropFiles({Wav("drop/x.wav", 1.0), longPath}); // natural order: d... before drop/
    EXPECT_EQ(RowTitles(),
              (std::vector<std::string>{"T0", "T1", "T2", "T3", "long.wav", "x.wav", "T4", "T5"}));
    TrackInfo t;
    // Entry 4 is the first of the dropped files. The path is read from the model because the row
    // shows only the file name.
    model->GetEntry(4, &t);
    EXPECT_EQ(t.path, longPath);
    EXPECT_EQ(PostedNumbers(),
              (std::vector<uint32_t>{WM_APP_PLAYLIST_CHANGED, WM_APP_UPDATE_POSITION}));
    EXPECT_TRUE(ListMatchesModel());
}

// The target counts rows as they stand before the move, and the selected rows keep their order.
// Moving {0, 1} to 3 puts them before T3, and as both came from above it they end at rows 1 and 2.
// A target of 99 is cut to the end. Moving a row onto itself still counts as an edit.
TEST_F(Commands, MoveTable) {
    struct Case {
        const char* name;
        std::vector<int> selected;
        int mark;
        int target;
        std::vector<std::string> titles;
        std::vector<int> selectedAfter;
        int markAfter;
    } cases[] = {
        {"OneAndThreeToTheTop", {1, 3}, 3, 0, {"T1", "T3", "T0", "T2", "T4"}, {0, 1}, 1},
        {"FirstTwoDown", {0, 1}, 0, 3, {"T2", "T0", "T1", "T3", "T4"}, {1, 2}, 1},
        {"ToTheEnd", {0, 2}, 2, 5, {"T1", "T3", "T4", "T0", "T2"}, {3, 4}, 4},
        {"PastTheEndClamped", {1}, 1, 99, {"T0", "T2", "T3", "T4", "T1"}, {4}, 4},
        {"OntoItself", {2}, 2, 2, {"T0", "T1", "T2", "T3", "T4"}, {2}, 2},
        {"AroundTheTarget", {1, 4}, 1, 3, {"T0", "T2", "T1", "T4", "T3"}, {2, 3}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPlaylist(ctx());
        AddEntries(5);
        Select(c.selected);
        // The mark is set apart from the selection and must follow its entry: on row 0 in the
        // second case, it ends on row 1.
        rows.SetSelectionMark(c.mark);
        model->SetModified(0);
        MoveSelectedEntries(c.target);
        EXPECT_EQ(RowTitles(), c.titles);
        std::vector<int> selected;
        // Starting from -1 finds the first selected row; a negative answer ends the walk.
        for (int r = rows.GetNextSelected(-1); r >= 0; r = rows.GetNextSelected(r))
            selected.push_back(r);
        EXPECT_EQ(selected, c.selectedAfter);
        EXPECT_EQ(rows.GetSelectionMark(), c.markAfter);
        EXPECT_EQ(model->IsModified(), 1);
        EXPECT_EQ(PostedNumbers(),
                  (std::vector<uint32_t>{WM_APP_PLAYLIST_CHANGED, WM_APP_UPDATE_POSITION}));
        // Each edit gives the view code 0 twice; AddEntries emptied the list of codes before the
        // move.
        EXPECT_EQ(view.playlistChanges, (std::vector<int>{0, 0}));
        EXPECT_TRUE(ListMatchesModel());
    }
}

TEST_F(Commands, MovedPlayingRowKeepsItsMarkAndStaysCurrent) {
    AddEntries(4);
    // Three separate records of what plays are set: the model's current entry, the context's row
    // and the mark in the list. The move has to carry all of them to row 0.
    model->SetCurrentByEntry(2);
    ctx().playingRow = 2;
    rows.SetItemImage(2, 1);
    Select({2});
    MoveSelectedEntries(0);
    EXPECT_EQ(rows.GetItemImage(0), 1);
    EXPECT_EQ(ctx().playingRow, 0);
    EXPECT_EQ(ctx().playlist->GetCurrentEntry(), 0);
    EXPECT_TRUE(ListMatchesModel());
}

// Puts a simulated drive behind /dev/sr0. The provider is global, so the earlier one is kept and
// restored.
class CdCommands : public Commands {
protected:
    void SetUp() override {
        // The base goes first, so the player is complete before the drive is added.
        Commands::SetUp();
        drive = std::make_shared<CSimulatedCdDrive>();
        drives.Add("/dev/sr0", drive);
        previous = scsi::SetDriveProviderForTests(&drives);
    }
    void TearDown() override {
        // Restored before the base is torn down and while drives still exists, so the global
        // pointer never refers to a destroyed member.
        scsi::SetDriveProviderForTests(previous);
        Commands::TearDown();
    }
    // Lays the audio tracks end to end, each 1500 long: three of them start at 0, 1500 and 3000,
    // and the disc ends at 4500.
    void InsertAudioDisc(int tracks) {
        std::vector<CSimulatedCdDrive::Track> t;
        for (int i = 0; i < tracks; ++i)
            t.push_back({i + 1, false, i * 1500, 1});
        drive->InsertDisc(t, tracks * 1500);
    }

    std::shared_ptr<CSimulatedCdDrive> drive;
    CSimulatedCdDrives drives;
    IScsiDriveProvider* previous = nullptr;
};

TEST_F(CdCommands, CdModeTable) {
    // Each step: the command, then the CD mode, the codes given to the view and the posts.
    AddEntries(2);
    InsertAudioDisc(3);

    OpenAudioCd(u"/dev/sr0");
    EXPECT_TRUE(ctx().cdMode);
    // A single code 1 for entering CD mode. The two WAV entries are replaced by the disc's three
    // tracks, and with them go dragging and file drops.
    EXPECT_EQ(view.playlistChanges, (std::vector<int>{1}));
    EXPECT_EQ(PostedNumbers(), (std::vector<uint32_t>{WM_APP_STOP}));
    EXPECT_EQ(model->GetCount(), 3);
    EXPECT_EQ(model->IsModified(), 1);
    EXPECT_EQ(rows.GetDragMode(), 0);
    EXPECT_FALSE(rows.IsFileDropEnabled());
    EXPECT_TRUE(ListMatchesModel());

    // Refused in CD mode without a dialog.
    EXPECT_EQ(AddFiles(), -3);
    EXPECT_EQ(SavePlaylistCommand(), -3);
    EXPECT_TRUE(dialogs.requests.empty());

    // A playlist file dropped keeps CD mode, and the view is not told of an entry again.
    std::vector<TrackInfo> one(1);
    // A track of the disc itself is written to the playlist file, so the dropped entry is a CD
    // track too.
    model->GetEntry(0, &one[0]);
    ASSERT_EQ(WritePlaylistEntries(Path("cd.ppl"), one), 1);
    view.playlistChanges.clear();
    AddPaths({Path("cd.ppl")}, -1);
    EXPECT_TRUE(ctx().cdMode);
    EXPECT_EQ(view.playlistChanges, (std::vector<int>{0, 0}));

    // Removing every row leaves CD mode, stops the play state, and says so.
    Posted();
    view.playlistChanges.clear();
    // Set by hand, as the thread never runs; otherwise the reset to 0 would prove nothing.
    ctx().playerState = 1;
    Select({0, 1, 2, 3});
    RemoveSelectedEntries();
    EXPECT_FALSE(ctx().cdMode);
    EXPECT_EQ(ctx().playerState, 0);
    // The mode change comes first here, then the edit. Dropping audio files in CD mode, at the end
    // of this test, gives them the other way round.
    EXPECT_EQ(view.playlistChanges, (std::vector<int>{2, 0}));
    EXPECT_EQ(rows.GetDragMode(), 1);
    EXPECT_TRUE(rows.IsFileDropEnabled());

    // A later edit outside CD mode reports no change of mode.
    view.playlistChanges.clear();
    AddPaths({Wav("after.wav", 1.0)}, -1);
    EXPECT_EQ(view.playlistChanges, (std::vector<int>{0, 0}));
    EXPECT_TRUE(ListMatchesModel());

    // Dropped audio files leave CD mode with its code.
    OpenAudioCd(u"/dev/sr0");
    // Opening the disc again reported its own code, which does not belong to the drop being
    // checked.
    view.playlistChanges.clear();
    AddPaths({Wav("leave.wav", 1.0)}, -1);
    EXPECT_FALSE(ctx().cdMode);
    EXPECT_EQ(view.playlistChanges, (std::vector<int>{0, 2}));
    EXPECT_TRUE(ListMatchesModel());
}

TEST_F(CdCommands, ADiscWithoutTracksLeavesAnEmptyUnmodifiedList) {
    AddEntries(2);
    drive->InsertDisc({{1, true, 0, 1}}, 3000); // one data track only
    OpenAudioCd(u"/dev/sr0");
    EXPECT_FALSE(ctx().cdMode);
    EXPECT_EQ(model->GetCount(), 0);
    EXPECT_EQ(model->IsModified(), 0);
    EXPECT_EQ(PostedNumbers(), (std::vector<uint32_t>{WM_APP_STOP}));
    // Code 2 is sent although CD mode was never on, so the view cannot take it as proof that a
    // disc had been open.
    EXPECT_EQ(view.playlistChanges, (std::vector<int>{2}));
    EXPECT_TRUE(ListMatchesModel());
    // No drive at all: the same.
    OpenAudioCd(u"/dev/sr9");
    EXPECT_FALSE(ctx().cdMode);
    EXPECT_EQ(model->GetCount(), 0);
}

TEST_F(Commands, OpenAddAndNew) {
    AddEntries(2);
    // Open cancelled: nothing changes.
    dialogs.Cancel();
    EXPECT_EQ(OpenFiles(), -3);
    EXPECT_EQ(model->GetCount(), 2);
    EXPECT_TRUE(Posted().empty());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, FileDialogRequest::Kind::OpenMany);
    EXPECT_EQ(dialogs.requests[0].title, CString(u"Open"));
    EXPECT_EQ(dialogs.requests[0].filter, BuildOpenFilter(nullptr));

    // Open replaces the playlist in the dialog's order, skipping what does not open.
    dialogs.Choose({Wav("z.wav", 1.0), Path("gone.wav"), Wav("a.wav", 1.0)});
    EXPECT_EQ(OpenFiles(), 0);
    EXPECT_EQ(RowTitles(), (std::vector<std::string>{"z.wav", "a.wav"}));
    EXPECT_EQ(PostedNumbers(), (std::vector<uint32_t>{WM_APP_STOP}));
    EXPECT_EQ(view.playlistChanges, (std::vector<int>{2}));
    EXPECT_TRUE(ListMatchesModel());

    // Add files appends and reports the edit; cancelled it still answers 0.
    view.playlistChanges.clear();
    dialogs.Choose({Wav("b.wav", 1.0)});
    EXPECT_EQ(AddFiles(), 0);
    EXPECT_EQ(dialogs.requests.back().title, CString(u"Add file"));
    EXPECT_EQ(RowTitles(), (std::vector<std::string>{"z.wav", "a.wav", "b.wav"}));
    EXPECT_EQ(PostedNumbers(),
              (std::vector<uint32_t>{WM_APP_PLAYLIST_CHANGED, WM_APP_UPDATE_POSITION}));
    EXPECT_EQ(view.playlistChanges, (std::vector<int>{0, 0}));
    // The script is empty by now, which counts as a cancel. Adding answers 0 in that case, while
    // opening answers -3.
    EXPECT_EQ(AddFiles(), 0);
    EXPECT_TRUE(ListMatchesModel());

    // New playlist forgets the file and stops.
    settings.config->playlistFile.value = u"/old.ppl";
    // A paused player, so that the return to 0 can be seen.
    ctx().playerState = 2;
    view.playlistChanges.clear();
    EXPECT_EQ(NewPlaylist(), 0);
    EXPECT_EQ(model->GetCount(), 0);
    EXPECT_EQ(settings.config->playlistFile.value, CString());
    EXPECT_EQ(ctx().playerState, 0);
    EXPECT_EQ(Posts(), (std::vector<Post>{{WM_APP_STOP, 1, 0}}));
    EXPECT_EQ(view.playlistChanges, (std::vector<int>{2}));
    EXPECT_TRUE(ListMatchesModel());
}

TEST_F(Commands, SaveAndLoadPlaylist) {
    AddEntries(3);
    settings.config->playlistFile.value = u"last.ppl";

    // Cancelled: refused, nothing recorded.
    EXPECT_EQ(SavePlaylistCommand(), -3);
    EXPECT_EQ(dialogs.requests.back().initialName, CString(u"last.ppl"));
    EXPECT_EQ(dialogs.requests.back().defaultExtension, CString(u"ppl"));
    EXPECT_EQ(dialogs.requests.back().filter, CString(u"playlist|*.ppl|"));

    // A file that cannot be written: refused and reported; the flag and the old file stay.
    const CString blocked = Path("no-such-folder/list.ppl");
    dialogs.Choose({blocked});
    EXPECT_EQ(SavePlaylistCommand(), -3);
    EXPECT_EQ(model->IsModified(), 1);
    EXPECT_EQ(settings.config->playlistFile.value, CString(u"last.ppl"));
    // Exactly one text: the cancelled save before it reported nothing.
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_EQ(errors.texts[0], GetErrorText(ERR_CANNOT_OPEN, blocked));

    // Written: recorded, flag cleared.
    const CString good = Path("list.ppl");
    dialogs.Choose({good});
    EXPECT_EQ(SavePlaylistCommand(), 0);
    EXPECT_EQ(model->IsModified(), 0);
    EXPECT_EQ(settings.config->playlistFile.value, good);
    // Saving leaves playback alone, so neither the refused attempts nor the successful one posted
    // a message.
    EXPECT_TRUE(Posted().empty());

    // Load replaces the list, leaves it unmodified, records the file.
    AddEntries(1);
    dialogs.Choose({good});
    view.playlistChanges.clear();
    EXPECT_EQ(LoadPlaylistCommand(), 0);
    EXPECT_EQ(RowTitles(), (std::vector<std::string>{"T0", "T1", "T2"}));
    EXPECT_EQ(model->IsModified(), 0);
    EXPECT_EQ(settings.config->playlistFile.value, good);
    EXPECT_EQ(PostedNumbers(), (std::vector<uint32_t>{WM_APP_STOP}));
    EXPECT_EQ(view.playlistChanges, (std::vector<int>{2}));
    EXPECT_TRUE(ListMatchesModel());

    // A file that cannot be read is reported and not recorded.
    dialogs.Choose({Path("missing.ppl")});
    // The old list is already gone when the read fails, so the result is an empty list and an
    // answer of 0; only the error text tells of the failure.
    EXPECT_EQ(LoadPlaylistCommand(), 0);
    EXPECT_EQ(model->GetCount(), 0);
    EXPECT_EQ(settings.config->playlistFile.value, good);
    EXPECT_EQ(errors.texts.back(), GetErrorText(ERR_CANNOT_OPEN, Path("missing.ppl")));
    EXPECT_TRUE(ListMatchesModel());
}

// A stop is posted even though nothing plays. Once the player is no longer initialised the command
// answers -1 and must not reach the queue.
TEST_F(Commands, StopNeedsTheInitialisedPlayer) {
    EXPECT_EQ(StopPlayback(), 0);
    EXPECT_EQ(Posts(), (std::vector<Post>{{WM_APP_STOP, 1, 0}}));
    ctx().initialised = false;
    EXPECT_EQ(StopPlayback(), -1);
    EXPECT_TRUE(Posted().empty());
}

} // namespace
