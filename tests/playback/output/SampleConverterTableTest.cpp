/*
 * Checks the sample converter table from two sides: hand-written bytes fix what one converter call
 * must give for three chosen words, and the run converters are then compared with those single
 * calls. The other tests cover the lookup by type, which types can carry DoP, the order of one-bit
 * samples and the exactness of the float path. The tests only read the table, so they share no
 * changing state and can run in any order.
 */
#include "playback/output/SampleConverterTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// "34 12" -> {0x34, 0x12}; a NER8 expectation is written as bits: "01111000 ..." -> one byte each.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

std::vector<uint8_t> Bits(const std::string& text) {
    std::vector<uint8_t> out;
    for (char c : text)
        if (c == '0' || c == '1')
            out.push_back(static_cast<uint8_t>(c - '0'));
    return out;
}

// Bytes are widened to int because a stream would print a uint8_t as a character instead of a
// number.
std::string Show(const std::vector<uint8_t>& bytes) {
    std::ostringstream s;
    for (uint8_t b : bytes)
        s << std::hex << static_cast<int>(b) << ' ';
    return s.str();
}

// The word has 29 significant bits and a float holds 24, so the last five decide the rounding: the
// fraction 0x11A2B3 plus 24/32 goes up to 0x11A2B4, which is why the Float32 rows expect 3E 11 A2
// B4.
constexpr uint32_t kWordA = 0x12345678; // positive; rounds as a 32-bit float
constexpr uint32_t kWordB = 0x80000000; // full-scale negative
constexpr uint32_t kWordC = 0xFEDCBA98; // negative, every shift sign-extends

struct ConverterCase {
    AsioSampleType type;
    // Width of the stored sample, not of its useful part: the 16, 18, 20 and 24-bit samples in a
    // 32-bit container all expect 32 here.
    int32_t bits;
    std::vector<uint8_t> a, b, c;
};

TEST(SampleConverterTable, EveryTypeConvertsThreeWords) {
    const ConverterCase cases[] = {
        {ASIOSTInt16MSB, 16, Hex("12 34"), Hex("80 00"), Hex("FE DC")},
        {ASIOSTInt24MSB, 24, Hex("12 34 56"), Hex("80 00 00"), Hex("FE DC BA")},
        {ASIOSTInt32MSB, 32, Hex("12 34 56 78"), Hex("80 00 00 00"), Hex("FE DC BA 98")},
        {ASIOSTFloat32MSB, 32, Hex("3E 11 A2 B4"), Hex("BF 80 00 00"), Hex("BC 11 A2 B4")},
        {ASIOSTFloat64MSB, 64, Hex("3F C2 34 56 78 00 00 00"), Hex("BF F0 00 00 00 00 00 00"),
         Hex("BF 82 34 56 80 00 00 00")},
        {ASIOSTInt32MSB16, 32, Hex("00 00 12 34"), Hex("FF FF 80 00"), Hex("FF FF FE DC")},
        {ASIOSTInt32MSB18, 32, Hex("00 00 48 D1"), Hex("FF FE 00 00"), Hex("FF FF FB 72")},
        {ASIOSTInt32MSB20, 32, Hex("00 01 23 45"), Hex("FF F8 00 00"), Hex("FF FF ED CB")},
        {ASIOSTInt32MSB24, 32, Hex("00 12 34 56"), Hex("FF 80 00 00"), Hex("FF FE DC BA")},
        {ASIOSTInt16LSB, 16, Hex("34 12"), Hex("00 80"), Hex("DC FE")},
        {ASIOSTInt24LSB, 24, Hex("56 34 12"), Hex("00 00 80"), Hex("BA DC FE")},
        {ASIOSTInt32LSB, 32, Hex("78 56 34 12"), Hex("00 00 00 80"), Hex("98 BA DC FE")},
        {ASIOSTFloat32LSB, 32, Hex("B4 A2 11 3E"), Hex("00 00 80 BF"), Hex("B4 A2 11 BC")},
        {ASIOSTFloat64LSB, 64, Hex("00 00 00 78 56 34 C2 3F"), Hex("00 00 00 00 00 00 F0 BF"),
         Hex("00 00 00 80 56 34 82 BF")},
        {ASIOSTInt32LSB16, 32, Hex("34 12 00 00"), Hex("00 80 FF FF"), Hex("DC FE FF FF")},
        {ASIOSTInt32LSB18, 32, Hex("D1 48 00 00"), Hex("00 00 FE FF"), Hex("72 FB FF FF")},
        {ASIOSTInt32LSB20, 32, Hex("45 23 01 00"), Hex("00 00 F8 FF"), Hex("CB ED FF FF")},
        {ASIOSTInt32LSB24, 32, Hex("56 34 12 00"), Hex("00 00 80 FF"), Hex("BA DC FE FF")},
        {ASIOSTDSDInt8LSB1, 1, Hex("1E 6A 2C 48"), Hex("00 00 00 01"), Hex("19 5D 3B 7F")},
        {ASIOSTDSDInt8MSB1, 1, Hex("78 56 34 12"), Hex("00 00 00 80"), Hex("98 BA DC FE")},
        {ASIOSTDSDInt8NER8, 8, Bits("01111000 01010110 00110100 00010010"),
         Bits("00000000 00000000 00000000 10000000"), Bits("10011000 10111010 11011100 11111110")},
    };
    // A fatal check, because the loop below indexes the table with the positions of this list.
    ASSERT_EQ(std::size(cases), SampleConverterTable.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ConverterCase& c = cases[i];
        SCOPED_TRACE("sample type " + std::to_string(c.type));
        EXPECT_EQ(SampleConverterTable[i].type, c.type) << "table order";
        const SampleConverterEntry* e = FindSampleConverter(c.type);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->bits, c.bits);
        const std::pair<uint32_t, const std::vector<uint8_t>*> words[] = {
            {kWordA, &c.a}, {kWordB, &c.b}, {kWordC, &c.c}};
        for (const auto& [word, expected] : words) {
            // 40 bytes leave room beyond the longest output, the 32 bytes of NER8, and the 0xEE
            // fill makes a byte that was counted but not written stand out in the comparison.
            std::vector<uint8_t> out(40, 0xEE);
            const uint32_t n = e->converter(out.data(), &word);
            EXPECT_EQ(n, expected->size());
            EXPECT_EQ(n, e->bytes);
            out.resize(n);
            EXPECT_EQ(out, *expected) << std::hex << "word 0x" << word << ": " << Show(out);
        }
    }
}

// The buffer switch's run of words against one converter call a word, with and without DoP
// markers put in, for every type.
TEST(SampleConverterTable, RunsGiveTheBytesOfOneCallAWord) {
    // 23 is odd, so a run converter that works in groups of two, four or eight words also has to
    // deal with a remainder.
    std::vector<uint32_t> words(23);
    uint32_t x = 12345;
    for (uint32_t& w : words) {
        x = x * 1664525u + 1013904223u;
        w = x;
    }
    words[0] = 0x80000000;
    words[1] = 0x7FFFFFFF;
    words[2] = 0;
    for (const SampleConverterEntry& e : SampleConverterTable) {
        for (uint32_t marker : {0u, kDopMarkerFirst, kDopMarkerSecond}) {
            SCOPED_TRACE("sample type " + std::to_string(e.type) + ", marker " +
                         std::to_string(marker >> 24));
            std::vector<uint8_t> expected;
            uint32_t m = marker;
            for (uint32_t w : words) {
                // The marker replaces the top byte of the word and changes after each word. The
                // run converter has to do the same by itself, starting from the marker it is
                // given, while 0 leaves the words as they are.
                if (m != 0) {
                    w = (w & 0x00FFFFFF) | m;
                    m = NextDopMarker(m);
                }
                uint8_t one[32];
                const uint32_t n = e.converter(one, &w);
                expected.insert(expected.end(), one, one + n);
            }
            // The eight extra bytes keep their 0xEE only if the run stops exactly where the single
            // calls did.
            std::vector<uint8_t> got(expected.size() + 8, 0xEE);
            e.runConverter(got.data(), words.data(), words.size(), marker);
            EXPECT_EQ(std::vector<uint8_t>(got.end() - 8, got.end()), std::vector<uint8_t>(8, 0xEE))
                << "written past the run";
            got.resize(expected.size());
            EXPECT_EQ(got, expected);
        }
    }
}

// The first sample in time is the top bit of the word's lowest byte. Reading the word from its top
// bit instead would put the one at index 24 of the output.
TEST(SampleConverterTable, NerOfAFirstSampleOneIsAOneThenZeros) {
    const SampleConverterEntry* e = FindSampleConverter(ASIOSTDSDInt8NER8);
    ASSERT_NE(e, nullptr);
    const uint32_t word = 0x00000080; // stored byte 0 is 0x80
    std::vector<uint8_t> out(32, 0xEE);
    ASSERT_EQ(e->converter(out.data(), &word), 32u);
    std::vector<uint8_t> expected(32, 0);
    expected[0] = 1;
    EXPECT_EQ(out, expected);
}

// A miss has to come back as nullptr and not as some neighbouring entry, since callers tell an
// unsupported type by it.
TEST(SampleConverterTable, UnknownTypesHaveNoConverter) {
    for (AsioSampleType t : {5, 6, 7, 12, 15, 21, 28, 31, 34, 39, 41, -1})
        EXPECT_EQ(FindSampleConverter(t), nullptr) << t;
}

// A DoP word holds an 8-bit marker and 16 data bits in its top 24 bits. A 20-bit type would cut
// off the last four data bits, while a 32-bit float still has the 24 bits of precision needed. An
// unknown type, here 5, answers false as well.
TEST(SampleConverterTable, DopOnlyOnTypesThatKeepTheTop24Bits) {
    const std::pair<AsioSampleType, bool> cases[] = {
        {ASIOSTInt16MSB, false},    {ASIOSTInt24MSB, true},
        {ASIOSTInt32MSB, true},     {ASIOSTFloat32MSB, true},
        {ASIOSTFloat64MSB, true},   {ASIOSTInt32MSB16, false},
        {ASIOSTInt32MSB18, false},  {ASIOSTInt32MSB20, false},
        {ASIOSTInt32MSB24, true},   {ASIOSTInt16LSB, false},
        {ASIOSTInt24LSB, true},     {ASIOSTInt32LSB, true},
        {ASIOSTFloat32LSB, true},   {ASIOSTFloat64LSB, true},
        {ASIOSTInt32LSB16, false},  {ASIOSTInt32LSB18, false},
        {ASIOSTInt32LSB20, false},  {ASIOSTInt32LSB24, true},
        {ASIOSTDSDInt8LSB1, false}, {ASIOSTDSDInt8MSB1, false},
        {ASIOSTDSDInt8NER8, false}, {5, false},
    };
    for (const auto& [type, carries] : cases)
        EXPECT_EQ(SampleTypeCarriesDop(type), carries) << "sample type " << type;
}

TEST(SampleConverterTable, DopMarkersOnFloatTypesSurviveExactly) {
    // A DoP word with its marker must come back bit for bit from the float a driver is given.
    for (uint32_t word : {0x05969600u, 0xFA969600u, 0x05FFFF00u, 0xFA000100u}) {
        const SampleConverterEntry* e = FindSampleConverter(ASIOSTFloat32LSB);
        uint8_t out[4];
        e->converter(out, &word);
        float f;
        std::memcpy(&f, out, 4);
        // Multiplying by 2^31 undoes the scaling to the range of -1 to 1. The low byte of the test
        // words is zero, so nothing was rounded away. The cast goes through int32_t because the
        // 0xFA words are negative, and a negative floating value cannot be converted directly to
        // an unsigned type.
        EXPECT_EQ(
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<double>(f) * 2147483648.0)),
            word);
    }
}

} // namespace
