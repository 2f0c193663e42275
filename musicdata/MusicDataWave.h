// RIFF/WAVE source: one track, sample bytes handed out unchanged in chunks of at most a second.
// No lock and no thread of its own: its holder serialises every call. No call lets an
// allocation failure escape.
#pragma once

#include "musicdata/MusicData.h"
#include "platform/PlatformFile.h"

#include <cstdint>

class CMusicDataWave : public CMusicData {
public:
    CMusicDataWave();
    ~CMusicDataWave() override;

    const FileTypeInfo* GetFileTypeInfo() override { return &m_fileType; }
    // ERR_CANNOT_OPEN, ERR_FILE_TOO_LARGE (4 GiB or more), ERR_DECODE_FAILED (not WAVE, no fmt
    // or data chunk, length 0, or a format no output can play: 1 to 64 channels, 1 kHz to
    // 1.536 MHz, integer samples of 8, 16, 24 or 32 bits, float of 32 or 64, other formats in
    // whole bytes, and a block of exactly one sample per channel), ERR_NO_MEMORY, -1 when a seek
    // fails while looking for the data. The record's average byte rate is rate * block.
    int Open(const OpenParams* params) override;
    int GetTrackCount(int* count) override;
    // ERR_PARAMETER for an index other than 0, ERR_NO_MEMORY when the texts cannot be copied.
    int GetTrackInfo(int index, TrackInfo* out) override;
    // Positions on the sample frame CD frame start + offset begins in; reading stops before the
    // sample frame CD frame end + 1 begins in, so consecutive ranges join exactly. Always 0.
    int SetPlayRange(int startFrame, int endFrame, int offsetFrames) override;
    // At most a second of the range, whole sample frames only, never past the end of the file.
    // ERR_END_OF_DATA, ERR_NO_MEMORY or ERR_READ_FAILED give no block and leave the position.
    int ReadNext(void** buffer, ReadState* state) override;
    // The rest of the range in one block; results as ReadNext.
    int ReadAll(void** buffer, ReadState* state) override;

private:
    struct ChunkHeader {
        uint32_t id = 0;
        uint32_t size = 0;
        uint64_t dataPosition = 0; // file position of the chunk's first data byte
    };

    int OpenFile(const OpenParams& params);
    bool ReadChunkHeader(ChunkHeader* header);
    // Walks from the current position to the first chunk with this id; the file is left at its
    // data. False at the end of the file. Every step advances, and no step passes the end.
    bool FindChunk(uint32_t id, ChunkHeader* header, bool* seekFailed = nullptr);
    bool SkipChunk(const ChunkHeader& header);
    void ReadWaveId3Chunk();
    uint64_t BytesLeftInFile() const;
    void ReadListText(uint32_t id, uint64_t from, CString* out);
    uint64_t ByteOfCdFrame(uint64_t frame) const;
    uint32_t BytesToRead(uint64_t cap) const;
    int ReadBlock(uint32_t count, void** buffer, ReadState* state);

    CPlatformFile m_file;
    uint64_t m_fileSize = 0;
    TrackInfo m_track;
    uint32_t m_dataSize = 0;     // as the header states it, clipped to what the file holds
    uint32_t m_dataPosition = 0; // first sample byte
    uint32_t m_byteOffset = 0;   // read position relative to m_dataPosition
    uint32_t m_rangeEndByte = 0; // relative to m_dataPosition, exclusive, at most m_dataSize
    ChunkHeader m_dataHeader;
    CString m_description;
    FileTypeInfo m_fileType;
};
