#include "playback/output/ChannelConverter.h"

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
                   const ChannelConverter* converter) {
    if (!buffer || !converter || !converter->entry())
        return 0;
    const size_t total = converter->HalfBufferBytes(bufferSize);
    if (mode == OutputMode::Pcm) {
        std::memset(buffer, 0, total);
        return total;
    }

    const bool dop = mode == OutputMode::Dop;
    uint32_t marker = DopStartMarker(bufferSize, half);
    size_t written = 0;
    for (;;) {
        const uint32_t word = dop ? (kDopSilenceWord | marker) : kNativeDsdSilenceWord;
        const uint32_t n = converter->Write(buffer + written, total - written, word);
        if (n == 0) {
            if (written < total) {
                uint8_t scratch[32];
                const uint32_t full = converter->Write(scratch, sizeof scratch, word);
                std::memcpy(buffer + written, scratch,
                            total - written < full ? total - written : full);
            }
            break;
        }
        written += n;
        marker = NextDopMarker(marker);
    }
    return total;
}
