// The DSDIFF reader of DffDec: a walk over the big-endian chunks of the "FRM8" container for the
// rate, the channel count, the uncompressed sound data, the DIAR/DITI texts, the first general
// comment and an embedded ID3v2 tag; sample data byte-interleaved, earliest sample in the most
// significant bit. DST-compressed files are refused.
#pragma once

#include "plugin/dsd/FileInfo_DSD.h"

class CFileInfo_DFF : public CFileInfo_DSD {
public:
    // Texts of DIAR, DITI and comments are kept up to this many bytes.
    static constexpr uint32_t kMaxChunkText = 4096;
    // The walk gives up after this many chunks.
    static constexpr uint32_t kMaxChunks = 65536;

    CFileInfo_DFF();
    ~CFileInfo_DFF() override;

    int GetPluginNameA(char* buffer, int size) override;
    int GetExtensionsA(char* buffer, int size) override;
    int GetVersionA(char* buffer, int size) override;
    int GetPluginNameW(char16_t* buffer, int count) override;
    int GetExtensionsW(char16_t* buffer, int count) override;
    int GetVersionW(char16_t* buffer, int count) override;
    int GetFrameAlignment(int* out) override;
    // 0, or -1 without "FS  " (or with a rate under 32), without "CHNL" (or with 0 or more than
    // 6 channels), without non-empty "DSD " data, or with a compression other than "DSD ".
    int Parse() override;
    int ReadDopBlock(void** block, int* bytes) override;
    int ReadNativeBlock(void** block, int* bytes) override;

    static void SwapBE32(uint32_t* value);
    static void SwapBE64(uint64_t* value);

private:
    int ReadBlock(void** block, int* bytes);
    // Reads a DIAR or DITI body of size bytes at the current position into text.
    bool ReadCountedText(uint64_t size, TagText& text);
    // Reads a COMT body; the first general comment becomes the album text.
    bool ReadComments(uint64_t size);
    bool ReadExact(void* buffer, uint64_t n);

    // Texts of an "ID3 " chunk; they replace the DSDIFF texts when the parse succeeds.
    TagText m_stagingTitle;
    TagText m_stagingArtist;
    TagText m_stagingAlbum;
    TagText m_stagingTrack;
};
