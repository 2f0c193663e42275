// Drives one plug-in object over a fuzzed file the way the player's plug-in source does:
// acceptance, DSD mode, open, the track queries, then chunked SetRange/Decode/FreeBuffer over a
// few ranges. Chunks are sized as the player sizes them (about one second in whole 64 KiB
// granules); each range stops after a few chunks so that a long stream stays quick.
#pragma once

#include "FuzzInput.h"
#include "plugin/PlayerPluginIF.h"

#include <algorithm>
#include <cstdint>
#include <string>

inline std::u16string FuzzPluginPath(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

inline void DrivePluginRange(CPlayerPluginIF& plugin, uint64_t start, uint64_t end, uint64_t chunk,
                             int maxChunks) {
    for (int i = 0; i < maxChunks && start < end; ++i) {
        const uint64_t last = std::min(end, start + chunk) - 1;
        plugin.SetRange(start, last);
        void* data = nullptr;
        int bytes = 0;
        const int r = plugin.Decode(&data, &bytes);
        if (r == PPI_OK && bytes > 0 && data) {
            // Touch the first and last byte handed out, so a short buffer shows.
            volatile uint8_t sink = static_cast<const uint8_t*>(data)[0];
            sink = static_cast<const uint8_t*>(data)[bytes - 1];
            (void)sink;
        }
        plugin.FreeBuffer();
        if (r != PPI_OK || bytes <= 0)
            return;
        start = last + 1;
    }
}

// dsdMode: the mode the player asks for (native DSD, 1); PCM plug-ins refuse it.
inline void DrivePlugin(CPlayerPluginIF& plugin, const uint8_t* data, size_t size,
                        int dsdMode = 1) {
    FuzzInput input(data, size);
    if (!input.ok())
        return;
    if (plugin.CheckInterface(&PluginInterfaceId) != PPI_OK)
        __builtin_trap();
    plugin.FreeBuffer();
    plugin.SetDsdMode(dsdMode);
    const std::u16string path = FuzzPluginPath(input.path());
    if (plugin.Open(path.c_str()) != PPI_OK)
        return;

    char title[514] = {};
    char artist[514] = {};
    int titleEncoding = 0;
    int artistEncoding = 0;
    plugin.GetTitleArtist(title, 512, &titleEncoding, artist, 512, &artistEncoding);
    WAVEFORMATEX format{};
    if (plugin.GetWaveFormat(&format) != PPI_OK)
        return;
    uint64_t total = 0;
    if (plugin.GetTotalFrames(&total) != PPI_OK)
        return;
    uint64_t totalBytes = 0;
    plugin.GetTotalBytes(&totalBytes);
    if (format.nBlockAlign == 0 || format.nSamplesPerSec == 0)
        return;
    int isDsd = 0;
    plugin.IsDsd(&isDsd);
    int align = 1;
    if (plugin.GetFrameAlignment(&align) != PPI_OK || align <= 0)
        align = 1;

    const uint64_t granule = 65536;
    const uint64_t perSecond = std::max<uint64_t>(format.nAvgBytesPerSec, 1);
    const uint64_t chunkBytes = perSecond / granule == 0 ? granule : perSecond / granule * granule;
    uint64_t chunk = chunkBytes / format.nBlockAlign;
    chunk -= chunk % static_cast<uint64_t>(align);
    if (chunk == 0)
        chunk = static_cast<uint64_t>(align);

    const uint64_t a = static_cast<uint64_t>(align);
    const uint64_t middle = total / 2 / a * a;
    const uint64_t lastUnit = total > a ? (total - 1) / a * a : 0;
    DrivePluginRange(plugin, 0, total, chunk, 4);
    DrivePluginRange(plugin, middle, total, chunk, 2);
    DrivePluginRange(plugin, lastUnit, total, chunk, 2);
    DrivePluginRange(plugin, a, std::min(total, 3 * a), chunk, 1);
    // Past the end: nothing, or a refusal.
    DrivePluginRange(plugin, total, total + chunk, chunk, 1);
}
