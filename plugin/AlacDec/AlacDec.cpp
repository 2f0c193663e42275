/*
 * Plays ALAC tracks from MP4 files through the plug-in interface. A caller has to be accepted by
 * CheckInterface first; Open then parses the boxes, checks the decoder cookie and fills the
 * format, length and tag members. SetRange stores a frame range, and Decode turns it into packets:
 * a forward-moving cursor over the chunk tables finds each packet's file offset, the packet is
 * read into m_packet and decoded into m_output. The cursor, the known stream position and the
 * output buffer carry over between calls, so they are changed only under m_lock.
 */
#include "AlacDec.h"

#include "platform/ByteOrder.h"

#include "AlacDecoder.h"
#include "platform/RegularFile.h"
#include "platform/SingleLock.h"
#include "platform/Utf.h"
#include "plugin/PluginGuard.h"
#include "plugin/PluginText.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The data box's type word names the text's encoding.
void EncodingOf(const Mp4ItemSlot& slot, int& encoding, const char*& name) {
    // A payload shorter than the four-byte type word counts as type 0 and so falls to the system
    // encoding.
    uint32_t type = slot.length >= 4 ? byteorder::ReadBE32(slot.payload) : 0;
    if (type == 1) {
        encoding = TAG_ENCODING_UTF8;
        name = "ENC_UTF-8";
    } else if (type == 2) {
        encoding = TAG_ENCODING_UTF16BE;
        name = "ENC_UTF-16BE";
    } else {
        encoding = TAG_ENCODING_SYSTEM;
        name = "ENC_SYSTEM";
    }
}

// Copies a text with its two terminating zero bytes; a text longer than the buffer is cut on a
// whole character of its encoding.
void CopyTag(char* dst, int dstSize, const char* text, uint32_t length, int encoding) {
    // dstSize must be positive, as GetTitleArtist checks: a negative size would turn into a huge
    // size_t here.
    size_t room = static_cast<size_t>(dstSize);
    // One byte has no room for both terminators, so the result is a single zero byte.
    if (room < 2) {
        dst[0] = 0;
        return;
    }
    size_t n = length;
    if (n > room - 2) {
        // Two bytes stay reserved for the terminators. With an 11-byte buffer and a 20-byte
        // UTF-16BE text, n becomes 9 and is then rounded down to 8, so no two-byte unit is split.
        n = room - 2;
        if (encoding == TAG_ENCODING_UTF16BE)
            n &= ~size_t{1};
    }
    std::memcpy(dst, text, n);
    dst[n] = 0;
    dst[n + 1] = 0;
}

} // namespace

CAlacDec::CAlacDec() = default;

// Takes no lock, so no other call may still be running on the object. Pointers handed out by
// Decode and GetTagMap end here.
CAlacDec::~CAlacDec() {
    CloseFile();
    std::free(m_output);
}

// Can be called repeatedly. Setting the position to UINT64_MAX marks it unknown, which makes the
// next packet read seek first.
void CAlacDec::CloseFile() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_filePos = UINT64_MAX;
}

// Acceptance follows the latest call: a null or different id takes back an earlier acceptance, and
// the slots that test m_accepted refuse again.
int CAlacDec::CheckInterface(const GUID* interfaceId) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        m_accepted = interfaceId && IsEqualGUID(*interfaceId, PluginInterfaceId);
        return m_accepted ? PPI_OK : PPI_E_NOT_ACCEPTED;
    });
}

// The name slots take no lock; they read the accepted flag only.
int CAlacDec::GetPluginName(char16_t* buffer, int count) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        return CopyPluginText(buffer, count, u"ALAC Plugin");
    });
}

int CAlacDec::GetExtensions(char16_t* buffer, int count) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        return CopyPluginText(buffer, count, u"M4A");
    });
}

int CAlacDec::GetPluginVersion(char16_t* buffer, int count) {
    return GuardSlot([&]() -> int {
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        return CopyPluginText(buffer, count, u"1.0.5");
    });
}

int CAlacDec::Open(const char16_t* path) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!path)
            return PPI_E_INVALIDARG;
        // The previous file is given up before the new one is tried, so a path that cannot be
        // opened does not leave the old length and format on show.
        CloseFile();
        m_info = Mp4Info{};
        m_totalFrames = 0;
        m_frameLength = 0;
        m_sampleRate = m_channels = m_bitsPerSample = 0;
        m_rangeStart = m_rangeEnd = 0;

        const std::string native = utf::PathToNative(path);
        struct stat st {};
        int fd = OpenRegularFileForReading(native.c_str(), &st);
        if (fd < 0)
            return PPI_E_OPEN;
        FILE* file = ::fdopen(fd, "rb");
        // Once fdopen succeeds the stream owns the descriptor and fclose closes both; if it fails,
        // the descriptor must be closed by hand.
        if (!file) {
            ::close(fd);
            return PPI_E_OPEN;
        }
        m_file = file;
        m_fileSize = static_cast<uint64_t>(st.st_size);
        if (m_fileSize >= kMaxFileSize) {
            CloseFile();
            return PPI_E_TOO_LARGE;
        }
        int result = PPI_OK;
        // The box tables and tag strings allocate memory and may throw. The state is cleaned up
        // here and the exception goes on to GuardSlot.
        try {
            result = ParseAlacFile();
        } catch (...) {
            // A table lost half-way must not leave an object that looks open.
            CloseFile();
            m_info = Mp4Info{};
            m_totalFrames = 0;
            throw;
        }
        if (result != PPI_OK)
            CloseFile();
        return result;
    });
}

// Fills the members in stages and may return half-way; Open closes the file on any result but
// PPI_OK, and DecodeRange refuses to work without a file.
int CAlacDec::ParseAlacFile() {
    m_tags.clear();
    m_titleEncoding = m_artistEncoding = TAG_ENCODING_UTF8;
    std::memset(m_title, 0, sizeof m_title);
    std::memset(m_artist, 0, sizeof m_artist);
    m_titleLength = m_artistLength = 0;

    const int parsed = ParseMp4File(m_file, m_info);
    if (parsed == -2)
        return PPI_E_DECODE; // a box too large to read whole
    if (parsed != 0)
        return PPI_E_OPEN;
    // The parser has used the same stream, so its position is no longer tracked.
    m_filePos = UINT64_MAX;
    const Mp4Track& track = m_info.track;
    if (!m_info.haveTrack || track.firstEntryFormat != Mp4Type("alac") || !track.IsAlac() ||
        track.stts.empty() || track.stszCount == 0)
        return PPI_E_FAIL;
    // The first delta divides frame positions into packets.
    if (track.stts[0].sampleDelta == 0)
        return PPI_E_FAIL;
    // The length is the sum of count times delta over the table: 100 packets of 4096 frames and
    // one of 1000 give 410600. The sum is tested before each addition because a wrapped total
    // would look like a short track.
    uint64_t total = 0;
    for (const Mp4SttsEntry& e : track.stts) {
        uint64_t add = uint64_t{e.sampleCount} * e.sampleDelta;
        if (add > UINT64_MAX - total)
            return PPI_E_FAIL;
        total += add;
    }
    if (total == 0)
        return PPI_E_FAIL;

    // The cookie is tried out now so that a bad one fails in Open. DecodeRange later sets up its
    // own decoder from the same bytes.
    CAlacDecoder probe;
    if (probe.Init(track.cookie, track.cookieSize) != kAlacNoErr)
        return PPI_E_FAIL;
    const AlacSpecificConfig& config = probe.Config();
    // Init does not check the rate or the channel count. A zero channel count would also make
    // bytesPerFrame zero and the division below invalid.
    if (config.sampleRate == 0 || config.numChannels == 0 ||
        uint64_t{config.frameLength} * config.numChannels > CAlacDecoder::kMaxFrameLength)
        return PPI_E_FAIL;
    // No real file comes near this; it keeps the byte total exact.
    const uint64_t bytesPerFrame = (config.bitDepth + 7u) / 8u * config.numChannels;
    // Keeps total times bytesPerFrame within 2^62, so GetTotalBytes can multiply without a check
    // of its own.
    if (total > (uint64_t{1} << 62) / bytesPerFrame)
        return PPI_E_FAIL;
    m_totalFrames = total;
    m_sampleRate = config.sampleRate;
    m_channels = config.numChannels;
    // The depth is rounded up to whole bytes, matching what the decoder writes: 20-bit audio is
    // reported as (20 + 7) / 8 * 8 = 24 bits.
    m_bitsPerSample = (config.bitDepth + 7u) / 8u * 8u;
    m_frameLength = config.frameLength;

    // The packet buffer holds the largest packet; none can be larger than the file.
    uint64_t largest = track.sampleSize;
    for (uint32_t size : track.sampleSizes)
        largest = size > largest ? size : largest;
    // The cap keeps a wrong entry in the size table from demanding a huge buffer.
    if (largest > m_fileSize)
        largest = m_fileSize;
    try {
        // DecodeRange takes size() - 16 as the largest packet it may read, so the 16 here and
        // there must change together.
        m_packet.assign(static_cast<size_t>(largest) + 16, 0);
    } catch (const std::bad_alloc&) {
        return PPI_E_OUTOFMEMORY;
    }
    // Needs the chunk tables in m_info, so it can run only after the parse.
    ResetCursor();

    // The first eight bytes of the payload precede the text. Callers must have checked that length
    // is above 8, or the subtraction would wrap.
    auto textOf = [](const Mp4ItemSlot& slot) {
        return std::string(reinterpret_cast<const char*>(slot.payload) + 8, slot.length - 8);
    };
    const Mp4ItemSlot& title = m_info.items[ITEM_TITLE];
    // Lengths 9 to 513 mean 1 to 505 text bytes, which fit the 514-byte member and leave zeros
    // behind them from the memset above.
    if (title.length >= 9 && title.length <= 513) {
        const char* name = nullptr;
        EncodingOf(title, m_titleEncoding, name);
        m_titleLength = title.length - 8;
        std::memcpy(m_title, title.payload + 8, m_titleLength);
        m_tags["Title"] = textOf(title);
        m_tags["encTitle"] = name;
    }
    const Mp4ItemSlot& artist = m_info.items[ITEM_ARTIST];
    if (artist.length >= 9 && artist.length <= 513) {
        const char* name = nullptr;
        EncodingOf(artist, m_artistEncoding, name);
        m_artistLength = artist.length - 8;
        std::memcpy(m_artist, artist.payload + 8, m_artistLength);
        m_tags["Artist"] = textOf(artist);
        m_tags["encArtist"] = name;
    }
    const Mp4ItemSlot& album = m_info.items[ITEM_ALBUM];
    if (album.count > 0 && album.length > 8) {
        int encoding = 0;
        const char* name = nullptr;
        EncodingOf(album, encoding, name);
        m_tags["Album"] = textOf(album);
        m_tags["encAlbum"] = name;
    }
    const Mp4ItemSlot& number = m_info.items[ITEM_TRACK];
    // Bytes 10 and 11 hold the number in big-endian order, hence the minimum of 12: the bytes 01
    // 02 give "258".
    if (number.count > 0 && number.length >= 12) {
        int encoding = 0;
        const char* name = nullptr;
        EncodingOf(number, encoding, name);
        m_tags["Track"] = std::to_string((number.payload[10] << 8) | number.payload[11]);
        m_tags["encTrack"] = name;
    }
    return PPI_OK;
}

int CAlacDec::OpenMemory(const void* image, int size) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!image || size <= 0)
            return PPI_E_INVALIDARG;
        return PPI_OK;
    });
}

int CAlacDec::GetTotalFrames(uint64_t* frames) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!frames)
            return PPI_E_INVALIDARG;
        *frames = m_totalFrames;
        return PPI_OK;
    });
}

int CAlacDec::GetTotalBytes(uint64_t* bytes) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!bytes)
            return PPI_E_INVALIDARG;
        *bytes = uint64_t{BytesPerFrame()} * m_totalFrames;
        return PPI_OK;
    });
}

// Both ends are inclusive. The values are stored even when start lies after end; a Decode then
// succeeds with 0 bytes. An end past the track is cut in DecodeRange, not here.
int CAlacDec::SetRange(uint64_t start, uint64_t end) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        m_rangeStart = start;
        m_rangeEnd = end;
        // The output is sized per Decode, so a range of any length costs nothing here.
        return start > end ? PPI_E_INVALIDARG : PPI_OK;
    });
}

// All four pointers are checked before anything is written, so a refused call leaves the caller's
// buffers untouched.
int CAlacDec::GetTitleArtist(char* title, int titleSize, int* titleEncoding, char* artist,
                             int artistSize, int* artistEncoding) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!title || !titleEncoding || !artist || !artistEncoding || titleSize <= 0 ||
            artistSize <= 0)
            return PPI_E_INVALIDARG;
        CopyTag(title, titleSize, m_title, m_titleLength, m_titleEncoding);
        CopyTag(artist, artistSize, m_artist, m_artistLength, m_artistEncoding);
        *titleEncoding = m_titleEncoding;
        *artistEncoding = m_artistEncoding;
        return PPI_OK;
    });
}

int CAlacDec::GetWaveFormat(WAVEFORMATEX* format) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!format)
            return PPI_E_INVALIDARG;
        format->wFormatTag = WAVE_FORMAT_PCM;
        format->nChannels = static_cast<uint16_t>(m_channels);
        // For 16-bit stereo at 44100 Hz the block is 4 bytes and the byte rate 176400. Before a
        // file is opened these fields are zero.
        format->nSamplesPerSec = m_sampleRate;
        format->wBitsPerSample = static_cast<uint16_t>(m_bitsPerSample);
        format->nBlockAlign = static_cast<uint16_t>(BytesPerFrame());
        format->nAvgBytesPerSec = BytesPerFrame() * m_sampleRate;
        format->cbSize = 18;
        return PPI_OK;
    });
}

// The returned pointer still belongs to the object. On failure the byte count is 0 and the range
// start stays where it was, so a repeated call tries the same packets again.
int CAlacDec::Decode(void** data, int* bytes) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!data || !bytes)
            return PPI_E_INVALIDARG;
        int result = DecodeRange();
        *data = m_output;
        *bytes = result == PPI_OK ? static_cast<int>(m_outputBytes) : 0;
        return result;
    });
}

int CAlacDec::FreeBuffer() {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        // With no buffer held this reports failure, so a second call in a row does not return
        // PPI_OK.
        if (!m_output)
            return PPI_E_FAIL;
        std::free(m_output);
        m_output = nullptr;
        m_outputCapacity = 0;
        m_outputBytes = 0;
        return PPI_OK;
    });
}

int CAlacDec::IsMultiInstance(int* out) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = 1;
        return PPI_OK;
    });
}

// A range should start on a multiple of this value, because LocatePacket accepts only frames on a
// packet boundary. Without an open track the answer is 4096.
int CAlacDec::GetFrameAlignment(int* out) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = m_frameLength != 0 ? static_cast<int>(m_frameLength) : 4096;
        return PPI_OK;
    });
}

int CAlacDec::IsDsd(int* out) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = 0;
        return PPI_OK;
    });
}

int CAlacDec::SetDsdMode(int) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        return PPI_E_INVALIDARG;
    });
}

// Hands out the object's own map, not a copy. The next parse clears and refills it in place, so a
// caller must not read it while Open runs.
int CAlacDec::GetTagMap(void** out) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        if (!m_accepted)
            return PPI_E_NOT_ACCEPTED;
        if (!out)
            return PPI_E_INVALIDARG;
        *out = &m_tags;
        return PPI_OK;
    });
}

// Decode gets here through DecodeRange with the lock already held, so m_lock has to allow re-entry
// by the same thread.
int CAlacDec::AllocBuffer(void** out, int size) {
    return GuardSlot([&]() -> int {
        CSingleLock lock(&m_lock, true);
        // The old buffer goes first and the fields are zeroed with it, so a failed allocation
        // leaves no dangling pointer or old size. A size of 0 or less ends as out of memory.
        std::free(m_output);
        m_output = nullptr;
        m_outputCapacity = 0;
        m_outputBytes = 0;
        if (size > 0)
            m_output = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        if (out)
            *out = m_output;
        if (!m_output)
            return PPI_E_OUTOFMEMORY;
        m_outputCapacity = static_cast<uint32_t>(size);
        return PPI_OK;
    });
}

// Must choose between the two offset tables just as ChunkOffset does, or a count from one would
// index the other.
uint64_t CAlacDec::ChunkCount() const {
    const Mp4Track& t = m_info.track;
    if (!t.stco.empty())
        return t.stco.size();
    return t.co64.size();
}

uint64_t CAlacDec::ChunkOffset(uint64_t chunk) const {
    const Mp4Track& t = m_info.track;
    if (!t.stco.empty())
        return t.stco[static_cast<size_t>(chunk)];
    return t.co64[static_cast<size_t>(chunk)];
}

// Each table entry holds from its 1-based firstChunk up to the next entry. With entries (1, 13)
// and (5, 8), chunks 0 to 3 have 13 packets and chunk 4 has 8. The index only moves forward, so
// chunks must be asked for in rising order after a reset.
uint64_t CAlacDec::PacketsInChunk(uint64_t chunk) {
    const std::vector<Mp4StscEntry>& stsc = m_info.track.stsc;
    // Without a sample-to-chunk table the packets lie one after another from the first chunk.
    if (stsc.empty())
        return chunk == 0 ? m_info.track.sampleCount : 0;
    size_t& i = m_cursor.stscIndex;
    while (i + 1 < stsc.size() && stsc[i + 1].firstChunk <= chunk + 1)
        ++i;
    // Only possible when the first entry starts later than this chunk; such a chunk counts as
    // empty.
    if (stsc[i].firstChunk > chunk + 1)
        return 0;
    return stsc[i].samplesPerChunk;
}

void CAlacDec::ResetCursor() {
    // Also returns stscIndex to 0, which PacketsInChunk(0) relies on. Without chunks the cursor
    // stays invalid and LocatePacket gives up.
    m_cursor = Cursor{};
    if (ChunkCount() == 0)
        return;
    m_cursor.valid = true;
    m_cursor.offset = ChunkOffset(0);
    m_cursor.chunkPackets = PacketsInChunk(0);
}

bool CAlacDec::NextChunk() {
    Cursor& c = m_cursor;
    if (c.chunk + 1 >= ChunkCount())
        return false;
    ++c.chunk;
    // The old packet count must be added before the next line replaces it.
    c.chunkFirst += c.chunkPackets;
    c.chunkPackets = PacketsInChunk(c.chunk);
    c.packet = c.chunkFirst;
    c.offset = ChunkOffset(c.chunk);
    return true;
}

// Returns the file offset and sets the size; a size of 0 means not found. With delta 4096, frame
// 57344 is packet 14; in chunks of 13 packets that is chunk 1, one packet size past its start.
uint64_t CAlacDec::LocatePacket(uint64_t frame, uint32_t* packetSize) {
    *packetSize = 0;
    const Mp4Track& t = m_info.track;
    if (t.stts.empty() || t.stts[0].sampleDelta == 0)
        return 0;
    const uint32_t delta = t.stts[0].sampleDelta;
    if (frame % delta != 0)
        return 0;
    const uint64_t index = frame / delta;
    if (index >= 0x100000000ull || index >= t.sampleCount)
        return 0;
    // The cursor cannot step back, so an earlier packet means walking from the first chunk again.
    // Playing forward goes on from the last packet found.
    if (!m_cursor.valid || index < m_cursor.packet)
        ResetCursor();
    if (!m_cursor.valid)
        return 0;
    Cursor& c = m_cursor;
    // Whole chunks are skipped by their offsets; within the chunk the sizes are summed.
    while (index >= c.chunkFirst + c.chunkPackets) {
        // The chunk table ended before the packet was reached. The reset gives the next call a
        // fresh start.
        if (!NextChunk()) {
            ResetCursor();
            return 0;
        }
    }
    // With one common size the distance is a multiplication, and the summing loop below has
    // nothing left to do.
    if (t.sampleSize != 0) {
        c.offset += (index - c.packet) * t.sampleSize;
        c.packet = index;
    }
    while (c.packet < index) {
        c.offset += t.PacketSize(c.packet);
        ++c.packet;
    }
    *packetSize = t.PacketSize(index);
    return c.offset;
}

// Decodes whole packets from m_rangeStart on, so the output may run past the range's end to the
// end of its last packet.
int CAlacDec::DecodeRange() {
    m_outputBytes = 0;
    if (!m_file)
        return PPI_E_DECODE;
    const uint64_t end = m_rangeEnd < m_totalFrames ? m_rangeEnd : m_totalFrames - 1;
    // Nothing left to deliver is a success; the one-byte buffer gives Decode a valid pointer to
    // return along with 0 bytes.
    if (m_rangeStart > end || m_rangeStart >= m_totalFrames)
        return AllocBuffer(nullptr, 1) == PPI_OK ? PPI_OK : PPI_E_OUTOFMEMORY;

    CAlacDecoder decoder;
    if (decoder.Init(m_info.track.cookie, m_info.track.cookieSize) != kAlacNoErr)
        return PPI_E_DECODE;
    const uint64_t packetBytes = uint64_t{m_frameLength} * BytesPerFrame();
    // The end is inclusive: with 4096-frame packets, 0 to 4095 is one packet and 0 to 4096 is two.
    // In 16-bit stereo a packet is 16384 bytes, so the 32 MiB limit allows 2048 of them per call.
    uint64_t packets = (end - m_rangeStart) / m_frameLength + 1;
    const uint64_t maxPackets = kMaxDecodeBytes / packetBytes ? kMaxDecodeBytes / packetBytes : 1;
    if (packets > maxPackets)
        packets = maxPackets;
    void* out = nullptr;
    if (AllocBuffer(&out, static_cast<int>(packets * packetBytes)) != PPI_OK)
        return PPI_E_OUTOFMEMORY;

    uint64_t position = 0;
    uint64_t frame = m_rangeStart;
    for (uint64_t i = 0; i < packets; ++i, frame += m_frameLength) {
        uint32_t size = 0;
        uint64_t offset = LocatePacket(frame, &size);
        if (size == 0 || size > m_packet.size() - 16)
            return PPI_E_DECODE;
        // Packets that follow each other in the file are read without a seek.
        if (offset != m_filePos) {
            if (offset > uint64_t(INT64_MAX) ||
                fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) {
                m_filePos = UINT64_MAX;
                return PPI_E_DECODE;
            }
        }
        if (std::fread(m_packet.data(), 1, size, m_file) != size) {
            // After a short read the position is uncertain, so the next read must seek.
            m_filePos = UINT64_MAX;
            return PPI_E_DECODE;
        }
        m_filePos = offset + size;
        AlacBitReader reader(m_packet.data(), size);
        uint32_t frames = 0;
        if (decoder.Decode(&reader, m_output + position, m_frameLength, m_channels, &frames) !=
            kAlacNoErr)
            return PPI_E_DECODE;
        // Advances by the frames really decoded, so a short last packet adds only its own bytes.
        position += uint64_t{frames} * BytesPerFrame();
    }
    m_outputBytes = static_cast<uint32_t>(position);
    // What was delivered is done: a further Decode goes on after it.
    m_rangeStart = frame;
    return PPI_OK;
}

PPI_EXPORT CPlayerPluginIF* ppi_MakeInstance() {
    // With nothrow, a failed allocation of the object gives null instead of an exception.
    return GuardMake([]() -> CPlayerPluginIF* { return new (std::nothrow) CAlacDec(); });
}

PPI_EXPORT void ppi_ReleaseInstance(CPlayerPluginIF* instance) {
    delete instance;
}
