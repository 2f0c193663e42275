// The whole-track store ("Expand to RAM"): a linear buffer that receives the complete track,
// keeps it after it was played and can be read again from any position.
#pragma once

#include "playback/stores/DecodedData.h"

// Its memory is CAWEMemory (pages held in RAM) when that can be reserved, else CRAMModeMemory;
// decided afresh at every Allocate. Threads: see IDecodedData.
class CDecodedDataBuffer : public CDecodedData {
public:
    CDecodedDataBuffer() = default;

    int Allocate(uint32_t unitBytes, uint64_t units) override;
    // Appends at the write position. DD_WRITE_REFUSED when the memory store cannot obtain the
    // memory now; DD_WRITE_NEVER for a null source or a write that would end past 4 GiB - 1.
    int Write(const void* source, uint32_t units) override;
    // Copies from the read position up to what was written; the data stay.
    uint32_t Read(void* destination, uint32_t units) override;
    // The read position becomes unitPosition, at most the end of the stored data.
    int Seek(uint64_t unitPosition) override;
    int IsWholeTrack() override { return 1; }
};
