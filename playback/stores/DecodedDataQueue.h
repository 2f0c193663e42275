// The streaming store: a ring buffer of eight seconds of audio that the decode worker refills
// while the output feeder drains it.
#pragma once

#include "playback/stores/DecodedData.h"

// A write is taken whole or not at all, never split between calls. Threads: see IDecodedData.
class CDecodedDataQueue : public CDecodedData {
public:
    CDecodedDataQueue() = default;

    // A new block of unitBytes * units bytes replaces the old one; 0 for more than 4 GiB - 1
    // bytes or when it cannot be had.
    int Allocate(uint32_t unitBytes, uint64_t units) override;
    // DD_WRITE_REFUSED while the free space is too small; DD_WRITE_NEVER for a write larger than
    // the whole queue (it would otherwise be retried for ever) or a null source.
    int Write(const void* source, uint32_t units) override;
    // Takes the oldest units out; 0 when empty or for a null destination.
    uint32_t Read(void* destination, uint32_t units) override;
    // A queue has no position: always 0.
    int Seek(uint64_t) override { return 0; }
    int IsWholeTrack() override { return 0; }
};
