// Physical memory and the process's address space (GlobalMemoryStatusEx), from /proc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct MemoryStatus {
    uint64_t ullTotalPhys = 0;    // MemTotal
    uint64_t ullAvailPhys = 0;    // MemAvailable (MemFree + Buffers + Cached on old kernels)
    uint64_t ullTotalVirtual = 0; // the process's address space: the user space or RLIMIT_AS
    uint64_t ullAvailVirtual = 0; // of that, what VmSize leaves
};

// Reads /proc/meminfo and /proc/self/status, or what a test put in their place.
// Threads: any; the source is process-wide and guarded by a lock of its own.
class CMemoryStatus {
public:
    // False when the physical figures cannot be read (no MemTotal); nothing is then changed.
    static bool Query(MemoryStatus& out);

    // The figures from the texts of the two files; addressSpace is the process's limit in bytes.
    // A status without VmSize counts as an empty address space. Malformed lines are skipped.
    static bool Parse(std::string_view meminfo, std::string_view processStatus,
                      uint64_t addressSpace, MemoryStatus& out);

    // For tests: Query reads these texts (UseTexts) or files (UseFiles) from now on, with the
    // given address space; UseSystem returns to /proc and the process's real limit.
    static void UseTexts(std::string meminfo, std::string processStatus, uint64_t addressSpace);
    static void UseFiles(std::string meminfoPath, std::string processStatusPath,
                         uint64_t addressSpace);
    static void UseSystem();

    // The kB figure of one "Key: value kB" line of a /proc text, in bytes; false when absent,
    // malformed or too large.
    static bool FindKilobytes(std::string_view text, std::string_view key, uint64_t& bytes);

    // The address space a 64-bit process can use: 128 TiB, or RLIMIT_AS when lower.
    static uint64_t ProcessAddressSpace();
};
