// The event relay: how the playback thread, the decode workers and the output engine report to
// the view.
//
// Threads: every function here may be called on any thread and never blocks on another: it
// takes what the event needs from the calling thread (the playlist's current entry, under the
// playlist's own lock), queues the rest to the owner of the view and the rows through the
// context's postToOwner, and returns. On the owner thread the queued work updates the context,
// changes the rows and calls the view, with no lock held, in the order the calls were made.
// Work that finds no view registered (none yet, or cleared by the frame's close handler since)
// does nothing at all; without a post function nothing is queued.
#pragma once

#include "platform/String.h"
#include "playback/PlayerEvents.h"

// Relays one PLAYER_EVENT_* kind. The payload is read for PLAYER_EVENT_TRACK_STARTED (started)
// and PLAYER_EVENT_LOAD_PROGRESS (value, the percent); no kind reads flag. Unknown kinds are
// ignored. On the owner thread, with a view registered:
//   stopped: playerState 0, playingRow the current entry, marks cleared, track length 0, then
//            PB_EVENT_STOPPED with the CD-mode flag;
//   started: playerState 1, playingRow the current entry, marks cleared, track length from the
//            payload, then PB_EVENT_TRACK_STARTED with the started record (the view marks the
//            row itself);
//   paused / resumed: playerState 2 / 1, marks cleared, playingRow the current entry, that
//            row's mark 2 / 1 and redrawn, then PB_EVENT_PAUSE_STATE with 0 / 1;
//   load progress: PB_EVENT_LOAD_PROGRESS with the percent, unless a start or stop made after
//            it (on another thread) was handled first: that load is over, and it is dropped.
void NotifyPlayerEvent(int kind, const PlayerEventArg& payload = {}, bool flag = false);

// The engine's own calls into the view, queued in the same stream so that they keep their
// place among the relayed events.
void NotifyPlayRequested();
void NotifyTimeUpdate(int trackSeconds, int playlistSeconds);
void NotifyTrackSkipped(const CString& title, bool clearSelection);
void NotifySeekDone();

// Owner thread only: removes the playing mark from every row of the context's rows and redraws
// the last row that had one. Nothing without rows.
void ClearPlayingMarks();
