// Memory held in RAM page by page (what Windows' physical pages give): the whole-track store's
// first choice. One address reservation of 4 GiB - 1; each page is made usable and locked with
// mlock when a write first reaches it.
#pragma once

#include "platform/LockedMemory.h"
#include "platform/SystemInfo.h"
#include "playback/stores/IMemory.h"

#include <functional>

// Reserve succeeds only on an x86-64 machine, when the process may lock the size (probe only:
// no capability is asked for, no limit raised) and when the available physical memory leaves
// 1 GiB over the size. Otherwise the caller falls back to CRAMModeMemory.
//
// Threads: as IMemory (the owning store's lock).
class CAWEMemory : public IMemory {
public:
    // The lock-memory test: may the process lock this many bytes.
    using LockProbe = std::function<bool(uint64_t bytes)>;

    // The system's own information and probe; tests pass others.
    CAWEMemory();
    CAWEMemory(const SystemInfo& system, LockProbe mayLock);
    ~CAWEMemory() override;
    CAWEMemory(const CAWEMemory&) = delete;
    CAWEMemory& operator=(const CAWEMemory&) = delete;

    // Gives back the pages of an earlier use, then 1 when all three conditions hold (it
    // obtains no page itself); 0 otherwise, and for more than 4 GiB - 1 bytes.
    int Reserve(uint64_t size) override;
    // Unlocks and gives back every page; the reservation stays for the next use.
    void Free() override;
    // Obtains the pages up to the end of the range, together when the system grants them, else
    // one at a time (a failure keeps those obtained and copies nothing). Refused for a null source,
    // without a successful Reserve, or a range past 4 GiB - 1.
    int Write(uint64_t offset, const void* source, uint32_t length) override;
    // Refused for a null destination or a range that reaches a page not yet obtained.
    int Read(void* destination, uint64_t offset, uint32_t length) override;
    // Pages obtained times the page size.
    uint64_t GetSize() override;

    uint32_t PageSize() const { return m_pageSize; }
    // Whether the process may lock size bytes: RLIMIT_MEMLOCK or CAP_IPC_LOCK, standing in for
    // Windows' lock-memory privilege.
    bool HasLockMemoryPrivilege(uint64_t size) const;

    static constexpr uint64_t kPhysicalReserveBytes = 1073741824; // left over for the system

private:
    const uint16_t m_architecture;
    const uint32_t m_pageSize;
    const LockProbe m_mayLock;
    CLockedMemory m_memory; // reserved by the first successful Reserve
    uint64_t m_pages = 0;   // pages [0, m_pages) are usable and locked
};
