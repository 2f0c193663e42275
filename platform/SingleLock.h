// Scoped hold on one CSyncObject; released at the end of the scope if still held. Header-only.
#pragma once

#include "platform/SyncObject.h"

class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, bool initialLock = false) : m_object(object) {
        if (initialLock)
            Lock();
    }
    ~CSingleLock() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    bool Lock(uint32_t timeoutMs = INFINITE) {
        if (!m_object || m_locked)
            return m_locked;
        m_locked = m_object->Lock(timeoutMs);
        return m_locked;
    }
    bool Unlock() {
        if (m_object && m_locked) {
            m_object->Unlock();
            m_locked = false;
        }
        return true;
    }
    bool IsLocked() const { return m_locked; }

private:
    CSyncObject* m_object;
    bool m_locked = false;
};
