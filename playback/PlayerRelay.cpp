#include "playback/PlayerRelay.h"

#include "musicdata/playlist/PlaylistCtrl.h"
#include "playback/PbCallback.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlaylistRowStore.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace {

// Every event is numbered as it is made, on the caller's thread. A worker's progress may
// be numbered before a start or stop that another thread reports and still be queued after it;
// such progress belongs to a load that is over and is dropped.
std::atomic<uint64_t> g_callNumber{0};
// The number of the last start or stop the owner handled. Written and read on the owner only;
// atomic so that owners in successive tests need no hand-over.
std::atomic<uint64_t> g_lastBoundary{0};

uint64_t NumberCall() {
    return g_callNumber.fetch_add(1, std::memory_order_relaxed) + 1;
}

void BoundaryHandled(uint64_t number) {
    if (number > g_lastBoundary.load(std::memory_order_relaxed))
        g_lastBoundary.store(number, std::memory_order_relaxed);
}

// Posts work that needs the view; it runs on the owner only while a view is registered.
void PostToView(std::function<void(PlayerContext&, IPbCallback&)> work) {
    PlayerContext& ctx = GetPlayerContext();
    if (!ctx.callback.load())
        return;
    ctx.postToOwner.Post([work = std::move(work)] {
        PlayerContext& owner = GetPlayerContext();
        // The close handler may have cleared the view since the post.
        if (IPbCallback* cb = owner.callback.load())
            work(owner, *cb);
    });
}

int CurrentEntry(PlayerContext& ctx) {
    // Only start-up and shut-down change the holder, while no engine thread relays.
    const std::shared_ptr<CPlaylistCtrl> playlist = ctx.playlist;
    return playlist ? playlist->GetCurrentEntry() : -1;
}

void MarkRow(PlayerContext& ctx, int row, int image) {
    if (!ctx.listCtrl)
        return;
    ctx.listCtrl->SetItemImage(row, image);
    ctx.listCtrl->RedrawItems(row, row);
}

} // namespace

void NotifyPlayerEvent(int kind, const PlayerEventArg& payload, bool flag) {
    (void)flag;
    const uint64_t number = NumberCall();
    PlayerContext& ctx = GetPlayerContext();
    if (!ctx.callback.load())
        return;
    switch (kind) {
    case PLAYER_EVENT_STOPPED: {
        const int entry = CurrentEntry(ctx);
        PostToView([entry, number](PlayerContext& c, IPbCallback& cb) {
            BoundaryHandled(number);
            c.playerState = 0;
            c.playingRow = entry;
            ClearPlayingMarks();
            c.currentTrackSeconds = 0;
            cb.OnPlayerEvent(PB_EVENT_STOPPED, PlayerEventArg{c.cdMode ? 1 : 0, {}});
        });
        break;
    }
    case PLAYER_EVENT_TRACK_STARTED: {
        const int entry = CurrentEntry(ctx);
        const TrackStartInfo started = payload.started;
        PostToView([entry, started, number](PlayerContext& c, IPbCallback& cb) {
            BoundaryHandled(number);
            c.playerState = 1;
            c.playingRow = entry;
            ClearPlayingMarks();
            c.currentTrackSeconds = started.totalSeconds;
            cb.OnPlayerEvent(PB_EVENT_TRACK_STARTED, PlayerEventArg{0, started});
        });
        break;
    }
    case PLAYER_EVENT_PAUSED:
    case PLAYER_EVENT_RESUMED: {
        const int entry = CurrentEntry(ctx);
        const bool paused = kind == PLAYER_EVENT_PAUSED;
        PostToView([entry, paused](PlayerContext& c, IPbCallback& cb) {
            c.playerState = paused ? 2 : 1;
            ClearPlayingMarks();
            c.playingRow = entry;
            MarkRow(c, entry, paused ? 2 : 1);
            cb.OnPlayerEvent(PB_EVENT_PAUSE_STATE, PlayerEventArg{paused ? 0 : 1, {}});
        });
        break;
    }
    case PLAYER_EVENT_LOAD_PROGRESS: {
        const int percent = payload.value;
        PostToView([percent, number](PlayerContext&, IPbCallback& cb) {
            if (number < g_lastBoundary.load(std::memory_order_relaxed))
                return;
            cb.OnPlayerEvent(PB_EVENT_LOAD_PROGRESS, PlayerEventArg{percent, {}});
        });
        break;
    }
    default:
        break;
    }
}

void NotifyPlayRequested() {
    PostToView([](PlayerContext&, IPbCallback& cb) { cb.OnPlayRequested(); });
}

void NotifyTimeUpdate(int trackSeconds, int playlistSeconds) {
    PostToView([trackSeconds, playlistSeconds](PlayerContext&, IPbCallback& cb) {
        cb.OnTimeUpdate(trackSeconds, playlistSeconds);
    });
}

void NotifyTrackSkipped(const CString& title, bool clearSelection) {
    PostToView([title, clearSelection](PlayerContext&, IPbCallback& cb) {
        cb.OnTrackSkipped(title, clearSelection);
    });
}

void NotifySeekDone() {
    PostToView([](PlayerContext&, IPbCallback& cb) {
        cb.OnPlayerEvent(PB_EVENT_SEEK_DONE, PlayerEventArg{});
    });
}

void ClearPlayingMarks() {
    CPlaylistRowStore* rows = GetPlayerContext().listCtrl;
    if (!rows)
        return;
    const int count = rows->GetItemCount();
    int lastMarked = -1;
    for (int row = 0; row < count; ++row) {
        if (rows->GetItemImage(row) > 0)
            lastMarked = row;
        rows->SetItemImage(row, 0);
    }
    if (lastMarked >= 0)
        rows->RedrawItems(lastMarked, lastMarked);
}
