// Recursive lock with a timed wait. Header-only.
//
// Built from a plain mutex, a condition variable, the owning thread and a recursion count
// rather than a timed recursive mutex: the timed lock of the standard library goes through a
// call that ThreadSanitizer does not see, which then reports every later unlock as an unlock
// of an unlocked mutex. Every state change here happens under m_state, which it sees.
//
// Threads: any thread may lock; only the owning thread may unlock (Unlock on a thread that
// does not hold it does nothing and returns false). Lock blocks up to timeoutMs.
#pragma once

#include "platform/SyncObject.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CMutex : public CSyncObject {
public:
    // True when acquired (at once for the owner, which must unlock once per lock); false when
    // timeoutMs passed first. INFINITE waits without limit.
    bool Lock(uint32_t timeoutMs = INFINITE) override {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> hold(m_state);
        if (m_count != 0 && m_owner == self) {
            ++m_count;
            return true;
        }
        auto free = [this] { return m_count == 0; };
        if (timeoutMs == INFINITE)
            m_released.wait(hold, free);
        else if (!m_released.wait_for(hold, std::chrono::milliseconds(timeoutMs), free))
            return false;
        m_owner = self;
        m_count = 1;
        return true;
    }
    bool Unlock() override {
        std::unique_lock<std::mutex> hold(m_state);
        if (m_count == 0 || m_owner != std::this_thread::get_id())
            return false;
        if (--m_count != 0)
            return true;
        m_owner = std::thread::id();
        // Under the lock: the next owner may destroy this object as soon as it is free.
        m_released.notify_one();
        return true;
    }

private:
    std::mutex m_state;                 // guards m_owner and m_count
    std::condition_variable m_released; // signalled when m_count drops to 0
    std::thread::id m_owner;            // the holding thread while m_count > 0
    uint32_t m_count = 0;               // how often the owner has locked
};
