// MPEG audio frame headers and the layout of an MP3 stream: the first frame, the Xing/Info
// header with its LAME extension, the VBRI header, and a seek table of one frame per second.
// No state beyond the records the functions fill; all file access goes through the reader.
#pragma once

#include "musicdata/mp3/SmartFileReader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Header functions take the first four bytes of a frame as one big-endian word.
int Mp3HeaderBitrate(uint32_t header);    // bit/s; 0 free format, -1 index 15
int Mp3HeaderSampleRate(uint32_t header); // -1 for the reserved index
int Mp3HeaderChannels(uint32_t header);   // 1 for single channel, else 2
int Mp3SamplesPerFrame(uint32_t header);
int Mp3FrameLength(uint32_t header); // bytes, or -1
bool IsValidMp3Header(uint32_t header);
// Whether next can follow current in one stream. The emphasis, private and copy bits do not
// change how a frame decodes, so a reserved emphasis is taken there when version, layer and rate
// are those of current; anything else must be a valid header.
bool IsMp3NextHeader(uint32_t current, uint32_t next);

struct XingLameInfo {
    char tagId[4] = {};
    uint32_t flags = 0;
    uint32_t frameCount = 0;
    uint32_t byteCount = 0;
    uint32_t quality = 0;
    uint8_t toc[100] = {};
    char lameVersion[9] = {};
    uint8_t revision = 0;
    uint8_t vbrMethod = 0;
    uint8_t lowpass = 0;
    float replayGainPeak = 0.0f;
    uint16_t radioReplayGain = 0;
    uint16_t audiophileReplayGain = 0;
    uint8_t encodingFlags = 0;
    uint8_t athType = 0;
    uint8_t bitRate = 0;
    uint16_t encoderDelay = 0;
    uint16_t padding = 0;
    uint8_t misc = 0;
    uint8_t mp3Gain = 0;
    uint16_t presetSurround = 0;
    uint32_t musicLength = 0;
    uint16_t musicCrc = 0;
    uint16_t tagCrc = 0;
    uint16_t computedCrc = 0;
};

constexpr uint32_t XING_FLAG_FRAMES = 1;
constexpr uint32_t XING_FLAG_BYTES = 2;
constexpr uint32_t XING_FLAG_TOC = 4;
constexpr uint32_t XING_FLAG_QUALITY = 8;

struct VbriInfo {
    char tagId[4] = {};
    uint16_t version = 0;
    uint16_t delay = 0;
    uint16_t quality = 0;
    uint32_t byteCount = 0;
    uint32_t frameCount = 0;
    uint16_t tableEntries = 0;
    uint16_t scaleFactor = 0;
    uint16_t entrySize = 0;
    uint16_t framesPerEntry = 0;
    std::vector<uint32_t> toc;
};

struct Mp3SeekEntry {
    uint64_t offset = 0; // relative to the audio start
    uint32_t frame = 0;  // counted from the first audio frame
    uint32_t header = 0;
};
static_assert(sizeof(Mp3SeekEntry) == 16, "one seek entry is 16 bytes");

// Big-endian reads over a byte range; each fails without moving when too few bytes remain.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t Position() const { return m_pos; }
    size_t Left() const { return m_size - m_pos; }
    bool ReadU8(uint8_t* v);
    bool ReadBE16(uint16_t* v);
    bool ReadBE24(uint32_t* v);
    bool ReadBE32(uint32_t* v);
    bool ReadBEFloat(float* v);
    bool ReadBytes(void* out, size_t n);

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// CRC-16/ARC (reflected 0x8005, initial value given, no final XOR).
uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t size);

struct Mp3FirstFrame {
    bool found = false;
    int64_t offset = -1; // file offset
    uint32_t header = 0;
};

// The first offset in [start, start + length) where a valid frame is followed by another,
// both whole within the range.
Mp3FirstFrame FindFirstMp3Frame(CSmartFileReader& reader, uint64_t start, uint64_t length);

// True only for a complete LAME tag whose CRC matches; out holds what could be parsed.
bool ReadXingLameFrame(const uint8_t* frame, XingLameInfo* out, size_t available);

bool ReadVbriAt(CSmartFileReader& reader, uint64_t frameOffset, VbriInfo* out);

// Walks frame headers from the nearest table entry to target (or, without one, to the last
// frame that lies whole within the audio), appending every frame where a second begins. With a
// target, true only when the walk reached exactly that frame. out is where the walk ended.
bool BuildMp3SeekTable(Mp3SeekEntry* out, std::vector<Mp3SeekEntry>& table,
                       CSmartFileReader& reader, uint64_t audioStart, uint64_t audioLength,
                       std::optional<uint32_t> target);
