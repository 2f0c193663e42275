#pragma once
// One output device of the device list (DevNameInfo.h), with the values of its profile row.

#include "platform/String.h"

#include <cstdint>

inline constexpr int kDeviceKindAsio = 1;
inline constexpr int kDeviceKindRenderer = 2;

struct DeviceEntry {
    int kind = kDeviceKindAsio;
    CString name; // the driver's name, or "WASAPI: " + the endpoint's name: the Device setting
    double leadInPcm = 0.1; // seconds of lead-in silence for PCM and native DSD
    double leadInDop = 0.1; // for DSD over PCM
    int32_t pcmRateMask = 0;
    int32_t dopRateMask = 0;
    uint8_t flags = 0;     // kDeviceFlagBothDsdModes
    int32_t vendorId = -1; // the profile row's USB ids, -1 for any
    int32_t productId = -1;
};
