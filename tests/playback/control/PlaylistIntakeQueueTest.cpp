// Paths taken in off the owner's thread: the same list as AddPaths gives, hand-overs in the order
// they came, nothing added after a stop, everything added by Finish.

#include "OwnerQueue.h"
#include "PlayerControlFixture.h"

#include "musicdata/playlist/PlaylistFile.h"
#include "playback/control/PlaylistIntakeQueue.h"

#include <algorithm>
#include <chrono>

namespace {

using control_test::PlayerControl;

// Adds to the player fixture a queue that plays the owner's thread. The intake posts its steps
// there and they run when a test drains it, so each test decides when the owner's side moves on.
class IntakeQueue : public PlayerControl {
protected:
    // Serves the owner's queue until the intake has nothing left (at most ten seconds).
    bool DrainUntilIdle(CPlaylistIntakeQueue& queue) {
        // With a deadline, an intake that never becomes idle fails the test instead of hanging it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queue.IsBusy()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            // Short waits bring the loop back soon to look at IsBusy and the deadline again.
            owner.WaitAndDrain(std::chrono::milliseconds(50));
        }
        // Steps may still be posted when the intake goes idle; running them here means the checks
        // that follow see the final list.
        owner.Drain();
        return true;
    }
    // A playlist file of n entries, each naming the one WAV file.
    CString ManyEntries(const std::string& name, int n) {
        // One WAV is read and its record copied n times, so even 2000 entries need a single audio
        // file. Each resulting row has the title "One".
        std::vector<TrackInfo> one;
        ReadFileRecords(Wav("many/one.wav", 0.1, "One"), nullptr, &one);
        EXPECT_EQ(one.size(), 1u);
        std::vector<TrackInfo> entries(size_t(n), one.at(0));
        EXPECT_EQ(WritePlaylistEntries(Path(name), entries), 1);
        return Path(name);
    }
    // Gives the reported codes other than zero, in order. Two ways of adding can then be compared
    // even if they differ in how many zero reports they make.
    std::vector<int> CdCodes() const {
        std::vector<int> codes;
        for (int c : view.playlistChanges)
            if (c != 0)
                codes.push_back(c);
        return codes;
    }

    // As a fixture member it outlives the queues built inside the test bodies, which post to it.
    relay_test::OwnerQueue owner;
};

// Each case runs twice from the same start: first through AddPaths, whose outcome becomes the
// expectation, then through the queue. No titles are spelled out, so a change in AddPaths changes
// what is expected of the queue as well.
TEST_F(IntakeQueue, GivesTheListAddPathsGives) {
    Wav("drop/b10.wav", 1.0);
    Wav("drop/b9.wav", 1.0);
    dir.Write("drop/notes.txt", "not music");
    // Cue times are minutes, seconds and frames, so 00:01:00 starts the second track after one
    // second, in the middle of the two-second WAV.
    dir.Write("album/album.cue", "FILE \"album.wav\" WAVE\n"
                                 "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:00\n");
    Wav("album/album.wav", 2.0);
    {
        // Both entries name the same x.wav and differ in title alone, X and Y, so their order can
        // be read from the row titles.
        std::vector<TrackInfo> two;
        ReadFileRecords(Wav("list/x.wav", 1.0, "X"), nullptr, &two);
        two.push_back(two.at(0));
        two[1].title = u"Y";
        ASSERT_EQ(WritePlaylistEntries(Path("list/two.ppl"), two), 1);
    }
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        bool cdModeBefore;
    } cases[] = {
        {"NaturalOrderWhateverTheOrderGiven", {"drop/b10.wav", "drop/b9.wav"}, false},
        {"FolderWithCueAndItsAudio", {"album"}, false},
        {"UnknownExtensionStillReports", {"drop/notes.txt"}, false},
        {"GivenTwiceAddedTwice", {"drop/b9.wav", "drop/b9.wav"}, false},
        {"PlaylistAndFileInOneOrder", {"list/two.ppl", "drop/b9.wav"}, false},
        {"PlaylistTwice", {"list/two.ppl", "list/two.ppl"}, false},
        {"AudioLeavesCdMode", {"drop/b9.wav"}, true},
        {"APlaylistAloneKeepsCdMode", {"list/two.ppl"}, true},
        {"Missing", {"nothing-here.wav"}, false},
        {"TheWholeTree", {""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CString> paths;
        // An empty path stands for the test directory itself, which is how TheWholeTree hands over
        // everything written above.
        for (const std::string& p : c.paths)
            paths.push_back(p.empty() ? CString::FromNativePath(dir.path()) : Path(p));
        // Brings both runs to the same state. The modified flag and the record of changes are
        // reset after the list is refilled, so that the refill itself does not show up in the
        // comparison.
        auto start = [&] {
            ClearPlaylist(ctx());
            AddEntries(2);
            model->SetModified(0);
            ctx().cdMode = c.cdModeBefore;
            view.playlistChanges.clear();
        };

        start();
        AddPaths(paths, -1);
        const std::vector<std::string> expected = RowTitles();
        const int modified = model->IsModified();
        const bool cdMode = ctx().cdMode;
        const std::vector<int> codes = CdCodes();
        Posted();

        start();
        CPlaylistIntakeQueue queue(owner.Poster());
        ASSERT_TRUE(queue.Enqueue(paths));
        // The owner's queue has not been served yet, so the intake cannot have finished, whatever
        // the case holds.
        EXPECT_TRUE(queue.IsBusy());
        ASSERT_TRUE(DrainUntilIdle(queue));
        EXPECT_EQ(RowTitles(), expected);
        EXPECT_EQ(model->IsModified(), modified);
        EXPECT_EQ(ctx().cdMode, cdMode);
        EXPECT_EQ(CdCodes(), codes);
        EXPECT_TRUE(ListMatchesModel());
        // The playback thread hears of the change even when nothing was added.
        const std::vector<uint32_t> posted = PostedNumbers();
        // The end of the messages alone is compared, since earlier ones may precede it. The size
        // check comes first because end() - 2 needs two elements.
        ASSERT_GE(posted.size(), 2u);
        EXPECT_EQ(std::vector<uint32_t>(posted.end() - 2, posted.end()),
                  (std::vector<uint32_t>{WM_APP_PLAYLIST_CHANGED, WM_APP_UPDATE_POSITION}));
    }
}

// The long hand-over goes first and the short ones follow. Could a later one overtake it, a WAV
// title would appear among the 300 rows named "One".
TEST_F(IntakeQueue, HandOversComeInTheOrderTheyWereQueuedAfterTheAnswer) {
    const CString b10 = Wav("b10.wav", 1.0);
    const CString b9 = Wav("b9.wav", 1.0);
    const CString many = ManyEntries("many.ppl", 300);
    CPlaylistIntakeQueue queue(owner.Poster());
    ASSERT_TRUE(queue.Enqueue({many}));
    ASSERT_TRUE(queue.Enqueue({b10}));
    ASSERT_TRUE(queue.Enqueue({b9, b10}));
    // Queued is all a hand-over waits for: nothing is in the list before the owner's steps.
    EXPECT_TRUE(queue.IsBusy());
    EXPECT_EQ(rows.GetItemCount(), 0);
    ASSERT_TRUE(DrainUntilIdle(queue));
    std::vector<std::string> expected(300, "One");
    // Natural order applies within one hand-over and not across them: b10 from the second stays
    // ahead of b9 from the third.
    expected.insert(expected.end(), {"b10.wav", "b9.wav", "b10.wav"});
    EXPECT_EQ(RowTitles(), expected);
    EXPECT_TRUE(ListMatchesModel());
}

TEST_F(IntakeQueue, FinishTakesInEverythingAcceptedAndStopDropsTheRest) {
    const CString many = ManyEntries("many.ppl", 2000);
    {
        CPlaylistIntakeQueue queue(owner.Poster());
        ASSERT_TRUE(queue.Enqueue({many}));
        ASSERT_TRUE(queue.Enqueue({Wav("last.wav", 1.0)}));
        // Nothing has drained the owner's queue so far, so all 2000 + 1 rows are added within this
        // call and not by posted steps.
        queue.Finish();
        EXPECT_FALSE(queue.IsBusy());
        ASSERT_EQ(rows.GetItemCount(), 2001);
        EXPECT_EQ(RowTitles().back(), "last.wav");
        EXPECT_EQ(model->IsModified(), 1);
        // The steps still queued find nothing more to add.
        owner.Drain();
        EXPECT_EQ(rows.GetItemCount(), 2001);
        EXPECT_TRUE(ListMatchesModel());
    }
    ClearPlaylist(ctx());
    {
        CPlaylistIntakeQueue queue(owner.Poster());
        ASSERT_TRUE(queue.Enqueue({many}));
        // How far the intake gets in this wait depends on timing. The row count is therefore read
        // after Stop and then only checked for staying the same.
        owner.WaitAndDrain(std::chrono::seconds(10));
        queue.Stop();
        const int kept = rows.GetItemCount();
        EXPECT_FALSE(queue.IsBusy());
        EXPECT_FALSE(queue.Enqueue({many}));
        owner.Drain();
        EXPECT_EQ(rows.GetItemCount(), kept);
        EXPECT_TRUE(ListMatchesModel());
    }
    // Without a player nothing is accepted.
    ctx().initialised = false;
    // This queue is new and was never stopped, so the refusal comes from the missing player alone.
    CPlaylistIntakeQueue queue(owner.Poster());
    EXPECT_FALSE(queue.Enqueue({many}));
    EXPECT_FALSE(queue.IsBusy());
    // Set again so that the fixture's teardown finds the state it began with.
    ctx().initialised = true;
}

TEST_F(IntakeQueue, ProgressRisesAndEndsWithNothingLoading) {
    const CString many = ManyEntries("many.ppl", 1000);
    CPlaylistIntakeQueue queue(owner.Poster());
    std::vector<int> shown;
    queue.SetProgressSink([&](int percent) { shown.push_back(percent); });
    ASSERT_TRUE(queue.Enqueue({many}));
    ASSERT_TRUE(DrainUntilIdle(queue));
    ASSERT_FALSE(shown.empty());
    // The closing -1 says that nothing is loading any more. It is taken off before the order
    // check, where it would break the rise.
    EXPECT_EQ(shown.back(), -1);
    shown.pop_back();
    // Repeated values pass, as in 0, 5, 5, 99; a step back does not. 100 is never shown, because
    // the range ends at 99.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    for (int p : shown) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 99);
    }
}

} // namespace
