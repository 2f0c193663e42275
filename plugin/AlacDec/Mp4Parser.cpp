/*
 * Reads the box tree of an MP4 file into one Mp4Info: box counts, tag items, and the sample tables
 * and ALAC configuration of one track. ParseMp4File checks that the file opens with "ftyp", then
 * calls ParseTopLevelBox box by box, which loads "ftyp" and "moov" into memory and seeks past the
 * others. Inside "moov", ParseChildBoxes recurses through containers and hands leaves to
 * ParseLeafBox. CountBoxType has to run before the contents of a box are parsed, because it leaves
 * the type in info.currentType, by which a later "data" box finds its item.
 */
#include "Mp4Parser.h"

#include "platform/ByteOrder.h"

#include <new>
#include <sys/types.h>

namespace {

// The position of a type here is its index in info.items and the item number given to
// Mp4ItemCapacity, so the order must agree with the ITEM_ constants.
constexpr uint32_t kItemTypes[ITEM_COUNT] = {
    0xA96E616D, // ©nam
    0xA9415254, // ©ART
    0xA9777274, // ©wrt
    0xA9616C62, // ©alb
    0xA9646179, // ©day
    0xA9746F6F, // ©too
    Mp4Type("gnre"), Mp4Type("trkn"), Mp4Type("disk"), Mp4Type("cpil"), Mp4Type("pgap"),
};

int ItemIndex(uint32_t type) {
    for (int i = 0; i < ITEM_COUNT; ++i)
        if (kItemTypes[i] == type)
            return i;
    return -1;
}

// A container holds child boxes from its first payload byte, except for the version word of
// "meta". "moov" is absent because ParseTopLevelBox opens it itself.
bool IsContainer(uint32_t type) {
    switch (type) {
    case Mp4Type("trak"):
    case Mp4Type("mdia"):
    case Mp4Type("minf"):
    case Mp4Type("stbl"):
    case Mp4Type("dinf"):
    case Mp4Type("udta"):
    case Mp4Type("meta"):
    case Mp4Type("ilst"):
    case Mp4Type("covr"):
    case Mp4Type("----"):
        return true;
    default:
        // A tag item keeps its value in a child "data" box, so it has to be descended into as
        // well.
        return ItemIndex(type) >= 0;
    }
}

// Sound sample entry: the child boxes start after the description, whose length depends on its
// version (QuickTime sound descriptions 0, 1 and 2).
bool SoundEntryChildOffset(uint16_t version, size_t& offset) {
    // Offsets count from the start of the sample entry, its 8-byte box header included. Version 1
    // adds four 32-bit fields to version 0, hence 36 + 16 = 52.
    switch (version) {
    case 0:
        offset = 36;
        return true;
    case 1:
        offset = 52;
        return true;
    case 2:
        offset = 72;
        return true;
    default:
        return false;
    }
}

// Finds the "alac" box among the boxes in [begin, end) of p, looking into a "wave" box too.
bool FindAlacBox(const uint8_t* p, size_t begin, size_t end, size_t& at, size_t& size,
                 int depth = 0) {
    // On success, at is the position of the box header within p and size includes that header.
    // Needs begin <= end.
    size_t pos = begin;
    while (pos + 8 <= end) {
        size_t boxSize = byteorder::ReadBE32(p + pos);
        uint32_t type = byteorder::ReadBE32(p + pos + 4);
        // Sizes 0 and 1, which elsewhere mean "to the end" and "64-bit size follows", are refused
        // here along with other sizes below 8. This also guarantees that pos advances. The
        // subtraction cannot wrap, since the loop condition has shown pos + 8 <= end.
        if (boxSize < 8 || boxSize > end - pos)
            return false;
        if (type == Mp4Type("alac")) {
            at = pos;
            size = boxSize;
            return true;
        }
        // The depth test limits the search to one level of "wave". If nothing is found inside, the
        // search goes on with the box after it.
        if (type == Mp4Type("wave") && depth == 0 &&
            FindAlacBox(p, pos + 8, pos + boxSize, at, size, 1))
            return true;
        pos += boxSize;
    }
    return false;
}

// Table payloads: a count of entries of entrySize bytes starting at offset; the count must fit
// in the payload, so the allocation is bounded by the box.
bool TableFits(uint32_t count, size_t entrySize, size_t offset, size_t payloadSize) {
    // The product is formed in 64 bits because a 32-bit count times 12 could wrap in 32 bits and
    // pass as a small table.
    uint64_t bytes = uint64_t{count} * entrySize;
    if (bytes > 0xFFFFFFFFull)
        return false;
    // The offset is compared first so that the subtraction cannot wrap. Three 8-byte entries at
    // offset 8 need 24 bytes: a payload of 32 passes, one of 31 fails.
    return offset <= payloadSize && bytes <= payloadSize - offset;
}

} // namespace

// Copies all n bytes or none: returns 0 after the copy, -1 when the range does not lie inside the
// payload. The check avoids offset + n, which could wrap.
int CopyFromBox(size_t n, size_t offset, void* destination, const uint8_t* payload,
                size_t payloadSize) {
    if (offset > payloadSize || n > payloadSize - offset)
        return -1;
    std::memcpy(destination, payload + offset, n);
    return 0;
}

uint32_t Mp4ItemCapacity(int item) {
    return item <= ITEM_ENCODER ? 256 : 128;
}

// Counts one box and records its type as the current one. Table boxes are counted per track, the
// other known types per file.
void CountBoxType(uint32_t type, Mp4Info& info, Mp4Track* track) {
    int32_t* counter = nullptr;
    int32_t scratch = 0;
    // A table box met outside a track is counted into scratch and so discarded.
    auto trackCounter = [&](int32_t Mp4Track::*field) {
        return track ? &(track->*field) : &scratch;
    };
    switch (type) {
    case Mp4Type("data"):
    case Mp4Type("mean"):
    case Mp4Type("name"):
        // These children return before currentType is set, so it still names the enclosing item.
        // For "©nam" holding "data", currentType remains "©nam" when the "data" payload is parsed.
        return;
    case Mp4Type("ftyp"):
        counter = &info.ftypCount;
        break;
    case Mp4Type("moov"):
        counter = &info.moovCount;
        break;
    case Mp4Type("mvhd"):
        counter = &info.mvhdCount;
        break;
    case Mp4Type("trak"):
        counter = &info.trakCount;
        break;
    case Mp4Type("tkhd"):
        counter = &info.tkhdCount;
        break;
    case Mp4Type("mdia"):
        counter = &info.mdiaCount;
        break;
    case Mp4Type("mdhd"):
        counter = &info.mdhdCount;
        break;
    case Mp4Type("hdlr"):
        counter = &info.hdlrCount;
        break;
    case Mp4Type("minf"):
        counter = &info.minfCount;
        break;
    case Mp4Type("smhd"):
        counter = &info.smhdCount;
        break;
    case Mp4Type("dinf"):
        counter = &info.dinfCount;
        break;
    case Mp4Type("dref"):
        counter = &info.drefCount;
        break;
    case Mp4Type("stbl"):
        counter = &info.stblCount;
        break;
    case Mp4Type("stsd"):
        counter = &info.stsdCount;
        break;
    case Mp4Type("stts"):
        counter = trackCounter(&Mp4Track::sttsCount);
        break;
    case Mp4Type("stsc"):
        counter = trackCounter(&Mp4Track::stscCount);
        break;
    case Mp4Type("stsz"):
        counter = trackCounter(&Mp4Track::stszCount);
        break;
    case Mp4Type("stco"):
        counter = trackCounter(&Mp4Track::stcoCount);
        break;
    case Mp4Type("co64"):
        counter = trackCounter(&Mp4Track::co64Count);
        break;
    case Mp4Type("udta"):
        counter = &info.udtaCount;
        break;
    case Mp4Type("meta"):
        counter = &info.metaCount;
        break;
    case Mp4Type("ilst"):
        counter = &info.ilstCount;
        break;
    default: {
        int item = ItemIndex(type);
        if (item >= 0)
            counter = &info.items[item].count;
        break;
    }
    }
    if (counter)
        ++*counter;
    info.currentType = type;
}

static int ParseSampleDescription(Mp4Track& track, const uint8_t* p, size_t size) {
    if (size < 4)
        return -1;
    uint8_t* sd = track.sampleDescription;
    // Packs payload bytes 0-15 and 22-43 into 38 contiguous bytes, leaving out the six reserved
    // bytes at 16-21 of the first sample entry. The last copy requires a payload of at least 44
    // bytes, which also covers the direct reads of p[12] to p[25] below.
    if (CopyFromBox(4, 0, sd, p, size) || CopyFromBox(4, 4, sd + 4, p, size) ||
        CopyFromBox(4, 8, sd + 8, p, size) || CopyFromBox(4, 12, sd + 12, p, size) ||
        CopyFromBox(2, 22, sd + 16, p, size) || CopyFromBox(4, 24, sd + 18, p, size) ||
        CopyFromBox(4, 28, sd + 22, p, size) || CopyFromBox(4, 32, sd + 26, p, size) ||
        CopyFromBox(4, 36, sd + 30, p, size) || CopyFromBox(4, 40, sd + 34, p, size))
        return -1;
    track.firstEntryFormat = byteorder::ReadBE32(p + 12);
    // Another format is no error; the track just gets no ALAC configuration.
    if (track.firstEntryFormat != Mp4Type("alac"))
        return 0;
    ++track.alacEntryCount;
    // The first sample entry starts at payload offset 8 and holds the "alac" box among its
    // children, after a sound description whose length its version gives.
    const size_t entry = 8;
    size_t entrySize = byteorder::ReadBE32(p + 8);
    // An entry size that is too small or runs past the payload is replaced by the rest of the
    // payload, which keeps the search below within p.
    if (entrySize < 8 || entrySize > size - entry)
        entrySize = size - entry;
    uint16_t version = static_cast<uint16_t>((p[24] << 8) | p[25]);
    size_t childOffset = 0;
    if (!SoundEntryChildOffset(version, childOffset) || childOffset > entrySize)
        return -1;
    size_t at = 0, boxSize = 0;
    // 36 bytes are the 8-byte box header, a 4-byte version and flags word and the 24-byte
    // configuration.
    if (!FindAlacBox(p, entry + childOffset, entry + entrySize, at, boxSize) || boxSize < 36)
        return -1;
    std::memcpy(track.alacConfig, p + at, 36);
    track.alacBoxSize = static_cast<uint32_t>(boxSize);
    // The cookie is cut to its buffer while alacBoxSize keeps the full size, so cookieSize is the
    // count of valid bytes. The copy starts at the box header, a form CAlacDecoder::Init is
    // documented to accept.
    track.cookieSize =
        static_cast<uint32_t>(boxSize < sizeof(track.cookie) ? boxSize : sizeof(track.cookie));
    std::memcpy(track.cookie, p + at, track.cookieSize);
    return 0;
}

// Stores the payload of one box that has no children to visit. Returns -1 for a payload too short
// for its fields or its table, and 0 for unknown types and for track tables met without a track.
int ParseLeafBox(uint32_t type, Mp4Info& info, Mp4Track* track, const uint8_t* p, size_t size) {
    try {
        switch (type) {
        case Mp4Type("ftyp"):
            if (size < 4)
                return -1;
            std::memcpy(info.majorBrand, p, 4);
            if (size >= 8)
                std::memcpy(info.minorVersion, p + 4, 4);
            return 0;
        case Mp4Type("hdlr"):
            // Handler and data reference go into info rather than the track, so with several
            // tracks the last one read stays.
            return CopyFromBox(24, 0, info.handler, p, size);
        case Mp4Type("dref"):
            return CopyFromBox(24, 0, info.dataReference, p, size);
        case Mp4Type("stsd"):
            return track ? ParseSampleDescription(*track, p, size) : 0;
        case Mp4Type("stts"): {
            if (!track)
                return 0;
            if (size < 8)
                return -1;
            // The table boxes begin with a version and flags word and then the count, so entries
            // start at offset 8. "stsz" has the constant sample size in between, which moves its
            // entries to 12.
            uint32_t count = byteorder::ReadBE32(p + 4);
            if (!TableFits(count, 8, 8, size))
                return -1;
            track->stts.resize(count);
            for (uint32_t i = 0; i < count; ++i)
                track->stts[i] = {byteorder::ReadBE32(p + 8 + 8 * size_t{i}),
                                  byteorder::ReadBE32(p + 12 + 8 * size_t{i})};
            return 0;
        }
        case Mp4Type("stsc"): {
            if (!track)
                return 0;
            if (size < 8)
                return -1;
            uint32_t count = byteorder::ReadBE32(p + 4);
            if (!TableFits(count, 12, 8, size))
                return -1;
            track->stsc.resize(count);
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* e = p + 8 + 12 * size_t{i};
                track->stsc[i] = {byteorder::ReadBE32(e), byteorder::ReadBE32(e + 4),
                                  byteorder::ReadBE32(e + 8)};
            }
            return 0;
        }
        case Mp4Type("stco"): {
            if (!track)
                return 0;
            if (size < 8)
                return -1;
            uint32_t count = byteorder::ReadBE32(p + 4);
            if (!TableFits(count, 4, 8, size))
                return -1;
            track->stco.resize(count);
            for (uint32_t i = 0; i < count; ++i)
                track->stco[i] = byteorder::ReadBE32(p + 8 + 4 * size_t{i});
            return 0;
        }
        case Mp4Type("co64"): {
            if (!track)
                return 0;
            if (size < 8)
                return -1;
            uint32_t count = byteorder::ReadBE32(p + 4);
            if (!TableFits(count, 8, 8, size))
                return -1;
            track->co64.resize(count);
            for (uint32_t i = 0; i < count; ++i)
                track->co64[i] = byteorder::ReadBE64(p + 8 + 8 * size_t{i});
            return 0;
        }
        case Mp4Type("stsz"): {
            if (!track)
                return 0;
            if (size < 12)
                return -1;
            uint32_t sampleSize = byteorder::ReadBE32(p + 4);
            // With a nonzero sampleSize the count is not checked against the payload and
            // sampleSizes stays empty, so code that uses the sizes must test sampleSize before
            // indexing the table.
            uint32_t count = byteorder::ReadBE32(p + 8);
            // A constant size is kept as such: a huge count then costs no memory.
            if (sampleSize == 0 && !TableFits(count, 4, 12, size))
                return -1;
            // The count is set only once its table is there, so a failed allocation leaves no
            // count that indexes past the table.
            track->sampleSizes.clear();
            track->sampleCount = 0;
            if (sampleSize == 0) {
                track->sampleSizes.resize(count);
                for (uint32_t i = 0; i < count; ++i)
                    track->sampleSizes[i] = byteorder::ReadBE32(p + 12 + 4 * size_t{i});
            }
            track->sampleSize = sampleSize;
            track->sampleCount = count;
            return 0;
        }
        case Mp4Type("data"): {
            int item = ItemIndex(info.currentType);
            if (item < 0)
                return 0;
            Mp4ItemSlot& slot = info.items[item];
            // Longer values are cut to the capacity of the item. The copy starts at the first
            // payload byte, so the type and locale words ahead of the value are kept and counted
            // in length.
            size_t n = size < Mp4ItemCapacity(item) ? size : Mp4ItemCapacity(item);
            std::memcpy(slot.payload, p, n);
            slot.length = static_cast<uint32_t>(n);
            return 0;
        }
        default:
            return 0;
        }
    } catch (const std::bad_alloc&) {
        // A table that cannot be had stays empty; the plug-in refuses the file then.
        return 0;
    }
}

// Walks the boxes in bytes[0, size). track is null until a "trak" box is entered, and from there
// on it is that box's own track. The depth limit bounds the recursion on deeply nested input.
int ParseChildBoxes(Mp4Info& info, Mp4Track* track, int depth, uint64_t offset,
                    const uint8_t* bytes, size_t size, uint32_t parentType) {
    if (depth > kMaxBoxDepth)
        return -1;
    size_t pos = 0;
    // "meta" is a full box in MP4 files (a version word first) but not in every QuickTime file.
    if (parentType == Mp4Type("meta") && size >= 4 && byteorder::ReadBE32(bytes) == 0)
        pos = 4;
    int result = 0;
    // pos cannot pass size, because each step is limited to the bytes remaining, so the
    // subtraction does not wrap. A tail shorter than a box header is ignored.
    while (size - pos >= 8) {
        uint64_t boxSize = byteorder::ReadBE32(bytes + pos);
        uint32_t type = byteorder::ReadBE32(bytes + pos + 4);
        size_t header = 8;
        if (boxSize == 1) {
            if (size - pos < 16)
                return -1;
            boxSize = byteorder::ReadBE64(bytes + pos + 8);
            header = 16;
        }
        const size_t remaining = size - pos;
        // Size 0 means the box extends to the end of its parent. A child that claims more than its
        // parent holds is cut to fit: 100 bytes claimed with 40 left becomes 40.
        if (boxSize == 0 || boxSize > remaining)
            boxSize = remaining;
        // Refuses sizes 2 to 7, or below 16 with a 64-bit size field. Without this, payloadSize
        // would wrap and the loop might not advance.
        if (boxSize < header)
            return -1;
        CountBoxType(type, info, track);
        const uint8_t* payload = bytes + pos + header;
        const size_t payloadSize = static_cast<size_t>(boxSize) - header;
        if (type == Mp4Type("trak")) {
            // Each track is built separately and then kept or dropped whole, so tables of two
            // tracks cannot mix. With a text track followed by two ALAC tracks, the text track is
            // stored first, the first ALAC track replaces it and the second is dropped.
            Mp4Track scratch;
            result = ParseChildBoxes(info, &scratch, depth + 1, offset + pos + header, payload,
                                     payloadSize, type);
            // Keep the first track that carries ALAC: a chapter or other track after it must not
            // replace its tables.
            if (!info.haveTrack || (!info.track.IsAlac() && scratch.IsAlac())) {
                info.track = std::move(scratch);
                info.haveTrack = true;
            }
        } else if (IsContainer(type)) {
            result = ParseChildBoxes(info, track, depth + 1, offset + pos + header, payload,
                                     payloadSize, type);
        } else {
            result = ParseLeafBox(type, info, track, payload, payloadSize);
        }
        pos += static_cast<size_t>(boxSize);
    }
    return result;
}

static bool ReadExact(FILE* file, void* dst, size_t n) {
    return std::fread(dst, 1, n, file) == n;
}

// Handles the box at the current file position and, on success, leaves the position at the start
// of the next one. Returns -2 when a "ftyp" or "moov" box lies within the file but exceeds
// kMaxWholeBoxSize, and -1 for other failures.
int ParseTopLevelBox(FILE* file, Mp4Info& info) {
    const off_t start = ftello(file);
    if (start < 0)
        return -1;
    uint8_t head[16];
    if (!ReadExact(file, head, 8))
        return -1;
    uint64_t boxSize = byteorder::ReadBE32(head);
    const uint32_t type = byteorder::ReadBE32(head + 4);
    size_t header = 8;
    if (boxSize == 1) {
        if (!ReadExact(file, head + 8, 8))
            return -1;
        boxSize = byteorder::ReadBE64(head + 8);
        header = 16;
    }
    const uint64_t remaining = info.fileSize > uint64_t(start) ? info.fileSize - start : 0;
    // A top-level size of 0 means the box runs to the end of the file.
    if (boxSize == 0)
        boxSize = remaining;
    if (boxSize < header)
        return -1;
    CountBoxType(type, info, nullptr);
    if (type == Mp4Type("ftyp") || type == Mp4Type("moov")) {
        // Read whole; never more than the file holds.
        if (boxSize > 0xFFFFFFFFull || boxSize <= header || boxSize > remaining)
            return -1;
        if (boxSize > kMaxWholeBoxSize)
            return -2;
        std::vector<uint8_t> body;
        try {
            body.resize(static_cast<size_t>(boxSize) - header);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        if (!ReadExact(file, body.data(), body.size()))
            return -1;
        if (type == Mp4Type("ftyp"))
            return ParseLeafBox(type, info, nullptr, body.data(), body.size());
        return ParseChildBoxes(info, nullptr, 1, uint64_t(start) + header, body.data(), body.size(),
                               type) == 0
                   ? 0
                   : -1;
    }
    // The end position must be representable as a signed 64-bit offset; testing by subtraction
    // avoids overflowing the sum.
    if (boxSize > uint64_t(INT64_MAX) - uint64_t(start))
        return -1;
    // Other boxes, such as the audio in "mdat", are skipped unread. Seeking past the end of the
    // file can succeed; the loop in ParseMp4File then stops on its position check.
    if (fseeko(file, static_cast<off_t>(start + static_cast<off_t>(boxSize)), SEEK_SET) != 0)
        return -1;
    return 0;
}

// Returns -1 if the file cannot be read or positioned at the start, -2 for an oversized box and 0
// otherwise. 0 does not mean that a track was found: the caller has to look at info, for example
// haveTrack.
int ParseMp4File(FILE* file, Mp4Info& info) {
    info = Mp4Info{};
    if (!file)
        return -1;
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(file);
    if (end < 0 || fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    info.fileSize = static_cast<uint64_t>(end);
    uint8_t head[8];
    if (!ReadExact(file, head, 8))
        return -1;
    // A file of another kind is no error; info then holds nothing but the file size.
    if (byteorder::ReadBE32(head + 4) != Mp4Type("ftyp"))
        return 0;
    // Goes back so that the loop parses and counts "ftyp" like the other boxes.
    if (fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    while (true) {
        off_t at = ftello(file);
        if (at < 0 || uint64_t(at) >= info.fileSize)
            break;
        const int r = ParseTopLevelBox(file, info);
        if (r == -2)
            return -2;
        // A damaged box ends the walk, but what was gathered before it is kept and the result is
        // still 0. A file cut off after a complete "moov" therefore keeps its track.
        if (r != 0)
            break;
    }
    return 0;
}
