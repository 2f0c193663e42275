#pragma once
// The device profiles: per output device the lead-in silence, the rates it must not be asked
// for, whether it offers both DSD modes, and the USB ids that select device-specific start and
// stop timing. Read-only data, made at program start, shared by every thread.

#include <array>
#include <cstdint>

// Rows 1 to 6 are the maker's own USB converters behind its ASIO driver. Their USB ids are ours:
// vendor id 0x0000 is never assigned by the USB-IF, so no real device carries these ids, and
// product ids 0x0001 to 0x0006 number the six converters.
inline constexpr int32_t kMakerUsbVendorId = 0x0000;
inline constexpr std::array<int32_t, 6> kMakerUsbProductIds = {0x0001, 0x0002, 0x0003,
                                                               0x0004, 0x0005, 0x0006};
// The two converters the engine treats specially on stopping (rows 2 and 5).
inline constexpr int32_t kMakerDevice2ProductId = kMakerUsbProductIds[1];
inline constexpr int32_t kMakerDevice5ProductId = kMakerUsbProductIds[4];

inline constexpr int32_t kAnyUsbId = -1;
inline constexpr uint8_t kDeviceFlagBothDsdModes = 2; // DoP and native; no other bit is read

struct DeviceProfile {
    const wchar_t* namePattern; // ECMAScript, case-sensitive, matched against the whole name
    int32_t vendorId;           // kAnyUsbId for any
    int32_t productId;          // kAnyUsbId for any
    double leadInPcm;           // seconds, PCM and native DSD
    double leadInDop;           // seconds, DSD over PCM
    int32_t pcmRateMask;        // rate-mask bits of rates not to use
    int32_t dopRateMask;
    int32_t flags;
};

// Tried in order; the first row whose pattern and ids match gives the device's values.
extern const std::array<DeviceProfile, 8> DeviceProfileTable;
inline constexpr int kRendererProfileRow = 6; // index of "^WASAPI: .*"

// ASIO driver names never listed, compared exactly.
extern const std::array<const char16_t*, 3> ExcludedAsioDrivers;

// The rate-mask bit of a rate (compared exactly), 0 for a rate not in the mask table.
int32_t RateMaskBit(double rate);
