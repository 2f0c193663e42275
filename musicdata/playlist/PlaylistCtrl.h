// The holder that the player context and the playback thread share. Each operation takes the
// model's lock, then acts; any thread may call it.
#pragma once

#include "musicdata/playlist/PlaylistCtrlImpl.h"

#include <memory>

class CPlaylistCtrl {
public:
    explicit CPlaylistCtrl(std::shared_ptr<CPlaylistCtrlImpl> model);

    int GetCount();
    // BuildOrder(on, pinnedEntry) under the lock. 0.
    int SetShuffle(int on, int pinnedEntry);
    int GetCurrentPosition();
    // The entry index at the current position; 0 for an empty list.
    int GetCurrentEntry();
    // A negative position becomes count - 1, one at or past count becomes 0 (0 for an empty
    // list); stores and returns it.
    int SetCurrentPosition(int position);

    const std::shared_ptr<CPlaylistCtrlImpl>& GetImpl() const { return m_model; }

private:
    std::shared_ptr<CPlaylistCtrlImpl> m_model;
};
