// The view's playback-event sink.
//
// Threads: through the relay (PlayerRelay.h) every call arrives on the thread that owns the
// view and the playlist rows, in the order the engine made them; the engine never waits for
// it. OnPlaylistChanged comes from the controller's commands on that same thread. A method may
// call back into the relay: the relay holds no lock while it calls out.
#pragma once

#include "platform/String.h"
#include "playback/PlayerEvents.h"

class IPbCallback {
public:
    virtual ~IPbCallback() = default;
    // The first step of every play request.
    virtual void OnPlayRequested() = 0;
    // code is a PB_EVENT_* code; arg is the event's value (copied by the callee if it keeps
    // it). The result has no meaning.
    virtual int OnPlayerEvent(int code, const PlayerEventArg& arg) = 0;
    // Elapsed whole seconds in the track and in the whole playlist.
    virtual void OnTimeUpdate(int trackSeconds, int playlistSeconds) = 0;
    // The playlist's content changed; 0 no CD-mode change, 1 CD mode entered, 2 left.
    virtual void OnPlaylistChanged(int cdModeChange) = 0;
    // No part of the system calls these two.
    virtual void OnRelayEvent10(bool flag) = 0;
    virtual void OnRelayEvent11() = 0;
    // An entry was found unplayable and is skipped; title is its title, display name or
    // "unknown track". clearSelection: the user asked for it, so the selection goes.
    virtual void OnTrackSkipped(const CString& title, bool clearSelection) = 0;
};
