#include "playback/output/WaveDataPlay.h"

#include "musicdata/TrackInfo.h"
#include "platform/SingleLock.h"
#include "platform/StringTable.h"
#include "playback/AppErrorManager.h"
#include "playback/ErrorText.h"
#include "playback/PbCallback.h"
#include "playback/PlayerContext.h"
#include "playback/PlayerEvents.h"
#include "playback/PlayerRelay.h"
#include "playback/output/AsioHost.h"
#include "playback/output/DevNameInfo.h"
#include "playback/output/DeviceProfileTable.h"
#include "playback/stores/IDecodedData.h"
#include "playback/thread/AudioPlayMessages.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

std::atomic<CWaveDataPlay*> g_engine{nullptr};

// The name of the device the engine holds open, for the probe on other threads.
std::mutex g_openNameLock;
CString g_openName; // guarded by g_openNameLock; empty while the engine has no device

void SetOpenName(const CString& name) {
    std::lock_guard<std::mutex> guard(g_openNameLock);
    g_openName = name;
}

void SampleRateDidChange(AsioSampleRate) {}

void SleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The feeder's waits; a stop, a flush request or a block taken by the buffer switch (when the
// feeder waits for room) ends a wait at once, so these only bound how long a wait can last:
// for memory, for room (a safety net) and for data that is not there yet. Data is looked for
// after 1 ms, then ever less often while none comes: the queues hold seconds ahead whenever
// the feeder has nothing to do, so a late look costs nothing but a busy one costs a core.
constexpr uint32_t kFeederWaitMs = 1;
constexpr uint32_t kFeederIdleWaitMs = 50;
// The most the feeder reads from a store at once.
constexpr uint64_t kMaxChunkBytes = 1u << 20;
constexpr uint32_t kIdNotEnoughMemory = 25026;
// A full queue is refilled from this length down.
constexpr size_t kRefillMark = COutputBlockQueues::kMaxBlocks - 8;

uint32_t SilenceWord(OutputMode mode) {
    return SilenceWordOf(mode);
}

constexpr uint32_t kDopMarkerA = 0x05;
constexpr uint32_t kDopMarkerB = 0xFA;

} // namespace

CWaveDataPlay::CWaveDataPlay(IAudioPlaySlots& slots) : m_slots(slots) {
    for (Slot& slot : m_slot) {
        slot.channelActive.fill(false);
        slot.restart = 0;
        slot.endCountdown = -1;
    }
    g_engine.store(this);
}

CWaveDataPlay::~CWaveDataPlay() {
    // No lock across the driver calls: a driver's stop waits for its callback thread, which
    // takes the slot lock.
    if (m_feeder || m_outputRunning.load() || m_deviceOpen.load())
        StopOutput(false);
    if (m_deviceOpen.load()) { // kept open by the renderer's keep-stream flag
        AsioDisposeBuffers();
        CloseOutputDevice();
    }
    {
        CSingleLock lock(&m_slotLock, true);
        for (Slot& slot : m_slot)
            slot.channelActive.fill(false);
        FreePlayBlocks();
    }
    CWaveDataPlay* self = this;
    g_engine.compare_exchange_strong(self, nullptr);
}

bool CWaveDataPlay::IsEngineDeviceOpen(const CString& deviceName) {
    std::lock_guard<std::mutex> guard(g_openNameLock);
    return !g_openName.IsEmpty() && g_openName == deviceName;
}

// --- Device ---

int CWaveDataPlay::CloseOutputDevice() {
    int result = AsioExit();
    AsioSetEngineOpen(false);
    SetOpenName(CString());
    for (auto& converter : m_converters)
        converter.reset();
    m_bufferInfos = {};
    m_channelMask = 0;
    m_lastBuffer = -1;
    m_outputBuffers = 0;
    m_currentDeviceRate = 0;
    m_deviceOpen.store(0);
    return result;
}

int CWaveDataPlay::QueryDeviceCaps() {
    int r = AsioGetChannels(&m_inputChannels, &m_outputChannels);
    if (r != ASE_OK)
        return r;
    r = AsioGetBufferSize(&m_minSize, &m_maxSize, &m_preferredSize, &m_granularity);
    if (r != ASE_OK)
        return r;
    m_postOutput = AsioOutputReady() == ASE_OK;
    return ASE_OK;
}

int CWaveDataPlay::SetIoFormat(int dsd) {
    AsioIoFormat format;
    format.formatType = dsd == 1 ? kASIODSDFormat : kASIOPCMFormat;
    if (AsioFuture(kAsioCanDoIoFormat, &format) != ASE_SUCCESS)
        return ASE_NotPresent;
    return AsioFuture(kAsioSetIoFormat, &format);
}

int CWaveDataPlay::OpenOutputDevice(int ioFormat, const CString& deviceName) {
    CloseOutputDevice();
    AsioSetEngineOpen(true);
    m_driverInfo = AsioDriverInfo{};
    m_openError.Empty();
    if (!AsioLoadDriver(deviceName)) {
        CloseOutputDevice();
        return -2;
    }
    if (AsioInit(&m_driverInfo) != ASE_OK) {
        m_driverInfo.errorMessage[sizeof m_driverInfo.errorMessage - 1] = 0;
        m_openError = CString::FromUtf8(m_driverInfo.errorMessage);
        CloseOutputDevice();
        return -2;
    }
    if (QueryDeviceCaps() != ASE_OK || (m_inputChannels == 0 && m_outputChannels == 0)) {
        CloseOutputDevice();
        return -2;
    }
    if (ioFormat == -1)
        ioFormat = m_currentIoFormat;
    const int formatSet = SetIoFormat(ioFormat);
    if (ioFormat == 1 && formatSet != ASE_SUCCESS) {
        // A driver without DSD would take the DSD words as PCM samples: the track cannot be
        // played here. The device stays a PCM one.
        m_currentIoFormat = 0;
        CloseOutputDevice();
        return -1;
    }
    m_currentIoFormat = ioFormat;
    const double rate = m_sampleRate.load();
    if (AsioCanSampleRate(rate) != ASE_OK || AsioSetSampleRate(rate) != ASE_OK) {
        CloseOutputDevice();
        return -1;
    }
    AsioCallbacks callbacks;
    callbacks.bufferSwitch = &CWaveDataPlay::BufferSwitch;
    callbacks.sampleRateDidChange = &SampleRateDidChange;
    callbacks.asioMessage = &CWaveDataPlay::AsioMessage;
    callbacks.bufferSwitchTimeInfo = &CWaveDataPlay::BufferSwitchTimeInfo;
    AsioSetHostCallbacks(callbacks);
    if (CreateOutputBuffers() != ASE_OK) {
        CloseOutputDevice();
        return -2;
    }
    m_deviceOpen.store(1);
    m_currentDeviceRate = rate;
    SetOpenName(deviceName);
    return 0;
}

int CWaveDataPlay::CreateOutputBuffers() {
    m_inputBuffers = 0;
    m_outputBuffers = std::min<int32_t>(m_outputChannels, kMaxChannels);
    m_channelMask = 0;
    m_lastBuffer = -1;
    for (int i = 0; i < m_outputBuffers; ++i)
        m_bufferInfos[i] = AsioBufferInfo{0, i, {nullptr, nullptr}};
    int r = AsioGetBufferSize(&m_minSize, &m_maxSize, &m_preferredSize, &m_granularity);
    if (r != ASE_OK)
        return r;
    r = AsioCreateBuffers(m_bufferInfos.data(), m_outputBuffers, m_preferredSize);
    if (r != ASE_OK)
        return r;
    for (int i = 0; i < m_outputBuffers; ++i) {
        m_channelInfos[i] = AsioChannelInfo{};
        m_channelInfos[i].channel = i;
        m_channelInfos[i].isInput = 0;
        r = AsioGetChannelInfo(&m_channelInfos[i]);
        if (r != ASE_OK)
            return r;
        m_converters[i] = std::make_unique<ChannelConverter>(m_channelInfos[i].type);
        const size_t bytes = m_converters[i]->HalfBufferBytes(m_preferredSize);
        if (bytes == 0)
            continue; // a channel without a converter plays nothing and is not fed
        for (void* half : m_bufferInfos[i].buffers)
            if (half)
                std::memset(half, 0, bytes);
        m_channelMask |= 1u << i;
        m_lastBuffer = i;
    }
    return AsioGetLatencies(&m_inputLatency, &m_outputLatency);
}

int CWaveDataPlay::PrepareOutputSlot(int channels, int blockAlign, int multiInstance, bool next,
                                     double rate, TrackOutputKind kind) {
    const int index = next ? 1 - m_playingSlot.load() : m_playingSlot.load();
    Slot& slot = m_slot[index];
    CSingleLock lock(&m_slotLock, true);
    slot.kind.store(kind);
    slot.multiInstance.store(multiInstance == 1);
    slot.deviceRate = kind == TrackOutputKind::DsdNative ? rate * 32
                      : kind == TrackOutputKind::Dop     ? rate * 2
                                                         : rate;
    slot.channelActive.fill(true);
    slot.blockAlign = blockAlign;
    slot.channels = channels;
    for (PlayBlock& play : slot.play) {
        COutputBlockQueues::ReleaseBlock(play.block);
        play = PlayBlock{};
    }
    slot.endCountdown = -1;
    slot.restart = 0;
    m_feederWake.SetEvent(); // a parked feeder looks at the slot's worker
    return 0;
}

void CWaveDataPlay::ReportError(const CString& text) {
    if (IAppErrorManager* manager = GetErrorManager())
        manager->ReportError(text.GetString());
}

int CWaveDataPlay::StartOutput(const TrackInfo* track, uint16_t bitsPerSample, bool startPaused,
                               double rate) {
    // An output started paused runs its feeder without counting as running.
    if (m_outputRunning.load() || m_feeder)
        StopOutput(false);
    const EngineSettings settings = m_slots.GetEngineSettings();
    m_deviceName = settings.deviceName;
    m_stopped = false;
    m_wholeTrack = settings.ramMode != 0;
    const TrackOutputKind kind = m_slot[m_playingSlot.load()].kind.load();
    const bool dsd = kind != TrackOutputKind::Pcm;
    const bool native = kind == TrackOutputKind::DsdNative;
    const CString path = track ? track->path : CString();

    OpenOutputDevice(m_currentIoFormat, m_deviceName);

    const double deviceRate = native ? rate * 32 : (dsd ? rate * 2 : rate);
    const double dsdRate = dsd ? rate * 32 : rate;
    if (AsioIsRenderer() && dsd) {
        ReportError(GetNotPlayableText(path, true, dsdRate));
        m_slots.PostTrackEnd(1, 0);
        return -1;
    }

    m_stopDelayMs = 0;
    m_postStopDelayMs = 0;
    m_resetToPcm = 0;
    {
        CDevNameInfo list;
        for (int i = 0; i < list.GetCount(); ++i) {
            const DeviceEntry* entry = list.GetEntry(i);
            if (!entry || entry->name != m_deviceName)
                continue;
            if (entry->vendorId == kMakerUsbVendorId &&
                entry->productId == kMakerDevice2ProductId) {
                m_postStopDelayMs = 100;
            } else if (entry->vendorId == kMakerUsbVendorId &&
                       entry->productId == kMakerDevice5ProductId) {
                m_stopDelayMs = (!dsd && rate <= 96000) ? 250 : 100;
                if (dsd) {
                    m_resetToPcm = 1;
                    ResetDeviceToPcm();
                }
            }
            if (!list.IsRateSupported(deviceRate, dsd, native, i)) {
                ReportError(GetNotPlayableText(path, dsd, dsdRate));
                m_slots.PostTrackEnd(1, 0);
                return -1;
            }
            break;
        }
    }

    if (bitsPerSample < 8) {
        ReportError(GetNotPlayableText(path, native, deviceRate));
        m_currentDeviceRate = 0;
        m_slots.PostTrackEnd(1, 0);
        return -1;
    }

    const bool keep = m_deviceOpen.load() && !m_wholeTrack && m_currentDeviceRate == deviceRate &&
                      m_currentIoFormat == (native ? 1 : 0);
    if (!keep) {
        m_sampleRate.store(deviceRate);
        const int r = OpenOutputDevice(native ? 1 : 0, m_deviceName);
        if (r == -1) {
            ReportError(GetNotPlayableText(path, native, deviceRate));
            m_slots.PostTrackEnd(1, 0);
            return -1;
        }
        if (r != 0) {
            // A selected device that refused to open says why; "no device selected" would
            // send the user to the wrong setting.
            ReportError(m_openError.IsEmpty() ? GetNoDeviceText() : m_openError);
            m_slots.PostStop();
            return r;
        }
    }

    m_stopEvent.ResetEvent();
    m_feederWake.ResetEvent();
    m_prefilledEvent.ResetEvent();
    m_feederParked.store(false);
    auto feeder = std::make_unique<CWinThread>(&CWaveDataPlay::OutputFeederThread, this);
    if (!feeder->CreateThread(CREATE_SUSPENDED)) {
        // The caller is promised a track end with every -1.
        m_slots.PostTrackEnd(1, 0);
        return -1;
    }
    m_feeder = std::move(feeder);
    m_feeder->ResumeThread();

    {
        CSingleLock lock(&m_slotLock, true);
        ClearOutputBuffers();
    }

    // Started paused, the driver stays stopped and no watchdog runs: nothing is due from the
    // device until the resume (TogglePauseOutput) starts both.
    if (startPaused)
        return 0;
    m_prefilledEvent.Lock(100);
    if (StartDevice() != 0) {
        // Nothing plays what the feeder queued: it goes with the feeder.
        StopFeeder();
        {
            CSingleLock lock(&m_slotLock, true);
            m_queues.FreeSlot(0);
            m_queues.FreeSlot(1);
            FreePlayBlocks();
        }
        m_currentDeviceRate = 0;
        m_slots.PostTrackEnd(1, 0);
        return -1;
    }
    m_outputRunning.store(true);
    StartPositionTimer();
    return 0;
}

int CWaveDataPlay::StartDevice() {
    int r = ASE_NotPresent;
    for (int attempt = 0; attempt < 2; ++attempt) {
        r = AsioStart();
        if (r == ASE_OK)
            return 0;
        if (attempt == 0) {
            if (OpenOutputDevice(-1, m_deviceName) != 0)
                break;
            CSingleLock lock(&m_slotLock, true);
            ClearOutputBuffers();
        }
    }
    if (r == ASE_NotPresent)
        return r;
    CString text;
    text.Format(u"audio device error (code = %d)", r);
    ReportError(text);
    return r;
}

void CWaveDataPlay::ResetDeviceToPcm() {
    const double savedRate = m_sampleRate.load();
    const int savedFormat = m_currentIoFormat;
    m_currentDeviceRate = 0;
    m_sampleRate.store(44100.0);
    {
        CSingleLock lock(&m_slotLock, true);
        m_pcmOnly = true; // no DSD data nor DSD silence may reach the device in PCM mode
    }
    if (OpenOutputDevice(0, m_deviceName) == 0) {
        {
            CSingleLock lock(&m_slotLock, true);
            ClearOutputBuffers();
        }
        AsioStart();
        AsioStop();
    }
    {
        CSingleLock lock(&m_slotLock, true);
        m_pcmOnly = false;
    }
    m_sampleRate.store(savedRate);
    m_currentIoFormat = savedFormat;
    m_currentDeviceRate = 0; // the device sits at 44100 Hz PCM: the next start reopens it
}

bool CWaveDataPlay::ProbeDevice(const CString& deviceName) {
    if (deviceName.IsEmpty())
        return false;
    AsioExit();
    AsioDriverInfo info{};
    int32_t inputs = 0, outputs = 0;
    const bool usable = AsioLoadDriver(deviceName) && AsioInit(&info) == ASE_OK &&
                        AsioGetChannels(&inputs, &outputs) == ASE_OK && outputs > 0;
    AsioExit();
    return usable;
}

bool CWaveDataPlay::ProbeKeepingEngineDevice(const CString& deviceName) {
    if (deviceName.IsEmpty())
        return false;
    {
        std::lock_guard<std::mutex> guard(g_openNameLock);
        if (g_openName.IsEmpty())
            return ProbeDevice(deviceName);
    }
    // On another thread the host layer leaves the engine's open device alone; for that device
    // it asks the open driver whether its device is still there, so a paused output whose
    // device has gone is noticed.
    bool usable = false;
    try {
        std::thread probe([&] {
            try {
                usable = ProbeDevice(deviceName);
            } catch (...) {
                usable = false;
            }
        });
        probe.join();
    } catch (const std::system_error&) {
        usable = false; // no thread to be had: nothing says the device is there
    }
    return usable;
}

bool CWaveDataPlay::IsDeviceUsable(const CString& deviceName) {
    return ProbeKeepingEngineDevice(deviceName);
}

bool CWaveDataPlay::CheckOutputDevice() {
    const bool usable = IsDeviceUsable(m_slots.GetEngineSettings().deviceName);
    if (!usable) {
        ReportError(GetNoDeviceText());
        m_slots.PostStop();
    }
    return usable;
}

void CWaveDataPlay::OnPlaybackThreadEnd() {
    StopOutput(false);
    AsioDisposeBuffers();
    CloseOutputDevice();
}

void CWaveDataPlay::StopFeeder() {
    SignalFeederStop();
    if (m_feeder) {
        m_feeder->WaitForEnd(INFINITE);
        m_feeder.reset();
    }
    m_stopEvent.ResetEvent();
}

void CWaveDataPlay::FreePlayBlocks() {
    for (Slot& slot : m_slot)
        for (PlayBlock& play : slot.play) {
            COutputBlockQueues::ReleaseBlock(play.block);
            play = PlayBlock{};
        }
}

int CWaveDataPlay::StopOutput(bool keepDevice) {
    KillTimer();
    m_watchdog.store(0);
    if (m_outputRunning.load()) {
        SleepMs(m_stopDelayMs);
        AsioStop();
        if (m_resetToPcm)
            ResetDeviceToPcm();
    }
    SignalFeederStop();
    SleepMs(m_postStopDelayMs);
    if (m_feeder) {
        m_feeder->WaitForEnd(INFINITE);
        m_feeder.reset();
    }
    m_stopEvent.ResetEvent();
    if (!keepDevice && !(AsioGetSelectedFlags() & 0x10000)) {
        AsioDisposeBuffers();
        CloseOutputDevice();
    }
    CSingleLock lock(&m_slotLock, true);
    m_queues.FreeSlot(0);
    m_queues.FreeSlot(1);
    m_stopped = true;
    m_outputRunning.store(false);
    FreePlayBlocks();
    m_samplesPlayed.store(0);
    if (!keepDevice)
        m_playingSlot.store(0);
    return 0;
}

int CWaveDataPlay::TogglePauseOutput() {
    if (m_outputRunning.load()) {
        KillTimer();
        m_watchdog.store(0);
        AsioStop();
        m_feederParked.store(true);
        if (m_resetToPcm)
            ResetDeviceToPcm();
        m_outputRunning.store(false);
        SleepMs(m_postStopDelayMs);
        return 2;
    }
    if (!m_feeder)
        return 2; // no output at all (a track the output refused): nothing to resume
    if (m_resetToPcm)
        OpenOutputDevice(-1, m_deviceName);
    {
        // What the driver's halves held when it stopped was played already (or belongs to
        // another mode): resume starts from silence.
        CSingleLock lock(&m_slotLock, true);
        ClearOutputBuffers();
    }
    m_feederParked.store(false);
    m_feederWake.SetEvent();
    // An output started paused may not have its lead-in queued yet.
    m_prefilledEvent.Lock(100);
    const int started = StartDevice();
    if (started != 0) {
        // A device that is gone does not resume: the caller stops instead of reporting a
        // resume that the watchdog would undo. StartDevice is silent only for a missing driver.
        if (started == ASE_NotPresent)
            ReportError(GetNoDeviceText());
        return 0;
    }
    m_outputRunning.store(true);
    StartPositionTimer();
    return 1;
}

int CWaveDataPlay::SeekOutput(int seconds) {
    uint64_t elapsed = 0;
    {
        CSingleLock lock(&m_slotLock, true);
        const double rate = m_sampleRate.load();
        if (rate == 0)
            return -1;
        m_queues.FreeSlot(m_playingSlot.load());
        m_samplesPlayed.store(static_cast<uint64_t>(static_cast<int64_t>(rate)) *
                              static_cast<uint64_t>(std::max(seconds, 0)));
        elapsed = static_cast<uint64_t>(m_samplesPlayed.load() / rate);
        m_slot[0].multiInstance.store(false);
        m_slot[1].multiInstance.store(false);
    }
    if (GetPlayerContext().callback.load()) {
        PushTime(elapsed);
        NotifySeekDone();
    }
    return 0;
}

void CWaveDataPlay::RequestSlotFlush(int slot) {
    if (slot == 0 || slot == 1) {
        m_slot[slot].flushRequest.store(1);
        m_feederWake.SetEvent();
    }
}

bool CWaveDataPlay::HoldNextSlot(int slot) {
    if (slot != 0 && slot != 1)
        return false;
    // Under the switch's lock, so no join can come between the look and the hold.
    CSingleLock lock(&m_slotLock, true);
    if (slot == m_playingSlot.load())
        return false;
    m_slot[slot].multiInstance.store(false);
    return true;
}

void CWaveDataPlay::WakeFeederForRoom(int slot, int channel) {
    // Only a feeder that announced its wait is woken, once its queue is down to the mark: a
    // switch that finds none makes no call.
    if (!m_roomWanted.load(std::memory_order_relaxed) || slot != m_roomSlot.load() ||
        channel != m_roomChannel.load() || m_queues.Length(slot, channel) > kRefillMark)
        return;
    if (m_roomWanted.exchange(false))
        m_feederWake.SetEvent();
}

void CWaveDataPlay::SignalFeederStop() {
    m_stopEvent.SetEvent();
    m_feederWake.SetEvent();
}

bool CWaveDataPlay::WaitFeeder(uint32_t ms) {
    m_feederWake.Lock(ms);
    return m_stopEvent.IsSet();
}

// --- Buffer switch ---

void CWaveDataPlay::BufferSwitch(int32_t index, AsioBool) {
    CWaveDataPlay* engine = g_engine.load();
    if (!engine)
        return;
    AsioTime time{};
    if (AsioGetSamplePosition(&time.timeInfo.samplePosition, &time.timeInfo.systemTime) == ASE_OK)
        time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
    CSingleLock lock(&engine->m_slotLock, true);
    engine->ProcessBufferSwitch(&time, index);
}

AsioTime* CWaveDataPlay::BufferSwitchTimeInfo(AsioTime* params, int32_t index, AsioBool) {
    CWaveDataPlay* engine = g_engine.load();
    if (!engine)
        return nullptr;
    AsioTime time{};
    if (params)
        time = *params;
    CSingleLock lock(&engine->m_slotLock, true);
    engine->ProcessBufferSwitch(&time, index);
    return nullptr;
}

int32_t CWaveDataPlay::AsioMessage(int32_t selector, int32_t value, void*, double*) {
    switch (selector) {
    case kAsioSelectorSupported:
        return (value == 2 || value == 3 || value == 5 || value == 6 || value == 7 || value == 8 ||
                value == 10)
                   ? 1
                   : 0;
    case kAsioEngineVersion:
        return 2;
    case kAsioResetRequest:
        // The driver cannot go on as it is (a vanished device, a record that cannot be
        // written): end the playback once, saying why, instead of waiting for the watchdog.
        if (CWaveDataPlay* engine = g_engine.load())
            if (!engine->m_resetPosted.exchange(true)) {
                engine->ReportError(GetNoDeviceText());
                engine->m_slots.PostStop();
            }
        return 1;
    case kAsioBufferSizeChange:
        return 0;
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
    case kAsioSupportsTimeInfo:
        return 1;
    default:
        return 0;
    }
}

OutputMode CWaveDataPlay::DeviceMode() const {
    if (m_pcmOnly)
        return OutputMode::Pcm;
    if (m_currentIoFormat == 1)
        return OutputMode::NativeDsd;
    if (m_slot[m_playingSlot.load()].kind.load() == TrackOutputKind::Dop)
        return OutputMode::Dop;
    return OutputMode::Pcm;
}

void CWaveDataPlay::WriteSilence(int i, int half, OutputMode mode, size_t from) {
    FillSilence(static_cast<uint8_t*>(m_bufferInfos[i].buffers[half]), m_preferredSize, half, mode,
                m_converters[i].get(), from);
}

void CWaveDataPlay::ClearOutputBuffers() {
    if (!m_deviceOpen.load())
        return;
    const OutputMode mode = DeviceMode();
    // Every channel: in the DSD modes a zero byte is not silence.
    for (int i = 0; i < m_outputBuffers; ++i) {
        if (!(m_channelMask & (1u << i)))
            continue;
        WriteSilence(i, 0, mode);
        WriteSilence(i, 1, mode);
    }
}

bool CWaveDataPlay::SeamlessInto(int other) {
    if (m_seamlessDecision >= 0)
        return m_seamlessDecision == 1;
    const Slot& o = m_slot[other];
    const Slot& s = m_slot[1 - other];
    const bool ok = o.deviceRate != 0 && m_currentDeviceRate == o.deviceRate &&
                    m_currentIoFormat == (o.kind.load() == TrackOutputKind::DsdNative ? 1 : 0) &&
                    o.kind.load() == s.kind.load() && o.multiInstance.load() &&
                    m_seamlessAllowed.load();
    m_seamlessDecision = ok ? 1 : 0;
    return ok;
}

int CWaveDataPlay::ProcessBufferSwitch(const AsioTime* time, int index) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int32_t w = m_watchdog.load();
        if (w >= kWatchdogLift || m_watchdog.compare_exchange_strong(w, kWatchdogLift))
            break;
    }
    if (!m_deviceOpen.load())
        return 0;
    m_timeInfo = *time;
    const AsioTimeInfo& info = time->timeInfo;
    m_nanoSeconds = (info.flags & kSystemTimeValid)
                        ? static_cast<double>(AsioSamplesToU64(info.systemTime))
                        : 0;
    m_samples = (info.flags & kSamplePositionValid)
                    ? static_cast<double>(AsioSamplesToU64(info.samplePosition))
                    : 0;
    m_tcSamples = (time->timeCode.flags & 1)
                      ? static_cast<double>(AsioSamplesToU64(time->timeCode.timeCodeSamples))
                      : 0;
    m_sysRefTime = CPeriodicTimer::GetTime();

    const int half = index & 1;
    const int s = m_playingSlot.load();
    const int o = 1 - s;
    m_seamlessDecision = -1;
    // Every channel takes at most the rows queued now, so all channels stay on the same row.
    const size_t rowsPlaying = m_queues.RowsQueued(s, m_channelMask);
    const size_t rowsOther = m_queues.RowsQueued(o, m_channelMask);
    const OutputMode mode = DeviceMode();
    bool ended = false, endedAgain = false;
    for (int i = 0; i < m_outputBuffers; ++i) {
        if (!(m_channelMask & (1u << i)) || m_bufferInfos[i].channelNum >= kMaxChannels ||
            m_bufferInfos[i].isInput)
            continue;
        // The data first, then silence for the rest: each byte is written once.
        size_t written = 0;
        if (m_slot[s].endCountdown < 0 && !m_pcmOnly)
            written = FillChannelBuffer(half, i, rowsPlaying, rowsOther, &ended, &endedAgain);
        WriteSilence(i, half, mode, written);
    }
    if (m_postOutput)
        AsioOutputReady();

    // The last data must be heard before the track end lets the playback thread stop the
    // output: the half just written plays during the next period.
    const int tail = m_postOutput ? 2 : 3;
    if (ended) {
        m_slot[s].channelActive.fill(false);
        m_slot[s].deviceRate = 0;
        if (SeamlessInto(o)) {
            m_slot[s].endCountdown = 1;
            m_slot[s].restart = 0;
            m_playingSlot.store(o);
            if (endedAgain) {
                // The joined track ended in this same switch: it has been heard once; its own
                // end follows the hand-over's.
                m_slot[o].deviceRate = 0;
                m_slot[o].channelActive.fill(false);
                m_slot[o].restart = 1;
                m_slot[o].endCountdown = tail;
            }
        } else {
            m_slot[s].restart = 1;
            m_slot[s].endCountdown = tail;
        }
    }
    for (int slot : {s, o}) {
        if (m_slot[slot].endCountdown > 0 && --m_slot[slot].endCountdown == 0)
            m_slots.PostTrackEnd(m_slot[slot].restart, 1);
    }
    return 0;
}

size_t CWaveDataPlay::FillChannelBuffer(int half, int i, size_t rowsPlaying, size_t rowsOther,
                                        bool* ended, bool* endedAgain) {
    const ChannelConverter* converter = m_converters[i].get();
    if (!converter)
        return 0;
    const size_t bytes = converter->HalfBufferBytes(m_preferredSize);
    auto* destination = static_cast<uint8_t*>(m_bufferInfos[i].buffers[half]);
    if (bytes == 0 || !destination)
        return 0;
    const int c = m_bufferInfos[i].channelNum;
    const bool last = i == m_lastBuffer;
    int l = m_playingSlot.load();
    size_t rows = rowsPlaying;
    bool switched = false;
    auto markersFor = [this](int slot) {
        return m_slot[slot].kind.load() == TrackOutputKind::Dop && m_currentIoFormat != 1;
    };
    bool markers = markersFor(l);
    // The marker of each DoP frame follows from its place in the half.
    uint32_t marker = ((m_preferredSize & 1) && half == 1) ? kDopMarkerB : kDopMarkerA;
    size_t written = 0;
    while (written < bytes) {
        PlayBlock& play = m_slot[l].play[c];
        if (!play.block) {
            play.readOffset = 0;
            OutputBlock entry;
            if (rows == 0 || !m_queues.Pop(l, c, &entry))
                break; // the feeder is late: the rest keeps its silence
            --rows;
            WakeFeederForRoom(l, c);
            if (!entry.IsEndMark()) {
                if (entry.size == 0) {
                    COutputBlockQueues::ReleaseBlock(entry.words);
                    continue;
                }
                play.block = entry.words;
                play.bytesLeft = entry.size;
                continue;
            }
            // The end mark of l's data.
            if (last) {
                m_queues.FreeSlot(l);
                if (switched)
                    *endedAgain = true;
                else
                    *ended = true;
            }
            if (switched || !SeamlessInto(1 - l))
                break;
            switched = true;
            l = 1 - l;
            rows = rowsOther;
            markers = markersFor(l);
            if (last)
                m_samplesPlayed.store(0);
            continue;
        }
        // A run: the rest of the block, as far as it fits into the half.
        const size_t words = (play.bytesLeft + 3) / 4;
        const size_t n = converter->WriteRun(destination + written, bytes - written,
                                             play.block + play.readOffset / 4, words,
                                             markers ? marker << 24 : 0);
        if (n == 0)
            break; // less than one write remains in the half
        if (markers && (n & 1))
            marker ^= 0xFF;
        play.readOffset += static_cast<uint32_t>(4 * n);
        play.bytesLeft -= std::min<uint32_t>(play.bytesLeft, static_cast<uint32_t>(4 * n));
        written += n * converter->entry()->bytes;
        if (last)
            m_samplesPlayed.fetch_add(converter->SamplesOf(converter->entry()->bytes) * n);
        if (play.bytesLeft == 0) {
            COutputBlockQueues::ReleaseBlock(play.block);
            play = PlayBlock{};
        }
    }
    // A DoP half that stops short gets the silence of FillSilence after it, whose markers
    // follow the same rule by place, so the alternation holds over the whole stream.
    return written;
}

// --- Timer ---

void CWaveDataPlay::StartPositionTimer() {
    KillTimer();
    m_watchdog.store(kWatchdogStart);
    m_resetPosted.store(false);
    m_timer.Start(50, [this] { OutputTimerProc(CPeriodicTimer::GetTime()); });
}

void CWaveDataPlay::KillTimer() {
    m_timer.Stop();
}

int CWaveDataPlay::DecrementWatchdog() {
    int32_t w = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        w = m_watchdog.load();
        if (w <= 0)
            return -1;
        if (m_watchdog.compare_exchange_strong(w, w - 1))
            return w - 1;
    }
    return w;
}

void CWaveDataPlay::PushTime(uint64_t elapsed) {
    if (!GetPlayerContext().callback.load())
        return;
    const int length = m_slots.GetPlayingTrackSeconds();
    int shown = static_cast<int>(std::min<uint64_t>(elapsed, INT32_MAX));
    if (length != 0)
        shown = std::min(shown, length);
    NotifyTimeUpdate(shown, m_slots.GetElapsedBeforeCurrent() + shown);
}
void CWaveDataPlay::OutputTimerProc(uint32_t now) {
    if (now - m_lastTick < 25 && m_lastTick != 0) {
        m_lastTick = now;
        return;
    }
    m_lastTick = now;
    const int w = DecrementWatchdog();
    if (w < 0)
        return;
    if (w == 0) {
        m_slots.PostStop();
        return;
    }
    const double s = static_cast<double>(m_samplesPlayed.load());
    double r = m_sampleRate.load();
    if (r == 0)
        r = 1.0;
    const int hours = static_cast<int>(s / (r * 3600));
    const int minutes = static_cast<int>((s - hours * r * 3600) / (r * 60));
    const int seconds = static_cast<int>((s - hours * r * 3600 - minutes * r * 60) / r);
    const std::array<int, 3> shown{hours, minutes, seconds};
    if (shown == m_lastShown)
        return;
    m_lastShown = shown;
    PushTime(static_cast<uint64_t>(s / r));
}

void CWaveDataPlay::NotifyPosition() {
    bool computed = false;
    uint64_t elapsed = 0;
    {
        CSingleLock lock(&m_slotLock, true);
        const double rate = m_sampleRate.load();
        if (m_outputRunning.load() && rate != 0) {
            elapsed = static_cast<uint64_t>(m_samplesPlayed.load() / rate);
            computed = true;
        }
    }
    if (computed)
        PushTime(elapsed);
}

// --- Feeder ---

double CWaveDataPlay::GetDevicePrefillSeconds() {
    CDevNameInfo list;
    const bool dop = m_slot[m_playingSlot.load()].kind.load() == TrackOutputKind::Dop;
    for (int i = 0; i < list.GetCount(); ++i) {
        const DeviceEntry* entry = list.GetEntry(i);
        if (entry && entry->name == m_deviceName)
            return dop ? entry->leadInDop : entry->leadInPcm;
    }
    return 0.1;
}

uint32_t CWaveDataPlay::OutputFeederThread(void* engine) {
    return static_cast<CWaveDataPlay*>(engine)->RunFeeder();
}

namespace {

// The feeder's own state for one run.
struct FeedState {
    std::array<uint32_t*, CWaveDataPlay::kMaxChannels> blocks{};
    uint32_t position = 0; // bytes, common to every channel
};

} // namespace

uint32_t CWaveDataPlay::RunFeeder() {
    const uint32_t mask = m_channelMask;
    int feeding = m_playingSlot.load();
    const double leadIn = GetDevicePrefillSeconds();
    m_queues.FreeSlot(feeding);
    FeedState feed;
    bool formatKnown = false;
    int leftSlot = -1; // the slot whose data was queued last, until the next one's format is known
    bool leadInDone = false;
    TrackFormat format;
    std::vector<uint8_t> chunk;
    uint32_t chunkFrames = 0;

    auto modeOf = [this](int slot) {
        switch (m_slot[slot].kind.load()) {
        case TrackOutputKind::DsdNative:
            return OutputMode::NativeDsd;
        case TrackOutputKind::Dop:
            return OutputMode::Dop;
        default:
            return OutputMode::Pcm;
        }
    };
    // Blocks for every fed channel, filled with the slot's silence. Memory that cannot be had
    // now is waited for: a row with a channel missing would put the channels out of step.
    auto renewBlocks = [&](int slot) {
        const uint32_t word = SilenceWord(modeOf(slot));
        for (int c = 0; c < kMaxChannels; ++c) {
            if (!(mask & (1u << c)))
                continue;
            if (feed.blocks[c]) {
                std::fill(feed.blocks[c], feed.blocks[c] + COutputBlockQueues::kBlockBytes / 4,
                          word);
                continue;
            }
            while (!(feed.blocks[c] = COutputBlockQueues::NewBlock(word)))
                if (WaitFeeder(kFeederWaitMs))
                    return false;
        }
        feed.position = 0;
        return true;
    };
    auto noteQueued = [this](size_t length) {
        if (length >= COutputBlockQueues::kPrefillBlocks)
            m_prefilledEvent.SetEvent();
    };
    // Flush requests: a slot's queued data goes; when it is the slot being fed, its format and
    // the part-made blocks go too, and the slot is fed again from its new data. The feeder
    // never leaves a track it feeds for it; but when it had queued all of the flushed slot and
    // moved on to a slot with nothing to give yet, it goes back, or the new data there would
    // never be queued and the output would play silence without end. False when stopping.
    auto takeFlushes = [&]() {
        for (int slot = 0; slot < 2; ++slot) {
            if (m_slot[slot].flushRequest.exchange(0) == 0)
                continue;
            m_queues.FreeSlot(slot);
            if (slot == leftSlot && !formatKnown) {
                feeding = slot;
                leftSlot = -1;
            }
            if (slot == feeding) {
                formatKnown = false;
                if (!renewBlocks(feeding))
                    return false;
            }
        }
        return true;
    };
    // Waits until the fed channels' queues have room; false when stopping or when the fed slot
    // was flushed meanwhile (*flushed).
    // A full queue is refilled only once the buffer switch has taken it down to kRefillMark,
    // so the feeder wakes once for several blocks instead of once for each.
    auto waitForRoom = [&](bool* flushed) {
        *flushed = false;
        const int first = __builtin_ctz(mask);
        if (m_queues.IsShort(feeding, first))
            return true;
        m_roomSlot.store(feeding);
        m_roomChannel.store(first);
        for (;;) {
            if (m_slot[feeding].flushRequest.load() != 0) {
                *flushed = true;
                break;
            }
            if (m_slot[1 - feeding].flushRequest.load() != 0 && !takeFlushes())
                return false;
            // Announced before the look, so a block taken in between still wakes us.
            m_roomWanted.store(true);
            if (m_queues.Length(feeding, first) <= kRefillMark)
                break;
            // Every taker of blocks, a flush and a stop wake the feeder: no timeout is needed,
            // and a paused output wakes nothing.
            if (WaitFeeder(INFINITE))
                return false;
        }
        m_roomWanted.store(false);
        return true;
    };
    // Splits n frames (data null: lead-in silence) into the channels' blocks, a run of words
    // up to the next block boundary at a time.
    auto split = [&](const uint8_t* data, uint32_t n) {
        SampleCursor cursor;
        cursor.data = data;
        cursor.frameCount = data ? n : 0;
        cursor.format = format.format;
        cursor.isDsd = format.IsDsd();
        cursor.isDop = format.kind == TrackOutputKind::Dop;
        cursor.frameIndex = 0;
        const uint64_t steps = cursor.isDop ? 2ull * n : n;
        DopHalfToggle = 0;
        for (uint64_t step = 0; step < steps;) {
            const uint32_t room = (COutputBlockQueues::kBlockBytes - feed.position) / 4;
            const auto run = static_cast<uint32_t>(std::min<uint64_t>(room, steps - step));
            for (int c = 0; c < kMaxChannels; ++c)
                if (mask & (1u << c))
                    FetchSampleRun(static_cast<uint32_t>(c), cursor, step, run,
                                   feed.blocks[c] + feed.position / 4);
            step += run;
            feed.position += 4 * run;
            if (feed.position < COutputBlockQueues::kBlockBytes)
                continue;
            bool flushed = false;
            if (!waitForRoom(&flushed))
                return false;
            if (flushed)
                return takeFlushes(); // the rest of this chunk belongs to discarded data
            std::array<OutputBlock, kMaxChannels> row{};
            for (int c = 0; c < kMaxChannels; ++c)
                if (mask & (1u << c)) {
                    row[c] = OutputBlock{feed.blocks[c], COutputBlockQueues::kBlockBytes};
                    feed.blocks[c] = nullptr;
                }
            noteQueued(m_queues.AppendRow(feeding, row.data(), mask));
            if (!renewBlocks(feeding))
                return false;
        }
        return true;
    };
    // The fed slot's data has all been queued: the part-filled blocks, then the end marks; the
    // feeder goes on with the other slot.
    auto endOfSlot = [&]() {
        bool flushed = false;
        if (!waitForRoom(&flushed))
            return false;
        if (flushed)
            return takeFlushes();
        std::array<OutputBlock, kMaxChannels> row{};
        if (feed.position > 0) {
            for (int c = 0; c < kMaxChannels; ++c)
                if (mask & (1u << c)) {
                    row[c] = OutputBlock{feed.blocks[c], feed.position};
                    feed.blocks[c] = nullptr;
                }
            noteQueued(m_queues.AppendRow(feeding, row.data(), mask));
            if (!waitForRoom(&flushed))
                return false;
            if (flushed)
                return takeFlushes();
        }
        row = {};
        noteQueued(m_queues.AppendRow(feeding, row.data(), mask));
        m_prefilledEvent.SetEvent(); // all of a short track is queued
        if (!m_wholeTrack)
            m_slots.SetSlotState(feeding, 0); // the playback thread may load the slot again
        leftSlot = feeding;
        feeding = 1 - feeding;
        formatKnown = false;
        return renewBlocks(feeding);
    };

    uint32_t idleWait = kFeederWaitMs;
    // No exception ends the process from here: the feeder ends, says why when memory ran out,
    // and asks for the stop, so the output does not play silence until the watchdog.
    bool failed = false, outOfMemory = false;
    try {
        if (mask != 0 && renewBlocks(feeding)) {
            while (!m_stopEvent.IsSet()) {
                if (!takeFlushes())
                    break;
                if (!formatKnown && m_slots.GetSlotState(feeding) != 0 &&
                    m_slots.GetSlotTrackFormat(&format, feeding) == 1 &&
                    format.format.nBlockAlign != 0 && format.format.nSamplesPerSec != 0) {
                    formatKnown = true;
                    leftSlot = -1;
                    // About a second at a time, but never more than kMaxChunkBytes: a header may
                    // declare any rate, and some drivers take any rate.
                    chunkFrames = static_cast<uint32_t>(
                        std::clamp<uint64_t>(kMaxChunkBytes / format.format.nBlockAlign, 1,
                                             format.format.nSamplesPerSec));
                    chunk.assign(static_cast<size_t>(format.format.nBlockAlign) * chunkFrames, 0);
                }
                if (formatKnown && !leadInDone) {
                    // Once per output start; a lead-in of 0 frames goes straight on to the track.
                    leadInDone = true;
                    const auto frames =
                        static_cast<uint32_t>(format.format.nSamplesPerSec * std::max(leadIn, 0.0));
                    if (frames > 0 && !split(nullptr, frames))
                        break;
                    idleWait = kFeederWaitMs;
                    continue;
                }
                if (formatKnown) {
                    std::shared_ptr<IDecodedData> store = m_slots.GetSlotStore(feeding);
                    const uint32_t frames = store ? store->Read(chunk.data(), chunkFrames) : 0;
                    if (frames > 0) {
                        if (!split(chunk.data(), frames))
                            break;
                        idleWait = kFeederWaitMs;
                        continue;
                    }
                    if (m_slots.GetSlotState(feeding) == 2) {
                        if (!endOfSlot())
                            break;
                        idleWait = kFeederWaitMs;
                        continue;
                    }
                }
                // Nothing to do: waits grow from 1 ms to kFeederIdleWaitMs while nothing comes. A
                // stop or a flush request wakes the feeder at once. A paused output takes nothing,
                // so the feeder sleeps until the resume or a newly prepared slot wakes it, but not
                // while a worker decodes into the fed slot: that slot's end is still queued while
                // paused, so the thread may load the slot again.
                const bool parked = m_feederParked.load() && m_slots.GetSlotState(feeding) != 1;
                if (WaitFeeder(parked ? INFINITE : idleWait))
                    break;
                idleWait = std::min(2 * idleWait, kFeederIdleWaitMs);
            }
        }
    } catch (const std::bad_alloc&) {
        failed = outOfMemory = true;
    } catch (...) {
        failed = true;
    }
    m_prefilledEvent.SetEvent();
    m_slot[0].flushRequest.store(0);
    m_slot[1].flushRequest.store(0);
    for (uint32_t*& block : feed.blocks) {
        COutputBlockQueues::ReleaseBlock(block);
        block = nullptr;
    }
    if (failed) {
        try {
            if (outOfMemory)
                ReportError(strings::Load(kIdNotEnoughMemory));
        } catch (...) {
        }
        m_slots.PostStop();
    }
    return 0;
}

std::unique_ptr<IWaveDataPlay> CreateWaveDataPlay(IAudioPlaySlots& slots) {
    return std::make_unique<CWaveDataPlay>(slots);
}
