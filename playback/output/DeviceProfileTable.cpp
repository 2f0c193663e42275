/*
 * Holds the constant device tables and turns a sample rate into its bit for the masks in them. The
 * profile rows run from exact driver and ids to the pattern that matches every name, so that last
 * row has to stay last or it would hide the rows after it.
 */
#include "playback/output/DeviceProfileTable.h"

namespace {

// Without the cast these values exceed int32_t and would be a narrowing error inside the braces
// below.
constexpr int32_t Mask(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

constexpr wchar_t kMakerDriver[] = L"Velmora ASIO USB Driver";

struct RateBit {
    double rate;
    int32_t bit;
};

constexpr RateBit kRateBits[] = {
    {32000, 0x1},    {44100, 0x2},     {48000, 0x4},      {88200, 0x8},    {96000, 0x10},
    {176400, 0x20},  {192000, 0x40},   {352800, 0x80},    {384000, 0x100}, {705600, 0x200},
    {768000, 0x400}, {1411200, 0x800}, {1536000, 0x1000},
};

} // namespace

// A clear bit leaves a rate usable: 0xFFFFFD5F clears 0x20, 0x80 and 0x200, which are 176400,
// 352800 and 705600.
const std::array<DeviceProfile, 8> DeviceProfileTable = {{
    {kMakerDriver, kMakerUsbVendorId, kMakerUsbProductIds[0], 0.8, 0.8, 0x200, Mask(0xFFFFFD5F), 3},
    {kMakerDriver, kMakerUsbVendorId, kMakerUsbProductIds[1], 0.8, 0.75, 0x200, Mask(0xFFFFFD5F),
     3},
    {kMakerDriver, kMakerUsbVendorId, kMakerUsbProductIds[2], 0.8, 0.75, 0, Mask(0xFFFFFF5F), 3},
    {kMakerDriver, kMakerUsbVendorId, kMakerUsbProductIds[3], 0.8, 0.8, 0x80, Mask(0xFFFFFF5F), 3},
    {kMakerDriver, kMakerUsbVendorId, kMakerUsbProductIds[4], 0.8, 0.8, 0x80, Mask(0xFFFFFF5F), 3},
    {kMakerDriver, kMakerUsbVendorId, kMakerUsbProductIds[5], 0.8, 0.75, 0x80, Mask(0xFFFFFF5F), 3},
    {L"^WASAPI: .*", kAnyUsbId, kAnyUsbId, 0.1, 0.1, 0, 0, 0},
    {L"^.*$", kAnyUsbId, kAnyUsbId, 0.1, 0.1, 0, 0, 3},
}};

const std::array<const char16_t*, 3> ExcludedAsioDrivers = {
    u"Generic Low Latency ASIO Driver", u"Realtek ASIO", u"DSD Transcoder (DoP/Native)"};

int32_t RateMaskBit(double rate) {
    for (const auto& r : kRateBits)
        if (r.rate == rate)
            return r.bit;
    // Zero shares no bit with a mask, so masking cannot exclude an unlisted rate.
    return 0;
}
