/*
 * Decodes frame header words through bit fields and tables, and builds on that to find frames,
 * read the Xing/LAME and VBRI records and step through a stream. IsValidMp3Header is the gate: a
 * word that passes it has a positive frame length, which later code relies on when it casts that
 * length to unsigned. The walk in BuildMp3SeekTable needs a table that already holds an entry, and
 * jumps from header to header by frame length. Functions given a reader make their own requests on
 * it and may widen its window, so header words needed later are copied out first.
 */
#include "musicdata/mp3/Mp3Stream.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {

int Version(uint32_t h) {
    return (h >> 19) & 3;
} // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
int Layer(uint32_t h) {
    return (h >> 17) & 3;
} // 3 Layer I, 2 Layer II, 1 Layer III

// The Xing tag is looked for right after the side info, so this sets its place in the frame: byte
// 4 + 32 = 36 for MPEG-1 stereo, 4 + 17 = 21 for MPEG-1 mono.
int SideInfoLength(uint32_t h) {
    const bool mono = Mp3HeaderChannels(h) == 1;
    if (Version(h) == 3)
        return mono ? 17 : 32;
    return mono ? 9 : 17;
}

} // namespace

int Mp3HeaderBitrate(uint32_t header) {
    static const int kTable[5][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1}, // V1 L1
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},    // V1 L2
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},     // V1 L3
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},    // V2 L1
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},         // V2 L2/L3
    };
    // Worked header 0xFFFB9064: version 3, layer 1 and bitrate index 9 select the third row,
    // giving 128 and so 128000 bit/s. MPEG-2 and MPEG-2.5 share the last two rows.
    const int version = Version(header);
    const int layer = Layer(header);
    if (version == 1 || layer == 0)
        return -1;
    int row;
    if (version == 3)
        row = layer == 3 ? 0 : layer == 2 ? 1 : 2;
    else
        row = layer == 3 ? 3 : 4;
    const int v = kTable[row][(header >> 12) & 15];
    return v < 0 ? -1 : v * 1000;
}

int Mp3HeaderSampleRate(uint32_t header) {
    static const int kRates[3] = {44100, 48000, 32000};
    const int index = (header >> 10) & 3;
    const int version = Version(header);
    if (index == 3 || version == 1)
        return -1;
    // Lower versions halve the MPEG-1 rate once or twice: 44100 becomes 22050 for MPEG-2 and 11025
    // for MPEG-2.5.
    return kRates[index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
}

int Mp3HeaderChannels(uint32_t header) {
    return ((header >> 6) & 3) == 3 ? 1 : 2;
}

int Mp3SamplesPerFrame(uint32_t header) {
    switch (Layer(header)) {
    case 3:
        return 384;
    case 2:
        return 1152;
    case 1:
        return Version(header) == 3 ? 1152 : 576;
    default:
        return 0;
    }
}

int Mp3FrameLength(uint32_t header) {
    const int spf = Mp3SamplesPerFrame(header);
    const int slot = Layer(header) == 3 ? 4 : 1;
    const int bitrate = Mp3HeaderBitrate(header);
    const int rate = Mp3HeaderSampleRate(header);
    if (spf <= 0 || bitrate <= 0 || rate <= 0)
        return -1;
    const int padding = (header >> 9) & 1;
    // The division must round down before the padding slot is added. Layer III at 128000 bit/s and
    // 44100 Hz: 1152 * 16000 / 44100 gives 417 bytes, or 418 with the padding bit.
    return slot * (int((int64_t(spf / slot) * (bitrate / 8)) / rate) + padding);
}

bool IsValidMp3Header(uint32_t header) {
    // Requiring a bitrate above 0 also rejects free format, whose frame length cannot be worked
    // out from the header.
    return (header & 0xFFE00000u) == 0xFFE00000u && Version(header) != 1 && Layer(header) != 0 &&
           Mp3HeaderBitrate(header) > 0 && Mp3HeaderSampleRate(header) > 0 && (header & 3) != 2;
}

bool IsMp3NextHeader(uint32_t current, uint32_t next) {
    if (IsValidMp3Header(next))
        return true;
    constexpr uint32_t kVersionLayerRate = (3u << 19) | (3u << 17) | (3u << 10);
    // Clearing the two emphasis bits lets the ordinary check judge the rest of the word.
    // Mp3FrameLength does not look at those bits, so the walk can step on from such a frame too.
    return (next & 3) == 2 && IsValidMp3Header(next & ~3u) &&
           (next & kVersionLayerRate) == (current & kVersionLayerRate);
}

bool ByteCursor::ReadU8(uint8_t* v) {
    if (Left() < 1)
        return false;
    *v = m_data[m_pos++];
    return true;
}

bool ByteCursor::ReadBE16(uint16_t* v) {
    if (Left() < 2)
        return false;
    *v = byteorder::ReadBE16(m_data + m_pos);
    m_pos += 2;
    return true;
}

bool ByteCursor::ReadBE24(uint32_t* v) {
    if (Left() < 3)
        return false;
    *v = byteorder::ReadBE24(m_data + m_pos);
    m_pos += 3;
    return true;
}

bool ByteCursor::ReadBE32(uint32_t* v) {
    if (Left() < 4)
        return false;
    *v = byteorder::ReadBE32(m_data + m_pos);
    m_pos += 4;
    return true;
}

bool ByteCursor::ReadBEFloat(float* v) {
    uint32_t bits;
    if (!ReadBE32(&bits))
        return false;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules.
    std::memcpy(v, &bits, sizeof(bits));
    return true;
}

bool ByteCursor::ReadBytes(void* out, size_t n) {
    // Comparing with Left() instead of adding n to the position cannot overflow, however large n
    // is.
    if (Left() < n)
        return false;
    std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
}

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t size) {
    // Built once, on the first call. Entry i is the effect of shifting byte i out of the register,
    // so the loop below handles a byte per step; entry 1, for example, is 0xC0C1. Since crc is
    // passed in and returned, data may be fed in pieces with the same result.
    static const auto kTable = [] {
        struct T {
            uint16_t v[256];
        } t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
            t.v[i] = c;
        }
        return t;
    }();
    for (size_t i = 0; i < size; ++i)
        crc = uint16_t((crc >> 8) ^ kTable.v[(crc ^ data[i]) & 0xFF]);
    return crc;
}

namespace {

// A valid frame at offset, whole, followed by another valid whole frame.
bool CheckFramePair(CSmartFileReader& reader, uint64_t offset, uint64_t left) {
    // 16384 bytes are enough for any pair: the longest frame the tables allow is 2881 bytes
    // (MPEG-2.5 Layer II, 160000 bit/s, 8000 Hz, padded).
    const uint32_t want = uint32_t(std::min<uint64_t>(left, 16384));
    if (!reader.Request(offset, want))
        return false;
    const uint32_t avail = reader.Fill();
    const uint8_t* p = reader.Data();
    if (avail < 4 || !p)
        return false;
    const uint32_t h1 = byteorder::ReadBE32(p);
    if (!IsValidMp3Header(h1))
        return false;
    const uint32_t len1 = uint32_t(Mp3FrameLength(h1));
    // The first test has to come first, or avail - len1 would wrap around.
    if (len1 > avail || avail - len1 < 4)
        return false;
    const uint32_t h2 = byteorder::ReadBE32(p + len1);
    if (!IsValidMp3Header(h2))
        return false;
    return uint32_t(Mp3FrameLength(h2)) <= avail - len1;
}

} // namespace

Mp3FirstFrame FindFirstMp3Frame(CSmartFileReader& reader, uint64_t start, uint64_t length) {
    Mp3FirstFrame result;
    if (reader.WindowSize() < 0x100000 && !reader.SetWindowSize(0x100000))
        return result;
    for (uint64_t i = 0; i < length; ++i) {
        if (!reader.Request(start + i, 4) || reader.Fill() < 4)
            break;
        // The word is kept in a local because CheckFramePair makes a new request on the same
        // reader. A sync pattern can occur by chance in other data, so a valid header alone is not
        // accepted.
        const uint32_t word = byteorder::ReadBE32(reader.Data());
        if (IsValidMp3Header(word) && CheckFramePair(reader, start + i, length - i)) {
            result.offset = int64_t(start + i);
            result.header = word;
            result.found = true;
            break;
        }
    }
    return result;
}

bool ReadXingLameFrame(const uint8_t* frame, XingLameInfo* out, size_t available) {
    if (!frame || !out || available < 4)
        return false;
    out->computedCrc = 0;
    const uint32_t header = byteorder::ReadBE32(frame);
    if (!IsValidMp3Header(header))
        return false;
    const size_t length = size_t(Mp3FrameLength(header));
    if (length > available)
        return false;
    const size_t side = size_t(SideInfoLength(header));
    // Room for the largest tag: 4 bytes of frame header, 120 for the id, flags and all four
    // optional fields, and 36 for the LAME extension.
    if (length < side + 160)
        return false;
    ByteCursor c(frame + 4 + side, length - 4 - side);
    if (!c.ReadBytes(out->tagId, 4))
        return false;
    if (std::memcmp(out->tagId, "Xing", 4) != 0 && std::memcmp(out->tagId, "Info", 4) != 0)
        return false;
    if (!c.ReadBE32(&out->flags))
        return false;
    // The optional fields are packed without gaps, so each must be consumed in this order exactly
    // when its flag is set. A field whose flag is clear keeps the value out had on entry.
    if ((out->flags & XING_FLAG_FRAMES) && !c.ReadBE32(&out->frameCount))
        return false;
    if ((out->flags & XING_FLAG_BYTES) && !c.ReadBE32(&out->byteCount))
        return false;
    if ((out->flags & XING_FLAG_TOC) && !c.ReadBytes(out->toc, 100))
        return false;
    if ((out->flags & XING_FLAG_QUALITY) && !c.ReadBE32(&out->quality))
        return false;
    if (c.Left() <= 8)
        return false;
    uint8_t b;
    uint32_t delays;
    if (!c.ReadBytes(out->lameVersion, 9) || !c.ReadU8(&b))
        return false;
    out->revision = b >> 4;
    out->vbrMethod = b & 15;
    if (!c.ReadU8(&out->lowpass) || !c.ReadBEFloat(&out->replayGainPeak) ||
        !c.ReadBE16(&out->radioReplayGain) || !c.ReadBE16(&out->audiophileReplayGain) ||
        !c.ReadU8(&b))
        return false;
    out->encodingFlags = b >> 4;
    out->athType = b & 15;
    if (!c.ReadU8(&out->bitRate) || !c.ReadBE24(&delays))
        return false;
    // Two 12-bit numbers share three bytes: 0x240480 gives a delay of 0x240 = 576 and a padding of
    // 0x480 = 1152.
    out->encoderDelay = uint16_t(delays >> 12);
    out->padding = uint16_t(delays & 0xFFF);
    if (!c.ReadU8(&out->misc) || !c.ReadU8(&out->mp3Gain) || !c.ReadBE16(&out->presetSurround) ||
        !c.ReadBE32(&out->musicLength) || !c.ReadBE16(&out->musicCrc))
        return false;
    // Everything before the tag CRC field is covered by it.
    const size_t covered = 4 + side + c.Position();
    // The covered length is taken before this read moves the cursor. With MPEG-1 stereo and all
    // optional fields it is 4 + 32 + 154 = 190 bytes.
    if (!c.ReadBE16(&out->tagCrc))
        return false;
    out->computedCrc = Crc16Update(0, frame, covered);
    return out->computedCrc == out->tagCrc;
}

bool ReadVbriAt(CSmartFileReader& reader, uint64_t frameOffset, VbriInfo* out) {
    if (!out)
        return false;
    if (reader.WindowSize() < 8192 && !reader.SetWindowSize(8192))
        return false;
    if (!reader.Request(frameOffset, 8192))
        return false;
    const uint32_t avail = reader.Fill();
    const uint8_t* p = reader.Data();
    if (avail < 4 || !p)
        return false;
    const uint32_t header = byteorder::ReadBE32(p);
    if (!IsValidMp3Header(header))
        return false;
    const uint32_t length = uint32_t(Mp3FrameLength(header));
    // The lower bound keeps length - 36 from wrapping. The fixed fields end at byte 62, so a
    // slightly longer frame can still fail in the cursor reads below.
    if (length > avail || length <= 57)
        return false;
    // Unlike the Xing tag, this one is expected at byte 36 whatever the version and channel count.
    ByteCursor c(p + 36, length - 36);
    if (!c.ReadBytes(out->tagId, 4) || std::memcmp(out->tagId, "VBRI", 4) != 0)
        return false;
    if (!c.ReadBE16(&out->version) || !c.ReadBE16(&out->delay) || !c.ReadBE16(&out->quality) ||
        !c.ReadBE32(&out->byteCount) || !c.ReadBE32(&out->frameCount) ||
        !c.ReadBE16(&out->tableEntries) || !c.ReadBE16(&out->scaleFactor) ||
        !c.ReadBE16(&out->entrySize))
        return false;
    // An entry is gathered into 32 bits, so more than 4 bytes would not fit.
    if (out->entrySize == 0 || out->entrySize > 4)
        return false;
    if (!c.ReadBE16(&out->framesPerEntry))
        return false;
    // Checked before the reserve, so the table size named in the file cannot exceed what the frame
    // holds.
    if (c.Left() < size_t(out->tableEntries) * out->entrySize)
        return false;
    out->toc.clear();
    out->toc.reserve(out->tableEntries);
    for (uint16_t i = 0; i < out->tableEntries; ++i) {
        uint32_t v = 0;
        for (uint16_t k = 0; k < out->entrySize; ++k) {
            uint8_t byte = 0;
            if (!c.ReadU8(&byte))
                return false;
            // Big-endian: with an entry size of 2, the bytes 0x01 0xA2 give 418. The value is
            // stored as read, without applying scaleFactor.
            v = (v << 8) | byte;
        }
        out->toc.push_back(v);
    }
    return true;
}

bool BuildMp3SeekTable(Mp3SeekEntry* out, std::vector<Mp3SeekEntry>& table,
                       CSmartFileReader& reader, uint64_t audioStart, uint64_t audioLength,
                       std::optional<uint32_t> target) {
    if (table.empty())
        return false;
    const uint64_t spf = uint64_t(Mp3SamplesPerFrame(table[0].header));
    const uint64_t rate = uint64_t(std::max(0, Mp3HeaderSampleRate(table[0].header)));
    if (spf == 0 || rate == 0)
        return false;
    size_t index = table.size() - 1;
    if (target) {
        // The second in which the target frame starts, used as the table index. At 44100 Hz and
        // 1152 samples, target 100 gives 115200 / 44100 = 2; entry 2 is frame 76, leaving 24
        // headers to step over.
        const uint64_t k = uint64_t(*target) * spf / rate;
        if (k < table.size())
            index = size_t(k);
    }
    Mp3SeekEntry current = table[index];
    // A later entry can be nearer when the table was built past the target's second.
    if (target && current.frame > *target) {
        // If even the first entry lies past the target, the walk below stops at once and the final
        // comparison answers false.
        while (index > 0 && table[index].frame > *target)
            --index;
        current = table[index];
    }
    if (reader.WindowSize() < 4 && !reader.SetWindowSize(4))
        return false;
    for (;;) {
        if (target && current.frame >= *target)
            break;
        if (current.frame == UINT32_MAX)
            break;
        const int length = Mp3FrameLength(current.header);
        if (length <= 0)
            break;
        const uint64_t next = current.offset + uint64_t(length);
        // A failed read ends the walk just as the end of the audio does; without a target the
        // result is still true.
        if (next >= audioLength || !reader.Request(audioStart + next, 4) || reader.Fill() < 4)
            break;
        const uint32_t header = byteorder::ReadBE32(reader.Data());
        if (!IsMp3NextHeader(current.header, header))
            break;
        // A frame cut off by the end of the audio is not counted.
        if (next + uint64_t(Mp3FrameLength(header)) > audioLength)
            break;
        current = {next, current.frame + 1, header};
        // The table size is the number of the next second to record, so entries are added in order
        // and walking known frames again adds no duplicates. At 44100 Hz and 1152 samples, seconds
        // 1, 2 and 3 fall in frames 38, 76 and 114.
        if (uint64_t(table.size()) * rate / spf == current.frame)
            table.push_back(current);
    }
    if (out)
        *out = current;
    return !target || current.frame == *target;
}
