/*
 * Stores a whole track as one run of bytes. Write appends and Read moves just the read offset, so
 * data already read stays and Seek can go back to it. Stored bytes and write offset advance
 * together.
 */
#include "playback/stores/DecodedDataBuffer.h"

#include "platform/SingleLock.h"
#include "playback/stores/AWEMemory.h"
#include "playback/stores/RAMModeMemory.h"

#include <algorithm>

int CDecodedDataBuffer::Allocate(uint32_t unitBytes, uint64_t units) {
    CSingleLock lock(&m_lock, true);
    // Old memory goes first, so two tracks are not held at once and a failed call leaves the store
    // unallocated.
    ClearLocked();
    // Dividing tests for overflow before the multiplication below can wrap.
    if (unitBytes == 0 || units > UINT64_MAX / unitBytes)
        return 0;
    uint64_t size = uint64_t(unitBytes) * units;
    std::unique_ptr<IMemory> memory = std::make_unique<CAWEMemory>();
    if (!memory->Reserve(size)) {
        memory = std::make_unique<CRAMModeMemory>();
        if (!memory->Reserve(size))
            return 0;
    }
    m_memory = std::move(memory);
    m_unitBytes = unitBytes;
    return 1;
}

int CDecodedDataBuffer::Write(const void* source, uint32_t units) {
    CSingleLock lock(&m_lock, true);
    if (!m_memory || m_unitBytes == 0)
        return DD_WRITE_REFUSED;
    // 64-bit: a 32-bit product would wrap and store less than it reports taken.
    uint64_t bytes = uint64_t(units) * m_unitBytes;
    if (bytes == 0)
        return DD_WRITE_TAKEN;
    // These cases cannot succeed on a retry, unlike the refusal below, which leaves the counters
    // unchanged so the same write can be repeated.
    if (!source || bytes > UINT32_MAX || m_writeOffset + bytes > kMemoryStoreMaxBytes)
        return DD_WRITE_NEVER;
    if (!m_memory->Write(m_writeOffset, source, static_cast<uint32_t>(bytes)))
        return DD_WRITE_REFUSED;
    m_storedBytes += bytes;
    m_writeOffset += bytes;
    return DD_WRITE_TAKEN;
}

uint32_t CDecodedDataBuffer::Read(void* destination, uint32_t units) {
    CSingleLock lock(&m_lock, true);
    if (!m_memory || m_unitBytes == 0 || !destination)
        return 0;
    // Caps the request at the most whole units a 32-bit length can hold: for 6-byte units,
    // 4294967292 bytes.
    uint64_t wanted = std::min<uint64_t>(uint64_t(units) * m_unitBytes,
                                         uint64_t(UINT32_MAX) / m_unitBytes * m_unitBytes);
    uint64_t n = std::min<uint64_t>(wanted, m_storedBytes - m_readOffset);
    if (n == 0)
        return 0;
    if (!m_memory->Read(destination, m_readOffset, static_cast<uint32_t>(n)))
        return 0;
    m_readOffset += n;
    return static_cast<uint32_t>(n / m_unitBytes);
}

int CDecodedDataBuffer::Seek(uint64_t unitPosition) {
    CSingleLock lock(&m_lock, true);
    if (!m_memory || m_unitBytes == 0)
        return 0;
    // Comparing in units avoids overflow in the product. With 1200 bytes of 6-byte units stored,
    // position 500 lands at 1200, where Read returns 0 until more is written.
    uint64_t offset =
        unitPosition > m_storedBytes / m_unitBytes ? m_storedBytes : unitPosition * m_unitBytes;
    m_readOffset = offset;
    return 1;
}
