// A gate a thread under test stops at: the test sees it entered and then opens it. Every wait
// is bounded, so a gate nobody opens fails the test instead of hanging it. Header-only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testing_support {

struct TestGate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false; // guarded by m
    bool open = false;    // guarded by m

    // On the held thread: says it is here, then waits for Open (20 s at most).
    void Pass() {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
    }
    // On the test's thread: false when no thread came within 10 s.
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [this] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

} // namespace testing_support
