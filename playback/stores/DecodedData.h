// What the two decoded-data stores share: the memory store, the lock and the byte counters.
#pragma once

#include "platform/CriticalSection.h"
#include "playback/stores/IDecodedData.h"
#include "playback/stores/IMemory.h"

#include <memory>

// Threads: every member below is guarded by m_lock, held for the whole of each operation that
// touches them.
class CDecodedData : public IDecodedData {
public:
    ~CDecodedData() override = default;
    void Release() override;
    void Reset() override;
    uint64_t GetStoredUnits() override;
    uint64_t GetCapacityUnits() override;
    void SetRoomEvent(CEvent* event) override;

protected:
    CDecodedData() = default;
    CDecodedData(const CDecodedData&) = delete;
    CDecodedData& operator=(const CDecodedData&) = delete;

    // Counters 0, memory deleted, unit 0: the unallocated state.
    void ClearLocked();
    // Sets and forgets the room event, when there is one (room has come).
    void RoomLocked();

    CCriticalSection m_lock;
    std::unique_ptr<IMemory> m_memory; // null before Allocate, after Release or a failed Allocate
    uint32_t m_unitBytes = 0;          // 0: not allocated
    uint64_t m_storedBytes = 0;        // queue: written, not yet read; buffer: written
    uint64_t m_readOffset = 0;         // offset in the memory store of the next read
    uint64_t m_writeOffset = 0;        // offset in the memory store of the next write
    CEvent* m_roomEvent = nullptr;     // the refused writer's, until room comes
};
