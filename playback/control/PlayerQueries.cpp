/*
 * Answers the user interface's questions out of the shared player context and the output layer.
 * Each function with an output pointer tests that pointer first, then what it needs from the
 * context, and reports the outcome as a status code. The device and plug-in lists are allocated
 * here and pass to the caller, while the playlist is handed out as a shared reference.
 */
#include "playback/control/PlayerQueries.h"

#include "musicdata/MusicData.h"
#include "musicdata/TrackInfo.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlaylistRowStore.h"
#include "playback/control/PluginInfoList.h"
#include "playback/output/AsioHost.h"
#include "playback/output/DevNameInfo.h"
#include "playback/output/WaveDataPlay.h"

#include <cmath>
#include <new>

// The entry is read into a local record first, so out stays untouched on every failure.
int GetEntryProperties(bool fromSelection, EntryProperties* out) {
    if (!out)
        return -2;
    PlayerContext& context = GetPlayerContext();
    if (!context.playlist)
        return -3;
    int entry;
    if (fromSelection) {
        if (!context.listCtrl || context.listCtrl->GetSelectedCount() != 1)
            return -3;
        // Starting from -1 makes the search include row 0. The row number serves directly as the
        // entry index because row i shows entry i.
        entry = context.listCtrl->GetNextSelected(-1);
        if (entry < 0)
            return -3;
    } else {
        entry = context.playlist->GetCurrentEntry();
    }
    TrackInfo track;
    if (!context.playlist->GetImpl() || context.playlist->GetImpl()->GetEntry(entry, &track) != 0)
        return -3;
    out->fileName = track.displayName;
    out->title = track.title;
    out->artist = track.artist;
    out->formatText = track.formatText;
    out->sampleRate = static_cast<int32_t>(track.format.nSamplesPerSec);
    out->bitsPerSample = track.format.wBitsPerSample;
    // Rounds to the nearest whole second: 183.5 becomes 184, 183.4 becomes 183.
    out->seconds = std::floor(TrackDurationSeconds(track) + 0.5);
    return 0;
}

int CreateDeviceList(CDevNameInfo** out) {
    if (!out)
        return -2;
    *out = new (std::nothrow) CDevNameInfo();
    if (!*out)
        return -3;
    return (*out)->GetCount() == 0 ? -4 : 0;
}

bool IsDeviceUsable(const CString& deviceName) {
    return CWaveDataPlay::ProbeKeepingEngineDevice(deviceName);
}

void ReleaseAsioDriverList() {
    if (GetPlayerContext().initialised)
        AsioReleaseDriverList();
}

int CreatePluginList(PluginInfoList** out) {
    if (!out)
        return -2;
    PlayerContext& context = GetPlayerContext();
    if (context.pluginHost)
        context.pluginHost->LoadPlugins();
    *out = new (std::nothrow) PluginInfoList();
    if (!*out)
        return -3;
    // Without a host the caller still gets a list, empty and with count 0, and the result is 0.
    if (context.pluginHost) {
        for (const PluginDescription& d : context.pluginHost->GetPluginDescriptions())
            (*out)->items.push_back(PluginInfo{d.name, d.extensions, d.version});
    }
    (*out)->count = static_cast<int>((*out)->items.size());
    return 0;
}

std::shared_ptr<CPlaylistCtrl> GetPlaylistCtrl() {
    return GetPlayerContext().playlist;
}

std::shared_ptr<CPlaylistCtrl> GetPlaylist() {
    PlayerContext& context = GetPlayerContext();
    // InitializePlayer creates the playlist before it sets the flag, so in between GetPlaylistCtrl
    // already gives the playlist and this function still gives none.
    return context.initialised ? context.playlist : nullptr;
}
