#include "playback/output/OutputWord.h"

#include <bit>
#include <cmath>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "float samples are read in place");

int DopHalfToggle = 0;

namespace {

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t ReadBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint32_t ScaleFloat(double value) {
    // A NaN would land on the most negative sample, a full-scale click; it is silence instead.
    if (std::isnan(value))
        return 0;
    double scaled = value * 2147483648.0;
    if (scaled < -2147483648.0)
        scaled = -2147483648.0;
    if (scaled > 2147483647.0)
        scaled = 2147483647.0;
    return static_cast<uint32_t>(static_cast<int32_t>(scaled));
}

} // namespace

OutputMode ModeOfCursor(const SampleCursor& cursor) {
    if (!cursor.isDsd)
        return OutputMode::Pcm;
    return cursor.isDop ? OutputMode::Dop : OutputMode::NativeDsd;
}

uint32_t SilenceWordOf(OutputMode mode) {
    switch (mode) {
    case OutputMode::NativeDsd:
        return kNativeDsdSilenceWord;
    case OutputMode::Dop:
        return kDopSilenceWord;
    case OutputMode::Pcm:
        break;
    }
    return kPcmSilenceWord;
}

uint32_t GetSilenceSample(const SampleCursor& cursor) {
    return SilenceWordOf(ModeOfCursor(cursor));
}

uint32_t PackDopSample(uint32_t value) {
    if (DopHalfToggle == 0)
        return (value >> 8) & 0x00FFFF00u;
    return (value & 0xFFFFu) << 8;
}

uint32_t FetchSample32(uint32_t channel, const SampleCursor& cursor) {
    const WAVEFORMATEX& f = cursor.format;
    if (f.nChannels == 1 && channel == 1)
        channel = 0;
    if (!cursor.data || cursor.frameIndex >= cursor.frameCount || channel >= f.nChannels)
        return GetSilenceSample(cursor);

    const uint32_t bytesPerSample = f.nBlockAlign / f.nChannels;
    const uint8_t* p =
        cursor.data + static_cast<size_t>(bytesPerSample) *
                          (channel + static_cast<size_t>(f.nChannels) * cursor.frameIndex);
    if (cursor.isDsd) {
        // A DSD word is four bytes; a format that gives less cannot be read safely.
        if (bytesPerSample < 4)
            return GetSilenceSample(cursor);
        return cursor.isDop ? PackDopSample(ReadBe32(p)) : ReadLe32(p);
    }

    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        if (bytesPerSample == 4) {
            float v;
            std::memcpy(&v, p, sizeof v);
            return ScaleFloat(v);
        }
        if (bytesPerSample == 8) {
            double v;
            std::memcpy(&v, p, sizeof v);
            return ScaleFloat(v);
        }
        return kPcmSilenceWord;
    }

    switch (bytesPerSample) {
    case 1:
        return static_cast<uint32_t>(static_cast<int32_t>(p[0]) - 128) << 24;
    case 2:
        return (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)) << 16;
    case 3:
        return (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                (static_cast<uint32_t>(p[2]) << 16))
               << 8;
    case 4:
        return ReadLe32(p);
    default:
        return kPcmSilenceWord;
    }
}
