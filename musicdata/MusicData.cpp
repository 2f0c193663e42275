/*
 * Allocates and releases audio blocks through vmem, counting those outstanding across the process.
 * The instance methods forward to the static ones, so all sources share one allocator and one
 * count.
 */
#include "musicdata/MusicData.h"

#include "platform/VirtualMemory.h"

#include <atomic>

namespace {
std::atomic<int64_t> g_outstandingBlocks{0};
} // namespace

void* CMusicData::AllocBlock(uint32_t size) {
    void* block = size ? vmem::AllocBlock(size) : nullptr;
    if (block)
        g_outstandingBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

int CMusicData::FreeBlock(void* block) {
    // A refused block, such as null, leaves the count unchanged.
    if (!vmem::FreeBlock(block))
        return 0;
    g_outstandingBlocks.fetch_sub(1, std::memory_order_relaxed);
    return 1;
}

int64_t CMusicData::OutstandingBlocks() {
    return g_outstandingBlocks.load(std::memory_order_relaxed);
}

void* CMusicData::AllocBuffer(uint32_t size) {
    return AllocBlock(size);
}

int CMusicData::FreeBuffer(void* block) {
    return FreeBlock(block);
}
