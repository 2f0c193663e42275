// Sparse files for the size-limit tests. A file system (or a file-size limit on the process) that
// cannot hold a file that large is a reason to skip, and the skip says so; any other failure to
// make one means the machine's setup is wrong and, under CI, fails the test (RequireTool.h).
// Header-only.
#pragma once

#include "support/RequireTool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace testing_support {

// Sets the file's size without writing. Empty on success, else why not; *cannotHold tells
// whether the reason is that nothing of that size fits here.
inline std::string ResizeSparse(const std::string& path, uint64_t size, bool* cannotHold) {
    *cannotHold = false;
    const std::string what = "a sparse file of " + std::to_string(size) + " bytes: ";
    rlimit limit{};
    // Going past the process's limit would end it by SIGXFSZ instead of failing the call.
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        uint64_t(limit.rlim_cur) < size) {
        *cannotHold = true;
        return what + "the process's file-size limit is " + std::to_string(limit.rlim_cur);
    }
    if (::truncate(path.c_str(), static_cast<off_t>(size)) == 0)
        return {};
    const int err = errno;
    *cannotHold = err == EFBIG || err == EINVAL;
    return what + (*cannotHold ? "larger than the file system here holds (" : "failed (") +
           std::strerror(err) + ")";
}

} // namespace testing_support

// Resizes path to size or returns from the test: a skip that says why when the file system
// cannot hold it, otherwise a skip that fails under CI.
#define RESIZE_SPARSE_OR_SKIP(path, size)                                                          \
    do {                                                                                           \
        bool cannotHold_ = false;                                                                  \
        const std::string why_ = ::testing_support::ResizeSparse((path), (size), &cannotHold_);    \
        if (!why_.empty()) {                                                                       \
            if (cannotHold_)                                                                       \
                GTEST_SKIP() << why_;                                                              \
            SKIP_WITHOUT_SETUP(why_);                                                              \
        }                                                                                          \
    } while (0)
