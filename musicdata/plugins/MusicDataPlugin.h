// The music-data source for every format a decoder plug-in reads.
//
// It gets its plug-in object from the host and gives it back when it ends; converts CD-frame
// ranges to sample frames; reads about one second per ReadNext (whole allocation granules,
// whole frames and whole alignment units), copied out of the plug-in's buffer into blocks of
// the host allocator; and maps the plug-in's codes
// to host codes (-2 -> ERR_PARAMETER, -3 -> ERR_CANNOT_OPEN, -4 -> ERR_NO_MEMORY,
// -6 -> ERR_FILE_TOO_LARGE, -7 -> ERR_READ_FAILED, -1000 -> ERR_ILLEGAL_SEQUENCE, anything else
// -> ERR_DECODE_FAILED).
//
// Threads: one thread at a time (its holder serialises the calls); IsDsd and IsMultiInstance
// may come from other threads and only ask the plug-in. The host must outlive the source.
#pragma once

#include "musicdata/MusicData.h"
#include "musicdata/TrackInfo.h"

#include <cstdint>
#include <memory>

class CPluginCtrl;
class CPlayerPluginIF;

class CMusicDataPlugin : public CMusicData {
public:
    // The source of plug-in entry index, for its file-type record only (the open dialog's
    // filter); without an entry the texts are empty.
    CMusicDataPlugin(CPluginCtrl* host, int index);
    // The source for a file; without a plug-in for its extension the texts are null and Open
    // fails with ERR_DECODE_FAILED.
    CMusicDataPlugin(CPluginCtrl* host, const CString& path);
    ~CMusicDataPlugin() override;
    CMusicDataPlugin(const CMusicDataPlugin&) = delete;
    CMusicDataPlugin& operator=(const CMusicDataPlugin&) = delete;

    // The plug-in's name and extension list.
    const FileTypeInfo* GetFileTypeInfo() override;
    // Opens params->path in native DSD mode and fills the track record (source type 4). A
    // failing title query keeps empty texts; a format without frame size or rate is
    // ERR_DECODE_FAILED.
    int Open(const OpenParams* params) override;
    int GetTrackCount(int* count) override;
    // Index 0 only (else ERR_PARAMETER): copies the source type, format text, title, artist,
    // data bytes, format, length, start and end; the caller's other fields stay.
    int GetTrackInfo(int index, TrackInfo* out) override;
    // Limits reading to CD frames startFrame .. endFrame (inclusive) and starts offsetFrames
    // after startFrame, rounded down to the plug-in's alignment. Negative values count as 0.
    int SetPlayRange(int startFrame, int endFrame, int offsetFrames) override;
    // About one second of output; ERR_END_OF_DATA with no block at the end of the range.
    int ReadNext(void** buffer, ReadState* state) override;
    // Always ERR_PARAMETER with no block: the whole range is read with ReadNext.
    int ReadAll(void** buffer, ReadState* state) override;
    int IsDsd(int* out) override;
    int SetDsdMode(int mode) override;
    int IsMultiInstance(int* out) override;

    // Plug-in code -> host code.
    static int MapResult(int pluginResult);

private:
    // Frames per ReadNext: about one second, a whole number of granules, frames and alignment
    // units, and at least one alignment unit.
    uint64_t ChunkFrames(uint64_t align) const;
    uint64_t Alignment();
    void FillFileType();

    CPluginCtrl* m_host;                   // not owned
    CPlayerPluginIF* m_instance = nullptr; // given back to m_host at the end
    TrackInfo m_track;
    FileTypeInfo m_fileType;
    std::unique_ptr<char16_t[]> m_description; // 258 characters each, when there is an instance
    std::unique_ptr<char16_t[]> m_extensions;
    uint64_t m_position = 0; // next sample frame to read
    uint64_t m_rangeEnd = 0; // the frame just after the range
    uint64_t m_skip = 0;     // frames read from the aligned start that lie before the range
    uint32_t m_granularity = 0;
    bool m_opened = false;
};
