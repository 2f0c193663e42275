#pragma once
// The renderer library's active output endpoints, with the device-instance path of the device
// each belongs to, as the device list takes them in.

#include "playback/output/DeviceTree.h"

#include <functional>
#include <string>
#include <vector>

struct RenderEndpoint {
    std::u16string name;         // the friendly name, shown after "WASAPI: "
    std::u16string id;           // the endpoint id the renderer gives
    std::u16string instancePath; // filled by EnumRenderEndpoints
};

// Lists the endpoints ({name, id}; instancePath is ignored). Called on the thread that builds a
// device list; returns an empty list when the renderer cannot be asked. Must not throw.
using RenderEndpointProvider = std::function<std::vector<RenderEndpoint>()>;

inline constexpr int kMaxRenderEndpointRows = 64;

// One row as the device list copies it: NUL-terminated UTF-16 texts.
struct EndpointRecord {
    char16_t name[128];
    char16_t id[128];
    char16_t instancePath[256];
};

// Every endpoint the provider lists, in its order, with its instance path; an endpoint without
// one is left out. No provider: empty.
std::vector<RenderEndpoint> EnumRenderEndpoints(const RenderEndpointProvider& provider,
                                                const CDeviceTree& tree);

// Clears the kMaxRenderEndpointRows rows, then copies the endpoints in order, skipping those
// whose name or id is longer than 127 characters or whose instance path is longer than 255,
// until the rows are full. count := the rows stored. False (count 0) without rows or count.
bool CopyRenderEndpoints(const RenderEndpointProvider& provider, const CDeviceTree& tree,
                         EndpointRecord* rows, int* count);

// The device-instance path of the device an endpoint id belongs to, into out (256 characters
// with the terminator):
//   an id that begins "USB\" already is one (the renderer names its USB endpoints so);
//   an id that names an ALSA card ("...CARD=<id or index>", up to a ',' or '&') gets the card's
//   path from the device tree, and none for a card that is not a USB device.
// False when there is none or it does not fit.
bool GetEndpointInstancePath(const CDeviceTree& tree, std::u16string_view id, char16_t* out);
