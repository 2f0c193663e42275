/*
 * Keeps one contiguous block and copies bytes in and out once Inside has checked the range against
 * its size.
 */
#include "playback/stores/NormalMemory.h"

#include "platform/VirtualMemory.h"

#include <cstring>

CNormalMemory::~CNormalMemory() {
    Free();
}

int CNormalMemory::Reserve(uint64_t size) {
    // The old block goes first, so a failed Reserve leaves none and later copies are refused.
    Free();
    if (size == 0 || size > kMemoryStoreMaxBytes)
        return 0;
    m_block = vmem::AllocBlock(static_cast<size_t>(size));
    if (!m_block)
        return 0;
    m_size = size;
    return 1;
}

void CNormalMemory::Free() {
    vmem::FreeBlock(m_block);
    m_block = nullptr;
    m_size = 0;
}

bool CNormalMemory::Inside(uint64_t offset, uint32_t length) const {
    // With size 100, offset 90 takes 10 bytes but not 11, and offset 100 is refused even for
    // length 0.
    return m_block && offset < m_size && length <= m_size && offset + length <= m_size;
}

int CNormalMemory::Write(uint64_t offset, const void* source, uint32_t length) {
    if (!source || !Inside(offset, length))
        return 0;
    std::memcpy(static_cast<uint8_t*>(m_block) + offset, source, length);
    return 1;
}

int CNormalMemory::Read(void* destination, uint64_t offset, uint32_t length) {
    if (!destination || !Inside(offset, length))
        return 0;
    std::memcpy(destination, static_cast<const uint8_t*>(m_block) + offset, length);
    return 1;
}
