// Base of the lockable objects that CSingleLock scopes. Header-only.
#pragma once

#include <cstdint>

constexpr uint32_t INFINITE = 0xFFFFFFFF;

class CSyncObject {
public:
    virtual ~CSyncObject() = default;
    // Waits at most timeoutMs (INFINITE: no limit); true when acquired or signalled.
    virtual bool Lock(uint32_t timeoutMs = INFINITE) = 0;
    virtual bool Unlock() = 0;
};
