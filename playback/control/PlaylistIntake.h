// Playlist intake and list upkeep: everything that adds entries to the playlist model and to
// the playlist rows at once, so that row i always shows entry i, and the list's columns.
// Works on the player context (PlayerContext.h): its rows (listCtrl), list options (listView),
// playlist, plug-in host, CD mode and extension lists; posts to its playback thread.
//
// Start-up (and shut-down) fill and empty the context; what this code needs of it: listCtrl and
// listView, playlist, pluginHost, audioExtensions from BuildAudioExtensions, playlistExtensions
// {"ppl"}, and playbackThread, which may be absent (nothing is posted then).
//
// Threads: the user-interface thread only (the owner of the rows), except ReadFileRecords. Model
// changes take the model's lock. Reading a playlist file or opening a file blocks on the disk,
// so paths handed over go through CPlaylistIntakeQueue, which does that part on its own thread.
#pragma once

#include "musicdata/TrackInfo.h"
#include "platform/String.h"

#include <cstdint>
#include <vector>

class CPluginCtrl;
struct PlayerContext;

// The longest text a row shows; the model keeps texts whole.
inline constexpr int kMaxRowText = 260;

// The one tokeniser of extension lists ("FLAC", "DFF, DSF"): the first token ends at any of
// '|', ',' or ' ', the following ones at ',' or ' '; delimiters in a row count as one, and the
// list ends with the last token. "A|B|C" gives "A" and "B|C".
std::vector<CString> SplitExtensionList(const CString& list);
// "wav", "mp3", "cue", then every token of every plug-in entry's extension list in list order
// (case and duplicates as they come). For start-up and for every plug-in reload.
std::vector<CString> BuildAudioExtensions(CPluginCtrl* host);

// The plug-in reload of the About box: runs the plug-in loader again over the context's host
// and rebuilds audioExtensions from what is loaded now, so files of a plug-in added since
// start-up are taken in and those of one gone are not. Nothing (-1) while the player is not
// initialised or has no host; else the loader's result.
int ReloadPlugins();

// Up to kMaxRowText units of text, never ending inside a surrogate pair.
CString CutRowText(const CString& text);
// "?" for a length of 0 frames; else the rounded seconds as "m : ss" or "h : mm : ss".
CString FormatRowDuration(const TrackInfo& track);

// Deletes every column, inserts "Playing", "Artist", "Title" and "Duration" with the widths,
// deletes every row and empties the model; minimum column width 100, row dragging and file
// drops on. The rectangle is the display's to apply (the rows have none). 0; -1 without rows.
int SetupPlaylistView(int x, int y, int width, int height, int widthPlaying, int widthArtist,
                      int widthTitle, int widthDuration);
// The open dialog's filter: "All Music File" with every pattern, then one entry per type (WAV,
// MP3, cue sheet, each plug-in by its extension list), in '|'-separated form.
CString BuildOpenFilter(CPluginCtrl* host);

// Opens the file (its source chosen by extension) and inserts each of its tracks, a cue sheet's
// naming the audio file they come from, at row, row + 1, ... in rows and model; marks the model
// modified. The number added: 0 when no source takes the file or it does not open.
int AddFileAt(const CString& path, int row);
// The entries of one file as AddFileAt takes them (a cue sheet's tracks naming their audio file),
// into out (emptied first), without touching rows or model; the number found. Blocks on the
// disk; any thread (the host's lookups are safe on any thread).
int ReadFileRecords(const CString& path, CPluginCtrl* host, std::vector<TrackInfo>* out);
// One intake entry at row: its list row and the model's entry (under the model's lock, which
// marks it modified). Nothing without a model.
void InsertIntakeRecord(const TrackInfo& record, int row);
// What every intake ends with: OnPlaylistChanged with 0, WM_APP_PLAYLIST_CHANGED, the CD-mode
// change since cdModeBefore, WM_APP_UPDATE_POSITION, and the playing row set to the current
// entry while one plays.
void ReportIntake(bool cdModeBefore);
// Inserts the row of one record at row (a row past the end appends): no mark, the artist, the
// title (or the display name), the duration. The model is not touched.
void InsertPlaylistRow(const TrackInfo& track, int row);
// Appends the entries of a playlist file, rebuilds the play order with the model's shuffle flag
// and nothing pinned, and clears the modified flag. 1 read; 0 the file could not be read
// (nothing added).
int LoadPlaylistFile(const CString& path);
// Dropped or command-line paths: every audio, cue and playlist file named or found below a
// named folder, all in natural order of their full paths, inserted from row on (negative:
// appended). Audio files leave CD mode; a playlist file's entries go in as they are. Reports
// the edit to the view and the playback thread even when nothing was added. The number of
// entries added.
int AddPaths(const std::vector<CString>& paths, int row);

// The shared steps of the commands.
// Leave or enter CD mode: previousCdMode := cdMode, cdMode := the new mode, row dragging follows
// it while nothing plays, file drops follow it.
void LeaveCdMode(PlayerContext& context);
void EnterCdMode(PlayerContext& context);
// The argument of OnPlaylistChanged for one command: from the CD mode before it and after it
// (0 no change, 1 entered, 2 left), so that an earlier command's change is never reported again.
int CdModeChangeCode(bool before, bool after);
// Delete every row, then empty the model (which clears its modified flag).
void ClearPlaylist(PlayerContext& context);
// Posts to the playback thread; false (nothing posted) without one.
bool PostToPlayback(PlayerContext& context, uint32_t message, uintptr_t wParam = 0,
                    intptr_t lParam = 0);
