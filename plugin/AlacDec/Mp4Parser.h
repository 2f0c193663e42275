// MP4 (ISO base media) box parser for .m4a files: fills one flat record with what the ALAC
// plug-in needs: the file type, the first track whose sample description is "alac" (its
// configuration, a copy of its "alac" box and its sample tables) and the iTunes-style items.
//
// The parser reads only; it bounds every allocation by the file's size and the nesting depth by
// kMaxBoxDepth. Not thread-safe; one record per caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

inline constexpr uint32_t Mp4Type(const char (&t)[5]) {
    return (uint32_t{static_cast<uint8_t>(t[0])} << 24) |
           (uint32_t{static_cast<uint8_t>(t[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(t[2])} << 8) | uint32_t{static_cast<uint8_t>(t[3])};
}

// Copies n bytes at offset of a payload; -1 when they lie beyond it.
int CopyFromBox(size_t n, size_t offset, void* destination, const uint8_t* payload,
                size_t payloadSize);

struct Mp4SttsEntry {
    uint32_t sampleCount;
    uint32_t sampleDelta;
};

struct Mp4StscEntry {
    uint32_t firstChunk; // 1-based
    uint32_t samplesPerChunk;
    uint32_t sampleDescriptionIndex;
};

// One track's sample description and sample tables, numbers in host order.
struct Mp4Track {
    // "stsd" payload: version and flags, entry count, first entry size and format, then the
    // sound description's data reference index, version and revision, vendor, channel count and
    // sample size, compression id and packet size, sample rate 16.16 (file byte order).
    uint8_t sampleDescription[40] = {};
    uint32_t firstEntryFormat = 0;
    int32_t alacEntryCount = 0;
    // The start of the "alac" box: size, type, version and flags, then the 24-byte configuration.
    uint8_t alacConfig[36] = {};
    uint8_t cookie[40] = {};
    uint32_t cookieSize = 0; // bytes of the "alac" box copied into cookie
    uint32_t alacBoxSize = 0;

    int32_t sttsCount = 0, stscCount = 0, stszCount = 0, stcoCount = 0, co64Count = 0;
    std::vector<Mp4SttsEntry> stts;
    std::vector<Mp4StscEntry> stsc;
    std::vector<uint32_t> stco;
    std::vector<uint64_t> co64;
    uint32_t sampleSize = 0;           // stsz: the size of every packet when not 0
    uint32_t sampleCount = 0;          // stsz: number of packets
    std::vector<uint32_t> sampleSizes; // stsz entries; empty when sampleSize is not 0

    bool IsAlac() const { return alacEntryCount > 0; }
    uint32_t PacketSize(uint64_t index) const {
        if (index >= sampleCount)
            return 0;
        return sampleSize != 0 ? sampleSize : sampleSizes[static_cast<size_t>(index)];
    }
};

enum Mp4Item {
    ITEM_TITLE,       // ©nam
    ITEM_ARTIST,      // ©ART
    ITEM_COMPOSER,    // ©wrt
    ITEM_ALBUM,       // ©alb
    ITEM_DATE,        // ©day
    ITEM_ENCODER,     // ©too
    ITEM_GENRE,       // gnre
    ITEM_TRACK,       // trkn
    ITEM_DISK,        // disk
    ITEM_COMPILATION, // cpil
    ITEM_GAPLESS,     // pgap
    ITEM_COUNT
};

struct Mp4ItemSlot {
    int32_t count = 0;   // boxes of this item seen
    uint32_t length = 0; // bytes copied into payload
    // The start of the item's "data" payload: type word, locale word, then the value.
    uint8_t payload[256] = {};
};

struct Mp4Info {
    uint32_t currentType = 0;
    int32_t ftypCount = 0;
    uint8_t majorBrand[4] = {};
    uint8_t minorVersion[4] = {};
    int32_t moovCount = 0, mvhdCount = 0, trakCount = 0, tkhdCount = 0, mdiaCount = 0,
            mdhdCount = 0, hdlrCount = 0;
    uint8_t handler[24] = {};
    int32_t minfCount = 0, smhdCount = 0, dinfCount = 0, drefCount = 0;
    uint8_t dataReference[24] = {};
    int32_t stblCount = 0, stsdCount = 0;
    int32_t udtaCount = 0, metaCount = 0, ilstCount = 0;
    Mp4ItemSlot items[ITEM_COUNT];

    // The first track whose sample description is "alac"; else the first track seen.
    Mp4Track track;
    bool haveTrack = false;

    uint64_t fileSize = 0;
};

inline constexpr int kMaxBoxDepth = 32;

// Capacity of each item's slot payload.
uint32_t Mp4ItemCapacity(int item);

// The most a "ftyp" or "moov" box may hold: they are read whole into memory. A long track's
// sample tables take a few MiB; a larger box is refused rather than read.
inline constexpr uint64_t kMaxWholeBoxSize = 64ull << 20;

// Resets the record and parses the file. -1 when the file is missing, cannot be rewound or its
// first 8 bytes cannot be read; -2 when a "ftyp" or "moov" box is larger than kMaxWholeBoxSize
// (the parse stops there, unread); 0 otherwise, also when the file does not begin with "ftyp"
// (the record then stays empty) and when a later box is broken (what was parsed stays).
int ParseMp4File(FILE* file, Mp4Info& info);

// One top-level box at the file's position; -1 for a broken or unreadable box, -2 for a box to
// be read whole that is larger than kMaxWholeBoxSize.
int ParseTopLevelBox(FILE* file, Mp4Info& info);

// The boxes inside a loaded container. track is the track being walked (null outside "trak").
int ParseChildBoxes(Mp4Info& info, Mp4Track* track, int depth, uint64_t offset,
                    const uint8_t* bytes, size_t size, uint32_t parentType);

void CountBoxType(uint32_t type, Mp4Info& info, Mp4Track* track);

int ParseLeafBox(uint32_t type, Mp4Info& info, Mp4Track* track, const uint8_t* payload,
                 size_t payloadSize);
