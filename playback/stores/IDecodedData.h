// The decoded audio of one track slot, between its decode worker and the output feeder.
#pragma once

#include <cstdint>

class CEvent;

// Stores count in units, one frame of the track's format (nBlockAlign bytes); every read and
// write passes whole units. An unallocated or released store takes and gives nothing.
//
// Threads: every operation may be called from any thread at any time (each store has its own
// lock and never waits inside it): the decode worker allocates and writes, the output feeder
// reads, the playback thread resets, seeks and releases.
class IDecodedData {
public:
    virtual ~IDecodedData() = default;
    // Sets the store up for units of unitBytes bytes, empty; 1 when it could, 0 otherwise (the
    // store is then unallocated).
    virtual int Allocate(uint32_t unitBytes, uint64_t units) = 0;
    // Gives the memory back; the store is unallocated.
    virtual void Release() = 0;
    // Empties the store and keeps its memory.
    virtual void Reset() = 0;
    // Takes units from source whole: DD_WRITE_TAKEN, DD_WRITE_REFUSED (nothing taken; no room
    // now, or no memory to be had now: try again later), or DD_WRITE_NEVER (nothing taken, and
    // a retry cannot succeed: more than the store can ever hold, or no source).
    virtual int Write(const void* source, uint32_t units) = 0;
    // Copies up to units to destination; the units copied, 0 when none are available.
    virtual uint32_t Read(void* destination, uint32_t units) = 0;
    // Sets the read position, in units (whole-track store only); 1 when set, 0 otherwise.
    virtual int Seek(uint64_t unitPosition) = 0;
    // 1 for the whole-track store, 0 for the queue.
    virtual int IsWholeTrack() = 0;
    // Units stored and not yet read (queue) or written since the last Allocate or Reset (buffer).
    virtual uint64_t GetStoredUnits() = 0;
    // Units the memory holds now (for the whole-track store, what it has obtained so far).
    virtual uint64_t GetCapacityUnits() = 0;
    // For a writer that was refused for want of room: the next read that takes units (or a
    // reset) sets event, once, so the writer can wait for it instead of looking again and again.
    // Null forgets the event. A store whose room never grows by reading ignores it.
    virtual void SetRoomEvent(CEvent* event) { (void)event; }
};

inline constexpr int DD_WRITE_TAKEN = 1;
inline constexpr int DD_WRITE_REFUSED = 0;
inline constexpr int DD_WRITE_NEVER = -1;
