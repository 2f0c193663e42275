// The player commands: what the user interface calls to change the playlist and to start or
// stop playback. Each edits the playlist model and the playlist rows together (row i shows entry
// i after every command), keeps the CD mode, posts to the playback thread and tells the view of
// playlist changes through IPbCallback::OnPlaylistChanged. The file dialogs and the drop
// geometry come through the seams set here; the settings through IAppConfigHolder.
//
// Results: 0 done; -1 not initialised (StopPlayback only); -3 refused (CD mode, no output
// device, empty playlist), cancelled, or failed (a playlist that could not be written).
//
// Threads: the user-interface thread only, the owner of the rows. Every command but
// StopPlayback expects the caller to have tested the context's initialised flag. Dialogs block
// until answered; opening files and reading playlists block on the disk.
#pragma once

#include "platform/String.h"
#include "platform/WinTypes.h"

#include <vector>

class IFileDialogs;
class IPlaylistHitTest;

// The dialogs (null: every dialog counts as cancelled) and the list's geometry (null: drops
// append). Not owned; they must outlive their use. User-interface thread.
void SetPlayerCommandSeams(IFileDialogs* dialogs, IPlaylistHitTest* hitTest);
// The dialogs set there (null for none): the view asks its own questions through them too.
IFileDialogs* GetPlayerCommandDialogs();

// Open: on OK the playlist is replaced by the chosen files and CD mode left; a stop is posted.
// On cancel nothing changes. 0; -3 cancelled.
int OpenFiles();
// Add files at the end. 0, also on cancel; -3 in CD mode (no dialog).
int AddFiles();
// Empties the playlist, leaves CD mode, forgets the playlist file (settings saved), posts a
// stop. 0.
int NewPlaylist();
// Load playlist: on OK the playlist is replaced by the file's entries. The file is recorded in
// the settings (and saved) only when it could be read; otherwise the failure is reported
// through the error sink. 0.
int LoadPlaylistCommand();
// Save playlist: 0 written (the file recorded and the settings saved, the modified flag
// cleared); -3 in CD mode (no dialog), cancelled, or not written: then the failure is reported
// through the error sink, the old file and the modified flag stay, and nothing is recorded.
int SavePlaylistCommand();
// Replaces the playlist by the tracks of the disc in the drive (a device path such as
// "/dev/sr0"); CD mode when it has tracks. A stop is posted. 0.
int OpenAudioCd(const CString& drive);
// Play: the first selected row (fromSelection; none selected: 0, nothing posted) or the current
// entry. -3 when no output device is set or the playlist is empty.
int PlayEntry(bool fromSelection, bool force);
// A double-clicked row: marked playing and played, whatever the device setting.
void PlayActivatedRow(int row);
// Removes the selected rows. A removed playing entry posts a stop; any other removal posts the
// playlist change, so the prepared next track is prepared again.
void RemoveSelectedEntries();
// Files and folders dropped on the list at the point the list recorded (GetDropPoint): inserted
// before the row under it, after it when the point is in its lower half, at the top row shown
// when it is above, appended when there is no row there. Paths are taken whole.
void DropFiles(const std::vector<CString>& paths);
// The row the dropped files go before, for the point over rowCount rows; rowCount without a
// geometry or without a row under the point.
int DropInsertionRow(const POINT& point, int rowCount, IPlaylistHitTest* hitTest);
// The selected rows moved as one block before target row (clamped to 0 .. count), in their
// order, still selected; the selection mark stays with its row.
void MoveSelectedEntries(int target);
// Posts a stop. 0; -1 not initialised.
int StopPlayback();
