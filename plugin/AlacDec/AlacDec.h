// The ALAC plug-in object: Apple Lossless audio in MP4 (.m4a) files behind CPlayerPluginIF.
//
// Open parses the file's boxes and keeps it open; SetRange chooses frames; each Decode locates
// the range's packets through the sample tables (sizes, sample-to-chunk, chunk offsets), reads
// them one by one and decodes them with a fresh decoder into a buffer it owns until FreeBuffer,
// the next Decode or the object's end. One Decode delivers at most kMaxDecodeBytes (whole
// packets); a range larger than that is delivered by further Decode calls, and a Decode with
// nothing left succeeds with 0 bytes.
//
// Threads: every operation but the three name texts and the destructor holds the instance lock
// for its whole run, so IsDsd/IsMultiInstance from another thread wait while a Decode runs.
#pragma once

#include "Mp4Parser.h"
#include "platform/CriticalSection.h"
#include "plugin/PlayerPluginIF.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

class CAlacDec : public CPlayerPluginIF {
public:
    CAlacDec();
    ~CAlacDec() override;
    CAlacDec(const CAlacDec&) = delete;
    CAlacDec& operator=(const CAlacDec&) = delete;

    int CheckInterface(const GUID* interfaceId) override;
    int GetPluginName(char16_t* buffer, int count) override;
    int GetExtensions(char16_t* buffer, int count) override;
    int GetPluginVersion(char16_t* buffer, int count) override;
    // 0; -3 cannot be opened or parsed; -6 64 GiB or more; -7 a "moov" (or "ftyp") larger than
    // the parser reads whole; -1 no ALAC track or no length; -4 no memory.
    int Open(const char16_t* path) override;
    int OpenMemory(const void* image, int size) override;
    int GetTotalFrames(uint64_t* frames) override;
    int GetTotalBytes(uint64_t* bytes) override;
    int SetRange(uint64_t start, uint64_t end) override;
    int GetTitleArtist(char* title, int titleSize, int* titleEncoding, char* artist, int artistSize,
                       int* artistEncoding) override;
    int GetWaveFormat(WAVEFORMATEX* format) override;
    int Decode(void** data, int* bytes) override;
    int FreeBuffer() override;
    int IsMultiInstance(int* out) override;
    int GetFrameAlignment(int* out) override;
    int IsDsd(int* out) override;
    int SetDsdMode(int mode) override;
    int GetTagMap(void** out) override;
    // Frees the old output buffer and allocates size bytes: 0, or -4 with null.
    virtual int AllocBuffer(void** out, int size);

    // Upper bound of one Decode's output; whole packets, at least one.
    static constexpr uint32_t kMaxDecodeBytes = 32u << 20;
    // Files of this size or more are refused as too large.
    static constexpr uint64_t kMaxFileSize = 64ull << 30;

private:
    struct Cursor {
        bool valid = false;
        uint64_t packet = 0;     // packet the offset belongs to
        uint64_t offset = 0;     // file offset of that packet
        uint64_t chunk = 0;      // chunk holding it (0-based)
        uint64_t chunkFirst = 0; // first packet of that chunk
        uint64_t chunkPackets = 0;
        size_t stscIndex = 0;
    };

    int ParseAlacFile();
    uint64_t LocatePacket(uint64_t frame, uint32_t* packetSize);
    int DecodeRange();
    void CloseFile();
    void ResetCursor();
    bool NextChunk();
    uint64_t ChunkCount() const;
    uint64_t ChunkOffset(uint64_t chunk) const;
    uint64_t PacketsInChunk(uint64_t chunk);
    uint32_t BytesPerFrame() const { return m_bitsPerSample / 8 * m_channels; }

    // All members are guarded by m_lock, except that the name slots touch none of them.
    CCriticalSection m_lock;
    uint8_t* m_output = nullptr;
    uint32_t m_outputCapacity = 0;
    int m_titleEncoding = TAG_ENCODING_UTF8;
    int m_artistEncoding = TAG_ENCODING_UTF8;
    char m_title[514] = {};
    char m_artist[514] = {};
    uint32_t m_titleLength = 0;
    uint32_t m_artistLength = 0;
    FILE* m_file = nullptr;
    uint64_t m_filePos = UINT64_MAX; // where the stream stands, when known
    uint64_t m_fileSize = 0;
    uint32_t m_outputBytes = 0;
    uint64_t m_totalFrames = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_channels = 0;
    uint32_t m_bitsPerSample = 0;
    uint64_t m_rangeStart = 0;
    uint64_t m_rangeEnd = 0;
    Cursor m_cursor;
    uint32_t m_frameLength = 0;
    std::atomic<bool> m_accepted{false}; // also read by the name slots without the lock
    TagMap m_tags;
    std::vector<uint8_t> m_packet; // the largest packet plus reading slack
    Mp4Info m_info;
};
