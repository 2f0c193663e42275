// Paths handed to the running player (its own command line, later starts), taken in without
// the user-interface thread ever waiting for the disc: a worker thread walks the folders, reads
// the playlist files and opens every file, in the order and with the duplicates of AddPaths,
// and the owner thread appends the rows and model entries as they come, a few milliseconds'
// worth per queued step, so the window keeps answering however long the list.
//
// Threads: the owner (the user-interface thread, the one that owns the rows) calls every
// member. The worker reaches the owner only through the post function, which must queue and
// return; it never waits for the owner. Each hand-over is appended at the end of the list as
// it is at the time its entries arrive; hand-overs are taken in the order they were queued.
#pragma once

#include "musicdata/TrackInfo.h"
#include "platform/String.h"
#include "playback/OwnerPost.h"

#include <functional>
#include <memory>
#include <vector>

class CPlaylistIntakeQueue {
public:
    // Owner thread: the share of the hand-over being taken in, 0 to 100, or -1 once nothing
    // is left to take in.
    using ProgressSink = std::function<void(int percent)>;

    // post queues a closure for the owner thread (as COwnerPost's post function does).
    explicit CPlaylistIntakeQueue(COwnerPost::PostFunction post);
    // Stop.
    ~CPlaylistIntakeQueue();
    CPlaylistIntakeQueue(const CPlaylistIntakeQueue&) = delete;
    CPlaylistIntakeQueue& operator=(const CPlaylistIntakeQueue&) = delete;

    // Queues the paths with the player context's extension lists and plug-in host as they are
    // now; returns at once. From here on the paths are the application's: they reach the list
    // unless Stop comes first. False (nothing queued) once stopped or without an initialised
    // player.
    bool Enqueue(std::vector<CString> paths);
    // Whether some queued path has not yet reached the list.
    bool IsBusy() const;
    // Takes in everything queued before returning: waits for the worker and appends what it
    // found. Blocks for as long as the disc work takes (the close's save question needs the
    // whole list).
    void Finish();
    // Ends the worker (an open in progress finishes first) and drops what is not in the list
    // yet; nothing more is queued or appended. Safe to call twice.
    void Stop();

    void SetProgressSink(ProgressSink sink) { m_progress = std::move(sink); }

    struct Shared; // the state the worker and the owner's queued steps share

private:
    void Step(bool all);

    std::shared_ptr<Shared> m_shared;
    ProgressSink m_progress;
    // Owner thread only.
    int m_unfinished = 0; // hand-overs queued whose last entry has not been appended
    bool m_cdModeBefore = false;
    int m_shownPercent = -1;
};
