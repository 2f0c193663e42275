/*
 * Walks a DSDIFF file's chunks to find the sound data, rate, channel count and texts, then repacks
 * ranges of that data into four output bytes per channel and frame. Parse has to succeed before
 * blocks are read, because ReadBlock works from the channel count and data position it stores.
 * DIAR, DITI and COMT texts go straight into the final fields, while ID3 texts wait in staging
 * fields until the stream is accepted. Both block methods share ReadBlock, which takes the layout
 * from m_outputMode.
 */
#include "plugin/DffDec/FileInfo_DFF.h"

#include "platform/ByteOrder.h"

#include "plugin/dsd/Id3Reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The order matters: FindChunk returns an index into this table and ChunkIndex names those
// positions, so an id inserted here shifts the constants after it.
const char* const DsdiffChunkIds[] = {
    "FRM8", "FVER", "PROP", "COMT", "DSD ", "DST ", "DSTI", "DIIN", "MANF", "FS  ", "CHNL",
    "CMPR", "ABSS", "LSCO", "FRTE", "DSTF", "DSTC", "EMID", "MARK", "DIAR", "DITI", "ID3 "};

enum ChunkIndex {
    CK_FRM8 = 0,
    CK_PROP = 2,
    CK_COMT = 3,
    CK_DSD = 4,
    CK_DST = 5,
    CK_DIIN = 7,
    CK_FS = 9,
    CK_CHNL = 10,
    CK_CMPR = 11,
    CK_DIAR = 19,
    CK_DITI = 20,
    CK_ID3 = 21,
};

int FindChunk(const uint8_t* id) {
    for (int i = 0; i < static_cast<int>(sizeof(DsdiffChunkIds) / sizeof(DsdiffChunkIds[0])); ++i)
        if (std::memcmp(id, DsdiffChunkIds[i], 4) == 0)
            return i;
    return -1;
}

// a + b, or UINT64_MAX when it does not fit.
uint64_t AddClamped(uint64_t a, uint64_t b) {
    // Compares before adding, since the sum itself would wrap: a size of UINT64_MAX is odd, and
    // adding its pad byte would give 0.
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

} // namespace

CFileInfo_DFF::CFileInfo_DFF() = default;
CFileInfo_DFF::~CFileInfo_DFF() = default;

void CFileInfo_DFF::SwapBE32(uint32_t* value) {
    if (value)
        *value = __builtin_bswap32(*value);
}

void CFileInfo_DFF::SwapBE64(uint64_t* value) {
    if (value)
        *value = __builtin_bswap64(*value);
}

int CFileInfo_DFF::GetPluginNameA(char* buffer, int size) {
    return CopyTextA("DFF Plugin", buffer, size);
}
int CFileInfo_DFF::GetExtensionsA(char* buffer, int size) {
    return CopyTextA("DFF", buffer, size);
}
int CFileInfo_DFF::GetVersionA(char* buffer, int size) {
    return CopyTextA("1.0.6", buffer, size);
}
int CFileInfo_DFF::GetPluginNameW(char16_t* buffer, int count) {
    return CopyTextW(u"DFF Plugin", buffer, count);
}
int CFileInfo_DFF::GetExtensionsW(char16_t* buffer, int count) {
    return CopyTextW(u"DFF", buffer, count);
}
int CFileInfo_DFF::GetVersionW(char16_t* buffer, int count) {
    return CopyTextW(u"1.0.6", buffer, count);
}

int CFileInfo_DFF::GetFrameAlignment(int* out) {
    if (!out)
        return PPI_E_INVALIDARG;
    *out = 1;
    return PPI_OK;
}

// ReadSource can report success with fewer bytes than asked for, so the count is checked too.
bool CFileInfo_DFF::ReadExact(void* buffer, uint64_t n) {
    uint64_t got = 0;
    return ReadSource(buffer, n, &got) == SRC_OK && got == n;
}

// size must be at least 4, which Parse checks first, or size - 4 would wrap. With size 20 and a
// stored count of 30, 16 bytes are read. The rest of the chunk is left to Parse's seek.
bool CFileInfo_DFF::ReadCountedText(uint64_t size, TagText& text) {
    uint8_t count[4];
    if (!ReadExact(count, 4))
        return false;
    // A count beyond the chunk, or a text beyond the limit, is cut to what fits.
    uint64_t length = std::min<uint64_t>({byteorder::ReadBE32(count), size - 4, kMaxChunkText});
    if (length == 0)
        return true;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (!ReadExact(bytes.data(), length))
        return false;
    if (CopyTagText(bytes.data(), static_cast<uint32_t>(length), text) == 0)
        text.encoding = TAG_ENCODING_SYSTEM;
    return true;
}

bool CFileInfo_DFF::ReadComments(uint64_t size) {
    if (size < 2)
        return true;
    uint8_t countBytes[2];
    if (!ReadExact(countBytes, 2))
        return false;
    uint16_t count = byteorder::ReadBE16(countBytes);
    uint64_t left = size - 2;
    for (uint16_t i = 0; i < count; ++i) {
        // Time stamp (6), type (2), reference (2), count (4).
        uint8_t header[14];
        if (left < sizeof(header))
            return true;
        if (!ReadExact(header, sizeof(header)))
            return false;
        left -= sizeof(header);
        uint16_t type = byteorder::ReadBE16(header + 6);
        uint64_t length = byteorder::ReadBE32(header + 10);
        // A text of 5 bytes takes up 6. When it fills the chunk exactly, with length and left both
        // 7, padded starts as 8 and the min below cuts it to 7, so left cannot wrap.
        uint64_t padded = length + (length & 1);
        if (length > left)
            length = padded = left;
        padded = std::min(padded, left);
        // Once m_album holds text, later comments are only skipped. Of a text of 5001 bytes, 4096
        // are kept and 906, pad byte included, are skipped to reach the next header.
        if (type == 0 && length > 0 && !m_album.bytes) {
            uint64_t keep = std::min<uint64_t>(length, kMaxChunkText);
            std::vector<uint8_t> bytes(static_cast<size_t>(keep));
            if (!ReadExact(bytes.data(), keep))
                return false;
            if (CopyTagText(bytes.data(), static_cast<uint32_t>(keep), m_album) == 0)
                m_album.encoding = TAG_ENCODING_SYSTEM;
            if (padded > keep && SkipSource(padded - keep) != SRC_OK)
                return false;
        } else if (padded > 0 && SkipSource(padded) != SRC_OK) {
            return false;
        }
        left -= padded;
    }
    return true;
}

// Expects the source at its start, as position counts from 0 and feeds absolute seeks. Breaking
// out of the walk is not in itself a failure: the flags gathered so far decide.
int CFileInfo_DFF::Parse() {
    m_stagingTitle.Clear();
    m_stagingArtist.Clear();
    m_stagingAlbum.Clear();
    m_stagingTrack.Clear();
    bool fsSeen = false, chnlSeen = false, soundSeen = false;
    bool compressionRefused = false;
    uint64_t position = 0;
    uint64_t formEnd = UINT64_MAX; // set by the container, which must come first
    uint16_t channels = 0;

    // Every chunk moves on by at least its header, but a damaged file can still hold millions of
    // empty ones; no real file comes near this many.
    for (uint32_t chunks = 0; position < formEnd && chunks < kMaxChunks; ++chunks) {
        uint8_t header[12];
        if (!ReadExact(header, sizeof(header)))
            break;
        position += sizeof(header);
        uint64_t size = byteorder::ReadBE64(header + 4);
        uint64_t padded = AddClamped(size, size & 1);
        uint64_t chunkEnd = AddClamped(position, padded);
        int kind = FindChunk(header);
        bool stop = false;
        if (chunks == 0 && kind != CK_FRM8)
            break; // not a DSDIFF file

        // Only the type word is consumed, so the next pass reads the first child's header and
        // nested chunks share this flat loop. A leading FRM8 of size 100 gives formEnd 112, as the
        // size excludes the 12-byte header.
        if (kind == CK_FRM8 || kind == CK_PROP) {
            uint8_t type[4];
            if (size < 4 || !ReadExact(type, 4))
                break;
            if (kind == CK_FRM8 && formEnd == UINT64_MAX)
                formEnd = chunkEnd;
            position += 4;
            continue;
        }
        // These containers have no type word, so their first child follows at once. Frames inside
        // DST match no case below and are skipped one by one.
        if (kind == CK_DIIN || kind == CK_DST)
            continue;

        switch (kind) {
        case CK_DSD:
            m_dataOffset = position;
            m_dataSize = size;
            soundSeen = true;
            break;
        case CK_FS:
            // A body too short for the rate leaves fsSeen as it was, so without another such chunk
            // the file is refused.
            if (size >= 4) {
                uint8_t rate[4];
                if (!ReadExact(rate, 4)) {
                    stop = true;
                    break;
                }
                m_dsdRate = byteorder::ReadBE32(rate);
                fsSeen = true;
            }
            break;
        case CK_CHNL:
            if (size >= 2) {
                uint8_t count[2];
                if (!ReadExact(count, 2)) {
                    stop = true;
                    break;
                }
                channels = byteorder::ReadBE16(count);
                chnlSeen = true;
            }
            break;
        case CK_CMPR: {
            uint8_t type[4];
            // A compression type that cannot be read cannot be taken for plain DSD.
            if (size < 4 || !ReadExact(type, 4)) {
                compressionRefused = true;
                stop = true;
                break;
            }
            compressionRefused = std::memcmp(type, "DSD ", 4) != 0;
            stop = compressionRefused;
            break;
        }
        case CK_DIAR:
        case CK_DITI:
            if (size < 4 || !ReadCountedText(size, kind == CK_DIAR ? m_artist : m_title))
                stop = true;
            break;
        case CK_COMT:
            if (!ReadComments(size))
                stop = true;
            break;
        case CK_ID3:
            ReadId3Tag(
                *this, size,
                Id3Texts{&m_stagingTitle, &m_stagingArtist, &m_stagingAlbum, &m_stagingTrack});
            break;
        default:
            break;
        }
        // Every chunk ends where its header says, whatever its body reading consumed.
        position = chunkEnd;
        if (stop || SeekSource(chunkEnd) != SRC_OK)
            break;
    }

    m_channels = channels;
    if (!fsSeen || !chnlSeen || !soundSeen || compressionRefused || ValidateStream() != PPI_OK)
        return PPI_E_FAIL;
    // Sound data beyond the end of the file, or of the container, is not there to play.
    uint64_t end = std::min(SourceSize(), formEnd);
    // With data at 1000 and the end at 5000, a stated size of 6000 becomes 4000. An offset past
    // the end gives 0, not a wrapped difference.
    uint64_t available = m_dataOffset < end ? end - m_dataOffset : 0;
    m_dataSize = std::min(m_dataSize, available);
    if (m_dataSize == 0)
        return PPI_E_FAIL;

    // The two arrays run in parallel. A field without ID3 text keeps its DSDIFF text, so one file
    // may mix both sources.
    TagText* targets[] = {&m_title, &m_artist, &m_album, &m_track};
    TagText* staging[] = {&m_stagingTitle, &m_stagingArtist, &m_stagingAlbum, &m_stagingTrack};
    for (int i = 0; i < 4; ++i) {
        if (staging[i]->bytes) {
            targets[i]->Clear();
            targets[i]->encoding = staging[i]->encoding;
            targets[i]->length = staging[i]->length;
            targets[i]->bytes = std::move(staging[i]->bytes);
            staging[i]->Clear();
        }
    }
    RebuildTagMap();
    return PPI_OK;
}

int CFileInfo_DFF::ReadDopBlock(void** block, int* bytes) {
    return ReadBlock(block, bytes);
}
int CFileInfo_DFF::ReadNativeBlock(void** block, int* bytes) {
    return ReadBlock(block, bytes);
}

int CFileInfo_DFF::ReadBlock(void** block, int* bytes) {
    uint64_t frames = 0;
    uint8_t* out = nullptr;
    int rc = BeginBlock(&frames, &out);
    *block = out;
    *bytes = static_cast<int>(m_outputBlockSize);
    if (rc != PPI_OK || frames == 0)
        return rc;

    const unsigned channels = m_channels;
    // Source bytes per channel in a frame: the loops below index 2 for DoP and 4 for native. A
    // stereo DoP frame thus takes 4 bytes, and frame 1000 starts at data offset 4000.
    const unsigned perFrame = static_cast<unsigned>(m_sourceBytesPerFrame);
    const uint64_t frameBytes = static_cast<uint64_t>(channels) * perFrame;
    const uint64_t inputBytes = frameBytes * frames; // at most the output size
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[inputBytes]);
    if (!input)
        return PPI_E_OUTOFMEMORY;
    if (SeekData(m_rangeStart * frameBytes) != SRC_OK ||
        ReadOrSilence(input.get(), inputBytes) != PPI_OK)
        return PPI_E_FAIL;

    const uint8_t* in = input.get();
    // Stereo input L0 R0 L1 R1 puts L1, L0 and the marker in bytes 1 to 3 of the left word, then
    // R1, R0 and the marker in the right. Read as little-endian, the marker is on top with the
    // earlier byte below it. Byte 0 is not written here.
    if (m_outputMode == DSD_OUTPUT_DOP) {
        uint8_t marker = 0x05;
        for (uint64_t f = 0; f < frames; ++f, in += frameBytes) {
            for (unsigned c = 0; c < channels; ++c, out += 4) {
                out[1] = in[channels + c];
                out[2] = in[c];
                out[3] = marker;
            }
            // The channels of a frame share one marker; its change from frame to frame is how a
            // DoP receiver tells DSD from PCM.
            marker = marker == 0x05 ? 0xFA : 0x05;
        }
    } else {
        for (uint64_t f = 0; f < frames; ++f, in += frameBytes) {
            for (unsigned c = 0; c < channels; ++c, out += 4) {
                out[0] = in[c];
                out[1] = in[channels + c];
                out[2] = in[2 * channels + c];
                out[3] = in[3 * channels + c];
            }
        }
    }
    return PPI_OK;
}
