/*
 * Fills a SystemInfo from uname and sysconf, leaving the struct's defaults in place for whatever
 * the system fails to report.
 */
#include "platform/SystemInfo.h"

#include "platform/VirtualMemory.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

uint16_t ProcessorArchitectureOf(const char* machine) {
    if (!machine)
        return PROCESSOR_ARCHITECTURE_UNKNOWN;
    if (std::strcmp(machine, "x86_64") == 0 || std::strcmp(machine, "amd64") == 0)
        return PROCESSOR_ARCHITECTURE_AMD64;
    if (std::strcmp(machine, "aarch64") == 0 || std::strcmp(machine, "arm64") == 0)
        return PROCESSOR_ARCHITECTURE_ARM64;
    // The length test makes "i686" match while "i86pc" falls through to unknown.
    if (machine[0] == 'i' && std::strlen(machine) == 4 && std::strcmp(machine + 2, "86") == 0)
        return PROCESSOR_ARCHITECTURE_INTEL; // i386 .. i686
    // A prefix match, for names such as "armv7l". "arm64" shares the prefix, so it has to be
    // tested before this.
    if (std::strncmp(machine, "arm", 3) == 0)
        return PROCESSOR_ARCHITECTURE_ARM;
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

SystemInfo GetNativeSystemInfo() {
    SystemInfo info;
    struct utsname name;
    if (uname(&name) == 0)
        info.wProcessorArchitecture = ProcessorArchitectureOf(name.machine);
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        info.dwPageSize = static_cast<uint32_t>(page);
    info.dwAllocationGranularity = vmem::kAllocationGranularity;
    return info;
}
