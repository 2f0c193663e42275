/*
 * Keeps the entries, a play order of entry indices over them and a current position in that order.
 * Insert, MoveItems and Remove follow one pattern: note the current entry's index, edit the
 * entries, correct that index for the shift, let BuildOrder remake the order around it, then
 * refresh the elapsed time. With shuffle on, each such edit therefore draws a new order with the
 * current entry first. These three leave the modified flag to their caller, while Append sets it.
 * The program's shared model has its own mutex, separate from the model's lock.
 */
#include "musicdata/playlist/PlaylistCtrlImpl.h"

#include "platform/SingleLock.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <sys/random.h>

namespace {

uint32_t SystemSeed() {
    uint32_t seed = 0;
    ssize_t got = 0;
    // A signal can interrupt the call before any bytes arrive, so that case is retried; another
    // error or a short count goes to the fallback.
    do {
        got = ::getrandom(&seed, sizeof seed, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof seed)) {
        // The kernel's pool is always there on the systems we run on; a seed from the device
        // is only the fallback.
        std::random_device device;
        seed = device();
    }
    return seed;
}

std::mutex g_modelLock;
std::shared_ptr<CPlaylistCtrlImpl> g_model; // guarded by g_modelLock

} // namespace

CPlaylistCtrlImpl::CPlaylistCtrlImpl() : m_seedSource(SystemSeed) {}

void CPlaylistCtrlImpl::Clear() {
    CSingleLock lock(&m_lock, true);
    m_entries.clear();
    m_order.clear();
    m_modified = 0;
    m_current = 0;
    UpdateElapsed();
}

int CPlaylistCtrlImpl::Append(const TrackInfo& record) {
    CSingleLock lock(&m_lock, true);
    m_entries.push_back(record);
    m_entries.back().unplayable = 0;
    // The new index goes last in the order, shuffled or not, so positions up to the current one
    // keep their meaning and the elapsed time needs no refresh.
    m_order.push_back(static_cast<int>(m_entries.size()) - 1);
    m_modified = 1;
    return 0;
}

// A result of 0 can also mean that the entry was not found.
int CPlaylistCtrlImpl::PositionOf(int entryIndex) const {
    auto it = std::find(m_order.begin(), m_order.end(), entryIndex);
    return it == m_order.end() ? 0 : static_cast<int>(it - m_order.begin());
}

int CPlaylistCtrlImpl::Insert(const TrackInfo& record, int entryIndex) {
    CSingleLock lock(&m_lock, true);
    const int count = static_cast<int>(m_entries.size());
    entryIndex = std::clamp(entryIndex, 0, count);
    // SetCurrent stores positions unchecked, so the position is brought into range before it
    // indexes the order.
    if (m_current < 0 || m_current >= static_cast<int>(m_order.size()))
        m_current = 0;
    int c = m_order.empty() ? 0 : m_order[m_current];

    TrackInfo copy = record;
    copy.unplayable = 0;
    m_entries.insert(m_entries.begin() + entryIndex, std::move(copy));
    m_order.push_back(count); // the rebuild below fills it

    // Entries at or after the insertion point move up by one. With entry 1 current, inserting at 1
    // makes it entry 2; inserting at 2 leaves it at 1.
    if (c >= entryIndex)
        ++c;
    if (c >= count + 1) // an empty list has no current entry: the new one is
        c = 0;
    BuildOrder(m_shuffle, c);
    m_current = PositionOf(c);
    UpdateElapsed();
    return 0;
}

int CPlaylistCtrlImpl::MoveItems(const int* indices, int n, int target) {
    CSingleLock lock(&m_lock, true);
    const int count = static_cast<int>(m_entries.size());
    if (!indices || n <= 0 || count == 0)
        return 0;
    std::vector<int> listed;
    for (int i = 0; i < n; ++i)
        if (indices[i] >= 0 && indices[i] < count)
            listed.push_back(indices[i]);
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    if (listed.empty())
        return 0;
    target = std::clamp(target, 0, count);
    if (listed.size() == 1 && listed[0] == target)
        return 0;

    // The current entry is remembered by its old index, because its position means nothing once
    // the order is replaced.
    const int c = m_order.empty() ? 0 : m_order[std::clamp(m_current, 0, count - 1)];
    // With the order as the identity, taking entries out leaves in it the old indices of the
    // entries that remain; putting them back makes it the map from new index to old index.
    std::vector<int> oldIndex(count);
    for (int i = 0; i < count; ++i)
        oldIndex[i] = i;
    std::vector<TrackInfo> taken;
    taken.reserve(listed.size());
    // Going from the highest index down keeps the lower listed indices valid while entries are
    // erased.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        taken.push_back(std::move(m_entries[*it]));
        m_entries.erase(m_entries.begin() + *it);
        oldIndex.erase(oldIndex.begin() + *it);
    }
    std::reverse(taken.begin(), taken.end());
    // The target is a row of the old list, so it drops by the number of listed entries that stood
    // above it. Moving 1 and 3 of A B C D E to target 4 gives row 4 - 2 = 2 and the result A C B D
    // E.
    const int below = static_cast<int>(
        std::count_if(listed.begin(), listed.end(), [target](int i) { return i < target; }));
    const int row = target - below;
    // Inserting at the same row from last to first leaves the block in ascending order.
    for (size_t k = taken.size(); k-- > 0;) {
        m_entries.insert(m_entries.begin() + row, std::move(taken[k]));
        oldIndex.insert(oldIndex.begin() + row, listed[k]);
    }
    // The order briefly holds the map from new to old index, so PositionOf turns the old current
    // index into the new one. In the example above, old entry 1 is found at 2. BuildOrder then
    // overwrites the map.
    m_order = oldIndex;
    const int cNew = PositionOf(c);
    BuildOrder(m_shuffle, cNew);
    m_current = PositionOf(cNew);
    UpdateElapsed();
    return 0;
}

int CPlaylistCtrlImpl::Remove(int entryIndex) {
    CSingleLock lock(&m_lock, true);
    const int count = static_cast<int>(m_entries.size());
    if (entryIndex < 0 || entryIndex >= count)
        return 0;
    int c = m_order[std::clamp(m_current, 0, count - 1)];
    const int result = c == entryIndex ? 1 : 0;
    // Removing an earlier entry shifts the current one down. When the current entry itself goes,
    // the unchanged index already names its successor.
    if (entryIndex < c)
        --c;
    m_entries.erase(m_entries.begin() + entryIndex);
    m_order.pop_back();
    if (m_entries.empty()) {
        // Nothing is current in an empty list: keep the order empty and the position at 0.
        m_order.clear();
        m_current = 0;
        UpdateElapsed();
        return result;
    }
    // The removed entry was both current and last, so the first entry becomes current.
    if (c >= static_cast<int>(m_entries.size()))
        c = 0;
    BuildOrder(m_shuffle, c);
    m_current = PositionOf(c);
    UpdateElapsed();
    return result;
}

int CPlaylistCtrlImpl::BuildOrder(int shuffle, int pinnedEntry) {
    CSingleLock lock(&m_lock, true); // callers hold it already; the lock is recursive
    m_shuffle = shuffle;
    const int count = static_cast<int>(m_entries.size());
    m_order.resize(m_entries.size());
    if (count == 0) {
        m_current = 0;
        UpdateElapsed();
        return 0;
    }
    if (pinnedEntry >= count)
        pinnedEntry = 0;
    else if (pinnedEntry < -1)
        pinnedEntry = -1;

    if (!shuffle) {
        for (int i = 0; i < count; ++i)
            m_order[i] = i;
        m_current = pinnedEntry == -1 ? 0 : pinnedEntry;
        UpdateElapsed();
        return 0;
    }

    // -1 marks a free position for the placement loop below.
    std::fill(m_order.begin(), m_order.end(), -1);
    if (pinnedEntry != -1)
        m_order[0] = pinnedEntry;
    // The generator is seeded afresh for each shuffle, so the same seed, count and pinned entry
    // give the same order.
    std::mt19937 generator(m_seedSource ? m_seedSource() : SystemSeed());
    const uint32_t n = static_cast<uint32_t>(count);
    uint32_t d = 0;
    for (int i = 0; i < count; ++i) {
        if (i == pinnedEntry)
            continue;
        // Both terms are below n, so one subtraction is enough to bring the sum back into range.
        d += static_cast<uint32_t>(generator()) % n;
        if (d >= n)
            d -= n;
        // A taken position sends the search downwards, wrapping from 0 to n - 1. It ends because a
        // free position remains for each entry still to be placed. With n = 4, entry 2 pinned and
        // steps 1, 3, 2, entry 0 lands at 1, entry 1 goes from 0 to 3, and entry 3 goes from 1
        // through 0 and 3 to 2, giving 2, 0, 3, 1.
        while (m_order[d] != -1)
            d = d == 0 ? n - 1 : d - 1;
        m_order[d] = i;
    }
    m_current = 0;
    UpdateElapsed();
    return 0;
}

int CPlaylistCtrlImpl::SetCurrentByEntry(int entryIndex) {
    CSingleLock lock(&m_lock, true);
    auto it = std::find(m_order.begin(), m_order.end(), entryIndex);
    if (it != m_order.end())
        m_current = static_cast<int>(it - m_order.begin());
    UpdateElapsed();
    return m_current;
}

int CPlaylistCtrlImpl::GetNextEntry() {
    CSingleLock lock(&m_lock, true);
    if (m_order.empty())
        return 0;
    return m_order[GetNextPosition()];
}

int CPlaylistCtrlImpl::GetNextPosition() {
    CSingleLock lock(&m_lock, true);
    // Only computes the position; the current one does not move.
    const int next = m_current + 1;
    return next >= static_cast<int>(m_order.size()) || next < 0 ? 0 : next;
}

int CPlaylistCtrlImpl::GetEntry(int entryIndex, TrackInfo* out) {
    CSingleLock lock(&m_lock, true);
    if (!out || m_entries.empty())
        return -1;
    if (entryIndex < 0 || entryIndex >= static_cast<int>(m_entries.size()))
        entryIndex = 0;
    *out = m_entries[entryIndex];
    return 0;
}

int CPlaylistCtrlImpl::GetElapsedBeforeCurrent() const {
    return m_elapsedBeforeCurrent.load(std::memory_order_acquire);
}

void CPlaylistCtrlImpl::UpdateElapsed() {
    double sum = 0.0;
    // Limits a position past the end to the whole order; a negative one gives a sum of 0.
    const int end = std::min<int>(m_current, static_cast<int>(m_order.size()));
    for (int p = 0; p < end; ++p)
        sum += TrackDurationSeconds(m_entries[m_shuffle ? m_order[p] : p]);
    // Rounding once, after adding, keeps fractions from being lost per track: 10.25 + 20.25 gives
    // 31, not 30. The release store pairs with the acquire load in GetElapsedBeforeCurrent.
    m_elapsedBeforeCurrent.store(static_cast<int>(std::floor(sum + 0.5)),
                                 std::memory_order_release);
}

int CPlaylistCtrlImpl::MarkUnplayable(int entryIndex) {
    CSingleLock lock(&m_lock, true);
    if (m_entries.empty())
        return -1;
    if (entryIndex < 0 || entryIndex >= static_cast<int>(m_entries.size()))
        entryIndex = 0;
    m_entries[entryIndex].unplayable = 1;
    return 0;
}

int CPlaylistCtrlImpl::AreAllUnplayable() {
    CSingleLock lock(&m_lock, true);
    for (const TrackInfo& t : m_entries)
        if (!t.unplayable)
            return 0;
    return 1;
}

void CPlaylistCtrlImpl::ClearUnplayableMarks() {
    CSingleLock lock(&m_lock, true);
    for (TrackInfo& t : m_entries)
        t.unplayable = 0;
}

int CPlaylistCtrlImpl::GetCount() {
    CSingleLock lock(&m_lock, true);
    return static_cast<int>(m_entries.size());
}

int CPlaylistCtrlImpl::GetShuffle() {
    CSingleLock lock(&m_lock, true);
    return m_shuffle;
}

int CPlaylistCtrlImpl::GetCurrent() {
    CSingleLock lock(&m_lock, true);
    return m_current;
}

int CPlaylistCtrlImpl::GetCurrentEntryIndex() {
    CSingleLock lock(&m_lock, true);
    if (m_current < 0 || m_current >= static_cast<int>(m_order.size()))
        return 0;
    return m_order[m_current];
}

void CPlaylistCtrlImpl::SetCurrent(int position) {
    CSingleLock lock(&m_lock, true);
    // Stored without a range check, which is why the readers of the position guard against one
    // outside the order.
    m_current = position;
    UpdateElapsed();
}

int CPlaylistCtrlImpl::IsModified() {
    CSingleLock lock(&m_lock, true);
    return m_modified;
}

void CPlaylistCtrlImpl::SetModified(int modified) {
    CSingleLock lock(&m_lock, true);
    m_modified = modified;
}

std::vector<int> CPlaylistCtrlImpl::GetOrder() {
    CSingleLock lock(&m_lock, true);
    return m_order;
}

void CPlaylistCtrlImpl::SetSeedSource(SeedSource source) {
    CSingleLock lock(&m_lock, true);
    // An empty source restores the system seed. The present order stays until the next BuildOrder.
    m_seedSource = source ? std::move(source) : SeedSource(SystemSeed);
}

void SetPlaylistImpl(std::shared_ptr<CPlaylistCtrlImpl> model) {
    std::shared_ptr<CPlaylistCtrlImpl> old;
    {
        std::lock_guard<std::mutex> guard(g_modelLock);
        old = std::move(g_model);
        g_model = std::move(model);
    }
    // old ends here, outside the lock: its destructor may take a while.
}

std::shared_ptr<CPlaylistCtrlImpl> GetPlaylistImpl() {
    std::lock_guard<std::mutex> guard(g_modelLock);
    // The returned copy keeps the model alive for the caller even if SetPlaylistImpl replaces it
    // meanwhile.
    return g_model;
}
