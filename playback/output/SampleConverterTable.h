#pragma once
// The converters from output words (OutputWord.h) to the sample types an ASIO-shaped driver
// reports per channel, and the DoP marker sequence. Pure functions: they run on the driver's
// real-time callback thread (no allocation, no locks); the buffer switch makes one indirect
// call a run of words, the one-word converters serve the silence patterns and the tests.

#include "platform/asio/AsioTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Writes one sample of its type from one output word (for the one-bit DSD types: the word's 32
// samples) at dst and returns the bytes written, always the entry's `bytes`. dst needs no
// alignment.
using SampleConverterFn = uint32_t (*)(uint8_t* dst, const uint32_t* word);

// The converter over count words at once, the same bytes as count calls of the entry's
// converter one after the other (count x bytes of them). With a marker (0x05000000 or
// 0xFA000000; 0 for none) every word first gets it in bits 31..24, alternating from word to
// word as the DoP markers do. For the buffer switch, which so makes one call a run of words
// instead of one a sample.
using SampleRunConverterFn = void (*)(uint8_t* dst, const uint32_t* words, size_t count,
                                      uint32_t marker);

struct SampleConverterEntry {
    AsioSampleType type;
    int32_t bits; // per sample: half-buffer bytes = buffer size x bits / 8
    SampleConverterFn converter;
    uint32_t bytes;    // written by one converter call
    int32_t validBits; // PCM bits that arrive unchanged; 0 for the DSD types
    SampleRunConverterFn runConverter;
};

// All the sample types the ASIO interface defines, in its order of type numbers.
extern const std::array<SampleConverterEntry, 21> SampleConverterTable;

// The entry for a reported sample type, or null when it has none (such a channel is never
// written).
const SampleConverterEntry* FindSampleConverter(AsioSampleType type);

// DoP needs the marker and both DSD bytes, the top 24 bits of the word, to reach the converter
// unchanged: true only for PCM types with at least 24 valid bits. The engine refuses DoP on a
// device whose channels report another type.
bool SampleTypeCarriesDop(AsioSampleType type);

// DoP markers in bits 31..24, alternating 0x05, 0xFA from frame to frame, the same on every
// channel of a frame. Each half-buffer starts afresh with 0x05, except half 1 with 0xFA when the
// buffer size (frames per half) is odd, so the sequence never breaks across halves.
inline constexpr uint32_t kDopMarkerFirst = 0x05000000;
inline constexpr uint32_t kDopMarkerSecond = 0xFA000000;

inline uint32_t DopStartMarker(int32_t bufferSize, int half) {
    return (half == 1 && (bufferSize & 1) != 0) ? kDopMarkerSecond : kDopMarkerFirst;
}
inline uint32_t NextDopMarker(uint32_t marker) {
    return marker ^ 0xFF000000u;
}
