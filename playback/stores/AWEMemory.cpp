/*
 * Keeps a growing run of locked pages at the start of one address reservation, counted by m_pages.
 * Reserve checks the conditions and sets the addresses aside, Write locks pages as it reaches
 * them, and Read copies from locked pages. Free drops the pages but keeps the addresses for the
 * next Reserve.
 */
#include "playback/stores/AWEMemory.h"

#include "platform/MemoryStatus.h"

#include <cstring>

CAWEMemory::CAWEMemory() : CAWEMemory(GetNativeSystemInfo(), &CLockedMemory::MayLock) {}

// A reported page size of 0 becomes 4096, which keeps the page divisions valid.
CAWEMemory::CAWEMemory(const SystemInfo& system, LockProbe mayLock)
    : m_architecture(system.wProcessorArchitecture),
      m_pageSize(system.dwPageSize ? system.dwPageSize : 4096), m_mayLock(std::move(mayLock)) {}

CAWEMemory::~CAWEMemory() {
    Free();
    m_memory.Release();
}

bool CAWEMemory::HasLockMemoryPrivilege(uint64_t size) const {
    return m_mayLock && m_mayLock(size);
}

int CAWEMemory::Reserve(uint64_t size) {
    Free();
    // Bounding the size first also keeps the sum with kPhysicalReserveBytes below from wrapping.
    if (size > kMemoryStoreMaxBytes)
        return 0;
    if (m_architecture != PROCESSOR_ARCHITECTURE_AMD64)
        return 0;
    if (!HasLockMemoryPrivilege(size))
        return 0;
    MemoryStatus status;
    if (!CMemoryStatus::Query(status) || status.ullAvailPhys < size + kPhysicalReserveBytes)
        return 0;
    if (!m_memory.Data() && !m_memory.Reserve(kMemoryStoreMaxBytes))
        return 0;
    return 1;
}

void CAWEMemory::Free() {
    if (m_pages > 0)
        m_memory.Unlock(0, m_pages * m_pageSize);
    m_pages = 0;
}

uint64_t CAWEMemory::GetSize() {
    return m_pages * m_pageSize;
}

int CAWEMemory::Write(uint64_t offset, const void* source, uint32_t length) {
    if (!source || !m_memory.Data() || offset >= kMemoryStoreMaxBytes ||
        offset + length > kMemoryStoreMaxBytes)
        return 0;
    // Rounds the end of the range up to whole pages: with 4096-byte pages, offset 4000 and length
    // 200 end at 4200 and need 2 pages.
    uint64_t needed = (offset + length + m_pageSize - 1) / m_pageSize;
    // All the missing pages in one call when the system grants them; else page by page, so a
    // refusal keeps every page that could be had.
    if (m_pages < needed && m_memory.Lock(m_pages * m_pageSize, (needed - m_pages) * m_pageSize))
        m_pages = needed;
    while (m_pages < needed) {
        if (!m_memory.Lock(m_pages * m_pageSize, m_pageSize))
            return 0;
        ++m_pages;
    }
    std::memcpy(m_memory.Data() + offset, source, length);
    return 1;
}

int CAWEMemory::Read(void* destination, uint64_t offset, uint32_t length) {
    if (!destination || offset > kMemoryStoreMaxBytes)
        return 0;
    if ((offset + length + m_pageSize - 1) / m_pageSize > m_pages)
        return 0;
    // Returns before the copy, as an empty read at offset 0 passes the page test even when nothing
    // is reserved.
    if (length == 0)
        return 1;
    std::memcpy(destination, m_memory.Data() + offset, length);
    return 1;
}
