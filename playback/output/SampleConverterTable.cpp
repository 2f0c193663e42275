/*
 * Turns 32-bit output words into the bytes of a driver's sample type. A caller finds a row by
 * type, then calls through its function pointers: one converter takes a single word, the other a
 * run, and both must produce the same bytes. Most rows build the run version from the one-word
 * converter, while two use a plain copy. No mutable state is shared between calls.
 */
#include "playback/output/SampleConverterTable.h"

#include <bit>
#include <cstring>

namespace {

// "Top n bits" with arithmetic shifts, so a negative word stays negative.
int32_t Signed(uint32_t w) {
    return static_cast<int32_t>(w);
}

// Writes the low n bytes of v and drops the rest: 0x00123456 with n = 3 gives 56 34 12 here and 12
// 34 56 from PutBe.
void PutLe(uint8_t* dst, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutBe(uint8_t* dst, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// A float's significand holds 24 bits, hence the 24 valid bits in the table. 0x7FFFFFFF rounds up
// to exactly 1.0f, and 0x80000000 gives -1.0f.
uint32_t Float32Bits(uint32_t w) {
    // The int-to-float conversion rounds to nearest; the power-of-two scaling is then exact.
    return std::bit_cast<uint32_t>(static_cast<float>(Signed(w)) * 0x1p-31f);
}

// A double holds every 32-bit integer exactly, so 0x7FFFFFFF stays just below 1.0.
uint64_t Float64Bits(uint32_t w) {
    return std::bit_cast<uint64_t>(static_cast<double>(Signed(w)) * 0x1p-31);
}

// Swaps nibbles, then pairs, then single bits: 0x01 becomes 0x10, 0x40, 0x80.
uint8_t ReverseBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

template <int Shift, int Bytes, bool BigEndian>
uint32_t IntConverter(uint8_t* dst, const uint32_t* w) {
    // The shift keeps the sign: 0x80000000 with Shift 14 becomes 0xFFFE0000, the lowest 18-bit
    // value in a 4-byte container. Low bits are cut off, not rounded.
    const uint32_t v = static_cast<uint32_t>(Signed(*w) >> Shift);
    if constexpr (BigEndian)
        PutBe(dst, v, Bytes);
    else
        PutLe(dst, v, Bytes);
    return Bytes;
}

template <bool BigEndian> uint32_t Float32Converter(uint8_t* dst, const uint32_t* w) {
    if constexpr (BigEndian)
        PutBe(dst, Float32Bits(*w), 4);
    else
        PutLe(dst, Float32Bits(*w), 4);
    return 4;
}

template <bool BigEndian> uint32_t Float64Converter(uint8_t* dst, const uint32_t* w) {
    if constexpr (BigEndian)
        PutBe(dst, Float64Bits(*w), 8);
    else
        PutLe(dst, Float64Bits(*w), 8);
    return 8;
}

uint32_t DsdLsb1Converter(uint8_t* dst, const uint32_t* w) {
    for (int i = 0; i < 4; ++i)
        dst[i] = ReverseBits(static_cast<uint8_t>(*w >> (8 * i)));
    return 4;
}

uint32_t DsdNer8Converter(uint8_t* dst, const uint32_t* w) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = static_cast<uint8_t>(*w >> (8 * i));
        // Top bit first, one byte of 0 or 1 per bit: b = 0x80 sets only the first of its eight
        // bytes.
        for (int bit = 0; bit < 8; ++bit)
            dst[8 * i + bit] = static_cast<uint8_t>((b >> (7 - bit)) & 1);
    }
    return 32;
}

// count calls of One, Bytes apart, the marker put in first; One is known at compile time, so
// it is inlined into the loop.
template <uint32_t (*One)(uint8_t*, const uint32_t*), uint32_t Bytes>
void RunOf(uint8_t* dst, const uint32_t* words, size_t count, uint32_t marker) {
    // Zero needs its own path: the loop below would clear each word's top byte and turn the marker
    // into 0xFF000000 after the first word.
    if (marker == 0) {
        for (size_t i = 0; i < count; ++i, dst += Bytes)
            One(dst, words + i);
        return;
    }
    for (size_t i = 0; i < count; ++i, dst += Bytes) {
        const uint32_t w = (words[i] & 0x00FFFFFFu) | marker;
        One(dst, &w);
        // The flip stays local, so a caller that splits a buffer into several runs must pass the
        // other marker after an odd count.
        marker ^= 0xFF000000u;
    }
}

// The word unchanged, little-endian: a copy on this machine.
void CopyRun(uint8_t* dst, const uint32_t* words, size_t count, uint32_t marker) {
    static_assert(std::endian::native == std::endian::little);
    if (marker == 0) {
        std::memcpy(dst, words, count * 4);
        return;
    }
    for (size_t i = 0; i < count; ++i, dst += 4) {
        const uint32_t w = (words[i] & 0x00FFFFFFu) | marker;
        std::memcpy(dst, &w, 4);
        marker ^= 0xFF000000u;
    }
}

constexpr bool kBe = true;
constexpr bool kLe = false;

} // namespace

// In each row, RunOf's byte count, the bytes field and the converter's return value must agree, as
// the run advances dst by that count. A missing row would still compile and leave a zeroed entry
// with null converters.
const std::array<SampleConverterEntry, 21> SampleConverterTable = {{
    {ASIOSTInt16MSB, 16, IntConverter<16, 2, kBe>, 2, 16, RunOf<IntConverter<16, 2, kBe>, 2>},
    {ASIOSTInt24MSB, 24, IntConverter<8, 3, kBe>, 3, 24, RunOf<IntConverter<8, 3, kBe>, 3>},
    {ASIOSTInt32MSB, 32, IntConverter<0, 4, kBe>, 4, 32, RunOf<IntConverter<0, 4, kBe>, 4>},
    {ASIOSTFloat32MSB, 32, Float32Converter<kBe>, 4, 24, RunOf<Float32Converter<kBe>, 4>},
    {ASIOSTFloat64MSB, 64, Float64Converter<kBe>, 8, 32, RunOf<Float64Converter<kBe>, 8>},
    {ASIOSTInt32MSB16, 32, IntConverter<16, 4, kBe>, 4, 16, RunOf<IntConverter<16, 4, kBe>, 4>},
    {ASIOSTInt32MSB18, 32, IntConverter<14, 4, kBe>, 4, 18, RunOf<IntConverter<14, 4, kBe>, 4>},
    {ASIOSTInt32MSB20, 32, IntConverter<12, 4, kBe>, 4, 20, RunOf<IntConverter<12, 4, kBe>, 4>},
    {ASIOSTInt32MSB24, 32, IntConverter<8, 4, kBe>, 4, 24, RunOf<IntConverter<8, 4, kBe>, 4>},
    {ASIOSTInt16LSB, 16, IntConverter<16, 2, kLe>, 2, 16, RunOf<IntConverter<16, 2, kLe>, 2>},
    {ASIOSTInt24LSB, 24, IntConverter<8, 3, kLe>, 3, 24, RunOf<IntConverter<8, 3, kLe>, 3>},
    {ASIOSTInt32LSB, 32, IntConverter<0, 4, kLe>, 4, 32, CopyRun},
    {ASIOSTFloat32LSB, 32, Float32Converter<kLe>, 4, 24, RunOf<Float32Converter<kLe>, 4>},
    {ASIOSTFloat64LSB, 64, Float64Converter<kLe>, 8, 32, RunOf<Float64Converter<kLe>, 8>},
    {ASIOSTInt32LSB16, 32, IntConverter<16, 4, kLe>, 4, 16, RunOf<IntConverter<16, 4, kLe>, 4>},
    {ASIOSTInt32LSB18, 32, IntConverter<14, 4, kLe>, 4, 18, RunOf<IntConverter<14, 4, kLe>, 4>},
    {ASIOSTInt32LSB20, 32, IntConverter<12, 4, kLe>, 4, 20, RunOf<IntConverter<12, 4, kLe>, 4>},
    {ASIOSTInt32LSB24, 32, IntConverter<8, 4, kLe>, 4, 24, RunOf<IntConverter<8, 4, kLe>, 4>},
    {ASIOSTDSDInt8LSB1, 1, DsdLsb1Converter, 4, 0, RunOf<DsdLsb1Converter, 4>},
    {ASIOSTDSDInt8MSB1, 1, IntConverter<0, 4, kLe>, 4, 0, CopyRun},
    {ASIOSTDSDInt8NER8, 8, DsdNer8Converter, 32, 0, RunOf<DsdNer8Converter, 32>},
}};

const SampleConverterEntry* FindSampleConverter(AsioSampleType type) {
    for (const auto& e : SampleConverterTable)
        if (e.type == type)
            return &e;
    return nullptr;
}

bool SampleTypeCarriesDop(AsioSampleType type) {
    const SampleConverterEntry* e = FindSampleConverter(type);
    // The DSD rows fail here with 0 valid bits, and an unknown type fails on the null entry.
    return e && e->validBits >= 24;
}
