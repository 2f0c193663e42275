#pragma once
// The binding of the renderer library wasapirenderer.so (see WasapiRendererApi.h).
//
// The library is loaded once, by absolute path, from the program's own folder, never through
// the library search path, so no LD_LIBRARY_PATH entry or working folder can put another file
// in its place. A missing library or a missing export leaves the entry null; the host layer then
// answers ASE_NotPresent for that call and ASIO drivers work as before.
//
// Threads: the entries and the module are written only by the constructor and are read-only
// afterwards, so any thread may call through them. The renderer-in-use flag is written by the
// host layer's load (playback thread, or the device probe) and read by every host call,
// including the driver's callback thread, hence atomic.

#include "platform/DynamicLibrary.h"
#include "platform/String.h"
#include "platform/wasapirenderer/WasapiRendererApi.h"

#include <atomic>
#include <vector>

// The 22 entry points, in the order the library's interface lists them.
struct WasapiRendererEntries {
    WasapiInitFn Init = nullptr;
    WasapiExitFn Exit = nullptr;
    WasapiStartFn Start = nullptr;
    WasapiStopFn Stop = nullptr;
    WasapiGetChannelsFn GetChannels = nullptr;
    WasapiGetLatenciesFn GetLatencies = nullptr;
    WasapiGetBufferSizeFn GetBufferSize = nullptr;
    WasapiCanSampleRateFn CanSampleRate = nullptr;
    WasapiGetSampleRateFn GetSampleRate = nullptr;
    WasapiSetSampleRateFn SetSampleRate = nullptr;
    WasapiGetClockSourcesFn GetClockSources = nullptr;
    WasapiSetClockSourceFn SetClockSource = nullptr;
    WasapiGetSamplePositionFn GetSamplePosition = nullptr;
    WasapiGetChannelInfoFn GetChannelInfo = nullptr;
    WasapiCreateBuffersFn CreateBuffers = nullptr;
    WasapiDisposeBuffersFn DisposeBuffers = nullptr;
    WasapiControlPanelFn ControlPanel = nullptr;
    WasapiFutureFn Future = nullptr;
    WasapiOutputReadyFn OutputReady = nullptr;
    WasapiEnumerateDevicesFn EnumerateWASAPIDevices = nullptr;
    WasapiSelectDeviceFn SelectWASAPIDevice = nullptr;
    WasapiGetSelectedFlagsFn GetSelectedFlags = nullptr;
};

class CAsioWrapperImpl {
public:
    // The library's file name beside the program.
    static constexpr const char16_t* kLibraryName = u"wasapirenderer.so";

    // Loads kLibraryName from the program's folder (fs_layer::GetModuleFolder: the folder of
    // /proc/self/exe) and binds the entries; without the file every entry stays null.
    CAsioWrapperImpl();
    // Tells a running renderer to release its device (when one was selected) and unloads it.
    ~CAsioWrapperImpl();
    CAsioWrapperImpl(const CAsioWrapperImpl&) = delete;
    CAsioWrapperImpl& operator=(const CAsioWrapperImpl&) = delete;

    bool IsLoaded() const { return m_module.IsOpen(); }
    const WasapiRendererEntries& Entries() const { return m_entries; }

    // 1 while the device the host layer loaded is served by the library, else 0.
    int RendererInUse() const { return m_rendererInUse.load(std::memory_order_acquire); }
    void SetRendererInUse(int inUse) { m_rendererInUse.store(inUse, std::memory_order_release); }

    // Flags of the two external converters whose stream is kept open between tracks.
    static int32_t SelectionFlagsForDeviceId(const std::u16string& deviceId);

private:
    void ResolveRendererEntries();

    WasapiRendererEntries m_entries; // written by the constructor only
    CDynamicLibrary m_module;        // written by the constructor only
    std::atomic<int> m_rendererInUse{0};
};

// The library's endpoints, at most kWasapiMaxDevices, every text terminated: 1, or 0 (and out
// empty) without the library, its export, or when it answers failure.
int EnumerateWasapiDevices(const CAsioWrapperImpl& wrapper, std::vector<WasapiDeviceInfo>& out);

// Selects the endpoint by its display name, with or without the "WASAPI: " prefix of the device
// list: the library's answer (nonzero = selected), 0 when it cannot be asked. Does not touch the
// renderer-in-use flag; the host layer sets it.
int SelectWasapiDevice(const CString& displayName, const CAsioWrapperImpl& wrapper);
