/*
 * Carries out the user's playlist and play commands by changing the playlist model and the visible
 * rows together, then posting a message to the playback thread and calling the view's sink
 * directly. A row and its model entry share one index, so an edit must reach both at the same
 * place. Commands that show a dialog do so before they change anything, so cancelling leaves the
 * playlist as it was. Posted messages are not waited for: a return of 0 does not say that playback
 * has already followed.
 */
#include "playback/control/PlayerCommands.h"

#include "musicdata/HostErrors.h"
#include "musicdata/cd/MusicDataCDDA.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "musicdata/playlist/PlaylistFile.h"
#include "platform/SingleLock.h"
#include "platform/StringTable.h"
#include "playback/AppErrorManager.h"
#include "playback/ErrorText.h"
#include "playback/PbCallback.h"
#include "playback/PlayerContext.h"
#include "playback/control/FileDialogs.h"
#include "playback/control/PlaylistHitTest.h"
#include "playback/control/PlaylistIntake.h"
#include "playback/control/PlaylistRowStore.h"
#include "playback/settings/AppConfigData.h"
#include "playback/settings/AppConfigHolder.h"
#include "playback/thread/AudioPlayMessages.h"

#include <algorithm>

namespace {

// User-interface thread only, like the commands.
IFileDialogs* g_dialogs = nullptr;
// Both pointers are borrowed and may be null: without dialogs every dialog counts as cancelled,
// and without a hit test dropped files go to the end of the list.
IPlaylistHitTest* g_hitTest = nullptr;

// Shared by Open and Add file, which accept several files; the playlist dialogs pass their own
// flags, without multiple selection.
constexpr uint32_t kOpenFlags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT |
                                OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
constexpr char16_t kPlaylistFilter[] = u"playlist|*.ppl|";

// The result is borrowed, and null without a playlist. A non-null result therefore also proves
// that context.playlist is set, which PlayEntry relies on.
CPlaylistCtrlImpl* Model(PlayerContext& context) {
    return context.playlist ? context.playlist->GetImpl().get() : nullptr;
}

// The lookup's result is not tested: the text starts as the fallback, which stays unless
// LoadString writes over it.
CString Text(uint32_t id, const char16_t* fallback) {
    CString text(fallback);
    strings::LoadString(id, &text);
    return text;
}

int RowCount(PlayerContext& context) {
    return context.listCtrl ? context.listCtrl->GetItemCount() : 0;
}

// Calls the view at once on this thread, not through the relay's queue, so the view has reacted
// before the command goes on. The pointer is loaded once, so that the test and the call use the
// same value.
void Changed(PlayerContext& context, int code) {
    if (IPbCallback* callback = context.callback.load())
        callback->OnPlaylistChanged(code);
}

void MarkModified(CPlaylistCtrlImpl* model) {
    if (!model)
        return;
    // The model is also read from other threads, so the flag is set under the model's lock.
    CSingleLock lock(model->Lock(), true);
    model->SetModified(1);
}

// The report after an edit that kept the playlist: the playback thread prepares its next track
// again and the view learns of the edit (and of a CD-mode change by this command).
void ReportEdit(PlayerContext& context, bool cdModeBefore) {
    PostToPlayback(context, WM_APP_PLAYLIST_CHANGED);
    Changed(context, CdModeChangeCode(cdModeBefore, context.cdMode));
    PostToPlayback(context, WM_APP_UPDATE_POSITION);
    // The second report carries 0, so a change of CD mode is announced once, by the first one.
    Changed(context, 0);
}

// True guarantees at least one chosen file, which lets the callers use files.front() untested. An
// OK that brings no file counts as a cancel, and the list is cleared first so that it is empty
// when there is no dialog backend.
bool ShowDialog(FileDialogRequest::Kind kind, uint32_t titleId, const char16_t* title,
                const CString& filter, const CString& defaultExtension, const CString& initialName,
                uint32_t flags, std::vector<CString>* chosen) {
    chosen->clear();
    if (!g_dialogs)
        return false;
    FileDialogRequest request;
    request.kind = kind;
    request.title = Text(titleId, title);
    request.filter = filter;
    request.defaultExtension = defaultExtension;
    request.initialName = initialName;
    request.flags = flags;
    if (!g_dialogs->ShowFileDialog(request, chosen) || chosen->empty())
        return false;
    return true;
}

// The row count is read again for each file, so each goes behind what the earlier ones added and
// the chosen order is kept. With 5 rows and two files of one row each, they go in at 5 and 6.
void AddAtEnd(PlayerContext& context, const std::vector<CString>& files) {
    for (const CString& file : files)
        AddFileAt(file, RowCount(context));
}

// The "File" setting := path, then the settings saved; nothing without settings.
void RecordPlaylistFile(const CString& path) {
    if (CAppConfigData* config = GetAppConfig()) {
        config->playlistFile.value = path;
        config->Save();
    }
}

// The message is a temporary string; that is enough because ReportError copies the text before it
// returns.
void ReportCannotOpen(const CString& path) {
    if (IAppErrorManager* errors = GetErrorManager())
        errors->ReportError(GetErrorText(ERR_CANNOT_OPEN, path));
}

// A value of -1 is kept, so an edit does not name a playing row where there was none. Otherwise
// the index is read again, because removing rows above the current entry shifts it.
void UpdatePlayingRow(PlayerContext& context) {
    if (context.playingRow != -1 && context.playlist)
        context.playingRow = context.playlist->GetCurrentEntry();
}

} // namespace

void SetPlayerCommandSeams(IFileDialogs* dialogs, IPlaylistHitTest* hitTest) {
    g_dialogs = dialogs;
    g_hitTest = hitTest;
}

IFileDialogs* GetPlayerCommandDialogs() {
    return g_dialogs;
}

// Replaces the playlist with the chosen files. Cancelling gives -3 here, while AddFiles and
// LoadPlaylistCommand give 0 for it. The view is told 2 whether or not CD mode was on before.
int OpenFiles() {
    PlayerContext& context = GetPlayerContext();
    std::vector<CString> files;
    if (!ShowDialog(FileDialogRequest::Kind::OpenMany, 25006, u"Open",
                    BuildOpenFilter(context.pluginHost.get()), CString(), CString(), kOpenFlags,
                    &files))
        return -3;
    LeaveCdMode(context);
    ClearPlaylist(context);
    AddAtEnd(context, files);
    PostToPlayback(context, WM_APP_STOP, 1, 0);
    Changed(context, 2);
    return 0;
}

int AddFiles() {
    PlayerContext& context = GetPlayerContext();
    if (context.cdMode)
        return -3;
    // False here, since CD mode was refused just above; ReportEdit compares it with the mode after
    // the files went in.
    const bool cdModeBefore = context.cdMode;
    std::vector<CString> files;
    if (!ShowDialog(FileDialogRequest::Kind::OpenMany, 25007, u"Add file",
                    BuildOpenFilter(context.pluginHost.get()), CString(), CString(), kOpenFlags,
                    &files))
        return 0;
    AddAtEnd(context, files);
    ReportEdit(context, cdModeBefore);
    return 0;
}

int NewPlaylist() {
    PlayerContext& context = GetPlayerContext();
    ClearPlaylist(context);
    LeaveCdMode(context);
    // The empty path forgets the old file, so the next save dialog starts without a name.
    RecordPlaylistFile(CString());
    PostToPlayback(context, WM_APP_STOP, 1, 0);
    // Set at once, so the user interface shows the stopped state without waiting for the playback
    // thread to take the message.
    context.playerState = 0;
    Changed(context, 2);
    return 0;
}

int LoadPlaylistCommand() {
    PlayerContext& context = GetPlayerContext();
    std::vector<CString> files;
    if (!ShowDialog(FileDialogRequest::Kind::OpenOne, 25008, u"Load playlist", kPlaylistFilter,
                    u"ppl", CString(),
                    OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY,
                    &files))
        return 0;
    const CString& path = files.front();
    // The old playlist goes before the file is read, so a failed read does not bring it back. The
    // command still returns 0 then; the failure is told through the error sink.
    ClearPlaylist(context);
    LeaveCdMode(context);
    // A file that could not be read is not remembered as the playlist's file.
    if (LoadPlaylistFile(path))
        RecordPlaylistFile(path);
    else
        ReportCannotOpen(path);
    PostToPlayback(context, WM_APP_STOP, 1, 0);
    Changed(context, 2);
    return 0;
}

int SavePlaylistCommand() {
    PlayerContext& context = GetPlayerContext();
    if (context.cdMode)
        return -3;
    // Null settings are allowed: the dialog then starts with no name, and RecordPlaylistFile does
    // nothing after the write.
    CAppConfigData* config = GetAppConfig();
    std::vector<CString> files;
    if (!ShowDialog(FileDialogRequest::Kind::Save, 25009, u"Save playlist", kPlaylistFilter, u"ppl",
                    config ? config->playlistFile.value : CString(),
                    OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_NOTESTFILECREATE,
                    &files))
        return -3;
    const CString& path = files.front();
    // A failed write is a refusal: the caller's save question then keeps the playlist, and the
    // modified flag stays set (the writer clears it only on success).
    if (!WritePlaylistFile(path, Model(context))) {
        ReportCannotOpen(path);
        return -3;
    }
    RecordPlaylistFile(path);
    return 0;
}

int OpenAudioCd(const CString& drive) {
    PlayerContext& context = GetPlayerContext();
    CPlaylistCtrlImpl* model = Model(context);
    ClearPlaylist(context);
    // CD mode is entered before the disc is read and left again when it cannot be opened or has no
    // tracks.
    EnterCdMode(context);
    CMusicDataCDDA source;
    OpenParams params;
    params.path = drive;
    int count = 0;
    if (source.Open(&params) != 0 || source.GetTrackCount(&count) != 0)
        count = 0;
    if (count == 0)
        LeaveCdMode(context);
    // Counts the entries really inserted, not the disc's tracks, so a track whose information
    // cannot be read leaves no gap: if track 1 of 0, 1 and 2 fails, the other two become entries 0
    // and 1.
    int added = 0;
    for (int i = 0; i < count && model; ++i) {
        TrackInfo record;
        if (source.GetTrackInfo(i, &record) != 0)
            continue;
        InsertPlaylistRow(record, RowCount(context));
        model->Insert(record, added++);
    }
    // An empty disc leaves an empty, unmodified playlist.
    if (added > 0)
        MarkModified(model);
    PostToPlayback(context, WM_APP_STOP, 1, 0);
    Changed(context, count > 0 ? 1 : 2);
    return 0;
}

// Returns -3 without settings, an output device or entries, and 0 when a selection was asked for
// but no row is selected; neither case posts a message. With row 4 as the first selected row the
// message carries 4 and 3; for current entry 2 without force it carries 2 and 1.
int PlayEntry(bool fromSelection, bool force) {
    PlayerContext& context = GetPlayerContext();
    CAppConfigData* config = GetAppConfig();
    if (!config || config->device.value.IsEmpty())
        return -3;
    CPlaylistCtrlImpl* model = Model(context);
    if (!model || model->GetCount() == 0)
        return -3;
    int entry = 0;
    if (fromSelection) {
        entry = context.listCtrl ? context.listCtrl->GetNextSelected(-1) : -1;
        if (entry < 0)
            return 0;
    } else {
        entry = context.playlist->GetCurrentEntry();
    }
    PostToPlayback(context, WM_APP_PLAY, static_cast<uintptr_t>(entry),
                   fromSelection || force ? 3 : 1);
    return 0;
}

void PlayActivatedRow(int row) {
    PlayerContext& context = GetPlayerContext();
    CPlaylistRowStore* rows = context.listCtrl;
    if (rows && context.playingRow >= 0) {
        rows->SetItemImage(context.playingRow, 0);
        rows->RedrawItems(context.playingRow, context.playingRow);
    }
    context.playingRow = -1;
    // The current entry can differ from playingRow, which follows it only when queued reports
    // arrive, so both rows lose their mark before the new one gets its own.
    if (rows && context.playlist) {
        const int current = context.playlist->GetCurrentEntry();
        rows->SetItemImage(current, 0);
        rows->RedrawItems(current, current);
    }
    if (rows) {
        rows->SetItemImage(row, 1);
        rows->RedrawItems(row, row);
    }
    PostToPlayback(context, WM_APP_PLAY, static_cast<uintptr_t>(row), 3);
    // Set ahead of the relay's report, which writes the playlist's current entry here once the
    // track has started.
    context.playingRow = row;
}

void RemoveSelectedEntries() {
    PlayerContext& context = GetPlayerContext();
    CPlaylistRowStore* rows = context.listCtrl;
    CPlaylistCtrlImpl* model = Model(context);
    if (!rows || !model)
        return;
    const bool cdModeBefore = context.cdMode;
    bool playingRemoved = false;
    int removed = 0;
    // Runs from the last row to the first, so a deletion shifts only rows already visited: with 2
    // and 5 selected, 5 goes first and 2 is still at 2.
    for (int i = rows->GetItemCount() - 1; i >= 0; --i) {
        if (!rows->GetItemState(i, LVIS_SELECTED))
            continue;
        rows->DeleteItem(i);
        // Taken anew for each entry and released at the end of the pass, so other threads can get
        // at the model between removals.
        CSingleLock lock(model->Lock(), true);
        const int wasCurrent = model->Remove(i);
        model->SetModified(1);
        // Removing the current entry leads to a stop only while a playing row is known; with -1 it
        // is treated as an ordinary edit.
        if (wasCurrent == 1 && context.playingRow != -1)
            playingRemoved = true;
        ++removed;
    }
    // The lower bound of 0 keeps the last row from becoming -1 when the list is now empty.
    rows->RedrawItems(0, std::max(0, rows->GetItemCount() - 1));
    // Leaving CD mode comes first, so that this command's report carries the change.
    if (context.cdMode && rows->GetItemCount() == 0) {
        LeaveCdMode(context);
        context.playerState = 0;
    }
    if (playingRemoved) {
        PostToPlayback(context, WM_APP_STOP, 1, 0);
    } else {
        // Any removal may change the entry that follows the current one (a shuffled order is
        // drawn again on every removal), so the prepared next track is always prepared again.
        if (removed > 0)
            PostToPlayback(context, WM_APP_PLAYLIST_CHANGED);
        Changed(context, CdModeChangeCode(cdModeBefore, context.cdMode));
        PostToPlayback(context, WM_APP_UPDATE_POSITION);
    }
    Changed(context, 0);
    UpdatePlayingRow(context);
}

// The result is the row before which the files go, rowCount meaning the end. A point on no row
// gives the end, and a row above the first visible one gives that visible row. Otherwise the row's
// middle decides: for row 3 from 60 to 80, y 69 gives 3 and y 70 gives 4. Without a known span the
// row itself is used.
int DropInsertionRow(const POINT& point, int rowCount, IPlaylistHitTest* hitTest) {
    if (!hitTest)
        return rowCount;
    const int row = hitTest->HitTestRow(point);
    if (row < 0 || row >= rowCount)
        return rowCount;
    const int top = hitTest->GetTopIndex();
    if (row < top)
        return top;
    int rowTop = 0;
    int rowBottom = 0;
    if (hitTest->GetRowSpan(row, &rowTop, &rowBottom) && point.y >= (rowTop + rowBottom) / 2)
        return row + 1;
    return row;
}

void DropFiles(const std::vector<CString>& paths) {
    PlayerContext& context = GetPlayerContext();
    POINT point{0, 0};
    // The end of the list is the default, kept when there is no list view or it has no drop point.
    int row = RowCount(context);
    if (context.listView && context.listView->GetDropPoint(&point))
        row = DropInsertionRow(point, RowCount(context), g_hitTest);
    AddPaths(paths, row);
}

// Moves the selected rows, in their order, to stand before the row that target names. Rows are
// copied first, originals at or after target deleted, copies inserted at target, and originals
// before it deleted last, so that target stays valid throughout. With A B C D E, B and D selected
// and target 2: deleting D gives A B C E, inserting gives A B B D C E, and deleting the old B
// gives A B D C E.
void MoveSelectedEntries(int target) {
    PlayerContext& context = GetPlayerContext();
    CPlaylistRowStore* rows = context.listCtrl;
    CPlaylistCtrlImpl* model = Model(context);
    if (!rows || !model)
        return;
    const bool cdModeBefore = context.cdMode;
    struct Remembered {
        int index;
        int image;
        std::vector<CString> texts; // columns 1 ..
        bool mark;
    };
    const int count = rows->GetItemCount();
    const int columns = rows->GetColumnCount();
    const int mark = rows->GetSelectionMark();
    std::vector<Remembered> moved;
    for (int i = rows->GetNextSelected(-1); i >= 0; i = rows->GetNextSelected(i)) {
        Remembered r{i, rows->GetItemImage(i), {}, i == mark};
        for (int c = 1; c < columns; ++c)
            r.texts.push_back(rows->GetItemText(i, c));
        moved.push_back(std::move(r));
    }
    if (moved.empty())
        return;
    // The model clamps its target the same way; rows and entries must meet at the same place.
    target = std::clamp(target, 0, count);
    // These are the indices from before the move, in ascending order; the model gets them in one
    // call and must not see the rows' intermediate positions.
    std::vector<int> indices;
    for (const Remembered& r : moved)
        indices.push_back(r.index);
    {
        CSingleLock lock(model->Lock(), true);
        model->MoveItems(indices.data(), static_cast<int>(indices.size()), target);
        model->SetModified(1);
    }
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        if (it->index >= target)
            rows->DeleteItem(it->index);
    // Each copy goes in at the same place and pushes the earlier ones down, so inserting the last
    // one first restores the original order.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const int at = rows->InsertItem(target, CString(), it->image);
        for (int c = 1; c < columns; ++c)
            rows->SetItemText(at, c, it->texts[static_cast<size_t>(c - 1)]);
        // The row that held the selection mark gets mark and focus back; the other moved rows are
        // only selected again.
        if (it->mark) {
            rows->SetItemState(at, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            rows->SetSelectionMark(at);
        } else {
            rows->SetItemState(at, LVIS_SELECTED, LVIS_SELECTED);
        }
    }
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        if (it->index < target)
            rows->DeleteItem(it->index);
    if (context.playlist)
        context.playingRow = context.playlist->GetCurrentEntry();
    ReportEdit(context, cdModeBefore);
}

// Gives -1 until the context is marked initialised; 0 means that the stop was requested, not that
// sound has ended.
int StopPlayback() {
    PlayerContext& context = GetPlayerContext();
    if (!context.initialised)
        return -1;
    PostToPlayback(context, WM_APP_STOP, 1, 0);
    return 0;
}
