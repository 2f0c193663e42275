#pragma once
// The block queues between the output feeder and the buffer switch: per track slot and output
// channel a first-in first-out queue of blocks of output words, and the end mark of a slot's
// data.
//
// Rows: the feeder appends one entry to every channel of a slot in one lock hold (AppendRow),
// and the buffer switch sizes its work from RowsQueued taken at its start, so the switch never
// sees a channel a row ahead of another.
//
// Threads: the feeder is the only producer, the buffer switch the only consumer; FreeSlot may be
// called by the feeder, the switch and the playback thread. Every call takes the block lock for
// its own duration only and never waits inside it. Lock order: the engine's slot lock, then this
// block lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

// A block of output words (40960 bytes from vmem::AllocBlock), or the end mark {null, 0}.
struct OutputBlock {
    uint32_t* words = nullptr;
    uint32_t size = 0; // bytes of words in use

    bool IsEndMark() const { return words == nullptr; }
};

class COutputBlockQueues {
public:
    static constexpr int kSlots = 2;
    static constexpr int kChannels = 8;
    static constexpr uint32_t kBlockBytes = 40960;
    static constexpr size_t kMaxBlocks = 300;    // a queue holding this many is full
    static constexpr size_t kPrefillBlocks = 30; // the output counts as prefilled from here

    COutputBlockQueues() = default;
    ~COutputBlockQueues();
    COutputBlockQueues(const COutputBlockQueues&) = delete;
    COutputBlockQueues& operator=(const COutputBlockQueues&) = delete;

    // A new block of kBlockBytes with every word set to word; null when memory cannot be had.
    // A block given back lately is used again before the heap is asked.
    static uint32_t* NewBlock(uint32_t word);
    // Gives a block back (kept for NewBlock while few are kept, else freed); null is ignored.
    // Any thread; allocates nothing, takes only a lock of its own that nothing waits under.
    static void ReleaseBlock(uint32_t* block);

    // Appends row[c] to the queue of every channel c whose bit is set in channelMask, all in one
    // lock hold; the queues take ownership of the blocks. Returns the longest queue length of the
    // row afterwards. An out-of-range slot takes nothing (and the blocks are released).
    size_t AppendRow(int slot, const OutputBlock* row, uint32_t channelMask);
    // Whether the queue of (slot, channel) holds fewer than kMaxBlocks; false out of range.
    bool IsShort(int slot, int channel) const;
    // The entries every channel of channelMask has queued (the shortest queue); 0 for no channel.
    size_t RowsQueued(int slot, uint32_t channelMask) const;
    // Takes the oldest entry; false (out untouched) when empty or out of range. The caller owns
    // the block taken.
    bool Pop(int slot, int channel, OutputBlock* out);
    // Empties every queue of the slot, releasing the blocks.
    void FreeSlot(int slot);
    // Entries queued for (slot, channel); 0 out of range.
    size_t Length(int slot, int channel) const;

private:
    static bool InRange(int slot, int channel) {
        return slot >= 0 && slot < kSlots && channel >= 0 && channel < kChannels;
    }

    mutable std::mutex m_lock; // the block lock; guards m_queues
    std::array<std::array<std::deque<OutputBlock>, kChannels>, kSlots> m_queues;
};
