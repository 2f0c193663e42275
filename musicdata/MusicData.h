// The music-data source: what every reader of audio (WAV, MP3, CD, cue sheet, plug-in) offers
// the playlist and the engine.
//
// A source is owned by exactly one holder and has no lock of its own: its holder serialises
// every call. Audio leaves a source only in blocks from AllocBuffer, which the caller returns
// through FreeBuffer of the same source.
#pragma once

#include "musicdata/HostErrors.h"
#include "musicdata/TrackInfo.h"
#include "platform/String.h"

#include <cstdint>

struct OpenParams {
    CString path;
    // MP3 only: measure leading and trailing silence against silenceThresholdDb (else -96 dB,
    // which trims nothing) when the tags give no encoder delay or padding.
    bool trimSilence = false;
    double silenceThresholdDb = -96.0;
};

// The open dialog's label of a file type and its extensions (no dots; a plug-in's ", " list).
// Both texts belong to the source and live as long as it does.
struct FileTypeInfo {
    const char16_t* description = nullptr;
    const char16_t* extensions = nullptr;
};

struct ReadState {
    uint32_t bytes = 0; // bytes in the returned block; 0 when none is returned
};

// What the Properties dialog and the view show of an entry.
struct EntryProperties {
    CString fileName;
    CString title;
    CString artist;
    CString formatText;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    double seconds = 0.0; // rounded half up to whole seconds
};

class CMusicData {
public:
    virtual ~CMusicData() = default;
    // The file type's label and extensions, or null (the CD source and the base have none).
    virtual const FileTypeInfo* GetFileTypeInfo() { return nullptr; }
    // Prepares the source for params->path; 0 when opened. A source is opened once.
    virtual int Open(const OpenParams* params) {
        (void)params;
        return 0;
    }
    virtual int GetTrackCount(int* count) {
        (void)count;
        return 0;
    }
    // Fills the record of track index (0-based); ERR_PARAMETER for an index out of range.
    virtual int GetTrackInfo(int index, TrackInfo* out) {
        (void)index;
        (void)out;
        return 0;
    }
    // Limits reading to one track's range (inclusive end) and starts offsetFrames after start.
    virtual int SetPlayRange(int startFrame, int endFrame, int offsetFrames) {
        (void)startFrame;
        (void)endFrame;
        (void)offsetFrames;
        return 0;
    }
    // The next piece (about one second) in a block the caller returns through FreeBuffer;
    // ERR_END_OF_DATA with no block when the range is exhausted.
    virtual int ReadNext(void** buffer, ReadState* state) {
        if (buffer)
            *buffer = nullptr;
        if (state)
            state->bytes = 0;
        return 0;
    }
    // The whole remaining range in one block; nothing in the program calls it.
    virtual int ReadAll(void** buffer, ReadState* state) { return ReadNext(buffer, state); }
    // A zero-filled block, or null for a size of 0 or when memory cannot be had.
    virtual void* AllocBuffer(uint32_t size);
    // Releases a block from AllocBuffer; nonzero when released (0 for null).
    virtual int FreeBuffer(void* block);
    virtual int IsDsd(int* out) {
        if (out)
            *out = 0;
        return 0;
    }
    // 0 asks a DSD source for DSD-over-PCM words, 1 for native DSD words.
    virtual int SetDsdMode(int mode) {
        (void)mode;
        return 0;
    }
    // Whether a second source of this kind may be open at the same time.
    virtual int IsMultiInstance(int* out) {
        if (!out)
            return ERR_PARAMETER;
        *out = 1;
        return 0;
    }
};
