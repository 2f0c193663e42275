#include "playback/output/AsioHost.h"

#include "playback/output/AsioWrapperImpl.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The layer's state. Every member is guarded by `lock`; no driver or renderer call is ever made
// with it held (a driver's stop waits for its callback thread, which calls back into the layer).
struct HostState {
    std::mutex lock;
    AsioDriverListFactory factory;                     // set at start-up
    std::shared_ptr<IAsioDriverList> list;             // null until the first load by name
    std::vector<std::shared_ptr<IAsioDriver>> records; // the driver object per list index, or null
    int currentIndex = -1;                             // the record of the current driver
    std::shared_ptr<IAsioDriver> current;              // the current driver, or null
    std::shared_ptr<CAsioWrapperImpl> wrapper;         // the single renderer wrapper
    AsioCallbacks callbacks;                           // handed to drivers by address
    CString loadedName;                                // the device the last load selected
    bool engineOpen = false;                           // see AsioSetEngineOpen
    std::thread::id engineThread;                      // the thread that set engineOpen
};

HostState& State() {
    static HostState state;
    return state;
}

// What a prober thread loaded while the engine's device was open: a share of that device, or a
// driver instance of its own. Only the thread itself reads or writes it.
struct ProbeState {
    enum class Kind { None, Shared, Private };
    Kind kind = Kind::None;
    std::shared_ptr<IAsioDriver> driver; // Private only; null after a failed init
};
thread_local ProbeState t_probe;

// Lets go of a driver the layer held: stopped first, so that when the last reference goes no
// callback of it is running, and it is never destroyed on its own callback thread.
void RetireDriver(std::shared_ptr<IAsioDriver> driver) {
    if (driver)
        driver->stop();
}

void ReleaseProbe() {
    std::shared_ptr<IAsioDriver> driver = std::move(t_probe.driver);
    t_probe = ProbeState{};
    RetireDriver(std::move(driver));
}

// true when another thread than the caller has the engine's device open.
bool IsProtected(HostState& s) {
    std::lock_guard<std::mutex> guard(s.lock);
    return s.engineOpen && s.engineThread != std::this_thread::get_id();
}

void CopyText(char* to, size_t size, const char* text) {
    std::strncpy(to, text, size - 1);
    to[size - 1] = 0;
}

// The target of one host call, taken once and held for the whole call.
struct Call {
    std::shared_ptr<CAsioWrapperImpl> wrapper; // empty: no wrapper exists
    bool renderer = false;                     // the renderer serves the device
    bool shared = false;                       // a prober sharing the engine's device
    std::shared_ptr<IAsioDriver> driver;       // the driver, when not the renderer
};

Call Snapshot() {
    Call call;
    call.wrapper = GetAsioWrapper();
    if (!call.wrapper)
        return call;
    if (t_probe.kind == ProbeState::Kind::Private) {
        call.driver = t_probe.driver;
        return call;
    }
    call.shared = t_probe.kind == ProbeState::Kind::Shared;
    if (call.wrapper->RendererInUse()) {
        call.renderer = true;
        return call;
    }
    HostState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    call.driver = s.current;
    return call;
}

const WasapiRendererEntries& Renderer(const Call& call) {
    return call.wrapper->Entries();
}

// Builds the driver list when it does not exist yet; false when no list can be made.
bool EnsureDriverList() {
    HostState& s = State();
    AsioDriverListFactory factory;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.list)
            return true;
        factory = s.factory;
    }
    if (!factory)
        return false;
    std::shared_ptr<IAsioDriverList> made = factory();
    if (!made)
        return false;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.list) {
        s.list = std::move(made);
        s.records.assign(static_cast<size_t>(std::max(0, s.list->Count())), nullptr);
        s.currentIndex = -1;
    }
    return true;
}

// The index of the installed driver named utf8Name in full, or -1. Caller holds the lock.
int FindDriverLocked(HostState& s, const std::string& utf8Name) {
    if (!s.list)
        return -1;
    const int count = std::min(s.list->Count(), static_cast<int>(s.records.size()));
    for (int i = 0; i < count; ++i) {
        const AsioDriverEntry* entry = s.list->Entry(i);
        if (entry && entry->name == utf8Name)
            return i;
    }
    return -1;
}

int InitDriver(IAsioDriver& driver, AsioDriverInfo* info, bool* failed) {
    *failed = false;
    if (!driver.init(info->sysRef)) {
        driver.getErrorMessage(info->errorMessage);
        info->errorMessage[sizeof info->errorMessage - 1] = 0;
        *failed = true;
        return ASE_NotPresent;
    }
    CopyText(info->errorMessage, sizeof info->errorMessage, "No ASIO Driver Error");
    driver.getDriverName(info->name);
    info->name[sizeof info->name - 1] = 0;
    info->driverVersion = driver.getDriverVersion();
    return ASE_OK;
}

// A prober's load while the engine's device is open (see the header).
bool ProbeLoad(HostState& s, const CString& deviceName) {
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.loadedName.IsEmpty() && s.loadedName.str() == deviceName.str()) {
            t_probe.kind = ProbeState::Kind::Shared;
            return true;
        }
    }
    if (!EnsureDriverList())
        return false;
    std::unique_ptr<IAsioDriver> made;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        const int index = FindDriverLocked(s, deviceName.ToUtf8());
        if (index < 0 || index == s.currentIndex)
            return false;
        made = s.list->Create(index);
    }
    if (!made)
        return false;
    t_probe.kind = ProbeState::Kind::Private;
    t_probe.driver = std::move(made);
    return true;
}

void NoCallbackRateChange(AsioSampleRate) {}

} // namespace

// --- Set-up ---

void AsioSetDriverListFactory(AsioDriverListFactory factory) {
    HostState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.factory = std::move(factory);
}

void SetAsioWrapper(std::shared_ptr<CAsioWrapperImpl> wrapper) {
    HostState& s = State();
    std::shared_ptr<CAsioWrapperImpl> previous;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        previous = std::move(s.wrapper);
        s.wrapper = std::move(wrapper);
    }
    // The old wrapper unloads its library outside the lock, once its last call has returned.
}

std::shared_ptr<CAsioWrapperImpl> GetAsioWrapper() {
    HostState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.wrapper;
}

void AsioSetHostCallbacks(const AsioCallbacks& callbacks) {
    HostState& s = State();
    AsioCallbacks wanted = callbacks;
    if (!wanted.sampleRateDidChange)
        wanted.sampleRateDidChange = NoCallbackRateChange;
    std::lock_guard<std::mutex> guard(s.lock);
    // The engine sets the same four at every open; a running driver reads the record, so it is
    // written only when something changes.
    if (s.callbacks.bufferSwitch != wanted.bufferSwitch ||
        s.callbacks.sampleRateDidChange != wanted.sampleRateDidChange ||
        s.callbacks.asioMessage != wanted.asioMessage ||
        s.callbacks.bufferSwitchTimeInfo != wanted.bufferSwitchTimeInfo)
        s.callbacks = wanted;
}

void AsioSetEngineOpen(bool open) {
    HostState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.engineOpen = open;
    s.engineThread = std::this_thread::get_id();
}

void AsioReleaseDriverList() {
    HostState& s = State();
    std::vector<std::shared_ptr<IAsioDriver>> held;
    std::shared_ptr<IAsioDriverList> list;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Decided under the same hold as the release: an engine that claims its device in
        // between must still find it.
        const bool keepCurrent = s.engineOpen && s.engineThread != std::this_thread::get_id();
        if (keepCurrent) {
            // The engine plays through the current driver: only the others go.
            for (size_t i = 0; i < s.records.size(); ++i) {
                if (static_cast<int>(i) != s.currentIndex && s.records[i])
                    held.push_back(std::move(s.records[i]));
            }
        } else {
            held = std::move(s.records);
            s.records.clear();
            s.currentIndex = -1;
            s.current.reset();
            list = std::move(s.list);
        }
    }
    for (auto& driver : held)
        RetireDriver(std::move(driver));
}

// --- Internal steps ---

bool LoadAsioDriverByName(const CString& deviceName) {
    if (!EnsureDriverList())
        return false;
    return OpenListedAsioDriver(deviceName.ToUtf8());
}

bool OpenListedAsioDriver(const std::string& utf8Name) {
    HostState& s = State();
    std::string previous;
    int index = -1;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        index = FindDriverLocked(s, utf8Name);
        if (index < 0)
            return false;
        if (s.currentIndex >= 0) {
            const AsioDriverEntry* entry = s.list->Entry(s.currentIndex);
            if (entry)
                previous = entry->name;
        }
    }
    ReleaseCurrentAsioDriver();
    bool made = false;
    std::shared_ptr<IAsioDriver> displaced;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // The list may have been released meanwhile; look the name up again.
        index = FindDriverLocked(s, utf8Name);
        if (index >= 0) {
            std::shared_ptr<IAsioDriver>& record = s.records[static_cast<size_t>(index)];
            if (!record)
                record = s.list->Create(index);
            if (record) {
                // Another thread's load may have made its driver current meanwhile: at most
                // one driver is current, so that one goes.
                if (s.currentIndex >= 0 && s.currentIndex != index)
                    displaced = std::move(s.records[static_cast<size_t>(s.currentIndex)]);
                s.current = record;
                s.currentIndex = index;
                made = true;
            }
        }
        if (!made && s.currentIndex < 0)
            s.current.reset();
    }
    RetireDriver(std::move(displaced));
    if (made)
        return true;
    if (!previous.empty() && previous != utf8Name)
        OpenListedAsioDriver(previous);
    return false;
}

void ReleaseCurrentAsioDriver() {
    HostState& s = State();
    std::shared_ptr<IAsioDriver> released;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.currentIndex < 0)
            return;
        if (static_cast<size_t>(s.currentIndex) < s.records.size())
            released = std::move(s.records[static_cast<size_t>(s.currentIndex)]);
        s.currentIndex = -1;
        if (s.current == released)
            s.current.reset();
    }
    RetireDriver(std::move(released));
}

int AsioInitComDriver(AsioDriverInfo* info) {
    HostState& s = State();
    info->driverVersion = 0;
    CopyText(info->name, sizeof info->name, "No ASIO Driver");
    std::shared_ptr<IAsioDriver> driver;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        driver = s.current;
    }
    if (!driver)
        return ASE_NotPresent;
    bool failed = false;
    const int result = InitDriver(*driver, info, &failed);
    if (failed) {
        // The record keeps the object until it is released; it is no longer current.
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.current == driver)
            s.current.reset();
    }
    return result;
}

// --- The host calls ---

bool AsioLoadDriver(const CString& deviceName) {
    HostState& s = State();
    ReleaseProbe();
    const std::shared_ptr<CAsioWrapperImpl> wrapper = GetAsioWrapper();
    if (!wrapper)
        return false;
    if (IsProtected(s))
        return ProbeLoad(s, deviceName);
    wrapper->SetRendererInUse(0);
    bool loaded = LoadAsioDriverByName(deviceName);
    if (!loaded && SelectWasapiDevice(deviceName, *wrapper) != 0) {
        wrapper->SetRendererInUse(1);
        loaded = true;
    }
    if (loaded) {
        std::lock_guard<std::mutex> guard(s.lock);
        s.loadedName = deviceName;
    }
    return loaded;
}

int AsioInit(AsioDriverInfo* info) {
    if (!info)
        return ASE_InvalidParameter;
    const Call call = Snapshot();
    if (!call.wrapper)
        return ASE_InvalidMode;
    if (t_probe.kind == ProbeState::Kind::Private) {
        if (!call.driver) {
            info->driverVersion = 0;
            CopyText(info->name, sizeof info->name, "No ASIO Driver");
            return ASE_NotPresent;
        }
        bool failed = false;
        const int result = InitDriver(*call.driver, info, &failed);
        if (failed)
            t_probe.driver.reset();
        return result;
    }
    if (call.shared) {
        // The engine's device is initialised already: its init opens nothing new and answers
        // whether the device is still there (a paused device may have been unplugged).
        if (call.driver) {
            bool failed = false;
            return InitDriver(*call.driver, info, &failed);
        }
        return call.renderer ? ASE_OK : ASE_NotPresent;
    }
    if (call.renderer)
        return Renderer(call).Init ? Renderer(call).Init(info) : ASE_NotPresent;
    return AsioInitComDriver(info);
}

int AsioExit() {
    HostState& s = State();
    if (t_probe.kind != ProbeState::Kind::None) {
        ReleaseProbe();
        return GetAsioWrapper() ? ASE_OK : ASE_InvalidMode;
    }
    if (!GetAsioWrapper())
        return ASE_InvalidMode;
    if (IsProtected(s))
        return ASE_OK; // never the engine's device
    const Call call = Snapshot();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.loadedName.Empty();
    }
    if (call.renderer)
        return Renderer(call).Exit ? Renderer(call).Exit() : ASE_NotPresent;
    // Also a driver whose init failed: it is no longer current but its record still holds it.
    ReleaseCurrentAsioDriver();
    std::lock_guard<std::mutex> guard(s.lock);
    s.current.reset();
    return ASE_OK;
}

int AsioStart() {
    const Call call = Snapshot();
    if (!call.wrapper || call.shared)
        return ASE_InvalidMode;
    if (call.renderer)
        return Renderer(call).Start ? Renderer(call).Start() : ASE_NotPresent;
    return call.driver ? call.driver->start() : ASE_NotPresent;
}

int AsioStop() {
    const Call call = Snapshot();
    if (!call.wrapper || call.shared)
        return ASE_InvalidMode;
    if (call.renderer)
        return Renderer(call).Stop ? Renderer(call).Stop() : ASE_NotPresent;
    return call.driver ? call.driver->stop() : ASE_NotPresent;
}

int AsioGetChannels(int32_t* inputs, int32_t* outputs) {
    const Call call = Snapshot();
    if (!call.wrapper)
        return ASE_InvalidMode;
    if (call.renderer && Renderer(call).GetChannels)
        return Renderer(call).GetChannels(inputs, outputs);
    if (!call.renderer && call.driver)
        return call.driver->getChannels(inputs, outputs);
    if (inputs)
        *inputs = 0;
    if (outputs)
        *outputs = 0;
    return ASE_NotPresent;
}

int AsioGetLatencies(int32_t* input, int32_t* output) {
    const Call call = Snapshot();
    if (!call.wrapper)
        return ASE_InvalidMode;
    if (call.renderer && Renderer(call).GetLatencies)
        return Renderer(call).GetLatencies(input, output);
    if (!call.renderer && call.driver)
        return call.driver->getLatencies(input, output);
    if (input)
        *input = 0;
    if (output)
        *output = 0;
    return ASE_NotPresent;
}

int AsioGetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                      int32_t* granularity) {
    const Call call = Snapshot();
    if (!call.wrapper)
        return ASE_InvalidMode;
    if (call.renderer && Renderer(call).GetBufferSize)
        return Renderer(call).GetBufferSize(minSize, maxSize, preferred, granularity);
    if (!call.renderer && call.driver)
        return call.driver->getBufferSize(minSize, maxSize, preferred, granularity);
    for (int32_t* out : {minSize, maxSize, preferred, granularity}) {
        if (out)
            *out = 0;
    }
    return ASE_NotPresent;
}

int AsioCanSampleRate(double rate) {
    const Call call = Snapshot();
    if (!call.wrapper)
        return ASE_InvalidMode;
    if (call.renderer)
        return Renderer(call).CanSampleRate ? Renderer(call).CanSampleRate(rate) : ASE_NotPresent;
    return call.driver ? call.driver->canSampleRate(rate) : ASE_NotPresent;
}

int AsioSetSampleRate(double rate) {
    const Call call = Snapshot();
    if (!call.wrapper || call.shared)
        return ASE_InvalidMode;
    if (call.renderer)
        return Renderer(call).SetSampleRate ? Renderer(call).SetSampleRate(rate) : ASE_NotPresent;
    return call.driver ? call.driver->setSampleRate(rate) : ASE_NotPresent;
}

int AsioGetSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) {
    const Call call = Snapshot();
    if (!call.wrapper)
        return ASE_InvalidMode;
    if (call.renderer)
        return Renderer(call).GetSamplePosition ? Renderer(call).GetSamplePosition(position, stamp)
                                                : ASE_NotPresent;
    return call.driver ? call.driver->getSamplePosition(position, stamp) : ASE_NotPresent;
}

int AsioGetChannelInfo(AsioChannelInfo* info) {
    const Call call = Snapshot();
    if (!call.wrapper)
        return ASE_InvalidMode;
    if (call.renderer && Renderer(call).GetChannelInfo)
        return Renderer(call).GetChannelInfo(info);
    if (!call.renderer && call.driver)
        return call.driver->getChannelInfo(info);
    if (info) {
        info->channelGroup = -1;
        info->type = 0;
        CopyText(info->name, sizeof info->name, "None");
    }
    return ASE_NotPresent;
}

int AsioCreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize) {
    const Call call = Snapshot();
    if (!call.wrapper || call.shared)
        return ASE_InvalidMode;
    if (count > 0 && !infos)
        return ASE_InvalidParameter;
    // The record lives as long as the layer; drivers keep its address.
    const AsioCallbacks* callbacks = &State().callbacks;
    if (call.renderer && Renderer(call).CreateBuffers)
        return Renderer(call).CreateBuffers(infos, count, bufferSize, callbacks);
    if (!call.renderer && call.driver)
        return call.driver->createBuffers(infos, count, bufferSize, callbacks);
    for (int32_t i = 0; infos && i < count; ++i)
        infos[i].buffers[0] = infos[i].buffers[1] = nullptr;
    return ASE_NotPresent;
}

int AsioDisposeBuffers() {
    const Call call = Snapshot();
    if (!call.wrapper || call.shared)
        return ASE_InvalidMode;
    if (call.renderer)
        return Renderer(call).DisposeBuffers ? Renderer(call).DisposeBuffers() : ASE_NotPresent;
    return call.driver ? call.driver->disposeBuffers() : ASE_NotPresent;
}

int AsioFuture(int32_t selector, void* param) {
    const Call call = Snapshot();
    if (!call.wrapper || call.shared)
        return ASE_InvalidMode;
    if (call.renderer)
        return Renderer(call).Future ? Renderer(call).Future(selector, param) : ASE_NotPresent;
    return call.driver ? call.driver->future(selector, param) : ASE_NotPresent;
}

int AsioOutputReady() {
    const Call call = Snapshot();
    if (!call.wrapper)
        return ASE_InvalidMode;
    if (call.renderer)
        return Renderer(call).OutputReady ? Renderer(call).OutputReady() : ASE_NotPresent;
    return call.driver ? call.driver->outputReady() : ASE_NotPresent;
}

int AsioGetSelectedFlags() {
    const Call call = Snapshot();
    if (!call.wrapper || !call.renderer || !Renderer(call).GetSelectedFlags)
        return 0;
    return Renderer(call).GetSelectedFlags();
}

int AsioIsRenderer() {
    const Call call = Snapshot();
    return call.wrapper && call.renderer ? 1 : 0;
}
