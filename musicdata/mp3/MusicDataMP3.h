// MP3 source: one track decoded to 16-bit PCM at the file's rate and channel count, with the
// encoder delay and padding trimmed (or leading and trailing silence, when asked and the file
// gives neither). At most one second per read, from a sample-exact play range.
//
// A source constructed for a quick open only learns the PCM format (lengthFrames stays 0) and
// cannot be read. No lock: the holder serialises every call.
#pragma once

#include "musicdata/MusicData.h"

#include <cstdint>
#include <memory>

class CMusicDataMP3Impl;

class CMusicDataMP3 : public CMusicData {
public:
    explicit CMusicDataMP3(int quickOpen = 0);
    ~CMusicDataMP3() override;

    const FileTypeInfo* GetFileTypeInfo() override;
    // ERR_CANNOT_OPEN (unreadable, no two consecutive frames in the first MiB of audio, codec
    // refusal), ERR_FILE_TOO_LARGE (4 GiB or more), ERR_DECODE_FAILED (no playable sample),
    // ERR_NO_MEMORY (the record and any file already open are kept). No call throws.
    int Open(const OpenParams* params) override;
    int GetTrackCount(int* count) override;
    // Leaves the caller's path and displayName as they are; ERR_PARAMETER for index != 0;
    // ERR_NO_MEMORY when the texts cannot be copied.
    int GetTrackInfo(int index, TrackInfo* out) override;
    // ERR_CANNOT_OPEN without a fully opened file; the offset is clipped to end + 1.
    int SetPlayRange(int startFrame, int endFrame, int offsetFrames) override;
    // 0 with a block; ERR_END_OF_DATA at the end of the range or stream; ERR_CANNOT_OPEN
    // without a file or when positioning fails; ERR_READ_FAILED on a codec error; ERR_NO_MEMORY
    // with no block, after which the next read goes on from the first sample not handed out.
    int ReadNext(void** buffer, ReadState* state) override;
    // Always ERR_PARAMETER.
    int ReadAll(void** buffer, ReadState* state) override;

private:
    std::unique_ptr<CMusicDataMP3Impl> m_impl;
    int32_t m_quickOpen = 0;
};

// 0, ERR_CANNOT_OPEN when the file cannot be opened or sized, ERR_FILE_TOO_LARGE at 4 GiB.
int CheckMp3FileSize(const CString& path);
