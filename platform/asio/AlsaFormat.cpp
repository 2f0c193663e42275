/*
 * Maps ALSA sample formats to ASIO sample types and turns per-channel buffers into interleaved
 * periods. Choose picks a row from one of the two tables, AlsaRate gives the frame rate that row
 * needs, and PackPeriod uses its unit size and byte order to lay out the data.
 */
#include "platform/asio/AlsaFormat.h"

#include <cmath>
#include <cstring>

namespace alsa_format {
namespace {

// Integer formats that hold 32 or 24 bits come first, so PCM of any depth and DSD over PCM
// pass unchanged; the float formats are the last resort.
constexpr Row kPcm[] = {
    {SND_PCM_FORMAT_S32_LE, ASIOSTInt32LSB, 4, false, false},
    {SND_PCM_FORMAT_S32_BE, ASIOSTInt32MSB, 4, false, false},
    {SND_PCM_FORMAT_S24_3LE, ASIOSTInt24LSB, 3, false, false},
    {SND_PCM_FORMAT_S24_3BE, ASIOSTInt24MSB, 3, false, false},
    {SND_PCM_FORMAT_S24_LE, ASIOSTInt32LSB24, 4, false, false},
    {SND_PCM_FORMAT_S24_BE, ASIOSTInt32MSB24, 4, false, false},
    {SND_PCM_FORMAT_S16_LE, ASIOSTInt16LSB, 2, false, false},
    {SND_PCM_FORMAT_S16_BE, ASIOSTInt16MSB, 2, false, false},
    {SND_PCM_FORMAT_FLOAT64_LE, ASIOSTFloat64LSB, 8, false, false},
    {SND_PCM_FORMAT_FLOAT64_BE, ASIOSTFloat64MSB, 8, false, false},
    {SND_PCM_FORMAT_FLOAT_LE, ASIOSTFloat32LSB, 4, false, false},
    {SND_PCM_FORMAT_FLOAT_BE, ASIOSTFloat32MSB, 4, false, false},
};

// Widest unit first: more bits per frame means a lower ALSA frame rate for the same DSD rate.
constexpr Row kDsd[] = {
    {SND_PCM_FORMAT_DSD_U32_BE, ASIOSTDSDInt8MSB1, 4, false, true},
    {SND_PCM_FORMAT_DSD_U32_LE, ASIOSTDSDInt8MSB1, 4, true, true},
    {SND_PCM_FORMAT_DSD_U16_BE, ASIOSTDSDInt8MSB1, 2, false, true},
    {SND_PCM_FORMAT_DSD_U16_LE, ASIOSTDSDInt8MSB1, 2, true, true},
    {SND_PCM_FORMAT_DSD_U8, ASIOSTDSDInt8MSB1, 1, false, true},
};

} // namespace

std::span<const Row> PcmRows() {
    return kPcm;
}
std::span<const Row> DsdRows() {
    return kDsd;
}

// Null for a format in neither table.
const Row* Find(snd_pcm_format_t format) {
    for (const Row& r : kPcm)
        if (r.format == format)
            return &r;
    for (const Row& r : kDsd)
        if (r.format == format)
            return &r;
    return nullptr;
}

std::optional<Row> Choose(std::span<const Row> rows,
                          const std::function<bool(snd_pcm_format_t)>& supported) {
    for (const Row& r : rows)
        if (supported(r.format))
            return r;
    return std::nullopt;
}

// For example, DSD at 2822400 in 4-byte units carries 32 bits per frame and gives 88200; in 1-byte
// units it gives 352800.
unsigned AlsaRate(const Row& row, double deviceRate) {
    // Written as a negated comparison so that NaN is refused too. The upper bound keeps the casts
    // in range.
    if (!(deviceRate >= 1) || deviceRate > 4294967295.0 || std::floor(deviceRate) != deviceRate)
        return 0;
    auto rate = static_cast<uint64_t>(deviceRate);
    if (!row.dsd)
        return static_cast<unsigned>(rate);
    uint64_t bits = static_cast<uint64_t>(row.unitBytes) * 8;
    return rate % bits == 0 ? static_cast<unsigned>(rate / bits) : 0;
}

// With 4-byte units and two channels, out gets 4 bytes of channel 0, 4 of channel 1, then the next
// 4 of channel 0. A reversed unit 1 2 3 4 is stored as 4 3 2 1.
void PackPeriod(const Row& row, std::span<const uint8_t* const> channels, size_t bytesPerChannel,
                uint8_t fill, uint8_t* out) {
    const size_t unit = static_cast<size_t>(row.unitBytes);
    const size_t units = bytesPerChannel / unit;
    for (size_t u = 0; u < units; ++u) {
        for (const uint8_t* ch : channels) {
            if (!ch)
                std::memset(out, fill, unit);
            else if (!row.reverse)
                std::memcpy(out, ch + u * unit, unit);
            else
                for (size_t k = 0; k < unit; ++k)
                    out[k] = ch[u * unit + unit - 1 - k];
            out += unit;
        }
    }
}

} // namespace alsa_format
