/*
 * Holds the bookkeeping shared by both stores; functions named Locked expect the caller to hold
 * m_lock.
 */
#include "playback/stores/DecodedData.h"

#include "platform/Event.h"
#include "platform/SingleLock.h"

void CDecodedData::ClearLocked() {
    m_storedBytes = 0;
    m_readOffset = 0;
    m_writeOffset = 0;
    m_unitBytes = 0;
    m_memory.reset();
}

void CDecodedData::Release() {
    CSingleLock lock(&m_lock, true);
    ClearLocked();
    RoomLocked();
}

// Keeps the memory and unit size, so the store can be filled again without Allocate.
void CDecodedData::Reset() {
    CSingleLock lock(&m_lock, true);
    m_storedBytes = 0;
    m_readOffset = 0;
    m_writeOffset = 0;
    RoomLocked();
}

void CDecodedData::SetRoomEvent(CEvent* event) {
    CSingleLock lock(&m_lock, true);
    m_roomEvent = event;
}

// The event fires once per registration, so a writer refused again must register again.
void CDecodedData::RoomLocked() {
    if (m_roomEvent) {
        m_roomEvent->SetEvent();
        m_roomEvent = nullptr;
    }
}

uint64_t CDecodedData::GetStoredUnits() {
    CSingleLock lock(&m_lock, true);
    // A unit size of 0 means unallocated and must not reach the division.
    return m_unitBytes ? m_storedBytes / m_unitBytes : 0;
}

uint64_t CDecodedData::GetCapacityUnits() {
    CSingleLock lock(&m_lock, true);
    return (m_memory && m_unitBytes) ? m_memory->GetSize() / m_unitBytes : 0;
}
