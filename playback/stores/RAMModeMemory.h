// Memory in chunks of the allocation granularity, obtained as writes reach them: the
// whole-track store's fallback, which needs no large contiguous range.
#pragma once

#include "playback/stores/IMemory.h"

#include <vector>

// Chunk i holds bytes [i * chunk size, (i + 1) * chunk size); every chunk below the highest
// written is obtained, so the space is never sparse. Threads: as IMemory.
class CRAMModeMemory : public IMemory {
public:
    CRAMModeMemory();
    ~CRAMModeMemory() override;
    CRAMModeMemory(const CRAMModeMemory&) = delete;
    CRAMModeMemory& operator=(const CRAMModeMemory&) = delete;

    // Always 1; obtains nothing.
    int Reserve(uint64_t size) override;
    // Gives the chunks back, the last first.
    void Free() override;
    // Obtains the chunks up to the end of the range first (a failure keeps those obtained and
    // copies nothing). Refused for a null source or a range past 4 GiB - 1.
    int Write(uint64_t offset, const void* source, uint32_t length) override;
    // Refused for a null destination or a range that reaches a chunk not yet obtained; a
    // length of 0 is always 1. Bytes never written inside an obtained chunk read as zero.
    int Read(void* destination, uint64_t offset, uint32_t length) override;
    // Chunks obtained times the chunk size.
    uint64_t GetSize() override;

    uint32_t ChunkSize() const { return m_chunkSize; }

private:
    const uint32_t m_chunkSize;  // the allocation granularity
    std::vector<void*> m_chunks; // chunk i at index i
};
