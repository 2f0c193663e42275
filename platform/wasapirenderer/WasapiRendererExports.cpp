// The 22 exports of wasapirenderer.so over one shared ALSA device (see WasapiRendererApi.h).
// Only these symbols are visible; everything else in the library is hidden.

#include "platform/Utf.h"
#include "platform/wasapirenderer/RendererDevice.h"
#include "platform/wasapirenderer/RendererEndpoints.h"
#include "platform/wasapirenderer/WasapiRendererApi.h"

#include <algorithm>
#include <cstring>

// extern "C" keeps the names unmangled, so the program can look them up as written; the attribute
// exempts them from hidden visibility.
#define RENDERER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library's one device; destroyed (stopped and closed) when the library is unloaded.
CRendererDevice g_device;

// Taking the array by reference fixes its length at 256. At most 255 units are copied, so a text
// of 300 units is cut and the terminator still fits.
void CopyUtf16(char16_t (&to)[256], const std::string& utf8) {
    const std::u16string text = utf::Utf8ToUtf16(utf8);
    const size_t n = std::min(text.size(), std::size(to) - 1);
    std::copy_n(text.begin(), n, to);
    to[n] = 0;
}

} // namespace

// Answers ASE_NotPresent with a message in info until SelectWASAPIDevice has succeeded once.
RENDERER_EXPORT int32_t Init(AsioDriverInfo* info) {
    return g_device.Init(info);
}
// The selection survives, so Init can open the same device again without a new select.
RENDERER_EXPORT int32_t Exit() {
    return g_device.Exit();
}
RENDERER_EXPORT int32_t Start() {
    return g_device.Start();
}
RENDERER_EXPORT int32_t Stop() {
    return g_device.Stop();
}
RENDERER_EXPORT int32_t GetChannels(int32_t* inputs, int32_t* outputs) {
    return g_device.GetChannels(inputs, outputs);
}
RENDERER_EXPORT int32_t GetLatencies(int32_t* input, int32_t* output) {
    return g_device.GetLatencies(input, output);
}
RENDERER_EXPORT int32_t GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                      int32_t* granularity) {
    return g_device.GetBufferSize(minSize, maxSize, preferred, granularity);
}
RENDERER_EXPORT int32_t CanSampleRate(double rate) {
    return g_device.CanSampleRate(rate);
}
RENDERER_EXPORT int32_t GetSampleRate(double* rate) {
    return g_device.GetSampleRate(rate);
}
RENDERER_EXPORT int32_t SetSampleRate(double rate) {
    return g_device.SetSampleRate(rate);
}
RENDERER_EXPORT int32_t GetClockSources(void*, int32_t* count) {
    // One internal clock; the program never asks for its description.
    if (count)
        *count = 0;
    return ASE_OK;
}
// The single internal clock has index 0, so no other reference is accepted.
RENDERER_EXPORT int32_t SetClockSource(int32_t reference) {
    return reference == 0 ? ASE_OK : ASE_InvalidParameter;
}
RENDERER_EXPORT int32_t GetSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) {
    return g_device.GetSamplePosition(position, stamp);
}
RENDERER_EXPORT int32_t GetChannelInfo(AsioChannelInfo* info) {
    return g_device.GetChannelInfo(info);
}
// The callbacks record is kept by pointer, not copied.
RENDERER_EXPORT int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                      const AsioCallbacks* callbacks) {
    return g_device.CreateBuffers(infos, count, bufferSize, callbacks);
}
RENDERER_EXPORT int32_t DisposeBuffers() {
    return g_device.DisposeBuffers();
}
RENDERER_EXPORT int32_t ControlPanel() {
    return ASE_NotPresent;
}
RENDERER_EXPORT int32_t Future(int32_t selector, void* param) {
    return g_device.Future(selector, param);
}
RENDERER_EXPORT int32_t OutputReady() {
    // ALSA needs no output-ready call: the writing thread knows when a half is filled.
    return ASE_NotPresent;
}
// With no playable card this still succeeds, with a count of 0; a return of 0 means bad arguments.
RENDERER_EXPORT int32_t EnumerateWASAPIDevices(WasapiDeviceInfo* rows, int32_t capacity,
                                               int32_t* count) {
    if (!rows || !count || capacity < 0)
        return 0;
    const std::vector<RendererEndpoint> endpoints = CRendererEndpoints::List();
    // The negative capacity was refused above because this cast would turn -1 into a huge limit.
    // Cards beyond the capacity are left out: three cards and a capacity of 2 give two rows.
    const size_t n = std::min(endpoints.size(), static_cast<size_t>(capacity));
    for (size_t i = 0; i < n; ++i) {
        CopyUtf16(rows[i].name, endpoints[i].name);
        CopyUtf16(rows[i].id, endpoints[i].id);
    }
    *count = static_cast<int32_t>(n);
    return 1;
}
// Reads the card list afresh, so a card removed since the enumeration is not found; the earlier
// selection then stays in force.
RENDERER_EXPORT int32_t SelectWASAPIDevice(const char16_t* name, int32_t flags) {
    if (!name)
        return 0;
    const std::string wanted = utf::Utf16ToUtf8(name);
    // The list is in card order, so when two cards share a display name the lower card number
    // wins.
    for (const RendererEndpoint& endpoint : CRendererEndpoints::List()) {
        if (endpoint.name == wanted) {
            // This only records the choice and closes a different device; opening is left to Init.
            g_device.Select(endpoint.pcmName, flags);
            return 1;
        }
    }
    return 0;
}
// Before any selection the answer is 0, which the set bit 0 of a real selection's flags tells
// apart.
RENDERER_EXPORT int32_t GetSelectedFlags() {
    return g_device.HasSelection() ? g_device.SelectedFlags() : 0;
}
