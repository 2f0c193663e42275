// The DSF reader of DsfDec: the little-endian "DSD " / "fmt " / "data" header at fixed offsets,
// an optional ID3v2 tag at the metadata pointer, and block-interleaved sample data (one 4096-byte
// block per channel per group).
#pragma once

#include "plugin/dsd/FileInfo_DSD.h"

class CFileInfo_DSF : public CFileInfo_DSD {
public:
    static constexpr uint32_t kBlockSize = 4096;
    static constexpr uint64_t kDataOffset = 92;

    int GetPluginNameA(char* buffer, int size) override;
    int GetExtensionsA(char* buffer, int size) override;
    int GetVersionA(char* buffer, int size) override;
    int GetPluginNameW(char16_t* buffer, int count) override;
    int GetExtensionsW(char16_t* buffer, int count) override;
    int GetVersionW(char16_t* buffer, int count) override;
    // 2048 frames: every aligned range starts on a block group in both modes.
    int GetFrameAlignment(int* out) override;
    // 0, or -1 for wrong chunk ids, a rate under 32, 0 or more than 6 channels, bits per sample
    // other than 1 or 8, a block size other than 4096, or no sample data.
    int Parse() override;
    int ReadDopBlock(void** block, int* bytes) override;
    int ReadNativeBlock(void** block, int* bytes) override;

private:
    int ReadBlock(void** block, int* bytes);

    // 1: earliest sample in the least significant bit (bytes are reversed); 8: most significant.
    uint32_t m_bitsPerSample = 1;
};
