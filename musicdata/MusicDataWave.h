// RIFF/WAVE source: one track, sample bytes handed out unchanged in chunks of at most a second.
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
    // or data chunk, length 0), -1 when a seek fails while looking for the data.
    int Open(const OpenParams* params) override;
    int GetTrackCount(int* count) override;
    int GetTrackInfo(int index, TrackInfo* out) override;
    int SetPlayRange(int startFrame, int endFrame, int offsetFrames) override;
    int ReadNext(void** buffer, ReadState* state) override;
    int ReadAll(void** buffer, ReadState* state) override;

private:
    struct ChunkHeader {
        uint32_t id = 0;
        uint32_t size = 0;
        uint64_t dataPosition = 0; // file position of the chunk's first data byte
    };

    bool ReadChunkHeader(ChunkHeader* header);
    // Walks from the current position to the first chunk with this id; the file is left at its
    // data. False at the end of the file. Every step advances, and no step passes the end.
    bool FindChunk(uint32_t id, ChunkHeader* header, bool* seekFailed = nullptr);
    bool SkipChunk(const ChunkHeader& header);
    void ReadWaveId3Chunk();
    uint64_t BytesLeftInFile() const;
    void ReadListText(uint32_t id, uint64_t from, CString* out);

    CPlatformFile m_file;
    uint64_t m_fileSize = 0;
    TrackInfo m_track;
    uint32_t m_dataSize = 0;     // as the header states it, not clipped to the file
    uint32_t m_dataPosition = 0; // first sample byte
    uint32_t m_bytesPerCdFrame = 1;
    uint32_t m_byteOffset = 0; // relative to m_dataPosition
    uint32_t m_rangeStart = 0;
    uint32_t m_rangeEnd = 0; // inclusive
    uint32_t m_currentFrame = 0;
    ChunkHeader m_dataHeader;
    CString m_description;
    FileTypeInfo m_fileType;
};
