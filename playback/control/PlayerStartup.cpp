#include "playback/control/PlayerStartup.h"

#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "platform/Utf.h"
#include "platform/asio/AsioDriverList.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlaylistIntake.h"
#include "playback/output/AsioHost.h"
#include "playback/output/AsioWrapperImpl.h"
#include "playback/output/DevNameInfo.h"
#include "playback/output/RenderEndpoints.h"
#include "playback/output/WaveDataPlay.h"
#include "playback/thread/AudioPlayMessages.h"
#include "playback/thread/ThrAudioPlay.h"

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kThreadEndWaitMs = 10000;

// The playlist model, held here and by the playlist holder.
std::shared_ptr<CPlaylistCtrlImpl>& PlaylistModel() {
    static std::shared_ptr<CPlaylistCtrlImpl> model;
    return model;
}

// What a playback thread that did not end in time still uses: kept until the process ends.
struct Abandoned {
    std::shared_ptr<CThrAudioPlay> thread;
    std::shared_ptr<CAsioWrapperImpl> wrapper;
    std::shared_ptr<CPlaylistCtrl> playlist;
    std::shared_ptr<CPlaylistCtrlImpl> model;
    std::shared_ptr<CPluginCtrl> plugins;
};
std::vector<Abandoned>* AbandonedParts() {
    // Never destroyed: a thread still running at exit must not see its parts go.
    static auto* parts = new std::vector<Abandoned>();
    return parts;
}

} // namespace

int InitializePlayer(WaveDataPlayFactory engineFactory) {
    PlayerContext& context = GetPlayerContext();
    int result = 0;

    auto plugins = std::make_shared<CPluginCtrl>();
    plugins->LoadPlugins();
    context.pluginHost = plugins;
    context.audioExtensions = BuildAudioExtensions(plugins.get());
    context.playlistExtensions = {CString(u"ppl")};

    PlaylistModel() = std::make_shared<CPlaylistCtrlImpl>();
    context.playlist = std::make_shared<CPlaylistCtrl>(PlaylistModel());

    // The wrapper exists before the thread runs: the thread's first device check may use it.
    SetAsioWrapper(std::make_shared<CAsioWrapperImpl>());
    // The installed drivers are the machine's cards and the declared ones, read afresh after
    // every release; the renderer's endpoints come through the wrapper.
    AsioSetDriverListFactory([] { return std::make_unique<CAsioDriverList>(); });
    DeviceListSources sources;
    sources.driverList = [] { return std::make_unique<CAsioDriverList>(); };
    sources.renderEndpoints = [] {
        std::vector<RenderEndpoint> endpoints;
        const std::shared_ptr<CAsioWrapperImpl> wrapper = GetAsioWrapper();
        std::vector<WasapiDeviceInfo> devices;
        if (!wrapper || !EnumerateWasapiDevices(*wrapper, devices))
            return endpoints;
        for (const WasapiDeviceInfo& device : devices)
            endpoints.push_back({std::u16string(device.name, utf::Length16(device.name, 256)),
                                 std::u16string(device.id, utf::Length16(device.id, 256)),
                                 {}});
        return endpoints;
    };
    SetDeviceListSources(std::move(sources));

    CThrAudioPlay::Options options;
    options.engineFactory =
        engineFactory ? std::move(engineFactory) : WaveDataPlayFactory(CreateWaveDataPlay);
    auto thread = std::make_shared<CThrAudioPlay>(context.playlist, plugins, std::move(options));
    context.playbackThread = thread;
    if (!thread->CreateThread(CREATE_SUSPENDED) || thread->ResumeThread() == 0xFFFFFFFF)
        result = -3;

    context.initialised = true;
    return result;
}

bool ShutdownPlayer() {
    PlayerContext& context = GetPlayerContext();
    bool ended = true;
    if (auto thread = context.playbackThread) {
        // The stop goes first, so the thread's exit finds nothing playing.
        thread->PostThreadMessage(WM_APP_STOP, 0, 1);
        thread->PostQuitMessage(0);
        ended = thread->WaitForEnd(kThreadEndWaitMs);
        if (!ended)
            AbandonedParts()->push_back(Abandoned{thread, GetAsioWrapper(), context.playlist,
                                                  PlaylistModel(), context.pluginHost});
        context.playbackThread.reset();
    }
    SetAsioWrapper(nullptr);
    // The next start reads the installed drivers afresh.
    if (ended)
        AsioReleaseDriverList();

    context.callback = nullptr;
    context.view = nullptr;
    context.listCtrl = nullptr;
    context.listView = nullptr;
    context.cdMode = false;
    context.shuffle = false;
    context.repeatMode = 0;
    context.playerState = 0;
    context.playingRow = -1;

    if (ended && PlaylistModel())
        PlaylistModel()->Clear();
    context.playlist.reset();
    PlaylistModel().reset();

    if (ended && context.pluginHost)
        context.pluginHost->UnloadAll();
    context.pluginHost.reset();
    context.initialised = false;
    return ended;
}
