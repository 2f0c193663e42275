// Whether a reader returns while a FIFO sits where it expects a file. A reader that blocks
// opening the FIFO is released by opening the writing end, so a failing case ends rather than
// hanging the test.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

template <class Read> bool ReturnsBesideFifo(const std::string& fifoPath, Read read) {
    if (::mkfifo(fifoPath.c_str(), 0600) != 0)
        return false;
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        done.get();
        return true;
    }
    for (int i = 0; i < 100; ++i) {
        const int fd = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            break;
    }
    return false;
}

} // namespace testing_support
