/*
 * Exercises three memory stores through the same calls, Reserve, Write, Read, GetSize and Free,
 * which answer 1 for success and 0 for refusal. The stores differ in when memory is obtained:
 * CNormalMemory takes the whole size at Reserve, while CRAMModeMemory and CAWEMemory obtain chunks
 * or pages as writes reach them. CAWEMemory also refuses a reservation by architecture, by
 * permission to lock and by available memory, so its tests feed in a memory status of their own.
 * That status is set through static calls and outlives a test body, so the fixture has to reset
 * it.
 */
#include "platform/LockedMemory.h"
#include "platform/MemoryStatus.h"
#include "platform/SystemInfo.h"
#include "playback/stores/AWEMemory.h"
#include "playback/stores/NormalMemory.h"
#include "playback/stores/RAMModeMemory.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kGiB = 1073741824;

// Byte i is seed + 7 * i modulo 256, so Pattern(3, 9) gives 9, 16, 23. As 7 is odd, 256 bytes in a
// row are all different, and data that lands shifted by a few bytes fails the comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// The memory status the stores see, put back after every test.
class MemoryStoreTest : public testing::Test {
protected:
    // GoogleTest runs this after a failed ASSERT too, so a test that stops early does not leave
    // its status behind.
    void TearDown() override { CMemoryStatus::UseSystem(); }
    static void AvailablePhysical(uint64_t bytes) {
        // The text counts in kB, so pass a multiple of 1024: any remainder is cut off. The total
        // is set 1 GiB above the available figure to keep the two consistent.
        std::string meminfo = "MemTotal: " + std::to_string(bytes / 1024 + 1024 * 1024) +
                              " kB\nMemAvailable: " + std::to_string(bytes / 1024) + " kB\n";
        CMemoryStatus::UseTexts(meminfo, "VmSize: 0 kB\n", uint64_t(1) << 47);
    }
};

TEST_F(MemoryStoreTest, NormalMemoryReserve) {
    struct Case {
        uint64_t size;
        int result;
    };
    // A refused size must leave GetSize at 0, and an accepted one must be reported exactly, not
    // rounded up.
    const Case cases[] = {{0, 0}, {4294967296ull, 0}, {uint64_t(-1), 0}, {1, 1}, {1000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CNormalMemory m;
        EXPECT_EQ(c.result, m.Reserve(c.size));
        EXPECT_EQ(c.result ? c.size : 0, m.GetSize());
    }
}

TEST_F(MemoryStoreTest, NormalMemoryBounds) {
    struct Case {
        const char* name;
        uint64_t offset;
        uint32_t length;
        int result;
    };
    // The offset must lie below the size even when no bytes are asked for, so offset 1000 with
    // length 0 is refused. 990 + 11 is 1001, one too many. The last case adds up to 1 in 64 bits,
    // which a plain check of offset + length would let through.
    const Case cases[] = {
        {"whole block", 0, 1000, 1},
        {"ends exactly at the end", 999, 1, 1},
        {"nothing, inside", 500, 0, 1},
        {"starts at the size", 1000, 0, 0},
        {"passes the end", 990, 11, 0},
        {"longer than the block", 0, 1001, 0},
        {"offset that wraps", uint64_t(-1), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNormalMemory m;
        ASSERT_EQ(1, m.Reserve(1000));
        // The extra byte keeps data() from being null at length 0, so that case tests the bounds
        // and not the null check.
        std::vector<uint8_t> in = Pattern(c.length + 1, 3), out(c.length + 1, 0);
        EXPECT_EQ(c.result, m.Write(c.offset, in.data(), c.length));
        EXPECT_EQ(c.result, m.Read(out.data(), c.offset, c.length));
        if (c.result) {
            EXPECT_EQ(0, std::memcmp(in.data(), out.data(), c.length));
        }
    }
    CNormalMemory m;
    uint8_t byte = 1;
    EXPECT_EQ(0, m.Write(0, &byte, 1)); // no block
    ASSERT_EQ(1, m.Reserve(10));
    EXPECT_EQ(0, m.Write(0, nullptr, 1));
    EXPECT_EQ(0, m.Read(nullptr, 0, 1));
    m.Free();
    EXPECT_EQ(0u, m.GetSize());
    EXPECT_EQ(0, m.Read(&byte, 0, 1));
}

TEST_F(MemoryStoreTest, RamModeGrowsInWholeChunksWithoutGaps) {
    CRAMModeMemory m;
    const uint64_t chunk = m.ChunkSize();
    // The expected results below are built from this value, so a different chunk size stops the
    // test here.
    ASSERT_EQ(65536u, chunk);
    EXPECT_EQ(1, m.Reserve(uint64_t(1) << 40)); // reserves nothing, whatever the size
    EXPECT_EQ(0u, m.GetSize());

    // A write that straddles a chunk boundary is split and lands contiguously.
    std::vector<uint8_t> in = Pattern(20, 9);
    // Ten bytes go to the end of chunk 0 and ten to the start of chunk 1, so two chunks, 131072
    // bytes, are obtained.
    ASSERT_EQ(1, m.Write(chunk - 10, in.data(), 20));
    EXPECT_EQ(2 * chunk, m.GetSize());
    std::vector<uint8_t> out(20);
    ASSERT_EQ(1, m.Read(out.data(), chunk - 10, 20));
    EXPECT_EQ(in, out);

    struct Case {
        const char* name;
        uint64_t offset;
        uint32_t length;
        int result;
    };
    // Reads are limited by what has been obtained, here two chunks, and not by what was written or
    // reserved. A read of nothing still needs its offset inside them.
    const Case reads[] = {
        {"never written, inside an obtained chunk", 100, 50, 1},
        {"up to the last obtained byte", 2 * chunk - 4, 4, 1},
        {"one byte into a chunk not obtained", 2 * chunk - 4, 5, 0},
        {"beyond every chunk", 5 * chunk, 1, 0},
        {"nothing, inside", 10, 0, 1},
        {"nothing, beyond the chunks", 5 * chunk, 0, 0},
        {"offset that wraps", uint64_t(-1), 2, 0},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.name);
        // The 0xEE filling makes sure that a zero found afterwards came from the store.
        std::vector<uint8_t> buf(c.length + 1, 0xEE);
        EXPECT_EQ(c.result, m.Read(buf.data(), c.offset, c.length));
        if (c.result && c.offset == 100) {
            EXPECT_EQ(0, buf[0]); // obtained memory reads as zero
        }
    }

    // A write far ahead obtains every chunk below it.
    uint8_t byte = 0x42;
    // Chunks 0 and 1 exist already. The offset lies in chunk 4, so chunks 2 to 4 are added, and
    // the read in chunk 3 below succeeds although nothing was written there.
    ASSERT_EQ(1, m.Write(4 * chunk + 1, &byte, 1));
    EXPECT_EQ(5 * chunk, m.GetSize());
    ASSERT_EQ(1, m.Read(out.data(), 3 * chunk, 1));

    // Offsets stop below 4294967295, even for a write of nothing. In the second case 4294967292 +
    // 4 is 4294967296, which is past the limit.
    const Case writes[] = {
        {"offset at the limit", 4294967295ull, 0, 0},
        {"ends past the limit", 4294967295ull - 3, 4, 0},
        {"offset that wraps", uint64_t(-1), 2, 0},
    };
    for (const Case& c : writes) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buf(c.length + 1, 1);
        EXPECT_EQ(c.result, m.Write(c.offset, buf.data(), c.length));
    }
    EXPECT_EQ(5 * chunk, m.GetSize()); // the refused writes obtained nothing
    EXPECT_EQ(0, m.Write(0, nullptr, 1));
    EXPECT_EQ(0, m.Read(nullptr, 0, 1));
    m.Free();
    EXPECT_EQ(0u, m.GetSize());
    EXPECT_EQ(0, m.Read(out.data(), 0, 1));
}

TEST_F(MemoryStoreTest, AweReserveFallsBackExactlyAsTheRulesSay) {
    const uint64_t size = 10 * 1024 * 1024;
    struct Case {
        const char* name;
        uint16_t architecture;
        bool mayLock;
        uint64_t available; // 0: the memory status cannot be read
        uint64_t size;
        int result;
    };
    // The first case has exactly the size plus 1 GiB available; the next has 1024 bytes less, the
    // smallest step the kB text can show. The refusals by architecture, permission and size have
    // 64 GiB, so a lack of memory cannot be what refuses them.
    const Case cases[] = {
        {"x86-64, may lock, a gigabyte over", PROCESSOR_ARCHITECTURE_AMD64, true, size + kGiB, size,
         1},
        {"one byte short of the gigabyte over", PROCESSOR_ARCHITECTURE_AMD64, true,
         size + kGiB - 1024, size, 0},
        {"32-bit machine", PROCESSOR_ARCHITECTURE_INTEL, true, 64 * kGiB, size, 0},
        {"ARM64 machine", PROCESSOR_ARCHITECTURE_ARM64, true, 64 * kGiB, size, 0},
        {"unknown machine", PROCESSOR_ARCHITECTURE_UNKNOWN, true, 64 * kGiB, size, 0},
        {"may not lock the size", PROCESSOR_ARCHITECTURE_AMD64, false, 64 * kGiB, size, 0},
        {"memory status unreadable", PROCESSOR_ARCHITECTURE_AMD64, true, 0, size, 0},
        {"more than 4 GiB - 1", PROCESSOR_ARCHITECTURE_AMD64, true, 64 * kGiB, 4294967296ull, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.available)
            AvailablePhysical(c.available);
        else
            CMemoryStatus::UseTexts("", "", 0);
        // Only the architecture is replaced, so the cases run on whatever machine builds them, and
        // the lambda stands in for the real lock probe.
        SystemInfo system = GetNativeSystemInfo();
        system.wProcessorArchitecture = c.architecture;
        uint64_t asked = 0;
        CAWEMemory m(system, [&](uint64_t bytes) {
            asked = bytes;
            return c.mayLock;
        });
        EXPECT_EQ(c.result, m.Reserve(c.size));
        EXPECT_EQ(0u, m.GetSize()); // a reservation obtains no page
        // This includes the cases refused for too little or unreadable memory, so the probe must
        // be asked in those as well.
        if (c.architecture == PROCESSOR_ARCHITECTURE_AMD64 && c.size == size) {
            EXPECT_EQ(c.size, asked); // the probe is asked for this size, not a fixed answer
        }
    }
}

TEST_F(MemoryStoreTest, AwePagesGrowAsWrittenAndGoBackOnFree) {
    // Meets the headroom rule of Reserve whatever the host has free.
    AvailablePhysical(64 * kGiB);
    SystemInfo system = GetNativeSystemInfo();
    const uint64_t page = system.dwPageSize;
    // Eight pages is twice the most this test holds at one time.
    if (system.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_AMD64 ||
        !CLockedMemory::MayLock(8 * page))
        SKIP_WITHOUT_SETUP("no x86-64 machine, or this process may not lock pages");
    CAWEMemory m;
    uint8_t byte = 1;
    EXPECT_EQ(0, m.Write(0, &byte, 1)); // nothing reserved yet
    ASSERT_EQ(1, m.Reserve(4 * page));
    EXPECT_EQ(0u, m.GetSize());

    std::vector<uint8_t> in = Pattern(8, 5), out(8);
    ASSERT_EQ(1, m.Write(page - 4, in.data(), 8)); // straddles pages 0 and 1
    EXPECT_EQ(2 * page, m.GetSize());
    ASSERT_EQ(1, m.Read(out.data(), page - 4, 8));
    EXPECT_EQ(in, out);
    EXPECT_EQ(1, m.Read(out.data(), 2 * page - 1, 1)); // obtained, never written
    EXPECT_EQ(0, m.Read(out.data(), 2 * page - 1, 2)); // reaches a page not obtained
    EXPECT_EQ(0, m.Write(0, nullptr, 1));
    EXPECT_EQ(0, m.Read(nullptr, 0, 1));
    EXPECT_EQ(0, m.Write(4294967295ull, &byte, 1));

    m.Free();
    EXPECT_EQ(0u, m.GetSize());
    EXPECT_EQ(0, m.Read(out.data(), 0, 1));
    // Used again: a new reservation, and the pages come back as they are written.
    ASSERT_EQ(1, m.Reserve(page));
    // The reservation was for one page, yet a write at page 3 succeeds and obtains pages 0 to 3.
    ASSERT_EQ(1, m.Write(3 * page, in.data(), 1));
    EXPECT_EQ(4 * page, m.GetSize());
    ASSERT_EQ(1, m.Read(out.data(), 0, 1));
    EXPECT_EQ(0, out[0]); // what the earlier use wrote is gone
}

} // namespace
