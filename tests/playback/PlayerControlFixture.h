// A headless player for the command tests: the context with its own rows, playlist and an
// unstarted playback thread whose queue records what the commands posted, the scripted file
// dialogs, a list geometry of 40-pixel rows, a recording view, error sink and settings holder.
#pragma once

#include "musicdata/TagText.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "platform/SingleLock.h"
#include "platform/ThreadMessage.h"
#include "platform/WinThread.h"
#include "playback/AppErrorManager.h"
#include "playback/ErrorText.h"
#include "playback/PbCallback.h"
#include "playback/PlayerContext.h"
#include "playback/control/FileDialogs.h"
#include "playback/control/PlayerCommands.h"
#include "playback/control/PlaylistHitTest.h"
#include "playback/control/PlaylistIntake.h"
#include "playback/control/PlaylistRowStore.h"
#include "playback/settings/AppConfigData.h"
#include "playback/settings/AppConfigHolder.h"
#include "playback/thread/AudioPlayMessages.h"
#include "playback/thread/ThrAudioPlay.h"

#include "fixtures/WavWriter.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace control_test {

// The dialogs answer from a script, in order; an empty script cancels. Every request is kept.
class ScriptedDialogs : public IFileDialogs {
public:
    struct Answer {
        bool ok = false;
        std::vector<CString> files;
    };
    std::deque<Answer> script;
    std::vector<FileDialogRequest> requests;
    std::vector<CString> questions;
    // Starts as a refusal, so a command that asks a question is told no unless the test sets
    // another answer.
    int questionAnswer = IDNO;

    void Choose(std::vector<CString> files) { script.push_back({true, std::move(files)}); }
    void Cancel() { script.push_back({false, {}}); }

    // The request is recorded before the script is looked at, so a cancelled dialog also counts in
    // requests, and a test can prove that no dialog was shown by finding it empty.
    bool ShowFileDialog(const FileDialogRequest& request, std::vector<CString>* chosen) override {
        requests.push_back(request);
        chosen->clear();
        if (script.empty())
            return false;
        // Copied rather than bound to a reference, because pop_front destroys the front element
        // while its files are still needed below.
        Answer a = script.front();
        script.pop_front();
        if (a.ok)
            *chosen = a.files;
        return a.ok;
    }
    int AskQuestion(const CString& text, uint32_t) override {
        questions.push_back(text);
        return questionAnswer;
    }
};

// Rows of 40 pixels under a header of 20, the top row shown at topIndex.
class RowGeometry : public IPlaylistHitTest {
public:
    static constexpr int kHeader = 20;
    static constexpr int kRowHeight = 40;
    int topIndex = 0;
    int rowCount = 0;

    // Hits need x in 0 to 499 and an existing row; anything else answers -1. With topIndex 0, y =
    // 145 gives offset 125 and 125 / 40 = row 3.
    int HitTestRow(const POINT& p) override {
        if (p.x < 0 || p.x >= 500)
            return -1;
        const int offset = p.y - kHeader;
        // Integer division truncates toward zero, so a plain offset / 40 would put points just
        // above the header line into the top row. The second form rounds down instead: offset -15
        // gives -1 - 14 / 40 = -1, the row before topIndex, and offset -41 gives -2.
        const int row =
            topIndex + (offset >= 0 ? offset / kRowHeight : -1 - (-offset - 1) / kRowHeight);
        return row >= 0 && row < rowCount ? row : -1;
    }
    int GetTopIndex() override { return topIndex; }
    // The span follows the scroll position, so a row above topIndex gets negative coordinates: row
    // 0 with topIndex 2 spans -60 to -20. The bottom is the first pixel of the next row. On false
    // the outputs are left untouched.
    bool GetRowSpan(int row, int* top, int* bottom) override {
        if (row < 0 || row >= rowCount)
            return false;
        *top = kHeader + (row - topIndex) * kRowHeight;
        *bottom = *top + kRowHeight;
        return true;
    }
};

// Keeps the playlist change codes in order of arrival; the other callbacks are accepted and leave
// no trace.
class RecordingView : public IPbCallback {
public:
    std::vector<int> playlistChanges;
    void OnPlayRequested() override {}
    int OnPlayerEvent(int, const PlayerEventArg&) override { return 0; }
    void OnTimeUpdate(int, int) override {}
    void OnPlaylistChanged(int change) override { playlistChanges.push_back(change); }
    void OnRelayEvent10(bool) override {}
    void OnRelayEvent11() override {}
    void OnTrackSkipped(const CString&, bool) override {}
};

class RecordingErrors : public IAppErrorManager {
public:
    std::vector<CString> texts;
    bool ReportError(const char16_t* text) override {
        texts.emplace_back(text);
        return true;
    }
};

// GetConfig hands out the address of the member itself, so the holder has to stay alive for as
// long as it is registered. The member is made on construction and never null at the start.
class SettingsHolder : public IAppConfigHolder {
public:
    std::shared_ptr<CAppConfigData> config = std::make_shared<CAppConfigData>();
    std::shared_ptr<CAppConfigData>* GetConfig() override { return &config; }
};

// A playback thread that is never started: its queue exists from construction, so the test
// reads what the commands posted. Made with whichever constructor the class has.
template <class T = CThrAudioPlay>
std::shared_ptr<T> MakeUnstartedThread(const std::shared_ptr<CPlaylistCtrl>& playlist) {
    // The condition depends on T, so the branch not taken is never instantiated and the template
    // compiles with either constructor. The plugin control handed over in the first form is a null
    // pointer.
    if constexpr (std::is_constructible_v<T, std::shared_ptr<CPlaylistCtrl>,
                                          std::shared_ptr<CPluginCtrl>>)
        return std::make_shared<T>(playlist, std::shared_ptr<CPluginCtrl>());
    else
        return std::make_shared<T>();
}

// The player context is shared by the whole process, while the rows, view and dialogs are members
// built anew for each test. SetUp lends their addresses to the context and TearDown has to take
// them back before the members are destroyed.
class PlayerControl : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerContext& c = GetPlayerContext();
        model = std::make_shared<CPlaylistCtrlImpl>();
        uint32_t seed = 7;
        // The lambda carries its own counter and hands out 7, 8, 9 and so on, the same series in
        // each test, so nothing that is drawn from these seeds varies between runs.
        model->SetSeedSource([seed]() mutable { return seed++; });
        c.playlist = std::make_shared<CPlaylistCtrl>(model);
        c.listCtrl = &rows;
        c.listView = &rows;
        c.callback = &view;
        c.audioExtensions = BuildAudioExtensions(nullptr);
        c.playlistExtensions = {u"ppl"};
        c.playbackThread = MakeUnstartedThread(c.playlist);
        c.cdMode = false;
        c.previousCdMode = false;
        c.playingRow = -1;
        c.playerState = 0;
        c.initialised = true;
        SetPlayerCommandSeams(&dialogs, &geometry);
        SetAppConfigHolder(&settings);
        SetErrorManager(&errors);
        // PlayEntry refuses with -3 when the device name is empty, so the tests start with one
        // set.
        settings.config->device.value = u"Test DAC";
        SetupPlaylistView(0, 0, 800, 600, 40, 150, 300, 90);
        // Drops whatever codes the view was given during the set-up, so that a test counts from
        // its own first command.
        view.playlistChanges.clear();
    }
    void TearDown() override {
        PlayerContext& c = GetPlayerContext();
        SetPlayerCommandSeams(nullptr, nullptr);
        SetAppConfigHolder(nullptr);
        SetErrorManager(nullptr);
        c.initialised = false;
        c.callback = nullptr;
        c.listCtrl = nullptr;
        c.listView = nullptr;
        c.playbackThread.reset();
        c.playlist.reset();
        c.pluginHost.reset();
        c.audioExtensions.clear();
        c.playlistExtensions.clear();
        c.cdMode = false;
        c.previousCdMode = false;
        c.playingRow = -1;
        c.playerState = 0;
    }

    PlayerContext& ctx() { return GetPlayerContext(); }

    // Everything posted since the last call, oldest first.
    std::vector<ThreadMessage> Posted() {
        std::vector<ThreadMessage> out;
        ThreadMessage m;
        // PM_REMOVE takes each message off the queue. This ends the loop, and it means that a
        // second call returns only what was posted in between.
        while (ctx().playbackThread->PeekMessage(m, 0, 0, PM_REMOVE))
            out.push_back(m);
        return out;
    }
    std::vector<uint32_t> PostedNumbers() {
        // Drains the queue too, so a step reads either the numbers or the full messages, not one
        // after the other.
        std::vector<uint32_t> out;
        for (const ThreadMessage& m : Posted())
            out.push_back(m.message);
        return out;
    }

    // A 16-bit stereo WAV of the given length in the temp folder, with title and artist when
    // given; its full path.
    CString Wav(const std::string& name, double seconds, const std::string& title = "",
                const std::string& artist = "") {
        fixtures::WavSpec spec;
        // The LIST chunk is written only when there is a tag to put in it. A file made without a
        // title is listed under its file name, which tests with untitled files rely on.
        if (!title.empty() || !artist.empty()) {
            std::vector<fixtures::WavChunk> items;
            if (!title.empty())
                items.push_back({"INAM", fixtures::Utf8(title)});
            if (!artist.empty())
                items.push_back({"IART", fixtures::Utf8(artist)});
            spec.betweenFmtAndData.push_back(fixtures::MakeListInfo(items));
        }
        // The cast comes before the multiplication, so the size is a whole number of 4-byte stereo
        // frames: 0.5 seconds gives 22050 frames and 88200 bytes.
        const size_t bytes = static_cast<size_t>(seconds * 44100) * 4;
        return CString::FromNativePath(
            dir.Write(name, fixtures::MakeWav(spec, fixtures::PatternPcm(bytes))));
    }
    // Only builds the name and creates nothing, so it serves both for files a command is to write
    // and for files that must be missing.
    CString Path(const std::string& name) {
        return CString::FromNativePath(dir.path() + "/" + name);
    }
    // n WAV entries named t0.wav ... appended through the intake.
    void AddEntries(int n) {
        // A failed assertion returns from this helper only, not from the calling test. Each file
        // goes in at the current row count, so titles T0, T1 and so on follow the row order when
        // the list was empty before.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(AddFileAt(Wav("t" + std::to_string(i) + ".wav", 1.0, "T" + std::to_string(i)),
                                rows.GetItemCount()),
                      1);
        // Called for its side effect: the posts and view codes of the preparation are thrown away,
        // also when n is 0.
        Posted();
        view.playlistChanges.clear();
    }
    void Select(std::vector<int> selected) {
        // Row -1 addresses all rows, as in the Win32 list control, so earlier selection and focus
        // are gone before the new rows are marked. The order of the given rows has no influence.
        rows.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        for (int r : selected)
            rows.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
    }
    // The title column of every row, blanks removed.
    std::vector<std::string> RowTitles() {
        std::vector<std::string> out;
        for (int i = 0; i < rows.GetItemCount(); ++i)
            out.push_back(CString(rows.GetItemText(i, 2)).Trim().ToUtf8());
        return out;
    }

    // Row i shows entry i, for every row.
    ::testing::AssertionResult ListMatchesModel() {
        // The counts are compared first so that the loop below can use one index for both sides.
        if (rows.GetItemCount() != model->GetCount())
            return ::testing::AssertionFailure()
                   << rows.GetItemCount() << " rows, " << model->GetCount() << " entries";
        for (int i = 0; i < model->GetCount(); ++i) {
            TrackInfo t;
            model->GetEntry(i, &t);
            // Expected texts are built the way the rows show them: normalised to NFC, the display
            // name standing in for an empty title, then cut, with two blanks in front. Columns 1,
            // 2 and 3 hold artist, title and duration.
            CString title(NormalizeToNfc(t.title.str()));
            if (title.IsEmpty())
                title = CString(NormalizeToNfc(t.displayName.str()));
            if (rows.GetItemText(i, 2) != u"  " + CutRowText(title) ||
                rows.GetItemText(i, 1) !=
                    u"  " + CutRowText(CString(NormalizeToNfc(t.artist.str()))) ||
                rows.GetItemText(i, 3) != FormatRowDuration(t))
                return ::testing::AssertionFailure()
                       << "row " << i << " shows " << rows.GetItemText(i, 2).ToUtf8()
                       << ", entry is " << title.ToUtf8();
        }
        return ::testing::AssertionSuccess();
    }

    // Declared first and therefore destroyed last, so the folder outlives the other members.
    testing_support::TempDir dir;
    std::shared_ptr<CPlaylistCtrlImpl> model;
    CPlaylistRowStore rows;
    ScriptedDialogs dialogs;
    RowGeometry geometry;
    RecordingView view;
    RecordingErrors errors;
    SettingsHolder settings;
};

} // namespace control_test
