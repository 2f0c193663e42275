#include "playback/output/OutputBlockQueues.h"

#include "platform/VirtualMemory.h"

#include <algorithm>

namespace {

// Blocks given back and not yet handed out again. While the output plays, the buffer switch
// gives back about as many blocks as the feeder takes, so they go round here instead of through
// the heap, whose trimming and refaulting of 40960 bytes at a time cost more than the audio
// itself. Bounded, so a stopped output's queues go back to the system. The pool lock is taken
// last of all the engine's locks (ReleaseBlock runs under the block lock) and never waits.
struct BlockPool {
    static constexpr size_t kMaxFree = 64;
    std::mutex lock;                        // guards free and count
    std::array<uint32_t*, kMaxFree> free{}; // count of them in use
    size_t count = 0;
};

BlockPool& Pool() {
    // Never destroyed: blocks may still be given back while the process ends.
    static BlockPool* pool = new BlockPool;
    return *pool;
}

} // namespace

COutputBlockQueues::~COutputBlockQueues() {
    for (int slot = 0; slot < kSlots; ++slot)
        FreeSlot(slot);
}

uint32_t* COutputBlockQueues::NewBlock(uint32_t word) {
    uint32_t* block = nullptr;
    {
        BlockPool& pool = Pool();
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.count > 0)
            block = pool.free[--pool.count];
    }
    if (block) {
        std::fill(block, block + kBlockBytes / 4, word);
        return block;
    }
    block = static_cast<uint32_t*>(vmem::AllocBlock(kBlockBytes));
    if (block && word != 0)
        std::fill(block, block + kBlockBytes / 4, word);
    return block;
}

void COutputBlockQueues::ReleaseBlock(uint32_t* block) {
    if (!block)
        return;
    {
        BlockPool& pool = Pool();
        std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.count < BlockPool::kMaxFree) {
            pool.free[pool.count++] = block;
            return;
        }
    }
    vmem::FreeBlock(block);
}

size_t COutputBlockQueues::AppendRow(int slot, const OutputBlock* row, uint32_t channelMask) {
    if (slot < 0 || slot >= kSlots) {
        for (int c = 0; c < kChannels; ++c)
            if (channelMask & (1u << c))
                ReleaseBlock(row[c].words);
        return 0;
    }
    size_t longest = 0;
    std::lock_guard<std::mutex> guard(m_lock);
    for (int c = 0; c < kChannels; ++c) {
        if (!(channelMask & (1u << c)))
            continue;
        m_queues[slot][c].push_back(row[c]);
        longest = std::max(longest, m_queues[slot][c].size());
    }
    return longest;
}

bool COutputBlockQueues::IsShort(int slot, int channel) const {
    if (!InRange(slot, channel))
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queues[slot][channel].size() < kMaxBlocks;
}

size_t COutputBlockQueues::RowsQueued(int slot, uint32_t channelMask) const {
    if (slot < 0 || slot >= kSlots || channelMask == 0)
        return 0;
    size_t rows = SIZE_MAX;
    std::lock_guard<std::mutex> guard(m_lock);
    for (int c = 0; c < kChannels; ++c)
        if (channelMask & (1u << c))
            rows = std::min(rows, m_queues[slot][c].size());
    return rows == SIZE_MAX ? 0 : rows;
}

bool COutputBlockQueues::Pop(int slot, int channel, OutputBlock* out) {
    if (!InRange(slot, channel) || !out)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    auto& queue = m_queues[slot][channel];
    if (queue.empty())
        return false;
    *out = queue.front();
    queue.pop_front();
    return true;
}

void COutputBlockQueues::FreeSlot(int slot) {
    if (slot < 0 || slot >= kSlots)
        return;
    // Released under the lock: the buffer switch calls this and must not allocate.
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& queue : m_queues[slot]) {
        for (const OutputBlock& block : queue)
            ReleaseBlock(block.words);
        queue.clear();
    }
}

size_t COutputBlockQueues::Length(int slot, int channel) const {
    if (!InRange(slot, channel))
        return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queues[slot][channel].size();
}
