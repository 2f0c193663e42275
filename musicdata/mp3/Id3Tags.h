// ID3v1 (with "TAG+") and ID3v2.2/2.3/2.4 tag readers of the MP3 source, and the merge of the
// two into what the source reports. The ID3v2.2 "COM" comment "iTunSMPB" gives the encoder
// delay, padding and original sample count. Every read is bounded by the frame it belongs to.
#pragma once

#include "musicdata/mp3/SmartFileReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct Id3v1Tag {
    bool present = false;
    uint64_t tagOffset = 0; // the "TAG+" block when there is one, else "TAG"
    uint32_t tagSize = 0;   // 128, or 355 with "TAG+"
    std::u16string artist;
    std::u16string album;
    std::u16string title;
};

struct Id3v2Tag {
    bool present = false;
    uint64_t tagOffset = 0;
    uint32_t tagSize = 0; // synchsafe size + 10
    std::u16string artist;
    std::u16string album;
    std::u16string title;
    int32_t trackNumber = 0;
    uint32_t encoderDelay = 0;
    uint32_t padding = 0;
    uint64_t sampleCount = 0;
    // Bytes the tag's header says it occupies, set even when its frames cannot be walked, so
    // that the audio is still looked for after it.
    uint32_t headerSpan = 0;
};

struct Mp3Tags {
    std::u16string title;
    std::u16string album;
    std::u16string artist;
    int32_t trackNumber = 0;
};

// Reads the tag at offset (the file start). False when there is none, its frames cannot be
// walked, it is larger than 16 MiB or its buffer cannot be had; then only headerSpan may be
// set, and the texts must not be used.
bool ReadId3v2Tag(CSmartFileReader& reader, Id3v2Tag* out, uint64_t offset, uint64_t fileLength);
// Looks at the last 128 (and 355) bytes of [audioStart, audioStart + audioLength).
bool ReadId3v1Tag(Id3v1Tag* out, CSmartFileReader& reader, uint64_t audioStart,
                  uint64_t audioLength);

bool ParseId3v22Frames(Id3v2Tag* tag, const uint8_t* frames, size_t length);
bool ParseId3v23Frames(const uint8_t* frames, Id3v2Tag* tag, size_t length, uint16_t versionWord);

// A text frame's data (encoding byte first); a frame of size 0 leaves out unchanged.
void ReadId3v22TextFrame(const uint8_t* data, size_t size, std::u16string* out);
void ReadId3v23TextFrame(const uint8_t* data, size_t size, std::u16string* out);

// Takes ID3v1's texts, then all of ID3v2's (empty ones included) and its track number. A
// record is passed only when its read succeeded.
bool MergeMp3Tags(Mp3Tags* out, const Id3v1Tag* v1, const Id3v2Tag* v2);
