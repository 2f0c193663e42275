// Manual-reset or auto-reset event. Header-only.
#pragma once

#include "platform/SyncObject.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// A flag under a mutex, with a condition variable to wake the threads waiting for it. A signal
// sent before anyone waits is kept: the flag stays set until ResetEvent or, in auto-reset mode,
// until one Lock consumes it. Two auto-reset signals with no wait between them therefore release
// one waiter, not two.
class CEvent : public CSyncObject {
public:
    explicit CEvent(bool initiallyOwn = false, bool manualReset = false)
        : m_signalled(initiallyOwn), m_manual(manualReset) {}

    bool SetEvent() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_signalled = true;
        if (m_manual)
            m_cond.notify_all();
        else
            m_cond.notify_one();
        return true;
    }
    bool ResetEvent() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_signalled = false;
        return true;
    }
    bool IsSet() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_signalled;
    }
    // Waits for the signal; an auto-reset event is reset by the wait that takes it.
    bool Lock(uint32_t timeoutMs = INFINITE) override {
        std::unique_lock<std::mutex> guard(m_lock);
        // Tested before blocking and after each wakeup, so a spurious wakeup does not count as a
        // signal and a timeout of 0 just polls.
        auto ready = [this] { return m_signalled; };
        if (timeoutMs == INFINITE)
            m_cond.wait(guard, ready);
        else if (!m_cond.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready))
            return false;
        if (!m_manual)
            m_signalled = false;
        return true;
    }
    bool Unlock() override { return true; }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_signalled; // guarded by m_lock
    const bool m_manual;
};
