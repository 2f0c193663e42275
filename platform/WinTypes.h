// Packed records and small helpers that cross file formats and the plug-in boundary.
// Header-only: plug-ins include it without linking the platform library.
#pragma once

#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes on disk and across modules");

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

constexpr uint16_t WAVE_FORMAT_PCM = 0x0001;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT as laid out in a WAVE_FORMAT_EXTENSIBLE fmt chunk.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// A point in a window's client coordinates (the list's last file drop).
struct POINT {
    int32_t x;
    int32_t y;
};

using FOURCC = uint32_t;

// The four id bytes in file order, read as a little-endian number ("fmt " is 0x20746D66).
constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t MMIO_TOUPPER = 0x0010;

// mmioStringToFOURCCW: the first four characters, blanks after a shorter text, each narrowed to
// a byte; MMIO_TOUPPER upper-cases ASCII letters.
inline FOURCC mmioStringToFOURCCW(const char16_t* text, uint32_t flags) {
    char c[4] = {' ', ' ', ' ', ' '};
    if (text) {
        for (int i = 0; i < 4 && text[i] != 0; ++i) {
            char16_t ch = text[i];
            if ((flags & MMIO_TOUPPER) && ch >= u'a' && ch <= u'z')
                ch = static_cast<char16_t>(ch - u'a' + u'A');
            c[i] = static_cast<char>(ch & 0xFF);
        }
    }
    return MakeFourCC(c[0], c[1], c[2], c[3]);
}
