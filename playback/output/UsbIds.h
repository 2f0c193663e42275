#pragma once
// USB vendor and product ids in device paths and device-instance paths.

#include <cstdint>
#include <string_view>

// Matches the whole path against "^.*VID_([0-9a-f]{4})&PID_([0-9a-f]{4}).*$" ignoring case; on a
// match the two groups, read as hexadecimal, go to vendorId and productId (either may be null).
// The last VID/PID pair of the path counts. Any thread; no allocation beyond the match itself.
bool ParseVidPid(std::u16string_view path, uint16_t* vendorId, uint16_t* productId);

// The path form this system gives a USB device: "USB\VID_xxxx&PID_xxxx\" + where (upper-case
// hexadecimal, as device-instance paths write them).
std::u16string MakeUsbInstancePath(uint16_t vendorId, uint16_t productId,
                                   std::u16string_view where);
