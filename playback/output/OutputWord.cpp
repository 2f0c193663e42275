/*
 * Converts stored PCM, float and DSD samples to 32-bit output words, either one at a time in
 * FetchSample32 or many in FetchSampleRun. Both settle silence first, then DSD, then float, then
 * integer PCM by container size. The conversions are written out in both, so a change to a layout
 * has to be made twice to keep their words equal. They share DopHalfToggle: the single fetch only
 * reads it, while a DoP run sets it from its step numbers.
 */
#include "playback/output/OutputWord.h"

#include <algorithm>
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

// Clamping comes before the cast because converting an out-of-range double to int32_t is
// undefined. 1.0 scales to 2147483648, one too many, and becomes 2147483647; -1.0 fits exactly,
// and 0.5 gives 0x40000000.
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

// isDop counts only together with isDsd, so a PCM cursor with isDop set is still PCM.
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

// Stored bytes 11 22 33 44 (hex) arrive as 0x11223344: toggle 0 gives 0x00112200, toggle 1 gives
// 0x00334400. The top byte stays clear for the marker.
uint32_t PackDopSample(uint32_t value) {
    if (DopHalfToggle == 0)
        return (value >> 8) & 0x00FFFF00u;
    return (value & 0xFFFFu) << 8;
}

uint32_t FetchSample32(uint32_t channel, const SampleCursor& cursor) {
    const WAVEFORMATEX& f = cursor.format;
    if (f.nChannels == 1 && channel == 1)
        channel = 0;
    // A format with zero channels also leaves here, since every channel number is then too high;
    // the division below relies on that.
    if (!cursor.data || cursor.frameIndex >= cursor.frameCount || channel >= f.nChannels)
        return GetSilenceSample(cursor);

    // The container size comes from the block size, not from the bit depth, so 24-bit samples
    // stored in four bytes are read as whole 32-bit words.
    const uint32_t bytesPerSample = f.nBlockAlign / f.nChannels;
    const uint8_t* p =
        cursor.data + static_cast<size_t>(bytesPerSample) *
                          (channel + static_cast<size_t>(f.nChannels) * cursor.frameIndex);
    if (cursor.isDsd) {
        // A DSD word is four bytes; a format that gives less cannot be read safely.
        if (bytesPerSample < 4)
            return GetSilenceSample(cursor);
        // The byte orders differ on purpose: DoP needs the earliest byte on top, the native word
        // needs it in bits 7..0.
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
        // 8-bit PCM is unsigned around 128: 128 becomes 0, 0 becomes 0x80000000 and 255 becomes
        // 0x7F000000.
        return static_cast<uint32_t>(static_cast<int32_t>(p[0]) - 128) << 24;
    case 2:
        return (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)) << 16;
    case 3:
        // Stored bytes 56 34 12 (hex) give 0x12345600. The sample's sign bit lands in bit 31, so
        // no sign extension is needed.
        return (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                (static_cast<uint32_t>(p[2]) << 16))
               << 8;
    case 4:
        return ReadLe32(p);
    default:
        return kPcmSilenceWord;
    }
}

namespace {

// One loop per sample layout, so the format is decided once a run.
template <typename Read>
void ReadRun(const uint8_t* base, size_t stride, uint64_t first, uint32_t count, uint32_t* dst,
             Read read) {
    const uint8_t* p = base + stride * first;
    for (uint32_t i = 0; i < count; ++i, p += stride)
        dst[i] = read(p);
}

} // namespace

void FetchSampleRun(uint32_t channel, const SampleCursor& cursor, uint64_t firstStep,
                    uint32_t count, uint32_t* dst) {
    const WAVEFORMATEX& f = cursor.format;
    const bool dop = cursor.isDsd && cursor.isDop;
    // Set ahead of every return, so empty and silent runs move the toggle too. Three steps from
    // step 4 leave it at 1, because step 7 is a second half.
    if (dop)
        DopHalfToggle = static_cast<int>((firstStep + count) & 1);
    if (count == 0)
        return;
    if (f.nChannels == 1 && channel == 1)
        channel = 0;
    const uint32_t silence = GetSilenceSample(cursor);
    // Steps that read a frame of the chunk; the rest is silence.
    uint64_t frames = cursor.data && channel < f.nChannels ? cursor.frameCount : 0;
    const uint64_t stepsWithData = dop ? 2 * frames : frames;
    // The comparison guards the unsigned subtraction from wrapping. With 100 DoP frames there are
    // 200 steps, so 10 steps from step 196 give 4 live words and 6 of silence.
    const uint32_t live =
        firstStep >= stepsWithData
            ? 0
            : static_cast<uint32_t>(std::min<uint64_t>(count, stepsWithData - firstStep));
    std::fill(dst + live, dst + count, silence);
    // Past this point the chunk has data and the channel exists, so the division below cannot meet
    // zero channels.
    if (live == 0)
        return;

    const uint32_t bytesPerSample = f.nBlockAlign / f.nChannels;
    const size_t stride = static_cast<size_t>(bytesPerSample) * f.nChannels;
    const uint8_t* base = cursor.data + static_cast<size_t>(bytesPerSample) * channel;
    if (cursor.isDsd) {
        if (bytesPerSample < 4) {
            std::fill(dst, dst + live, silence);
            return;
        }
        if (!dop) {
            ReadRun(base, stride, firstStep, live, dst, ReadLe32);
            return;
        }
        // Two steps a frame: its stored bytes 0 and 1, then 2 and 3.
        uint64_t step = firstStep;
        uint32_t i = 0;
        const uint8_t* p = base + stride * (step / 2);
        // An odd start takes the second half of its frame, after which the loop can work on whole
        // frames. At least one word is live here, so the write is in range.
        if (step & 1) {
            dst[i++] = (ReadBe32(p) & 0xFFFFu) << 8;
            p += stride;
        }
        for (; i + 1 < live; i += 2, p += stride) {
            const uint32_t v = ReadBe32(p);
            dst[i] = (v >> 8) & 0x00FFFF00u;
            dst[i + 1] = (v & 0xFFFFu) << 8;
        }
        // A leftover step is always a first half. Four live steps from step 3 read frame 1's
        // second half, both halves of frame 2, then frame 3's first half.
        if (i < live)
            dst[i] = (ReadBe32(p) >> 8) & 0x00FFFF00u;
        return;
    }

    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        if (bytesPerSample == 4)
            ReadRun(base, stride, firstStep, live, dst, [](const uint8_t* p) {
                float v;
                std::memcpy(&v, p, sizeof v);
                return ScaleFloat(v);
            });
        else if (bytesPerSample == 8)
            ReadRun(base, stride, firstStep, live, dst, [](const uint8_t* p) {
                double v;
                std::memcpy(&v, p, sizeof v);
                return ScaleFloat(v);
            });
        else
            std::fill(dst, dst + live, kPcmSilenceWord);
        return;
    }

    switch (bytesPerSample) {
    case 1:
        ReadRun(base, stride, firstStep, live, dst, [](const uint8_t* p) {
            return static_cast<uint32_t>(static_cast<int32_t>(p[0]) - 128) << 24;
        });
        break;
    case 2:
        ReadRun(base, stride, firstStep, live, dst, [](const uint8_t* p) {
            return (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)) << 16;
        });
        break;
    case 3:
        ReadRun(base, stride, firstStep, live, dst, [](const uint8_t* p) {
            return (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16))
                   << 8;
        });
        break;
    case 4:
        ReadRun(base, stride, firstStep, live, dst, ReadLe32);
        break;
    default:
        std::fill(dst, dst + live, kPcmSilenceWord);
        break;
    }
}
