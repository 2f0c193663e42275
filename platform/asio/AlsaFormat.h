#pragma once
// How the ALSA driver carries each ASIO sample type in ALSA's formats, and the packing of the
// host's per-channel half-buffers into one interleaved ALSA period.
//
// PCM: the host writes samples already in the layout of the ALSA format (S32_LE is
// ASIOSTInt32LSB, S24_3LE ASIOSTInt24LSB, ...), so packing only interleaves. DSD: the host
// writes ASIOSTDSDInt8MSB1, a stream of bytes in time order with the earliest sample in bit 7.
// ALSA's DSD formats hold 1, 2 or 4 such bytes per channel and frame as one word whose most
// significant byte is the earliest; the _LE formats store that word little-endian, so the bytes
// of each group are reversed.

#include "platform/asio/AsioTypes.h"

#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace alsa_format {

struct Row {
    snd_pcm_format_t format;
    AsioSampleType type;
    int unitBytes; // bytes per channel and frame
    bool reverse;  // DSD: the byte group is stored in reverse time order
    bool dsd;
};

// The formats the driver uses, each kind in its order of preference.
std::span<const Row> PcmRows();
std::span<const Row> DsdRows();
const Row* Find(snd_pcm_format_t format);

// The first row of rows that supported accepts.
std::optional<Row> Choose(std::span<const Row> rows,
                          const std::function<bool(snd_pcm_format_t)>& supported);

// ALSA frames per second for a device rate: the rate itself for PCM; for DSD the bit rate
// divided by the bits one frame of the format carries per channel. 0 when it does not divide.
unsigned AlsaRate(const Row& row, double deviceRate);

// Interleaves one half-buffer per channel (bytesPerChannel each, null for a channel the host
// made no buffer for, which gets fill) into out, unitBytes at a time, reversing each unit when
// the row says so. out holds bytesPerChannel * channels.size() bytes.
void PackPeriod(const Row& row, std::span<const uint8_t* const> channels, size_t bytesPerChannel,
                uint8_t fill, uint8_t* out);

} // namespace alsa_format
