// The counter test plug-ins, for the host and plug-in source tests.
#pragma once

#include "platform/String.h"
#include "support/TestFiles.h"

#include <cstdint>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

namespace test_plugins {

inline std::string Built(const std::string& kind, const std::string& name) {
    return std::string(VELMORA_TEST_PLUGIN_ROOT) + "/" + kind + "/" + name + ".ppi";
}

// Copies a built test plug-in into folder under a name of the test's choosing (a distinct file,
// so the system loads it as a module of its own).
inline std::string Install(const std::string& kind, const std::string& name,
                           const std::string& folder, const std::string& as) {
    std::filesystem::create_directories(folder);
    const std::string to = folder + "/" + as;
    std::filesystem::copy_file(Built(kind, name), to,
                               std::filesystem::copy_options::overwrite_existing);
    return to;
}

// Whether the system holds the module loaded now (without loading it).
inline bool IsLoaded(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!h)
        return false;
    ::dlclose(h);
    return true;
}

// Objects alive in a loaded module (the counter plug-in's own count); -1 when not loaded.
inline int LiveObjects(const std::string& path) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!h)
        return -1;
    auto fn = reinterpret_cast<int (*)()>(::dlsym(h, "counter_LiveObjects"));
    const int n = fn ? fn() : -1;
    ::dlclose(h);
    return n;
}

inline CString Path(const std::string& native) {
    return CString::FromNativePath(native);
}

// Index of the first frame whose bytes are not the counter pattern from firstFrame on, or -1.
inline int64_t FirstBadFrame(const uint8_t* data, size_t bytes, uint32_t block,
                             uint64_t firstFrame) {
    const size_t frames = bytes / block;
    for (size_t f = 0; f < frames; ++f) {
        const uint64_t want = firstFrame + f;
        for (uint32_t k = 0; k < block; ++k) {
            const uint8_t expected = static_cast<uint8_t>(k < 8 ? want >> (8 * k) : k);
            if (data[f * block + k] != expected)
                return static_cast<int64_t>(f);
        }
    }
    return -1;
}

} // namespace test_plugins
