/*
 * Checks a DSF file's fixed header, works out how much sound data every channel really has, and
 * interleaves the per-channel blocks into four output bytes per channel and frame. Parse stores
 * the format and data size that ReadBlock depends on, so it has to succeed first. ReadBlock loads
 * one group, a block for each channel in turn, at a time and passes each byte through a table that
 * puts the earliest sample in the top bit.
 */
#include "plugin/DsfDec/FileInfo_DSF.h"

#include "platform/ByteOrder.h"

#include "plugin/dsd/Id3Reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr std::array<uint8_t, 256> MakeReverseTable() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        // Bit b moves to bit 7 - b, so 0x01 becomes 0x80 and 0x03 becomes 0xC0.
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b))
                r |= static_cast<uint8_t>(0x80 >> b);
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint8_t, 256> kReverse = MakeReverseTable();
constexpr std::array<uint8_t, 256> MakeIdentityTable() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<uint8_t>(i);
    return t;
}
constexpr std::array<uint8_t, 256> kIdentity = MakeIdentityTable();

} // namespace

int CFileInfo_DSF::GetPluginNameA(char* buffer, int size) {
    return CopyTextA("DSF Plugin", buffer, size);
}
int CFileInfo_DSF::GetExtensionsA(char* buffer, int size) {
    return CopyTextA("DSF", buffer, size);
}
int CFileInfo_DSF::GetVersionA(char* buffer, int size) {
    return CopyTextA("1.0.6", buffer, size);
}
int CFileInfo_DSF::GetPluginNameW(char16_t* buffer, int count) {
    return CopyTextW(u"DSF Plugin", buffer, count);
}
int CFileInfo_DSF::GetExtensionsW(char16_t* buffer, int count) {
    return CopyTextW(u"DSF", buffer, count);
}
int CFileInfo_DSF::GetVersionW(char16_t* buffer, int count) {
    return CopyTextW(u"1.0.6", buffer, count);
}

// DSF blocks hold 4096 bytes per channel: 2048 DoP frames of 2 bytes fill one block and 2048
// native frames of 4 bytes fill two, so aligned starts need no partial group.
int CFileInfo_DSF::GetFrameAlignment(int* out) {
    if (!out)
        return PPI_E_INVALIDARG;
    *out = 2048;
    return PPI_OK;
}

int CFileInfo_DSF::Parse() {
    uint8_t h[kDataOffset] = {};
    uint64_t got = 0;
    if (ReadSource(h, sizeof(h), &got) != SRC_OK || got < sizeof(h))
        return PPI_E_FAIL;
    if (std::memcmp(h, "DSD ", 4) != 0 || std::memcmp(h + 28, "fmt ", 4) != 0 ||
        std::memcmp(h + 80, "data", 4) != 0)
        return PPI_E_FAIL;
    uint64_t metadata = byteorder::ReadLE64(h + 20);
    uint32_t channels = byteorder::ReadLE32(h + 52);
    m_dsdRate = byteorder::ReadLE32(h + 56);
    m_bitsPerSample = byteorder::ReadLE32(h + 60);
    uint64_t samples = byteorder::ReadLE64(h + 64);
    uint32_t blockSize = byteorder::ReadLE32(h + 72);
    if (channels == 0 || channels > kMaxChannels)
        return PPI_E_FAIL;
    m_channels = static_cast<uint16_t>(channels);
    if (ValidateStream() != PPI_OK)
        return PPI_E_FAIL;
    if ((m_bitsPerSample != 1 && m_bitsPerSample != 8) || blockSize != kBlockSize)
        return PPI_E_FAIL;

    // Either bit order counts one-bit samples per channel, so the data size is the same.
    auto declared = static_cast<unsigned __int128>(channels) * samples / 8;
    // Clip to what the file holds, per channel: the data of the last group may end early for
    // the later channels. A tag placed after the data also ends it.
    uint64_t end = SourceSize();
    if (metadata > kDataOffset && metadata < end)
        end = metadata;
    uint64_t available = end > kDataOffset ? end - kDataOffset : 0;
    uint64_t group = static_cast<uint64_t>(kBlockSize) * channels;
    // For stereo, a group is 8192 bytes. A tail of 5100 holds the first channel's full 4096 bytes
    // but only 1004 of the second's, so 1004 count for each. A tail of 4096 or less adds nothing.
    uint64_t tail = available % group;
    uint64_t lastChannelTail =
        tail > group - kBlockSize ? tail - (group - kBlockSize) : 0; // bytes of the last channel
    uint64_t perChannel = available / group * kBlockSize + lastChannelTail;
    uint64_t held = perChannel * channels;
    m_dataOffset = kDataOffset;
    m_dataSize = declared < held ? static_cast<uint64_t>(declared) : held;
    if (m_dataSize == 0)
        return PPI_E_FAIL;

    // The tag is optional and cannot fail the parse. Its texts go straight into the final fields
    // because the stream has already been accepted. The size comparison keeps the subtraction from
    // wrapping.
    if (metadata != 0 && SeekSource(metadata) == SRC_OK && metadata < SourceSize())
        ReadId3Tag(*this, SourceSize() - metadata,
                   Id3Texts{&m_title, &m_artist, &m_album, &m_track});
    SeekData(0);
    RebuildTagMap();
    return PPI_OK;
}

int CFileInfo_DSF::ReadDopBlock(void** block, int* bytes) {
    return ReadBlock(block, bytes);
}
int CFileInfo_DSF::ReadNativeBlock(void** block, int* bytes) {
    return ReadBlock(block, bytes);
}

int CFileInfo_DSF::ReadBlock(void** block, int* bytes) {
    uint64_t frames = 0;
    uint8_t* out = nullptr;
    int rc = BeginBlock(&frames, &out);
    *block = out;
    *bytes = static_cast<int>(m_outputBlockSize);
    if (rc != PPI_OK || frames == 0)
        return rc;

    const unsigned channels = m_channels;
    const unsigned perFrame = static_cast<unsigned>(m_sourceBytesPerFrame);
    const bool dop = m_outputMode == DSD_OUTPUT_DOP;
    // One bit per sample marks data stored lowest bit first, which needs reversing; 8 marks data
    // already in output order.
    const auto& map = m_bitsPerSample == 1 ? kReverse : kIdentity;
    // Aligned starts begin at a group; any other start is served from inside its group.
    uint64_t channelOffset = m_rangeStart * perFrame;
    // DoP frame 3000 lies 6000 bytes into each channel: group 1, p 1904. The seek goes to the
    // group's start because each channel needs its own block at that p.
    uint64_t groupIndex = channelOffset / kBlockSize;
    unsigned p = static_cast<unsigned>(channelOffset % kBlockSize);
    const uint64_t groupBytes = static_cast<uint64_t>(kBlockSize) * channels;
    if (SeekData(groupIndex * groupBytes) != SRC_OK)
        return PPI_E_FAIL;

    std::unique_ptr<uint8_t[]> group(new (std::nothrow) uint8_t[groupBytes]);
    if (!group)
        return PPI_E_OUTOFMEMORY;
    uint8_t marker = 0x05;
    uint64_t left = frames;
    // The silence fill is mapped beforehand because the copy below maps every byte again, and
    // reversing twice restores it.
    while (left > 0) {
        // What the file does not deliver (a truncated last group) is silence, never stale data.
        if (ReadOrSilence(group.get(), groupBytes, map[kDsdSilence]) != PPI_OK)
            return PPI_E_FAIL;
        // p stays a multiple of perFrame, and 2 and 4 both divide the block size, so no frame
        // straddles two blocks.
        for (; p < kBlockSize && left > 0; p += perFrame, --left) {
            for (unsigned c = 0; c < channels; ++c) {
                const uint8_t* src = group.get() + c * kBlockSize + p;
                if (dop) {
                    out[1] = map[src[1]];
                    out[2] = map[src[0]];
                    out[3] = marker;
                } else {
                    out[0] = map[src[0]];
                    out[1] = map[src[1]];
                    out[2] = map[src[2]];
                    out[3] = map[src[3]];
                }
                out += 4;
            }
            marker = marker == 0x05 ? 0xFA : 0x05;
        }
        p = 0;
    }
    return PPI_OK;
}
