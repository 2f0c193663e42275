#include "plugin/dsd/Id3Reader.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A text frame body is kept up to this size; the host takes 512 bytes of a title anyway.
constexpr uint32_t kMaxTextBody = 64 * 1024 + 1;
// An unsynchronised tag is resynchronised in memory, up to this much of it.
constexpr uint64_t kMaxUnsyncTag = 16 * 1024 * 1024;
// The four texts come early in any real tag; a walk over more frames than this is given up.
constexpr int kMaxFrames = 4096;

uint32_t Synchsafe(const uint8_t* b) {
    return (static_cast<uint32_t>(b[0] & 0x7F) << 21) | (static_cast<uint32_t>(b[1] & 0x7F) << 14) |
           (static_cast<uint32_t>(b[2] & 0x7F) << 7) | (b[3] & 0x7F);
}

// Undoes unsynchronisation: every 0xFF 0x00 pair becomes 0xFF.
void Resynchronise(std::vector<uint8_t>& bytes) {
    size_t out = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[out++] = bytes[i];
        if (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0x00)
            ++i;
    }
    bytes.resize(out);
}

// What the frame walk reads from: the reader's source, or a resynchronised copy of the tag.
class Id3Input {
public:
    virtual ~Id3Input() = default;
    virtual bool Read(uint8_t* buffer, uint64_t n) = 0;
    virtual bool Skip(uint64_t n) = 0;
};

class SourceInput : public Id3Input {
public:
    explicit SourceInput(CFileInfo_DSD& reader) : m_reader(reader) {}
    bool Read(uint8_t* buffer, uint64_t n) override {
        if (n == 0)
            return true;
        uint64_t got = 0;
        return m_reader.ReadSource(buffer, n, &got) == SRC_OK && got == n;
    }
    bool Skip(uint64_t n) override { return m_reader.SkipSource(n) == SRC_OK; }

private:
    CFileInfo_DSD& m_reader;
};

class MemoryInput : public Id3Input {
public:
    explicit MemoryInput(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    bool Read(uint8_t* buffer, uint64_t n) override {
        if (n > m_bytes.size() - m_pos)
            return false;
        std::memcpy(buffer, m_bytes.data() + m_pos, static_cast<size_t>(n));
        m_pos += static_cast<size_t>(n);
        return true;
    }
    bool Skip(uint64_t n) override {
        if (n > m_bytes.size() - m_pos)
            return false;
        m_pos += static_cast<size_t>(n);
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

struct FrameTarget {
    const char* id;
    TagText* text;
};

// Reads a frame body of size bytes into its text: the first byte is the encoding, the rest the
// text. A body under 2 bytes holds no text. The frame is consumed whole in every case but a
// failed read, which ends the walk (false).
bool ReadTextFrame(Id3Input& in, uint64_t size, bool unsync, bool dataLength, TagText& text) {
    if (dataLength) {
        // The data-length indicator (4 synchsafe bytes) precedes the body proper.
        if (size < 4)
            return in.Skip(size);
        if (!in.Skip(4))
            return false;
        size -= 4;
    }
    if (size < 2)
        return in.Skip(size);
    uint64_t keep = std::min<uint64_t>(size, kMaxTextBody);
    std::vector<uint8_t> body;
    try {
        body.resize(static_cast<size_t>(keep));
    } catch (const std::bad_alloc&) {
        return in.Skip(size);
    }
    if (!in.Read(body.data(), keep))
        return false;
    if (keep < size && !in.Skip(size - keep))
        return false;
    if (unsync)
        Resynchronise(body);
    if (body.size() >= 2 && !text.bytes) {
        if (CFileInfo_DSD::CopyTagText(body.data() + 1, static_cast<uint32_t>(body.size() - 1),
                                       text) == 0)
            text.encoding = body[0];
    }
    return true;
}

void ReadId3v23Frames(Id3Input& in, uint8_t version, uint8_t flags, uint64_t tagSize,
                      const Id3Texts& texts) {
    uint64_t padding = 0;
    uint64_t extended = 0;
    if (flags & 0x40) {
        uint8_t sizeBytes[4];
        if (!in.Read(sizeBytes, 4))
            return;
        if (version == 3) {
            uint32_t size = byteorder::ReadBE32(sizeBytes);
            if (size != 6 && size != 10)
                return;
            uint8_t ext[10];
            if (!in.Read(ext, size))
                return;
            padding = byteorder::ReadBE32(ext + 2);
            extended = 4 + static_cast<uint64_t>(size);
        } else {
            // The v2.4 size counts its own four bytes; the smallest header is 6 bytes.
            uint32_t size = Synchsafe(sizeBytes);
            if (size < 6 || size > tagSize)
                return;
            if (!in.Skip(size - 4))
                return;
            extended = size;
        }
    }
    if (tagSize <= padding + extended)
        return;
    uint64_t remaining = tagSize - padding - extended;
    FrameTarget targets[] = {{"TIT2", texts.title},
                             {"TPE1", texts.artist},
                             {"TALB", texts.album},
                             {"TRCK", texts.track}};
    bool seen[4] = {};
    bool allUnsync = version == 4 && (flags & 0x80);
    for (int frames = 0; remaining >= 10 && frames < kMaxFrames; ++frames) {
        uint8_t header[10];
        if (!in.Read(header, 10))
            return;
        remaining -= 10;
        if (header[0] == 0)
            return; // padding
        uint64_t size = version == 3 ? byteorder::ReadBE32(header + 4) : Synchsafe(header + 4);
        uint8_t format = header[9];
        bool skip = version == 3 ? (format & 0xE0) != 0 : (format & 0x4C) != 0;
        if (size > remaining)
            return;
        int index = -1;
        for (int i = 0; i < 4; ++i)
            if (std::memcmp(header, targets[i].id, 4) == 0)
                index = i;
        if (index >= 0 && !skip) {
            bool unsync = version == 4 && (allUnsync || (format & 0x02));
            bool dataLength = version == 4 && (format & 0x01);
            if (!ReadTextFrame(in, size, unsync, dataLength, *targets[index].text))
                return;
        } else if (!in.Skip(size)) {
            return;
        }
        remaining -= size;
        if (index >= 0) {
            seen[index] = true;
            if (seen[0] && seen[1] && seen[2] && seen[3])
                return;
        }
    }
}

void ReadId3v22Frames(Id3Input& in, uint64_t tagSize, const Id3Texts& texts) {
    FrameTarget targets[] = {
        {"TT2", texts.title}, {"TP1", texts.artist}, {"TAL", texts.album}, {"TRK", texts.track}};
    bool seen[4] = {};
    uint64_t remaining = tagSize;
    for (int frames = 0; remaining >= 6 && frames < kMaxFrames; ++frames) {
        uint8_t header[6];
        if (!in.Read(header, 6))
            return;
        remaining -= 6;
        if (header[0] == 0)
            return; // padding
        uint64_t size = byteorder::ReadBE24(header + 3);
        if (size > remaining)
            return;
        int index = -1;
        for (int i = 0; i < 4; ++i)
            if (std::memcmp(header, targets[i].id, 3) == 0)
                index = i;
        if (index >= 0) {
            if (!ReadTextFrame(in, size, false, false, *targets[index].text))
                return;
        } else if (!in.Skip(size)) {
            return;
        }
        remaining -= size;
        if (index >= 0) {
            seen[index] = true;
            if (seen[0] && seen[1] && seen[2] && seen[3])
                return;
        }
    }
}

} // namespace

void ReadId3Tag(CFileInfo_DSD& reader, uint64_t limit, const Id3Texts& texts) {
    if (limit < 10)
        return;
    SourceInput source(reader);
    uint8_t header[10];
    if (!source.Read(header, 10) || std::memcmp(header, "ID3", 3) != 0)
        return;
    uint8_t version = header[3];
    uint8_t flags = header[5];
    if (version < 2 || version > 4)
        return;
    if (version == 2 && (flags & 0x40))
        return; // compressed: no defined way to read it
    uint64_t tagSize = std::min<uint64_t>(Synchsafe(header + 6), limit - 10);
    // In v2.2 and v2.3 unsynchronisation covers the whole tag, frame headers included.
    if (version < 4 && (flags & 0x80)) {
        std::vector<uint8_t> bytes;
        uint64_t take = std::min(tagSize, kMaxUnsyncTag);
        try {
            bytes.resize(static_cast<size_t>(take));
        } catch (const std::bad_alloc&) {
            return;
        }
        uint64_t got = 0;
        if (take == 0 || reader.ReadSource(bytes.data(), take, &got) != SRC_OK)
            return;
        bytes.resize(static_cast<size_t>(got));
        Resynchronise(bytes);
        uint64_t size = bytes.size();
        MemoryInput memory(std::move(bytes));
        if (version == 2)
            ReadId3v22Frames(memory, size, texts);
        else
            ReadId3v23Frames(memory, version, flags, size, texts);
        return;
    }
    if (version == 2)
        ReadId3v22Frames(source, tagSize, texts);
    else
        ReadId3v23Frames(source, version, flags, tagSize, texts);
}
