/*
 * Checks how memory figures are worked out from the kernel's text reports, how the right to lock
 * pages is judged, how a reserved range is locked and released, and how machine names map to
 * architecture codes. Parsing and the lock rule get fixed texts, so their results do not depend on
 * the machine, while the other checks use the live system. The source for memory queries is static
 * state that stays in force until another is chosen, so the order of the Use calls matters.
 */
#include "platform/MemoryStatus.h"
#include "platform/LockedMemory.h"
#include "platform/SystemInfo.h"
#include "support/RequireTool.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr uint64_t kKiB = 1024;
// The cast comes before the shift, since shifting a 32-bit int by 47 is undefined.
constexpr uint64_t kSpace = uint64_t(1) << 47;

TEST(MemoryStatus, ParsesMeminfoAndStatus) {
    struct Case {
        const char* name;
        const char* meminfo;
        const char* status;
        bool ok;
        uint64_t total, avail, availVirtual;
    };
    // Without MemAvailable the figure is free plus buffers plus cached: 100 + 20 + 300 = 420 kB. A
    // line whose number is malformed or too large is passed over and a later line with the same
    // key still counts, so 4 kB wins. When VmSize exceeds the address space the rest is 0 and does
    // not wrap around.
    const Case cases[] = {
        {"usual", "MemTotal:       16000 kB\nMemFree:   100 kB\nMemAvailable:    8000 kB\n",
         "Name:\tx\nVmSize:\t  2000 kB\n", true, 16000 * kKiB, 8000 * kKiB, kSpace - 2000 * kKiB},
        {"old kernel without MemAvailable",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 300 kB\n", "", true,
         1000 * kKiB, 420 * kKiB, kSpace},
        {"available above total is cut", "MemTotal: 10 kB\nMemAvailable: 50 kB\n", "", true,
         10 * kKiB, 10 * kKiB, kSpace},
        {"key must match whole", "MemTotalX: 5 kB\nMemTotal: 7 kB\nMemAvailable: 1 kB\n", "", true,
         7 * kKiB, 1 * kKiB, kSpace},
        {"malformed and huge lines skipped",
         "MemTotal: abc kB\nMemTotal: 99999999999999999999 kB\nMemTotal: 4 kB\nMemAvailable:\n",
         "VmSize: x\n", true, 4 * kKiB, 0, kSpace},
        {"no MemTotal", "MemAvailable: 5 kB\n", "", false, 0, 0, 0},
        {"empty", "", "", false, 0, 0, 0},
        {"address space used up", "MemTotal: 1 kB\n", "VmSize: 999999999999 kB\n", true, kKiB, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStatus s;
        ASSERT_EQ(c.ok, CMemoryStatus::Parse(c.meminfo, c.status, kSpace, s));
        // The output fields mean something only after a successful parse.
        if (!c.ok)
            continue;
        EXPECT_EQ(c.total, s.ullTotalPhys);
        EXPECT_EQ(c.avail, s.ullAvailPhys);
        EXPECT_EQ(kSpace, s.ullTotalVirtual);
        EXPECT_EQ(c.availVirtual, s.ullAvailVirtual);
    }
}

TEST(MemoryStatus, QueryReadsTheChosenSource) {
    CMemoryStatus::UseTexts("MemTotal: 2048 kB\nMemAvailable: 1024 kB\n", "VmSize: 1 kB\n", 4096);
    MemoryStatus s;
    ASSERT_TRUE(CMemoryStatus::Query(s));
    EXPECT_EQ(2048 * kKiB, s.ullTotalPhys);
    EXPECT_EQ(1024 * kKiB, s.ullAvailPhys);
    // The address space is given in bytes and VmSize in kB, so 4096 less 1 kB leaves 3072.
    EXPECT_EQ(4096u - 1024u, s.ullAvailVirtual);

    testing_support::TempDir dir;
    std::string meminfo =
        dir.Write("meminfo", std::string_view("MemTotal: 3 kB\nMemAvailable: 2 kB\n"));
    std::string status = dir.Write("status", std::string_view("VmSize: 0 kB\n"));
    CMemoryStatus::UseFiles(meminfo, status, kSpace);
    ASSERT_TRUE(CMemoryStatus::Query(s));
    // 3 kB differs from the 2048 kB of the texts above, which shows that the query has moved to
    // the files.
    EXPECT_EQ(3 * kKiB, s.ullTotalPhys);

    CMemoryStatus::UseFiles(dir.path() + "/missing", status, kSpace);
    // A missing meminfo fails the query even though the status file can be read.
    EXPECT_FALSE(CMemoryStatus::Query(s));

    CMemoryStatus::UseSystem();
    ASSERT_TRUE(CMemoryStatus::Query(s));
    EXPECT_GT(s.ullTotalPhys, 0u);
    // Live figures change from run to run, so only relations between them can be checked.
    EXPECT_LE(s.ullAvailPhys, s.ullTotalPhys);
    EXPECT_GT(s.ullAvailVirtual, 0u);
}

// Only the lock capability's bit counts, never the whole mask; without it, the soft limit.
TEST(LockedMemory, MayLockProbe) {
    struct Case {
        const char* name;
        const char* status;
        uint64_t limit;
        uint64_t bytes;
        bool may;
    };
    // CapEff is hexadecimal and the lock capability is bit 14, 0x4000, the one bit cleared in
    // ...bfff. Without it, bytes already locked count too: 32 kB + 40 kB = 72 kB is over 64 kB. If
    // 100 kB are locked already, even a request for 0 is refused, so the remaining room must not
    // be found by a subtraction that wraps. UINT64_MAX means no limit.
    const Case cases[] = {
        {"capability among many", "CapEff:\t000001fffeffffff\nVmLck:\t0 kB\n", 0, 1 << 30, true},
        {"capability alone", "CapEff:\t0000000000004000\n", 0, 1 << 30, true},
        {"every capability but the lock", "CapEff:\t000001ffffffbfff\n", 64 * kKiB, 65 * kKiB,
         false},
        {"within the limit", "CapEff:\t0000000000000000\nVmLck:\t0 kB\n", 64 * kKiB, 64 * kKiB,
         true},
        {"one byte over", "CapEff:\t0000000000000000\nVmLck:\t0 kB\n", 64 * kKiB, 64 * kKiB + 1,
         false},
        {"counts what is locked", "CapEff:\t0\nVmLck:\t32 kB\n", 64 * kKiB, 40 * kKiB, false},
        {"unlimited", "CapEff:\t0\n", UINT64_MAX, uint64_t(1) << 40, true},
        {"no status at all", "", 8 * kKiB, 4 * kKiB, true},
        {"limit 0", "", 0, 1, false},
        {"locked beyond the limit", "VmLck:\t100 kB\n", 64 * kKiB, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.may, CLockedMemory::MayLockFrom(c.status, c.limit, c.bytes));
    }
}

TEST(LockedMemory, ReserveLockUnlockRelease) {
    const uint64_t page = CLockedMemory::PageSize();
    CLockedMemory memory;
    EXPECT_FALSE(memory.Reserve(0));
    // One byte short of four pages is rounded up to four whole pages.
    ASSERT_TRUE(memory.Reserve(4 * page - 1));
    EXPECT_EQ(4 * page, memory.ReservedBytes());
    // What a process may lock depends on its limit and capabilities, so the rest runs only where
    // two pages are allowed.
    if (!CLockedMemory::MayLock(2 * page))
        SKIP_WITHOUT_SETUP("this process may not lock two pages");
    ASSERT_TRUE(memory.Lock(page, page + 1)); // pages 1 and 2
    std::memset(memory.Data() + page, 0x5A, 2 * page);
    // The last byte of page 2, which is inside the lock only because page + 1 bytes were rounded
    // up to two pages.
    EXPECT_EQ(0x5A, memory.Data()[3 * page - 1]);
    // Page 3 is the last one reserved, and one byte more would need page 4. The next call starts
    // exactly at the end, which is outside as well.
    EXPECT_FALSE(memory.Lock(3 * page, page + 1)); // past the reservation
    EXPECT_FALSE(memory.Lock(4 * page, 1));
    EXPECT_TRUE(memory.Unlock(page, 2 * page));
    ASSERT_TRUE(memory.Lock(page, 1));
    // The 0x5A written before the unlock is gone, so callers must not expect data to survive an
    // unlock and a new lock.
    EXPECT_EQ(0, memory.Data()[page]); // contents were given back
    memory.Release();
    EXPECT_EQ(nullptr, memory.Data());
    EXPECT_FALSE(memory.Lock(0, 1));
}

TEST(SystemInfo, Architectures) {
    struct Case {
        const char* machine;
        uint16_t code;
    };
    const Case cases[] = {
        {"x86_64", PROCESSOR_ARCHITECTURE_AMD64}, {"aarch64", PROCESSOR_ARCHITECTURE_ARM64},
        {"i686", PROCESSOR_ARCHITECTURE_INTEL},   {"i386", PROCESSOR_ARCHITECTURE_INTEL},
        {"armv7l", PROCESSOR_ARCHITECTURE_ARM},   {"riscv64", PROCESSOR_ARCHITECTURE_UNKNOWN},
        {"", PROCESSOR_ARCHITECTURE_UNKNOWN},     {nullptr, PROCESSOR_ARCHITECTURE_UNKNOWN}};
    for (const Case& c : cases) {
        // A null machine name is one of the cases, and the trace needs a real string.
        SCOPED_TRACE(c.machine ? c.machine : "null");
        EXPECT_EQ(c.code, ProcessorArchitectureOf(c.machine));
    }
    SystemInfo info = GetNativeSystemInfo();
    EXPECT_EQ(65536u, info.dwAllocationGranularity);
    EXPECT_EQ(CLockedMemory::PageSize(), info.dwPageSize);
}

} // namespace
