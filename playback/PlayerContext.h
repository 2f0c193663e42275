// The player context: the one record that ties the user interface to the engine. It holds the
// view's event sink and the playlist list, shared references to the playlist, the plug-in host
// and the playback thread, and the bit of player state the user interface shows.
//
// Threads: the user-interface thread owns it. The view pointers, the shared pointers and the
// extension lists are written there only, at start-up and shut-down while no engine thread
// runs; callback is atomic because the close handler clears it while the playback thread may
// still be relaying. playerState, playingRow and currentTrackSeconds are written on the
// user-interface thread only (by the relay's queued updates and the commands) and are atomic
// because the engine reads the track length. There is no lock.
#pragma once

#include "platform/String.h"
#include "playback/OwnerPost.h"

#include <atomic>
#include <memory>
#include <vector>

class IPbCallback;
class IPlaylistViewCtrl;
class CPlaylistRowStore;
class CPlaylistCtrl;
class CPluginCtrl;
class CThrAudioPlay;

struct PlayerContext {
    // Queues the relay's work to the user-interface thread (see OwnerPost.h). Any thread.
    COwnerPost postToOwner;

    bool initialised = false;
    std::atomic<IPbCallback*> callback{nullptr}; // the view's sink; not owned
    void* view = nullptr;                        // the main view, parent of dialogs; opaque here
    IPlaylistViewCtrl* listView = nullptr;       // not owned
    CPlaylistRowStore* listCtrl = nullptr;       // the playlist rows; not owned
    std::shared_ptr<CPlaylistCtrl> playlist;
    std::shared_ptr<CPluginCtrl> pluginHost;
    bool cdMode = false;
    bool previousCdMode = false; // cdMode before its latest assignment
    bool shuffle = false;
    int repeatMode = 0;                      // 0 default order, 1 repeat title, 2 repeat playlist
    std::atomic<int> playerState{0};         // 0 stopped, 1 playing, 2 paused
    std::atomic<int> playingRow{-1};         // the current entry as last reported; -1 none
    std::atomic<int> currentTrackSeconds{0}; // length of the track that started last; 0 stopped
    std::shared_ptr<CThrAudioPlay> playbackThread;
    std::vector<CString> audioExtensions;    // "wav", "mp3", "cue", then the plug-ins' formats
    std::vector<CString> playlistExtensions; // "ppl"
};

// The one context of the process, made before first use and kept until exit.
PlayerContext& GetPlayerContext();

// The argument of IPbCallback::OnPlaylistChanged: 0 no change, 1 CD mode entered, 2 left.
int CdModeChangeCode(const PlayerContext& context);
