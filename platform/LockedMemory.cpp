#include "platform/LockedMemory.h"

#include "platform/MemoryStatus.h"
#include "platform/RegularFile.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <sstream>
#include <string>

namespace {

constexpr unsigned kCapIpcLock = 14;

// The hexadecimal mask of the "CapEff:" line; false when absent or malformed.
bool FindCapEff(std::string_view text, uint64_t& mask) {
    constexpr std::string_view key = "CapEff:";
    size_t pos = text.find(key);
    // The key counts only at the start of a line; a match elsewhere is passed over and the search
    // resumes one character later.
    while (pos != std::string_view::npos && pos != 0 && text[pos - 1] != '\n')
        pos = text.find(key, pos + 1);
    if (pos == std::string_view::npos)
        return false;
    std::string_view rest = text.substr(pos + key.size());
    size_t digits = rest.find_first_not_of(" \t");
    if (digits == std::string_view::npos)
        return false;
    auto [ptr, ec] = std::from_chars(rest.data() + digits, rest.data() + rest.size(), mask, 16);
    return ec == std::errc() && ptr != rest.data() + digits;
}

} // namespace

uint32_t CLockedMemory::PageSize() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint32_t>(page) : 4096;
}

bool CLockedMemory::MayLockFrom(std::string_view processStatus, uint64_t softLimit,
                                uint64_t bytes) {
    uint64_t caps = 0;
    // A mask of 4000 (hexadecimal) has bit 14 set, so the limit is not consulted. A missing or
    // malformed line falls through to the limit.
    if (FindCapEff(processStatus, caps) && (caps & (uint64_t(1) << kCapIpcLock)))
        return true;
    if (softLimit == UINT64_MAX)
        return true;
    uint64_t locked = 0;
    CMemoryStatus::FindKilobytes(processStatus, "VmLck", locked);
    // Comparing first keeps the subtraction from wrapping. With a limit of 65536 and 61440 locked,
    // 4096 more bytes fit and 4097 do not.
    return locked <= softLimit && bytes <= softLimit - locked;
}

bool CLockedMemory::MayLock(uint64_t bytes) {
    std::string status;
    ReadRegularFile("/proc/self/status", 1u << 20, &status);
    struct rlimit limit;
    uint64_t soft = 0;
    if (getrlimit(RLIMIT_MEMLOCK, &limit) == 0)
        soft = limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
    return MayLockFrom(status, soft, bytes);
}

bool CLockedMemory::Reserve(uint64_t bytes) {
    Release();
    uint64_t page = PageSize();
    // The upper bound keeps the rounding below from overflowing.
    if (bytes == 0 || bytes > UINT64_MAX - page)
        return false;
    uint64_t rounded = (bytes + page - 1) / page * page;
    void* base =
        mmap(nullptr, rounded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return false;
    m_base = static_cast<uint8_t*>(base);
    m_bytes = rounded;
    return true;
}

bool CLockedMemory::PageRange(uint64_t offset, uint64_t bytes, uint64_t& first,
                              uint64_t& length) const {
    // Subtracting from m_bytes avoids computing offset + bytes before it is known not to overflow.
    if (!m_base || bytes == 0 || offset >= m_bytes || bytes > m_bytes - offset)
        return false;
    uint64_t page = PageSize();
    // With 4096-byte pages, offset 5000 and 4000 bytes give first 4096, end 12288 and length 8192.
    first = offset / page * page;
    uint64_t end = (offset + bytes + page - 1) / page * page; // m_bytes is whole pages
    length = end - first;
    return true;
}

bool CLockedMemory::Lock(uint64_t offset, uint64_t bytes) {
    uint64_t first, length;
    if (!PageRange(offset, bytes, first, length))
        return false;
    // Access has to come before mlock, which must fault the pages in and cannot do so under
    // PROT_NONE.
    if (mprotect(m_base + first, length, PROT_READ | PROT_WRITE) != 0)
        return false;
    if (mlock(m_base + first, length) != 0) {
        munlock(m_base + first, length); // a refusal may leave part of the range locked
        mprotect(m_base + first, length, PROT_NONE);
        return false;
    }
    return true;
}

bool CLockedMemory::Unlock(uint64_t offset, uint64_t bytes) {
    uint64_t first, length;
    if (!PageRange(offset, bytes, first, length))
        return false;
    munlock(m_base + first, length);
    // Must follow munlock, because MADV_DONTNEED is refused on locked pages. Whole pages are
    // dropped, including bytes outside the requested range, and they read as zero when locked
    // again.
    madvise(m_base + first, length, MADV_DONTNEED);
    mprotect(m_base + first, length, PROT_NONE);
    return true;
}

void CLockedMemory::Release() {
    if (m_base) {
        munlock(m_base, m_bytes);
        munmap(m_base, m_bytes);
    }
    // Cleared so that a second Release, or the destructor after one, does nothing.
    m_base = nullptr;
    m_bytes = 0;
}
