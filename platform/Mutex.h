// Recursive lock with a timed wait. Header-only.
#pragma once

#include "platform/SyncObject.h"

#include <chrono>
#include <mutex>

class CMutex : public CSyncObject {
public:
    bool Lock(uint32_t timeoutMs = INFINITE) override {
        if (timeoutMs == INFINITE) {
            m_lock.lock();
            return true;
        }
        return m_lock.try_lock_for(std::chrono::milliseconds(timeoutMs));
    }
    bool Unlock() override {
        m_lock.unlock();
        return true;
    }

private:
    std::recursive_timed_mutex m_lock;
};
