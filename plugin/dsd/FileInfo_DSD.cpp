/*
 * Gives the format readers one way to reach DSD bytes, whether they come from a file descriptor or
 * a borrowed memory image. Opening resets the reader, records the source and then calls the
 * virtual Parse, which has to fill in the rate, channels, data offset and data size that the later
 * arithmetic rests on. Decoding then runs from SetFrameRange through BeginBlock, which clips the
 * range and allocates the block, to ReadOrSilence, which fills buffers from the source's current
 * position. Source position, range and held block are shared state, so a builder must seek before
 * it reads and release the old block before it begins another.
 */
#include "plugin/dsd/FileInfo_DSD.h"

#include "platform/ByteOrder.h"

#include "platform/RegularFile.h"
#include "platform/Utf.h"
#include "plugin/PluginText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

CFileInfo_DSD::CFileInfo_DSD() = default;

CFileInfo_DSD::~CFileInfo_DSD() {
    FreeOutputBlock();
    if (m_fd >= 0)
        ::close(m_fd);
}

// Clearing the whole buffer first also supplies the terminator, so only the text's own bytes are
// copied afterwards. A size equal to the text length is refused, because the zero would not fit.
int CFileInfo_DSD::CopyTextA(const char* text, char* buffer, int size) {
    if (!buffer || size <= 0)
        return PPI_E_INVALIDARG;
    size_t len = std::strlen(text);
    if (static_cast<size_t>(size) <= len)
        return PPI_E_INVALIDARG;
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::memcpy(buffer, text, len);
    return PPI_OK;
}

int CFileInfo_DSD::CopyTextW(const char16_t* text, char16_t* buffer, int count) {
    return CopyPluginText(buffer, count, std::u16string_view(text ? text : u""));
}

int CFileInfo_DSD::GetPluginNameA(char* buffer, int size) {
    return CopyTextA("", buffer, size);
}
int CFileInfo_DSD::GetExtensionsA(char* buffer, int size) {
    return CopyTextA("", buffer, size);
}
int CFileInfo_DSD::GetVersionA(char* buffer, int size) {
    return CopyTextA("", buffer, size);
}
int CFileInfo_DSD::GetPluginNameW(char16_t* buffer, int count) {
    return CopyTextW(u"", buffer, count);
}
int CFileInfo_DSD::GetExtensionsW(char16_t* buffer, int count) {
    return CopyTextW(u"", buffer, count);
}
int CFileInfo_DSD::GetVersionW(char16_t* buffer, int count) {
    return CopyTextW(u"", buffer, count);
}
int CFileInfo_DSD::GetFrameAlignment(int*) {
    return PPI_OK;
}

// The address is that of a member, so it stays the same across opens while the contents are
// cleared and rebuilt; it dies with the reader.
int CFileInfo_DSD::GetTagMap(void** out) {
    if (!out)
        return PPI_E_INVALIDARG;
    *out = &m_tagMap;
    return PPI_OK;
}

int CFileInfo_DSD::Parse() {
    return PPI_OK;
}
int CFileInfo_DSD::ReadDopBlock(void**, int*) {
    return PPI_OK;
}
int CFileInfo_DSD::ReadNativeBlock(void**, int*) {
    return PPI_OK;
}

// The output mode and its bytes per frame are deliberately outside this reset: a mode chosen
// before an open still applies to the newly opened source.
void CFileInfo_DSD::Reset() {
    FreeOutputBlock();
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the descriptor as gone, so that neither the destructor nor the next reset closes the
    // same number twice.
    m_fd = -1;
    m_sourceKind = 0;
    m_dataOffset = 0;
    m_dataSize = 0;
    m_rangeStart = 0;
    m_rangeEnd = 0;
    m_frameCount = 0;
    m_memCursor = m_memStart = m_memEnd = nullptr;
    m_sourceSize = 0;
    m_dsdRate = 0;
    m_channels = 0;
    m_title.Clear();
    m_artist.Clear();
    m_album.Clear();
    m_track.Clear();
    m_tagMap.clear();
}

int CFileInfo_DSD::OpenFile(const char16_t* path) {
    Reset();
    if (!path)
        return PPI_E_OPEN;
    std::string native = utf::PathToNative(path);
    struct stat st {};
    int fd = OpenRegularFileForReading(native.c_str(), &st);
    if (fd < 0)
        return PPI_E_OPEN;
    // Stored before the size check so that the reader owns the descriptor even when the file is
    // refused as too large. In that case the source kind stays 0, and frame queries and block
    // builds report that there is no source.
    m_fd = fd;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size >= kMaxFileSize)
        return PPI_E_TOO_LARGE;
    m_sourceSize = size;
    m_sourceKind = 1;
    return ParseSource();
}

// The reset comes before the argument check, so a rejected image still drops the previously opened
// source.
int CFileInfo_DSD::OpenMemoryImage(const void* image, int size) {
    Reset();
    if (!image || size <= 0)
        return PPI_E_FAIL;
    m_memStart = m_memCursor = static_cast<const uint8_t*>(image);
    m_memEnd = m_memStart + size;
    m_sourceSize = static_cast<uint64_t>(size);
    m_sourceKind = 2;
    return ParseSource();
}

int CFileInfo_DSD::ParseSource() {
    int rc = Parse();
    // A refused file has nothing to decode, whatever its parser had found so far.
    if (rc != PPI_OK)
        m_dataSize = 0;
    return rc;
}

int CFileInfo_DSD::GetTotalFrames(uint64_t* out) const {
    if (!out)
        return PPI_E_INVALIDARG;
    if (m_sourceKind == 0 || (m_outputMode != DSD_OUTPUT_DOP && m_outputMode != DSD_OUTPUT_NATIVE))
        return PPI_E_FAIL;
    // Division drops an incomplete last frame. With 1003 data bytes and 2 channels, DoP gives 1003
    // / 2 / 2 = 250 frames and native mode 1003 / 2 / 4 = 125. Before a parser has set the
    // channels the count is 0, which avoids a division by zero.
    uint64_t frames = m_channels ? m_dataSize / m_channels / m_sourceBytesPerFrame : 0;
    *out = frames;
    return frames ? PPI_OK : PPI_E_FAIL;
}

uint64_t CFileInfo_DSD::TotalOutputBytes() const {
    uint64_t frames = 0;
    if (GetTotalFrames(&frames) != PPI_OK)
        return 0;
    // An output word has 4 bytes in both modes, so 250 DoP frames of 2 channels make 2000 bytes,
    // while the same data as 125 native frames makes 1000.
    return frames * m_channels * 4;
}

// Only the order of the bounds is checked here; clipping to the stream waits until
// DeliverableFrames. Frames are counted in the current mode's unit, so the mode must be set before
// the range.
int CFileInfo_DSD::SetFrameRange(uint64_t start, uint64_t end) {
    if (start > end)
        return PPI_E_INVALIDARG;
    if (m_sourceKind == 0)
        return PPI_E_FAIL;
    m_rangeStart = start;
    m_rangeEnd = end;
    m_frameCount = end - start + 1; // end == UINT64_MAX, start 0 wraps to 0: nothing
    // The full 64-bit range has one frame more than the counter can hold. The largest count stands
    // in for it, and DeliverableFrames cuts that to the stream's length.
    if (m_frameCount == 0)
        m_frameCount = UINT64_MAX;
    return PPI_OK;
}

uint64_t CFileInfo_DSD::DeliverableFrames() const {
    uint64_t total = 0;
    if (GetTotalFrames(&total) != PPI_OK || m_rangeStart >= total)
        return 0;
    // The start was checked to lie below the total, so the subtraction cannot wrap. A range of 100
    // frames from 200 in a stream of 250 yields 50.
    return std::min(m_frameCount, total - m_rangeStart);
}

namespace {

// How many leading bytes of a text may stay when it must fit room bytes before its terminator,
// without splitting a character.
uint32_t CutAtCharacter(const uint8_t* bytes, uint32_t length, uint8_t encoding, uint32_t room) {
    uint32_t keep = std::min(length, room);
    if (encoding == TAG_ENCODING_UTF16_BOM || encoding == TAG_ENCODING_UTF16BE) {
        // UTF-16 is cut in two-byte units, so an odd number of bytes is rounded down.
        keep &= ~1u;
        bool bigEndian = encoding == TAG_ENCODING_UTF16BE;
        // A big-endian mark at the start overrides the little-endian default; the byte order
        // matters here for recognising a surrogate in the last unit kept.
        if (encoding == TAG_ENCODING_UTF16_BOM && length >= 2 && bytes[0] == 0xFE &&
            bytes[1] == 0xFF)
            bigEndian = true;
        if (keep >= 2) {
            const uint8_t* last = bytes + keep - 2;
            uint16_t unit = bigEndian ? byteorder::ReadBE16(last) : byteorder::ReadLE16(last);
            if (unit >= 0xD800 && unit <= 0xDBFF) // a pair must not lose its second half
                keep -= 2;
        }
    } else if (encoding == TAG_ENCODING_UTF8) {
        // Back off to the start of the sequence that the cut would split.
        while (keep > 0 && keep < length && (bytes[keep] & 0xC0) == 0x80)
            --keep;
    }
    return keep;
}

// The stored length counts two zero bytes, so a text that fits is copied together with its
// terminator. An absent text still gets up to two zero bytes, which ends it in either character
// width.
void CopyOneText(const TagText& text, char* buffer, int size, int* encoding) {
    *encoding = text.encoding;
    auto room = static_cast<uint32_t>(size);
    if (text.length == 0) {
        std::memset(buffer, 0, std::min<uint32_t>(room, 2));
        return;
    }
    if (text.length <= room) {
        std::memcpy(buffer, text.bytes.get(), text.length);
        return;
    }
    // Too long for the caller: keep what fits before a terminator of the text's width.
    uint32_t zeros =
        (text.encoding == TAG_ENCODING_UTF16_BOM || text.encoding == TAG_ENCODING_UTF16BE) ? 2 : 1;
    // Removes the two stored zeros to get the real text size. A UTF-8 text of 511 bytes is stored
    // as 513 and misses the whole-copy case for a 512-byte buffer, yet it loses nothing here: 511
    // bytes stay and one zero follows.
    uint32_t content = text.length - 2;
    uint32_t keep =
        room > zeros ? CutAtCharacter(text.bytes.get(), content, text.encoding, room - zeros) : 0;
    std::memcpy(buffer, text.bytes.get(), keep);
    std::memset(buffer + keep, 0, std::min<uint32_t>(room - keep, 2));
}

} // namespace

int CFileInfo_DSD::CopyTitleArtist(char* title, int titleSize, int* titleEncoding, char* artist,
                                   int artistSize, int* artistEncoding) const {
    if (!title || !artist || !titleEncoding || !artistEncoding || titleSize <= 0 || artistSize <= 0)
        return PPI_E_INVALIDARG;
    CopyOneText(m_title, title, titleSize, titleEncoding);
    CopyOneText(m_artist, artist, artistSize, artistEncoding);
    return PPI_OK;
}

int CFileInfo_DSD::FillWaveFormat(WAVEFORMATEX* out) const {
    if (!out)
        return PPI_E_INVALIDARG;
    std::memset(out, 0, sizeof(*out));
    out->wFormatTag = WAVE_FORMAT_PCM;
    out->nChannels = m_channels;
    // Each source byte carries 8 samples per channel, so a DSD rate of 2822400 gives 176400 frames
    // per second in DoP (divided by 16) and 88200 in native mode (divided by 32).
    out->nSamplesPerSec = m_dsdRate / (static_cast<uint32_t>(m_sourceBytesPerFrame) * 8);
    out->nBlockAlign = static_cast<uint16_t>(m_channels * 4);
    out->nAvgBytesPerSec = out->nBlockAlign * out->nSamplesPerSec;
    // DoP declares 24 significant bits although its words still occupy 4 bytes, so the block
    // alignment cannot be derived from this field.
    out->wBitsPerSample = m_outputMode == DSD_OUTPUT_DOP ? 24 : 32;
    out->cbSize = 0;
    return PPI_OK;
}

// Mode and bytes per frame change together because the frame counts depend on both. Switching
// while a source is open rescales its total, but a range already set keeps its old numbers.
void CFileInfo_DSD::SetOutputMode(int mode) {
    if (mode == DSD_OUTPUT_DOP) {
        m_outputMode = DSD_OUTPUT_DOP;
        m_sourceBytesPerFrame = 2;
    } else if (mode == DSD_OUTPUT_NATIVE) {
        m_outputMode = DSD_OUTPUT_NATIVE;
        m_sourceBytesPerFrame = 4;
    }
}

void CFileInfo_DSD::FreeOutputBlock() {
    delete[] m_outputBlock;
    m_outputBlock = nullptr;
    m_outputBlockSize = 0;
}

int CFileInfo_DSD::EncodingName(std::string& out, uint8_t encoding) {
    out.clear();
    switch (encoding) {
    case TAG_ENCODING_SYSTEM:
        out = "ENC_SYSTEM";
        return 0;
    case TAG_ENCODING_UTF16_BOM:
        out = "ENC_UTF-16LE_BOM";
        return 0;
    case TAG_ENCODING_UTF16BE:
        out = "ENC_UTF-16BE";
        return 0;
    case TAG_ENCODING_UTF8:
        out = "ENC_UTF-8";
        return 0;
    default:
        return PPI_E_INVALIDARG;
    }
}

// Does not touch the encoding, which the caller has to set. A text that already holds bytes is
// kept, so the first of several duplicate tags wins unless Clear is called in between.
int CFileInfo_DSD::CopyTagText(const uint8_t* source, uint32_t length, TagText& text) {
    if (!source || length == 0)
        return -1;
    if (text.bytes)
        return -2;
    if (length > UINT32_MAX - 2)
        return -3;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length + 2]);
    if (!bytes)
        return -3;
    std::memcpy(bytes.get(), source, length);
    bytes[length] = 0;
    bytes[length + 1] = 0;
    text.bytes = std::move(bytes);
    text.length = length + 2;
    return 0;
}

void CFileInfo_DSD::RebuildTagMap() {
    m_tagMap.clear();
    const struct {
        const TagText* text;
        const char* key;
        const char* encKey;
    } items[] = {{&m_artist, "Artist", "encArtist"},
                 {&m_title, "Title", "encTitle"},
                 {&m_album, "Album", "encAlbum"},
                 {&m_track, "Track", "encTrack"}};
    for (const auto& item : items) {
        if (item.text->length == 0)
            continue;
        // The value is the text as found, without the two zero bytes the reader added.
        const char* bytes = reinterpret_cast<const char*>(item.text->bytes.get());
        m_tagMap.emplace(item.key, std::string(bytes, item.text->length - 2));
        std::string name;
        // A code without a name leaves the text in the map with no encoding entry beside it.
        if (EncodingName(name, item.text->encoding) == 0)
            m_tagMap.emplace(item.encKey, name);
    }
}

// A cursor exactly at the end counts as outside the image, even for n of 0; ReadOrSilence relies
// on telling this apart from a request that is merely too long.
int CFileInfo_DSD::CheckMemoryRange(uint64_t n) const {
    if (!m_memCursor || !m_memStart || !m_memEnd)
        return SRC_NO_SOURCE;
    if (m_memCursor >= m_memEnd || m_memCursor < m_memStart)
        return SRC_OUTSIDE_IMAGE;
    if (n > static_cast<uint64_t>(m_memEnd - m_memCursor))
        return SRC_PAST_END;
    return SRC_OK;
}

// The two sources differ on short data: a file read delivers what it can get and succeeds, while a
// memory read is all or nothing and leaves the cursor unmoved on failure.
int CFileInfo_DSD::ReadSource(void* buffer, uint64_t n, uint64_t* read) {
    if (!buffer || n == 0 || !read)
        return SRC_BAD_ARGUMENT;
    *read = 0;
    if (m_sourceKind == 1) {
        if (m_fd < 0)
            return SRC_NO_SOURCE;
        auto* out = static_cast<uint8_t*>(buffer);
        uint64_t got = 0;
        while (got < n) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(n - got, 1u << 30));
            ssize_t r = ::read(m_fd, out + got, want);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                // Bytes already received are reported as a success; a lasting error shows up on
                // the caller's next read.
                if (got)
                    break;
                return SRC_READ_FAILED;
            }
            if (r == 0)
                break;
            got += static_cast<uint64_t>(r);
        }
        if (got == 0)
            return SRC_END_OF_FILE;
        *read = got;
        return SRC_OK;
    }
    if (m_sourceKind == 2) {
        int rc = CheckMemoryRange(n);
        if (rc != SRC_OK)
            return rc;
        std::memcpy(buffer, m_memCursor, static_cast<size_t>(n));
        m_memCursor += n;
        *read = n;
        return SRC_OK;
    }
    return SRC_BAD_KIND;
}

int CFileInfo_DSD::SeekSource(uint64_t position) {
    if (m_sourceKind == 1) {
        if (m_fd < 0)
            return SRC_NO_SOURCE;
        // A larger value would turn negative in the signed file offset. Seeking beyond the end of
        // a file succeeds here and only the next read reports the end, whereas an image refuses it
        // at once.
        if (position > static_cast<uint64_t>(INT64_MAX) ||
            ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0)
            return SRC_SEEK_FAILED;
        return SRC_OK;
    }
    if (m_sourceKind == 2) {
        if (!m_memStart || !m_memEnd || !m_memCursor)
            return SRC_NO_SOURCE;
        if (position > static_cast<uint64_t>(m_memEnd - m_memStart))
            return SRC_PAST_END;
        m_memCursor = m_memStart + position;
        return SRC_OK;
    }
    return SRC_BAD_KIND;
}

int CFileInfo_DSD::SkipSource(uint64_t n) {
    if (m_sourceKind == 1) {
        if (m_fd < 0)
            return SRC_NO_SOURCE;
        if (n > static_cast<uint64_t>(INT64_MAX) ||
            ::lseek(m_fd, static_cast<off_t>(n), SEEK_CUR) < 0)
            return SRC_SEEK_FAILED;
        return SRC_OK;
    }
    if (m_sourceKind == 2) {
        // Handled apart because CheckMemoryRange refuses a cursor at the end, where skipping
        // nothing is still valid.
        if (n == 0)
            return m_memCursor ? SRC_OK : SRC_NO_SOURCE;
        int rc = CheckMemoryRange(n);
        if (rc != SRC_OK)
            return rc;
        m_memCursor += n;
        return SRC_OK;
    }
    return SRC_BAD_KIND;
}

int CFileInfo_DSD::ValidateStream() const {
    // The native frame rate is the DSD rate divided by 32, so a lower rate would come out as 0
    // frames per second.
    if (m_dsdRate < 32 || m_channels == 0 || m_channels > kMaxChannels)
        return PPI_E_FAIL;
    // The DoP byte rate is the larger of the two modes' and must fit the format record.
    uint64_t avg = static_cast<uint64_t>(m_channels) * 4 * (m_dsdRate / 16);
    if (avg > UINT32_MAX)
        return PPI_E_FAIL;
    return PPI_OK;
}

int CFileInfo_DSD::BeginBlock(uint64_t* frames, uint8_t** block) {
    *frames = 0;
    *block = nullptr;
    if (m_sourceKind == 0)
        return PPI_E_FAIL;
    *frames = DeliverableFrames();
    if (*frames == 0)
        return PPI_OK;
    return AllocOutputBlock(*frames, block);
}

// The held pointer is overwritten, so an earlier block must have been freed by then.
int CFileInfo_DSD::AllocOutputBlock(uint64_t frames, uint8_t** block) {
    *block = nullptr;
    // The size travels as an int: a block that does not fit cannot be handed out.
    const uint64_t frameBytes = static_cast<uint64_t>(m_channels) * 4;
    // Dividing the limit avoids overflow in the product. With 2 channels a frame takes 8 bytes, so
    // at most 268435455 frames fit.
    if (frameBytes == 0 || frames > static_cast<uint64_t>(INT_MAX) / frameBytes)
        return PPI_E_OUTOFMEMORY;
    const uint64_t size = frames * frameBytes;
    auto* p = new (std::nothrow) uint8_t[size];
    if (!p)
        return PPI_E_OUTOFMEMORY;
    std::memset(p, 0, size);
    m_outputBlock = p;
    m_outputBlockSize = static_cast<uint32_t>(size);
    *block = p;
    return PPI_OK;
}

// Loops because a file read may come back short; the end of the source ends the loop without an
// error. On an outright failure the remaining bytes are left as they were, without fill.
int CFileInfo_DSD::ReadOrSilence(uint8_t* buffer, uint64_t n, uint8_t fill) {
    uint64_t done = 0;
    while (done < n) {
        uint64_t got = 0;
        int rc = ReadSource(buffer + done, n - done, &got);
        // An image refuses a request longer than its rest, so the rest is fetched here directly.
        // If 10 bytes are wanted and 6 remain, 6 are copied and 4 become fill.
        if (rc == SRC_PAST_END && m_sourceKind == 2) {
            // Take what the image still has; the rest is silence.
            uint64_t left =
                m_memCursor < m_memEnd ? static_cast<uint64_t>(m_memEnd - m_memCursor) : 0;
            if (left) {
                std::memcpy(buffer + done, m_memCursor, left);
                m_memCursor += left;
                done += left;
            }
            break;
        }
        if (rc == SRC_END_OF_FILE || rc == SRC_OUTSIDE_IMAGE)
            break;
        if (rc != SRC_OK)
            return PPI_E_FAIL;
        done += got;
    }
    if (done < n)
        std::memset(buffer + done, fill, n - done);
    return PPI_OK;
}
