#include "platform/MemoryStatus.h"
#include "platform/RegularFile.h"

#include <sys/resource.h>

#include <charconv>
#include <mutex>
#include <sstream>

namespace {

constexpr uint64_t kUserAddressSpace = uint64_t(1) << 47;

struct Source {
    std::mutex lock; // guards every member
    enum class Kind { System, Texts, Files } kind = Kind::System;
    std::string meminfo;       // text or path
    std::string processStatus; // text or path
    uint64_t addressSpace = 0;
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe, so
// callers need no set-up order.
Source& TheSource() {
    static Source source;
    return source;
}

std::string ReadWholeFile(const std::string& path) {
    std::string text;
    ReadRegularFile(path.c_str(), 1u << 20, &text);
    return text;
}

} // namespace

// Takes the first well-formed line for the key; a malformed one is skipped and the search goes on.
// bytes is written only on success, so a caller presets the value that absence should mean.
bool CMemoryStatus::FindKilobytes(std::string_view text, std::string_view key, uint64_t& bytes) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // For a last line without a newline this lands past the end, which stops the loop.
        pos = end + 1;
        // The colon must directly follow the key, so "Mem" does not match "MemTotal:". The size
        // test comes first because it keeps the index within the line.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
            line[key.size()] != ':')
            continue;
        std::string_view rest = line.substr(key.size() + 1);
        size_t digits = rest.find_first_not_of(" \t");
        if (digits == std::string_view::npos)
            continue;
        uint64_t kb = 0;
        auto [ptr, ec] = std::from_chars(rest.data() + digits, rest.data() + rest.size(), kb);
        if (ec != std::errc() || ptr == rest.data() + digits)
            continue;
        // Larger values would wrap when multiplied by 1024.
        if (kb > UINT64_MAX / 1024)
            continue;
        // "VmSize: 2048 kB" gives 2097152. The unit after the digits is not examined.
        bytes = kb * 1024;
        return true;
    }
    return false;
}

bool CMemoryStatus::Parse(std::string_view meminfo, std::string_view processStatus,
                          uint64_t addressSpace, MemoryStatus& out) {
    uint64_t total = 0;
    if (!FindKilobytes(meminfo, "MemTotal", total))
        return false;
    uint64_t avail = 0;
    if (!FindKilobytes(meminfo, "MemAvailable", avail)) {
        // Preset to 0 so that a missing line adds nothing to the sum.
        uint64_t freeBytes = 0, buffers = 0, cached = 0;
        FindKilobytes(meminfo, "MemFree", freeBytes);
        FindKilobytes(meminfo, "Buffers", buffers);
        FindKilobytes(meminfo, "Cached", cached);
        avail = freeBytes + buffers + cached; // each below 2^54: no overflow
    }
    // Keeps the available figure from exceeding the total, whichever way it was found.
    if (avail > total)
        avail = total;
    uint64_t used = 0;
    FindKilobytes(processStatus, "VmSize", used);
    out.ullTotalPhys = total;
    out.ullAvailPhys = avail;
    out.ullTotalVirtual = addressSpace;
    // Usage at or above the limit yields 0 instead of wrapping to a huge unsigned value.
    out.ullAvailVirtual = used < addressSpace ? addressSpace - used : 0;
    return true;
}

uint64_t CMemoryStatus::ProcessAddressSpace() {
    struct rlimit limit;
    // A limit at or above 2^47 bytes does not narrow the user address space, so the constant is
    // returned for it.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < kUserAddressSpace)
        return limit.rlim_cur;
    return kUserAddressSpace;
}

bool CMemoryStatus::Query(MemoryStatus& out) {
    Source& source = TheSource();
    std::string meminfo, status;
    uint64_t space;
    {
        // Held while the files are read too, so kind, strings and address space all come from the
        // same Use call.
        std::lock_guard<std::mutex> guard(source.lock);
        switch (source.kind) {
        case Source::Kind::System:
            meminfo = ReadWholeFile("/proc/meminfo");
            status = ReadWholeFile("/proc/self/status");
            space = ProcessAddressSpace();
            break;
        case Source::Kind::Texts:
            meminfo = source.meminfo;
            status = source.processStatus;
            space = source.addressSpace;
            break;
        case Source::Kind::Files:
        // Sharing the Files branch means space is assigned on every path.
        default:
            meminfo = ReadWholeFile(source.meminfo);
            status = ReadWholeFile(source.processStatus);
            space = source.addressSpace;
            break;
        }
    }
    return Parse(meminfo, status, space, out);
}

void CMemoryStatus::UseTexts(std::string meminfo, std::string processStatus,
                             uint64_t addressSpace) {
    Source& source = TheSource();
    std::lock_guard<std::mutex> guard(source.lock);
    // All four members change under one lock, so Query cannot pair new texts with an old kind or
    // address space.
    source.kind = Source::Kind::Texts;
    source.meminfo = std::move(meminfo);
    source.processStatus = std::move(processStatus);
    source.addressSpace = addressSpace;
}

void CMemoryStatus::UseFiles(std::string meminfoPath, std::string processStatusPath,
                             uint64_t addressSpace) {
    Source& source = TheSource();
    std::lock_guard<std::mutex> guard(source.lock);
    source.kind = Source::Kind::Files;
    source.meminfo = std::move(meminfoPath);
    source.processStatus = std::move(processStatusPath);
    source.addressSpace = addressSpace;
}

void CMemoryStatus::UseSystem() {
    Source& source = TheSource();
    std::lock_guard<std::mutex> guard(source.lock);
    // Query ignores the other members in this mode; clearing them just drops the old test data.
    source.kind = Source::Kind::System;
    source.meminfo.clear();
    source.processStatus.clear();
    source.addressSpace = 0;
}
