#pragma once
// The C interface of the renderer library wasapirenderer.so: 22 exports found by name. 19 mirror
// the driver methods of AsioDriver.h and take their arguments; three list and select endpoints.
//
// Contract, for the library and for the program that binds it:
// - Every export may be called from one host thread at a time (the playback thread, or the
//   device probe while playback is stopped); the callbacks handed to CreateBuffers arrive on the
//   library's own thread, once per half-buffer, from Start until Stop returns.
// - Results are the codes of AsioTypes.h (0 = done), except the three endpoint functions:
//   EnumerateWASAPIDevices and SelectWASAPIDevice answer nonzero for success, GetSelectedFlags
//   the flags given to the selection.
// - Texts in WasapiDeviceInfo are UTF-16 and always NUL-terminated within their 256 units.
// - Stop returns only after the last callback has returned; Exit stops and releases the device.

#include "platform/asio/AsioTypes.h"

#include <cstdint>

// One endpoint as the library lists it: its display name and its device id. A USB endpoint's id
// has the form "USB\VID_xxxx&PID_xxxx&..." (upper-case hexadecimal).
struct WasapiDeviceInfo {
    char16_t name[256];
    char16_t id[256];
};

// The capacity of the row array the program hands to EnumerateWASAPIDevices.
inline constexpr int32_t kWasapiMaxDevices = 64;

// Selection flags: bit 0 is always set; kWasapiKeepStreamOpen asks the engine to keep the device
// and its buffers open between tracks.
inline constexpr int32_t kWasapiSelected = 0x1;
inline constexpr int32_t kWasapiKeepStreamOpen = 0x10000;

extern "C" {
using WasapiInitFn = int32_t (*)(AsioDriverInfo* info);
using WasapiExitFn = int32_t (*)();
using WasapiStartFn = int32_t (*)();
using WasapiStopFn = int32_t (*)();
using WasapiGetChannelsFn = int32_t (*)(int32_t* inputs, int32_t* outputs);
using WasapiGetLatenciesFn = int32_t (*)(int32_t* input, int32_t* output);
using WasapiGetBufferSizeFn = int32_t (*)(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                          int32_t* granularity);
using WasapiCanSampleRateFn = int32_t (*)(double rate);
using WasapiGetSampleRateFn = int32_t (*)(double* rate);
using WasapiSetSampleRateFn = int32_t (*)(double rate);
// clocks points to an array of *count clock-source records the program never asks for.
using WasapiGetClockSourcesFn = int32_t (*)(void* clocks, int32_t* count);
using WasapiSetClockSourceFn = int32_t (*)(int32_t reference);
using WasapiGetSamplePositionFn = int32_t (*)(AsioSamples* position, AsioTimeStamp* stamp);
using WasapiGetChannelInfoFn = int32_t (*)(AsioChannelInfo* info);
// callbacks must stay valid until DisposeBuffers or Exit.
using WasapiCreateBuffersFn = int32_t (*)(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                          const AsioCallbacks* callbacks);
using WasapiDisposeBuffersFn = int32_t (*)();
using WasapiControlPanelFn = int32_t (*)();
using WasapiFutureFn = int32_t (*)(int32_t selector, void* param);
using WasapiOutputReadyFn = int32_t (*)();
// Fills at most capacity rows and sets *count to the rows filled.
using WasapiEnumerateDevicesFn = int32_t (*)(WasapiDeviceInfo* rows, int32_t capacity,
                                             int32_t* count);
// name: the endpoint's display name, NUL-terminated UTF-16.
using WasapiSelectDeviceFn = int32_t (*)(const char16_t* name, int32_t flags);
using WasapiGetSelectedFlagsFn = int32_t (*)();
}
