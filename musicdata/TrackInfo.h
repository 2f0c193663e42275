// One playlist entry, and what a source reports of a track. Times are CD frames (1/75 s).
#pragma once

#include "platform/String.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <map>

inline constexpr int FRAMES_PER_SECOND = 75;

enum TrackSourceType : int32_t {
    SOURCE_UNKNOWN = 0, // a record no producer has filled yet; no source opens it
    SOURCE_CDDA = 1,
    SOURCE_WAV = 2,
    SOURCE_MP3 = 3,
    SOURCE_PLUGIN = 4,
};

struct TrackInfo {
    CString path;        // the audio file; for an audio-CD track the drive's device path
    CString displayName; // the file name with its extension
    int32_t sourceType = SOURCE_UNKNOWN; // TrackSourceType; every producer sets it
    CString formatText;                  // "CD-DA", "WAV", "MP3" or a plug-in's format name
    uint64_t dataBytes = 0; // the whole decoded output; 0 when unknown (a cue track: the file's)
    CString title;
    CString artist;
    // The decoded output. DSD is labelled WAVE_FORMAT_PCM too (32-bit words per channel at the
    // DSD bit rate / 32): whether a track is DSD, and in which mode, comes from the source's
    // IsDsd and SetDsdMode, never from this format.
    WAVEFORMATEX format{};
    int32_t lengthFrames = 0;
    int32_t startFrame = 0;
    int32_t endFrame = 0; // inclusive
    int32_t unplayable = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    CString album;                   // only the MP3 source fills it
    int32_t trackNumber = 0;         // only the MP3 source fills it
    std::map<CString, CString> tags; // nothing fills it; copied and compared with the record

    TrackInfo() = default;
    TrackInfo(const TrackInfo&) = default;
    TrackInfo& operator=(const TrackInfo&) = default;

    // Every field but the unplayable mark.
    bool operator==(const TrackInfo& other) const;
    bool operator!=(const TrackInfo& other) const { return !(*this == other); }
};

// Duration in seconds: exact for a whole file whose frame count was rounded up, else
// lengthFrames / 75.
double TrackDurationSeconds(const TrackInfo& track);
