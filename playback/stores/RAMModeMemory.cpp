/*
 * Presents a list of equally sized chunks as one flat byte space. Write extends the list up to the
 * end of its range and then copies; Read copies only from chunks already in the list. Both split a
 * range at the chunk borders.
 */
#include "playback/stores/RAMModeMemory.h"

#include "platform/SystemInfo.h"
#include "platform/VirtualMemory.h"

#include <algorithm>
#include <cstring>

CRAMModeMemory::CRAMModeMemory() : m_chunkSize(GetNativeSystemInfo().dwAllocationGranularity) {}

CRAMModeMemory::~CRAMModeMemory() {
    Free();
}

int CRAMModeMemory::Reserve(uint64_t) {
    // Success here promises no memory; a shortage shows only when Write returns 0.
    return 1;
}

void CRAMModeMemory::Free() {
    while (!m_chunks.empty()) {
        vmem::FreeBlock(m_chunks.back());
        m_chunks.pop_back();
    }
}

uint64_t CRAMModeMemory::GetSize() {
    return static_cast<uint64_t>(m_chunks.size()) * m_chunkSize;
}

int CRAMModeMemory::Write(uint64_t offset, const void* source, uint32_t length) {
    if (!source || offset >= kMemoryStoreMaxBytes || offset + length > kMemoryStoreMaxBytes)
        return 0;
    // Rounds the end of the range up to whole chunks. With 65536-byte chunks, 10 bytes at offset
    // 65530 need two: 6 bytes go into chunk 0 and 4 into chunk 1.
    uint64_t needed = (offset + length + m_chunkSize - 1) / m_chunkSize;
    while (m_chunks.size() < needed) {
        void* chunk = vmem::AllocBlock(m_chunkSize);
        // Chunks added before the failure stay in the list, so a repeated write goes on from
        // there.
        if (!chunk)
            return 0;
        m_chunks.push_back(chunk);
    }
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint64_t remaining = length;
    while (remaining > 0) {
        uint64_t chunk = offset / m_chunkSize;
        uint64_t position = offset % m_chunkSize;
        uint64_t piece = std::min<uint64_t>(m_chunkSize - position, remaining);
        std::memcpy(static_cast<uint8_t*>(m_chunks[chunk]) + position, from, piece);
        from += piece;
        offset += piece;
        remaining -= piece;
    }
    return 1;
}

int CRAMModeMemory::Read(void* destination, uint64_t offset, uint32_t length) {
    if (!destination || offset > kMemoryStoreMaxBytes)
        return 0;
    // The limit is the chunks obtained, not the bytes written, so the caller has to know where its
    // data end.
    if ((offset + length + m_chunkSize - 1) / m_chunkSize > m_chunks.size())
        return 0;
    if (length == 0)
        return 1;
    uint8_t* to = static_cast<uint8_t*>(destination);
    uint64_t remaining = length;
    while (remaining > 0) {
        uint64_t chunk = offset / m_chunkSize;
        uint64_t position = offset % m_chunkSize;
        uint64_t piece = std::min<uint64_t>(m_chunkSize - position, remaining);
        std::memcpy(to, static_cast<const uint8_t*>(m_chunks[chunk]) + position, piece);
        to += piece;
        offset += piece;
        remaining -= piece;
    }
    return 1;
}
