// The byte storage under a decoded-data store: a flat space addressed by 64-bit offsets.
#pragma once

#include <cstdint>

// Results are 1 (done) or 0 (refused); nothing is thrown or reported. Offsets and lengths are
// bytes. Threads: none inside; the owning decoded-data store calls it under its own lock.
class IMemory {
public:
    // Gives all storage back.
    virtual ~IMemory() = default;
    // 1 when the store can hold size bytes (some stores obtain the memory only as it is written).
    virtual int Reserve(uint64_t size) = 0;
    // Gives all storage back; GetSize is 0 afterwards.
    virtual void Free() = 0;
    // Copies length bytes from source to offset; 1 when copied, 0 (nothing copied) when refused.
    virtual int Write(uint64_t offset, const void* source, uint32_t length) = 0;
    // Copies length bytes from offset to destination; 1 when copied, 0 when refused.
    virtual int Read(void* destination, uint64_t offset, uint32_t length) = 0;
    // Bytes the store holds now.
    virtual uint64_t GetSize() = 0;
};

// The most any memory store addresses: 4 GiB - 1.
inline constexpr uint64_t kMemoryStoreMaxBytes = 4294967295u;
