// The playlist: track records in list order, the play order over them (identity, or a shuffled
// permutation), the current position in that order, the modified flag and the unplayable marks.
//
// Threads: the user-interface thread (intake, removal, moves, load, save), the playback thread
// (play, previous, next, shuffle, marks) and the output engine (elapsed time). Every operation
// takes the model's recursive lock for its whole length, except BuildOrder, which expects the
// caller to hold it, and GetElapsedBeforeCurrent, which takes none. A caller that needs several
// steps to be consistent (Insert, then SetModified) holds Lock() around them.
//
// Invariants, kept by every operation: the order has as many positions as there are entries and
// holds each entry index once; with shuffle off it is the identity; current is a valid position,
// or 0 for an empty list.
#pragma once

#include "musicdata/TrackInfo.h"
#include "platform/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CPlaylistCtrlImpl {
public:
    CPlaylistCtrlImpl();

    // The model's lock (recursive).
    CCriticalSection* Lock() { return &m_lock; }

    // Removes every entry; modified = 0, current = 0; the shuffle flag stays.
    void Clear();
    // Appends a copy (mark cleared) at the end of the list and of the order; modified = 1. 0.
    int Append(const TrackInfo& record);
    // Inserts a copy (mark cleared) before entryIndex (clamped to 0 .. count) and rebuilds the
    // order keeping the current entry current (first, when shuffled). 0.
    int Insert(const TrackInfo& record, int entryIndex);
    // Moves the listed entries as one block to row target, in ascending index order; indices
    // outside the list are ignored and the target is clamped to 0 .. count. The current entry
    // stays current. 0.
    int MoveItems(const int* indices, int n, int target);
    // Removes one entry: 1 when it was the current one (the entry taking its index becomes
    // current), else 0. An index outside the list changes nothing and gives 0.
    int Remove(int entryIndex);
    // Caller holds Lock(). Stores the flag and rebuilds the order: identity with current =
    // pinnedEntry (0 for -1), or a fresh shuffle with pinnedEntry (if any) first and current 0.
    // pinnedEntry at or past count means 0; other negatives mean none.
    int BuildOrder(int shuffle, int pinnedEntry);
    // current = the first position holding entryIndex (unchanged when none); returns current.
    int SetCurrentByEntry(int entryIndex);
    // The entry after the current position, wrapping to position 0; 0 for an empty list.
    int GetNextEntry();
    // current + 1, or 0 past the end or for an empty list.
    int GetNextPosition();
    // Copies the entry (entry 0 for an index outside the list); -1 for null out or empty list.
    int GetEntry(int entryIndex, TrackInfo* out);
    // Whole seconds (rounded half up) of the entries played before the current position. Takes
    // no lock and never blocks: the figure is computed whenever the position, the order or the
    // list changes, so the output engine's driver thread may read it at every buffer switch.
    int GetElapsedBeforeCurrent() const;
    // Marks the entry (entry 0 for an index outside the list); -1 for an empty list.
    int MarkUnplayable(int entryIndex);
    // 1 when every entry is marked (also for an empty list), else 0.
    int AreAllUnplayable();
    void ClearUnplayableMarks();

    int GetCount();
    int GetShuffle();
    int GetCurrent();
    // The entry index at the current position; 0 for an empty list.
    int GetCurrentEntryIndex();
    // Stores a position as given (the holder clamps it first).
    void SetCurrent(int position);
    // 1 when the list differs from the last saved or loaded playlist file.
    int IsModified();
    void SetModified(int modified);
    // A copy of the play order (entry index per position).
    std::vector<int> GetOrder();

    // Where shuffles take their seed (default: the system's cryptographic random source).
    using SeedSource = std::function<uint32_t()>;
    void SetSeedSource(SeedSource source);

private:
    int PositionOf(int entryIndex) const; // first position holding it, or 0
    // Caller holds m_lock: recomputes m_elapsedBeforeCurrent after a change of position,
    // order or list.
    void UpdateElapsed();

    // All members below are guarded by m_lock.
    CCriticalSection m_lock;
    int m_modified = 0;
    int m_shuffle = 0;
    int m_current = 0;
    std::vector<TrackInfo> m_entries;
    std::vector<int> m_order;
    SeedSource m_seedSource;
    // Written under m_lock by UpdateElapsed; read by any thread without it.
    std::atomic<int> m_elapsedBeforeCurrent{0};
};

// The program's model: set at player start-up, released at exit.
void SetPlaylistImpl(std::shared_ptr<CPlaylistCtrlImpl> model);
// A new reference to the program's model, or empty when there is none.
std::shared_ptr<CPlaylistCtrlImpl> GetPlaylistImpl();
