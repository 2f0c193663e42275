// One block of the whole size, obtained at once: the streaming queue's memory.
#pragma once

#include "playback/stores/IMemory.h"

// Threads: as IMemory (the owning store's lock).
class CNormalMemory : public IMemory {
public:
    CNormalMemory() = default;
    ~CNormalMemory() override;
    CNormalMemory(const CNormalMemory&) = delete;
    CNormalMemory& operator=(const CNormalMemory&) = delete;

    // 1 when a block of size bytes was obtained; 0 for 0 or more than 4 GiB - 1 bytes, or when
    // memory cannot be had. A block held before is given back first.
    int Reserve(uint64_t size) override;
    void Free() override;
    // Refused without a block, for a null pointer, or when [offset, offset + length) is not
    // inside the block.
    int Write(uint64_t offset, const void* source, uint32_t length) override;
    int Read(void* destination, uint64_t offset, uint32_t length) override;
    // The block's size; 0 without one.
    uint64_t GetSize() override { return m_size; }

private:
    bool Inside(uint64_t offset, uint32_t length) const;

    void* m_block = nullptr;
    uint64_t m_size = 0;
};
