/*
 * Moves audio through one fixed block as a ring: Write fills at m_writeOffset, Read drains at
 * m_readOffset, and both wrap at the block's end. The offsets are equal when the queue is empty
 * and also when it is full, so m_storedBytes alone tells how much can be read or written. Allocate
 * has to succeed before either moves anything.
 */
#include "playback/stores/DecodedDataQueue.h"

#include "platform/SingleLock.h"
#include "playback/stores/NormalMemory.h"

#include <algorithm>

int CDecodedDataQueue::Allocate(uint32_t unitBytes, uint64_t units) {
    CSingleLock lock(&m_lock, true);
    ClearLocked();
    // Dividing the limit keeps the test itself from overflowing: with 4-byte units, up to
    // 1073741823 units pass.
    if (unitBytes == 0 || units > kMemoryStoreMaxBytes / unitBytes)
        return 0;
    auto memory = std::make_unique<CNormalMemory>();
    if (!memory->Reserve(uint64_t(unitBytes) * units))
        return 0;
    m_memory = std::move(memory);
    m_unitBytes = unitBytes;
    return 1;
}

int CDecodedDataQueue::Write(const void* source, uint32_t units) {
    CSingleLock lock(&m_lock, true);
    if (!m_memory || m_unitBytes == 0)
        return DD_WRITE_REFUSED;
    uint64_t bytes = uint64_t(units) * m_unitBytes;
    uint64_t size = m_memory->GetSize();
    if (bytes == 0)
        return DD_WRITE_TAKEN;
    // A chunk larger than the whole queue would never fit, however long it waited.
    if (!source || bytes > size)
        return DD_WRITE_NEVER;
    if (m_storedBytes + bytes > size)
        return DD_WRITE_REFUSED;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint64_t remaining = bytes;
    // Equality counts as wrapping, so a write that ends exactly at the block's end puts the offset
    // back to 0. With size 100 and offset 80, 30 bytes go as 20 at 80 and 10 at 0.
    if (m_writeOffset + remaining >= size) {
        uint64_t first = size - m_writeOffset;
        m_memory->Write(m_writeOffset, from, static_cast<uint32_t>(first));
        m_writeOffset = 0;
        from += first;
        remaining -= first;
    }
    if (remaining > 0) {
        m_memory->Write(m_writeOffset, from, static_cast<uint32_t>(remaining));
        m_writeOffset += remaining;
    }
    m_storedBytes += bytes;
    return DD_WRITE_TAKEN;
}

uint32_t CDecodedDataQueue::Read(void* destination, uint32_t units) {
    CSingleLock lock(&m_lock, true);
    if (!m_memory || m_unitBytes == 0 || !destination)
        return 0;
    uint64_t n = std::min<uint64_t>(uint64_t(units) * m_unitBytes, m_storedBytes);
    if (n == 0)
        return 0;
    uint64_t size = m_memory->GetSize();
    uint8_t* to = static_cast<uint8_t*>(destination);
    uint64_t remaining = n;
    if (m_readOffset + remaining >= size) {
        uint64_t first = size - m_readOffset;
        m_memory->Read(to, m_readOffset, static_cast<uint32_t>(first));
        m_readOffset = 0;
        to += first;
        remaining -= first;
    }
    if (remaining > 0) {
        m_memory->Read(to, m_readOffset, static_cast<uint32_t>(remaining));
        m_readOffset += remaining;
    }
    m_storedBytes -= n;
    // Reached only when bytes were taken out, as an empty read has returned above.
    RoomLocked();
    return static_cast<uint32_t>(n / m_unitBytes);
}
