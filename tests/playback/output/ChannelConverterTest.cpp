/*
 * Checks the size arithmetic and bounded writes of ChannelConverter and the idle bytes that
 * FillSilence lays over a driver half-buffer. A converter is built for a sample type, its
 * HalfBufferBytes sizes a guarded HalfBuffer, and the bytes written are compared with an expected
 * pattern while the guard must stay as it was. Literal patterns pin down chosen types first, and a
 * later test derives the expectation for the whole converter table from single converter writes.
 * Type 5 serves throughout as a type without a converter, for which sizes and writes come out as
 * 0.
 */
#include "playback/output/ChannelConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The value occurs in none of the literal silence patterns below, so finding it in a buffer there
// means that the byte was not written.
constexpr uint8_t kUntouched = 0xAA;
// One converter write is given at most 32 bytes in these tests, so even a whole write too many
// still lands inside the guard.
constexpr size_t kGuardBytes = 64;

// A driver half-buffer with guard bytes behind it, to catch any write past its end.
struct HalfBuffer {
    // The guard also gives a half of 0 bytes some real memory behind data().
    explicit HalfBuffer(size_t bytes) : size(bytes), memory(bytes + kGuardBytes, kUntouched) {}
    uint8_t* data() { return memory.data(); }
    std::vector<uint8_t> Content() const {
        return std::vector<uint8_t>(memory.begin(), memory.begin() + static_cast<long>(size));
    }
    bool GuardIntact() const {
        for (size_t i = size; i < memory.size(); ++i)
            if (memory[i] != kUntouched)
                return false;
        return true;
    }
    // Counts the half alone, without the guard, and is what FillSilence is expected to return.
    size_t size;
    std::vector<uint8_t> memory;
};

// The last copy is cut to fit: an 8-byte pattern over 44 bytes gives five copies and then its
// first 4 bytes. The pattern must not be empty, or the loop would never end for a total above 0.
std::vector<uint8_t> Repeat(std::vector<uint8_t> pattern, size_t total) {
    std::vector<uint8_t> out;
    while (out.size() < total)
        out.insert(out.end(), pattern.begin(), pattern.end());
    out.resize(total);
    return out;
}

TEST(ChannelConverter, HalfBufferBytesAndSamples) {
    struct Case {
        AsioSampleType type;
        int32_t frames;
        size_t bytes;
    };
    // The sizes follow from the sample width: 511 frames of 3 bytes make 1533, and 4096 one-bit
    // samples packed eight to a byte make 512, while NER8 spends a whole byte on each sample. Zero
    // frames, negative frames and the unknown type all give 0.
    const Case cases[] = {
        {ASIOSTInt16LSB, 512, 1024},    {ASIOSTInt24LSB, 511, 1533},
        {ASIOSTInt32LSB, 512, 2048},    {ASIOSTFloat64MSB, 3, 24},
        {ASIOSTDSDInt8MSB1, 4096, 512}, {ASIOSTDSDInt8MSB1, 40, 5},
        {ASIOSTDSDInt8NER8, 40, 40},    {ASIOSTInt32LSB, 0, 0},
        {ASIOSTInt32LSB, -8, 0},        {5, 512, 0},
    };
    for (const auto& c : cases) {
        const ChannelConverter conv(c.type);
        EXPECT_EQ(conv.HalfBufferBytes(c.frames), c.bytes) << c.type << " x " << c.frames;
    }
    // SamplesOf goes the other way, from bytes to samples: 4 bytes of packed one-bit data hold 32
    // samples, but 32 bytes of NER8 are needed for as many.
    EXPECT_EQ(ChannelConverter(ASIOSTInt24LSB).SamplesOf(3), 1u);
    EXPECT_EQ(ChannelConverter(ASIOSTDSDInt8MSB1).SamplesOf(4), 32u);
    EXPECT_EQ(ChannelConverter(ASIOSTDSDInt8NER8).SamplesOf(32), 32u);
    EXPECT_EQ(ChannelConverter(5).SamplesOf(4), 0u);
}

TEST(ChannelConverter, WriteStopsWhenLessThanOneWriteRemains) {
    // One 32-bit word becomes 32 bytes in NER8, the largest write here, so this array holds
    // exactly one. A write happens whole or not at all: 31 bytes of room give 0.
    uint8_t out[32];
    EXPECT_EQ(ChannelConverter(ASIOSTDSDInt8MSB1).Write(out, 3, 0x96969696), 0u);
    EXPECT_EQ(ChannelConverter(ASIOSTDSDInt8MSB1).Write(out, 4, 0x96969696), 4u);
    EXPECT_EQ(ChannelConverter(ASIOSTDSDInt8NER8).Write(out, 31, 0x96969696), 0u);
    EXPECT_EQ(ChannelConverter(ASIOSTInt24LSB).Write(out, 2, 0), 0u);
    EXPECT_EQ(ChannelConverter(5).Write(out, 32, 0), 0u);
}

struct SilenceCase {
    const char* what;
    OutputMode mode;
    AsioSampleType type;
    int32_t frames;
    // Which half of the driver's double buffer is filled, 0 or 1. In DoP mode it helps decide the
    // first marker.
    int half;
    std::vector<uint8_t> pattern; // the content repeats this over the whole half
};

TEST(FillSilence, EachModeFillsExactlyTheHalfBuffer) {
    // The idle byte 0x96 is 10010110 in binary. NER8 stores each bit as a byte of its own, highest
    // bit first, which gives this row.
    const std::vector<uint8_t> ner96 = {1, 0, 0, 1, 0, 1, 1, 0};
    // DoP words carry the marker above two idle bytes, so it comes third in int24 LSB and first in
    // int32 MSB. In LSB24 the 24-bit value is sign-extended: marker 0x05 gets a top byte of 0x00,
    // while 0xFA gets 0xFF.
    const SilenceCase cases[] = {
        {"PCM int32", OutputMode::Pcm, ASIOSTInt32LSB, 16, 0, {0}},
        {"PCM float", OutputMode::Pcm, ASIOSTFloat32MSB, 16, 1, {0}},
        {"native MSB1", OutputMode::NativeDsd, ASIOSTDSDInt8MSB1, 128, 0, {0x96}},
        // First sample to bit 0: the idle byte 0x96 reversed.
        {"native LSB1", OutputMode::NativeDsd, ASIOSTDSDInt8LSB1, 128, 0, {0x69}},
        {"native NER8", OutputMode::NativeDsd, ASIOSTDSDInt8NER8, 64, 1, ner96},
        // Sizes that are not whole converter writes: the tail still gets idle samples.
        {"native MSB1 tail", OutputMode::NativeDsd, ASIOSTDSDInt8MSB1, 40, 0, {0x96}},
        {"native NER8 tail", OutputMode::NativeDsd, ASIOSTDSDInt8NER8, 44, 0, ner96},
        {"native on int32", OutputMode::NativeDsd, ASIOSTInt32LSB, 4, 0, {0x96}},
        {"DoP int24", OutputMode::Dop, ASIOSTInt24LSB, 4, 0, {0x96, 0x96, 0x05, 0x96, 0x96, 0xFA}},
        {"DoP int32 MSB",
         OutputMode::Dop,
         ASIOSTInt32MSB,
         4,
         1,
         {0x05, 0x96, 0x96, 0x00, 0xFA, 0x96, 0x96, 0x00}},
        {"DoP int32 LSB24",
         OutputMode::Dop,
         ASIOSTInt32LSB24,
         2,
         0,
         {0x96, 0x96, 0x05, 0x00, 0x96, 0x96, 0xFA, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChannelConverter conv(c.type);
        HalfBuffer buf(conv.HalfBufferBytes(c.frames));
        EXPECT_EQ(FillSilence(buf.data(), c.frames, c.half, c.mode, &conv), buf.size);
        EXPECT_EQ(buf.Content(), Repeat(c.pattern, buf.size));
        EXPECT_TRUE(buf.GuardIntact());
    }
}

TEST(FillSilence, DopMarkersRunOnAcrossHalves) {
    // Odd sizes start half 1 with the second marker so the alternation never breaks.
    struct Case {
        int32_t frames;
        uint8_t firstOfHalf0, lastOfHalf0, firstOfHalf1;
    };
    // With 511 frames, half 0 begins and ends on 0x05, so half 1 must begin with 0xFA. It then
    // also ends on 0xFA, and the next half 0 can start with 0x05 again. With 512 frames each half
    // ends on 0xFA, so both start alike.
    const Case cases[] = {{511, 0x05, 0x05, 0xFA}, {512, 0x05, 0xFA, 0x05}, {1, 0x05, 0x05, 0xFA}};
    const ChannelConverter conv(ASIOSTInt32LSB);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        HalfBuffer h0(conv.HalfBufferBytes(c.frames));
        HalfBuffer h1(conv.HalfBufferBytes(c.frames));
        FillSilence(h0.data(), c.frames, 0, OutputMode::Dop, &conv);
        FillSilence(h1.data(), c.frames, 1, OutputMode::Dop, &conv);
        // In a little-endian int32 frame the marker is the top byte, at offset 3. The last byte of
        // the half is therefore the marker of its last frame.
        EXPECT_EQ(h0.data()[3], c.firstOfHalf0);
        EXPECT_EQ(h0.data()[h0.size - 1], c.lastOfHalf0);
        EXPECT_EQ(h1.data()[3], c.firstOfHalf1);
        EXPECT_NE(h0.data()[h0.size - 1], h1.data()[3]);
        for (size_t i = 0; i + 4 <= h1.size; i += 4) {
            EXPECT_EQ(h1.data()[i], 0x00);
            EXPECT_EQ(h1.data()[i + 1], 0x96);
            EXPECT_EQ(h1.data()[i + 2], 0x96);
        }
        EXPECT_TRUE(h0.GuardIntact());
        EXPECT_TRUE(h1.GuardIntact());
    }
    EXPECT_EQ(DopStartMarker(511, 0), kDopMarkerFirst);
    EXPECT_EQ(DopStartMarker(511, 1), kDopMarkerSecond);
    EXPECT_EQ(DopStartMarker(512, 1), kDopMarkerFirst);
    EXPECT_EQ(NextDopMarker(kDopMarkerFirst), kDopMarkerSecond);
    EXPECT_EQ(NextDopMarker(kDopMarkerSecond), kDopMarkerFirst);
}

TEST(FillSilence, NothingIsWrittenWithoutAConverterOrABuffer) {
    HalfBuffer buf(64);
    const ChannelConverter none(5);
    EXPECT_EQ(FillSilence(buf.data(), 16, 0, OutputMode::Pcm, &none), 0u);
    EXPECT_EQ(FillSilence(buf.data(), 16, 0, OutputMode::Pcm, nullptr), 0u);
    // Checked after both calls, so neither the unknown type nor the null converter may have
    // touched a single byte.
    EXPECT_EQ(buf.Content(), std::vector<uint8_t>(64, kUntouched));
    const ChannelConverter conv(ASIOSTInt32LSB);
    EXPECT_EQ(FillSilence(nullptr, 16, 0, OutputMode::Pcm, &conv), 0u);
}

TEST(ChannelConverter, WriteRunConvertsTheWordsThatFit) {
    const uint32_t words[] = {0x11223344, 0x55667788, 0x99AABBCC};
    const ChannelConverter conv(ASIOSTInt24LSB);
    HalfBuffer buf(7); // room for two writes of 3 bytes, not three
    // The result counts words, not bytes. The lowest byte of each word is dropped, so 0x11223344
    // becomes 33 22 11, and the seventh byte stays untouched because a third write would need 9.
    EXPECT_EQ(conv.WriteRun(buf.data(), buf.size, words, 3, 0), 2u);
    EXPECT_EQ(buf.Content(),
              (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x77, 0x66, 0x55, kUntouched}));
    EXPECT_TRUE(buf.GuardIntact());
    EXPECT_EQ(conv.WriteRun(buf.data(), 2, words, 3, 0), 0u);
    EXPECT_EQ(ChannelConverter(5).WriteRun(buf.data(), buf.size, words, 3, 0), 0u);
}

// The silence of every type and mode is what one converter write a word gives, the markers
// alternating from the half's first, a short tail taking the leading bytes of one more write.
TEST(FillSilence, EveryTypeAndModeGivesTheWordsOfOneWriteEach) {
    // PCM is every byte 0 whatever the type, as EachModeFillsExactlyTheHalfBuffer shows.
    for (const SampleConverterEntry& e : SampleConverterTable) {
        const ChannelConverter conv(e.type);
        for (OutputMode mode : {OutputMode::NativeDsd, OutputMode::Dop}) {
            // The counts cover a single frame, sizes that leave a partial write at the end, and an
            // odd and an even length, which start half 1 with different DoP markers.
            for (int32_t frames : {1, 7, 40, 511, 512}) {
                for (int half : {0, 1}) {
                    SCOPED_TRACE("sample type " + std::to_string(e.type) + ", mode " +
                                 std::to_string(static_cast<int>(mode)) + ", " +
                                 std::to_string(frames) + " frames, half " + std::to_string(half));
                    HalfBuffer buf(conv.HalfBufferBytes(frames));
                    std::vector<uint8_t> expected;
                    uint32_t marker = DopStartMarker(frames, half);
                    while (expected.size() < buf.size) {
                        // The marker is merged into the DoP word before conversion, so its place
                        // in the output follows from the sample type. Native mode ignores it.
                        const uint32_t word = mode == OutputMode::Dop ? (kDopSilenceWord | marker)
                                                                      : kNativeDsdSilenceWord;
                        uint8_t one[32];
                        const uint32_t n = e.converter(one, &word);
                        expected.insert(expected.end(), one, one + n);
                        // The marker advances once per converter write, not once per byte, to
                        // match one word for each write.
                        marker = NextDopMarker(marker);
                    }
                    // The loop adds whole writes and may overshoot. Cutting the surplus leaves the
                    // leading bytes of the last write as the expected tail.
                    expected.resize(buf.size);
                    EXPECT_EQ(FillSilence(buf.data(), frames, half, mode, &conv), buf.size);
                    EXPECT_EQ(buf.Content(), expected);
                    EXPECT_TRUE(buf.GuardIntact());
                    // From an offset (where the data the switch wrote ends): the bytes before
                    // it stay, the rest is what the whole fill put there.
                    for (size_t from :
                         {size_t{1}, size_t{e.bytes}, buf.size / 2, buf.size, buf.size + 3}) {
                        // Each offset gets a fresh buffer, so bytes in front of it can be checked
                        // as untouched. Offset 1 can fall inside a sample, and the fill must then
                        // continue that sample and its marker instead of starting the pattern
                        // anew. The return value stays the full half size, even for an offset past
                        // the end.
                        HalfBuffer part(buf.size);
                        EXPECT_EQ(FillSilence(part.data(), frames, half, mode, &conv, from),
                                  buf.size);
                        std::vector<uint8_t> want = expected;
                        // The minimum keeps the loop inside the vector when the offset lies 3
                        // bytes past the end.
                        for (size_t j = 0; j < std::min(from, want.size()); ++j)
                            want[j] = kUntouched;
                        EXPECT_EQ(part.Content(), want) << "from byte " << from;
                        EXPECT_TRUE(part.GuardIntact());
                    }
                }
            }
        }
    }
}

} // namespace
