// Recursive lock of one process: the owning thread may lock it again. Header-only.
#pragma once

#include "platform/SyncObject.h"

#include <mutex>

class CCriticalSection : public CSyncObject {
public:
    // A critical section has no timeout: any timeout waits until it is acquired.
    bool Lock(uint32_t = INFINITE) override {
        m_lock.lock();
        return true;
    }
    bool Unlock() override {
        m_lock.unlock();
        return true;
    }

private:
    std::recursive_mutex m_lock;
};
