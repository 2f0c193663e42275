/*
 * Pairs the renderer's endpoints with device-instance paths and can flatten the result into
 * fixed-size rows. CopyRenderEndpoints works on the list from EnumRenderEndpoints, which asks
 * GetEndpointInstancePath about each endpoint, so an endpoint without a path never reaches the
 * rows.
 */
#include "playback/output/RenderEndpoints.h"

#include <algorithm>
#include <cstring>

namespace {

template <size_t N> bool CopyText(char16_t (&dst)[N], const std::u16string& src) {
    // N counts the terminator, so a text of exactly N characters is refused, not cut.
    if (src.size() >= N)
        return false;
    std::copy(src.begin(), src.end(), dst);
    dst[src.size()] = 0;
    return true;
}

} // namespace

std::vector<RenderEndpoint> EnumRenderEndpoints(const RenderEndpointProvider& provider,
                                                const CDeviceTree& tree) {
    std::vector<RenderEndpoint> out;
    if (!provider)
        return out;
    for (RenderEndpoint e : provider()) {
        char16_t path[256];
        if (!GetEndpointInstancePath(tree, e.id, path))
            continue;
        e.instancePath = path;
        out.push_back(std::move(e));
    }
    return out;
}

bool CopyRenderEndpoints(const RenderEndpointProvider& provider, const CDeviceTree& tree,
                         EndpointRecord* rows, int* count) {
    if (count)
        *count = 0;
    if (!rows || !count)
        return false;
    std::memset(rows, 0, sizeof(EndpointRecord) * kMaxRenderEndpointRows);
    int stored = 0;
    for (const RenderEndpoint& e : EnumRenderEndpoints(provider, tree)) {
        if (stored == kMaxRenderEndpointRows)
            break;
        EndpointRecord& row = rows[stored];
        if (!CopyText(row.name, e.name) || !CopyText(row.id, e.id) ||
            !CopyText(row.instancePath, e.instancePath)) {
            // The name may already be copied when a later text fails; clearing keeps the row blank
            // if no further endpoint fills it.
            row = EndpointRecord{};
            continue;
        }
        ++stored;
    }
    *count = stored;
    return true;
}

bool GetEndpointInstancePath(const CDeviceTree& tree, std::u16string_view id, char16_t* out) {
    if (!out)
        return false;
    // Emptied first, so a false return below leaves an empty string.
    out[0] = 0;
    std::u16string path;
    if (id.substr(0, 4) == u"USB\\") {
        path = id;
    } else {
        const size_t at = id.find(u"CARD=");
        if (at == std::u16string_view::npos)
            return false;
        std::u16string_view card = id.substr(at + 5);
        // A missing delimiter is npos, the largest value, so min picks the earlier one present or
        // keeps the whole rest: "CARD=Amp,DEV=0" gives "Amp".
        card = card.substr(0, std::min(card.find(u','), card.find(u'&')));
        if (!tree.CardInstancePath(card, &path))
            return false;
    }
    if (path.size() > 255)
        return false;
    std::copy(path.begin(), path.end(), out);
    out[path.size()] = 0;
    return true;
}
