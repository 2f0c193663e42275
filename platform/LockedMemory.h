// Memory held in RAM (the lock-memory privilege and physical pages): one address reservation
// whose pages are made usable and locked with mlock as they are needed.
#pragma once

#include <cstdint>
#include <string_view>

// The process only probes whether it may lock memory (CAP_IPC_LOCK in effect, or room under
// RLIMIT_MEMLOCK); it never asks for a capability or raises a limit.
//
// Threads: one owner at a time; the static probes may be called from any thread.
class CLockedMemory {
public:
    CLockedMemory() = default;
    ~CLockedMemory() { Release(); }
    CLockedMemory(const CLockedMemory&) = delete;
    CLockedMemory& operator=(const CLockedMemory&) = delete;

    static uint32_t PageSize();
    // Whether bytes more may be locked now: CAP_IPC_LOCK is in effect, or the soft
    // RLIMIT_MEMLOCK is unlimited or leaves room for them beside what is locked already.
    static bool MayLock(uint64_t bytes);
    // The same decision from a /proc/self/status text (its CapEff and VmLck lines) and a soft
    // limit (UINT64_MAX: unlimited). Only the CAP_IPC_LOCK bit of CapEff counts.
    static bool MayLockFrom(std::string_view processStatus, uint64_t softLimit, uint64_t bytes);

    // Reserves address space for bytes (rounded up to whole pages), with no page usable yet;
    // a reservation held before is released first. False for 0 or when the space is refused.
    bool Reserve(uint64_t bytes);
    // Makes the pages covering [offset, offset + bytes) usable and locks them in RAM. False when
    // the range is not inside the reservation, or when mlock refuses (those pages are then
    // unusable, so lock only pages not locked before).
    bool Lock(uint64_t offset, uint64_t bytes);
    // Unlocks the pages covering the range and gives their contents back; they are unusable
    // until locked again. False when the range is not inside the reservation.
    bool Unlock(uint64_t offset, uint64_t bytes);
    // Gives the whole reservation back.
    void Release();

    uint8_t* Data() const { return m_base; }
    uint64_t ReservedBytes() const { return m_bytes; }

private:
    bool PageRange(uint64_t offset, uint64_t bytes, uint64_t& first, uint64_t& length) const;

    uint8_t* m_base = nullptr; // start of the reservation; null when none
    uint64_t m_bytes = 0;      // its size, whole pages
};
