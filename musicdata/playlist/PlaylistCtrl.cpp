/*
 * Passes every call to the shared model while holding the model's lock. That lock is recursive, so
 * the model's methods can take it again inside these calls.
 */
#include "musicdata/playlist/PlaylistCtrl.h"

#include "platform/SingleLock.h"

CPlaylistCtrl::CPlaylistCtrl(std::shared_ptr<CPlaylistCtrlImpl> model)
    : m_model(std::move(model)) {}

int CPlaylistCtrl::GetCount() {
    CSingleLock lock(m_model->Lock(), true);
    return m_model->GetCount();
}

int CPlaylistCtrl::SetShuffle(int on, int pinnedEntry) {
    CSingleLock lock(m_model->Lock(), true);
    return m_model->BuildOrder(on, pinnedEntry);
}

int CPlaylistCtrl::GetCurrentPosition() {
    CSingleLock lock(m_model->Lock(), true);
    return m_model->GetCurrent();
}

int CPlaylistCtrl::GetCurrentEntry() {
    CSingleLock lock(m_model->Lock(), true);
    return m_model->GetCurrentEntryIndex();
}

int CPlaylistCtrl::SetCurrentPosition(int position) {
    CSingleLock lock(m_model->Lock(), true);
    const int count = m_model->GetCount();
    // Stepping off either end wraps: with 5 entries, -1 becomes 4 and 5 becomes 0. The count is
    // read under the same hold as the store, so it cannot go stale between them.
    if (count == 0)
        position = 0;
    else if (position < 0)
        position = count - 1;
    else if (position >= count)
        position = 0;
    m_model->SetCurrent(position);
    return position;
}
