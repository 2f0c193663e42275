// The track holder: the one open source of a track slot. It makes the source that fits the
// track record's source type, opens it, limits it to the track's play range and serialises
// every call into it, so the playback thread (open, range, seek) and the slot's decode worker
// (reads, block returns) never meet inside the source.
//
// Threads: any thread may call any member. Open, SetRange, Read, FreeBuffer,
// GetRemainingBytes and the destructor hold the holder's mutex around the source, waiting
// without a time limit behind a read in progress (a CD read can take seconds). GetFormat,
// GetTrackFormat, IsDsd and IsMultiInstance never wait for the source: they answer from what
// Open captured.
#pragma once

#include "musicdata/MusicData.h"
#include "musicdata/TrackInfo.h"
#include "platform/Mutex.h"
#include "platform/String.h"
#include "playback/TrackFormat.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CPluginCtrl;

struct AnalyzeOpenParams {
    CPluginCtrl* pluginHost = nullptr; // not owned; must outlive the holder's plug-in source
    int32_t sourceType = 0;            // as in TrackInfo: 1 CD, 2 WAV, 3 MP3, 4 plug-in
    CString path;                      // the audio file (a cue track's record names it too)
    bool trimSilence = false;          // MP3 only
    double silenceThresholdDb = -96.0; // MP3 only
    int decodeMode = 0;                // the DecodeMode setting: 0 DSD over PCM, 1 native DSD
};

class CMusicDataAnalyze {
public:
    // Makes the unopened source for the parameters, or null when none can be made.
    using SourceMaker = std::function<std::unique_ptr<CMusicData>(const AnalyzeOpenParams&)>;

    // Sources by source type: the audio-CD and WAV sources, and the MP3 and plug-in sources
    // from the music-data factory's makers.
    CMusicDataAnalyze();
    explicit CMusicDataAnalyze(SourceMaker maker);
    ~CMusicDataAnalyze();
    CMusicDataAnalyze(const CMusicDataAnalyze&) = delete;
    CMusicDataAnalyze& operator=(const CMusicDataAnalyze&) = delete;

    // Drops any earlier source, makes and opens the new one, and captures its track record,
    // range, format and output kind. 0; ERR_PARAMETER for a source type outside 1 to 4 (no
    // source); ERR_CANNOT_OPEN when no source can be made; the source's own failure code;
    // ERR_DECODE_FAILED for a format without channels or block alignment, or one the engine
    // cannot convert (anything but PCM and IEEE float). After a failure the holder keeps the
    // source but reads nothing and reports no format.
    int Open(const AnalyzeOpenParams& params);
    // Limits reading to CD frames start .. end (inclusive), starting offset frames after start.
    // ERR_ILLEGAL_SEQUENCE without an opened source; the source's result otherwise, and only
    // a range the source took is kept.
    int SetRange(int32_t start, int32_t end, int32_t offset);
    // The next chunk (about one second) into *buffer, state->bytes long: 0 with a block that
    // the caller gives back through FreeBuffer; ERR_END_OF_DATA with no block at the end of the
    // range, also when the source answers success with no block or an empty one (and from then
    // on, until the next SetRange); the source's error with no block; ERR_PARAMETER for a null
    // pointer; ERR_ILLEGAL_SEQUENCE without an opened source.
    int Read(void** buffer, ReadState* state);
    // Gives a chunk from Read back, under the mutex. Null is ignored.
    void FreeBuffer(void* block);
    // The format captured at open (all of it zero before a successful Open): 0, or
    // ERR_ILLEGAL_SEQUENCE (out zeroed) without an opened source; ERR_PARAMETER for null out.
    int GetFormat(WAVEFORMATEX* out) const;
    // The format with its output kind, the same way.
    int GetTrackFormat(TrackFormat* out) const;
    // Bytes of the remaining range (range less offset), in proportion to the track's frames,
    // never more than the track's data, rounded down to whole audio frames; 0 without an
    // opened source and for an empty or negative remainder.
    uint64_t GetRemainingBytes();
    // The source's answers, captured at open: 1 when it reads DSD words; 1 when a second
    // instance may be open at the same time. 0 without an opened source.
    int IsDsd() const;
    int IsMultiInstance() const;
    // The record the source gave of its track at open; an empty record before a successful
    // Open.
    TrackInfo GetTrack() const;

    // The maker the default constructor uses.
    static std::unique_ptr<CMusicData> MakeSourceForType(const AnalyzeOpenParams& params);
    // Whether the engine can play this format tag (PCM or IEEE float).
    static bool IsConvertibleFormat(const WAVEFORMATEX& format);

private:
    const SourceMaker m_maker;

    // Lock order: m_mutex before m_infoLock.
    mutable CMutex m_mutex; // guards m_source, m_opened, m_ended and the range
    std::unique_ptr<CMusicData> m_source;
    bool m_opened = false; // the source opened and its format is usable
    bool m_ended = false;  // the range is read out; cleared by SetRange
    int32_t m_rangeStart = 0;
    int32_t m_rangeEnd = 0;
    int32_t m_rangeOffset = 0;

    // Written by Open; read by the unlocked queries. Never held while the source runs.
    mutable std::mutex m_infoLock;
    bool m_infoValid = false; // guarded by m_infoLock
    TrackFormat m_format;     // guarded by m_infoLock
    TrackInfo m_track{};      // guarded by m_infoLock
    int m_isDsd = 0;          // guarded by m_infoLock
    int m_multiInstance = 0;  // guarded by m_infoLock
};
