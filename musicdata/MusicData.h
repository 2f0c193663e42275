// The music-data source: what every reader of audio (WAV, MP3, CD, cue sheet, plug-in) offers
// the playlist and the engine.
//
// A source is owned by exactly one holder and has no lock of its own: its holder serialises
// every call.
//
// Reading (ReadNext, ReadAll), the rule every source keeps:
// - Success (0) with a block: *buffer holds state->bytes bytes of whole sample frames.
// - Success with no block or 0 bytes: the end of the range (a source may also say so with
//   ERR_END_OF_DATA); the base class answers this way.
// - A read that stops early (a bad sector, a failed decode after some good data) is a success
//   with fewer bytes; its error comes from the next call.
// - An error never hands out a block: *buffer is null and state->bytes 0.
//
// Blocks: every block a source hands out comes from the host allocator (AllocBlock) and belongs
// to the caller, who releases it with CMusicData::FreeBlock or FreeBuffer of any source, also
// after the source that made it is gone (the decoded-data stores outlive their sources). A
// source never hands out memory it does not own; it copies instead.
//
// DSD: a DSD source delivers 32-bit words per channel at the DSD bit rate / 32 and labels its
// format WAVE_FORMAT_PCM. Whether the output is DSD, and in which mode, comes from IsDsd and
// SetDsdMode only, never from the format.
//
// Blocking: every call may block on the source's file or drive. Some take long: a cue sheet's
// Open opens every file its FILE lines name; a CD read holds the process-wide drive lock
// across up to five pass-through commands (and a readiness check after a failure) with
// 10-second time-outs, and the CD source's destructor takes that lock too. Callers keep such calls
// off the user-interface thread.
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
    // The next piece (about one second) in a block the caller owns (see the reading rule
    // above); ERR_END_OF_DATA with no block when the range is exhausted. The base gives no
    // block, 0 bytes and 0.
    virtual int ReadNext(void** buffer, ReadState* state) {
        if (buffer)
            *buffer = nullptr;
        if (state)
            state->bytes = 0;
        return 0;
    }
    // The whole remaining range in one block, under the same rule; nothing in the program
    // calls it. A source that cannot do it refuses with ERR_PARAMETER and no block.
    virtual int ReadAll(void** buffer, ReadState* state) { return ReadNext(buffer, state); }

    // The host allocator of audio blocks: a zero-filled block, or null for a size of 0 or when
    // memory cannot be had. Any thread.
    static void* AllocBlock(uint32_t size);
    // Releases a block from AllocBlock (whichever source handed it out, alive or not); nonzero
    // when released, 0 for null. Any thread.
    static int FreeBlock(void* block);
    // Blocks handed out and not yet released, process-wide (for leak checks in tests).
    static int64_t OutstandingBlocks();
    // AllocBlock and FreeBlock; sealed, so that every source's blocks stay interchangeable.
    virtual void* AllocBuffer(uint32_t size) final;
    virtual int FreeBuffer(void* block) final;
    // 1 for DSD words, 0 for PCM (the format's tag says PCM for both).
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
