// What the system reports about its processor and memory pages (GetNativeSystemInfo).
#pragma once

#include <cstdint>

inline constexpr uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr uint16_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

struct SystemInfo {
    uint16_t wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    uint32_t dwPageSize = 4096;
    uint32_t dwAllocationGranularity = 65536;
};

// The machine's own architecture (uname), its page size, and the allocation granularity the
// chunk sizes of the engine are built on (always 65536). Any thread.
SystemInfo GetNativeSystemInfo();
// The architecture code of a uname machine name ("x86_64" is AMD64); unknown names give
// PROCESSOR_ARCHITECTURE_UNKNOWN.
uint16_t ProcessorArchitectureOf(const char* machine);
