#include "playback/output/ChannelConverter.h"

#include <algorithm>
#include <cstring>

size_t ChannelConverter::HalfBufferBytes(int32_t bufferSize) const {
    if (!m_entry || bufferSize <= 0)
        return 0;
    return static_cast<size_t>(static_cast<uint64_t>(bufferSize) *
                               static_cast<uint64_t>(m_entry->bits) / 8);
}

uint64_t ChannelConverter::SamplesOf(uint64_t bytes) const {
    if (!m_entry)
        return 0;
    return bytes * 8 / static_cast<uint64_t>(m_entry->bits);
}

size_t FillSilence(uint8_t* buffer, int32_t bufferSize, int half, OutputMode mode,
                   const ChannelConverter* converter, size_t from) {
    if (!buffer || !converter || !converter->entry())
        return 0;
    const size_t total = converter->HalfBufferBytes(bufferSize);
    if (from >= total)
        return total;
    if (mode == OutputMode::Pcm) {
        std::memset(buffer + from, 0, total - from);
        return total;
    }

    // One period of the pattern (one converter write, two for DoP's two markers), laid from the
    // half's start, so each byte is the one its place gives; then copies of what is written so
    // far, whole periods at a time. A tail shorter than a write gets the leading bytes of the
    // next.
    const bool dop = mode == OutputMode::Dop;
    const SampleConverterEntry& entry = *converter->entry();
    const uint32_t marker = DopStartMarker(bufferSize, half);
    const uint32_t words[2] = {dop ? (kDopSilenceWord | marker) : kNativeDsdSilenceWord,
                               dop ? (kDopSilenceWord | NextDopMarker(marker))
                                   : kNativeDsdSilenceWord};
    uint8_t pattern[64];
    const size_t period = (dop ? 2 : 1) * entry.bytes;
    for (size_t k = 0; k * entry.bytes < period; ++k)
        entry.converter(pattern + k * entry.bytes, &words[k]);
    uint8_t* const start = buffer + from;
    const size_t length = total - from;
    size_t filled = std::min(period, length);
    for (size_t j = 0; j < filled; ++j)
        start[j] = pattern[(from + j) % period];
    while (filled < length) {
        const size_t chunk = std::min(filled, length - filled);
        std::memcpy(start + filled, start, chunk);
        filled += chunk;
    }
    return total;
}
