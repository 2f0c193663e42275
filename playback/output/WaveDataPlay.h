#pragma once
// The output engine: opens the selected output device through the ASIO host layer, prepares the
// two track slots for output, runs the output feeder thread (decoded data to per-channel block
// queues) and the driver's buffer switch (block queues to the driver's half-buffers, with the
// seamless hand-over from one slot to the other), the 50 ms watchdog and the position updates.
//
// One engine per process: the driver callbacks carry no context, so they reach the engine that
// was made last (and not yet destroyed).
//
// Threads.
// - Playback thread: every public operation except the callbacks; it alone opens, starts,
//   stops and closes the device. No engine lock is ever held across a driver start, stop or
//   exit, so a driver that joins its callback thread there cannot deadlock.
// - Driver callback thread: BufferSwitch, BufferSwitchTimeInfo, AsioMessage. The whole switch
//   runs under the slot lock.
// - Feeder thread: the engine's own, from StartOutput to StopOutput; it takes no slot lock.
// - Timer thread: OutputTimerProc; it touches only atomics.
// Lock order: the slot lock, then the block lock (inside COutputBlockQueues).

#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/PeriodicTimer.h"
#include "platform/String.h"
#include "platform/WinThread.h"
#include "platform/asio/AsioTypes.h"
#include "playback/TrackFormat.h"
#include "playback/output/ChannelConverter.h"
#include "playback/output/OutputBlockQueues.h"
#include "playback/thread/AudioPlaySeams.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct TrackInfo;

class CWaveDataPlay final : public IWaveDataPlay {
public:
    static constexpr int kMaxChannels = 8;
    static constexpr int32_t kWatchdogStart = 40; // ticks of 50 ms after a start or resume
    static constexpr int32_t kWatchdogLift = 20;  // what every buffer switch lifts it to

    // slots: the playback thread's side; must outlive the engine.
    explicit CWaveDataPlay(IAudioPlaySlots& slots);
    ~CWaveDataPlay() override;
    CWaveDataPlay(const CWaveDataPlay&) = delete;
    CWaveDataPlay& operator=(const CWaveDataPlay&) = delete;

    // --- Playback thread (the contracts are IWaveDataPlay's) ---
    void OnPlaybackThreadStart() override {}
    void OnPlaybackThreadEnd() override;
    int OpenOutputDevice(int ioFormat, const CString& deviceName) override;
    int PrepareOutputSlot(int channels, int blockAlign, int multiInstance, bool next, double rate,
                          TrackOutputKind kind) override;
    // Blocks at most about 100 ms for the feeder's prefill.
    int StartOutput(const TrackInfo* track, uint16_t bitsPerSample, bool startPaused,
                    double rate) override;
    int StopOutput(bool keepDevice) override;
    // Waits at most about 100 ms for the prefill of an output started paused.
    int TogglePauseOutput() override;
    int SeekOutput(int seconds) override;
    bool CheckOutputDevice() override;
    // ProbeKeepingEngineDevice.
    bool IsDeviceUsable(const CString& deviceName) override;
    void FreeSlotBlocks(int slot) override {
        m_queues.FreeSlot(slot);
        m_feederWake.SetEvent(); // a feeder waiting for room in the slot has it now
    }
    void RequestSlotFlush(int slot) override;
    int GetPlayingSlot() override { return m_playingSlot.load(); }
    bool HoldNextSlot(int slot) override;
    void NotifyPosition() override;
    bool IsOutputRunning() override { return m_outputRunning.load(); }
    uint64_t GetSamplesPlayed() override { return m_samplesPlayed.load(); }
    double GetDeviceSampleRate() override { return m_deviceOpen.load() ? m_sampleRate.load() : 0; }
    void SetSeamlessAllowed(bool allowed) override { m_seamlessAllowed.store(allowed); }

    bool IsDeviceOpen() const { return m_deviceOpen.load() != 0; }
    // Entries queued for (slot, channel): for tests.
    size_t QueuedBlocks(int slot, int channel) const { return m_queues.Length(slot, channel); }

    // Whether the engine holds deviceName open now.
    static bool IsEngineDeviceOpen(const CString& deviceName);
    // Loads, opens and closes deviceName: whether it has outputs. Whatever driver was current
    // is closed first.
    static bool ProbeDevice(const CString& deviceName);
    // ProbeDevice for any thread, the engine's included: while the engine holds a device the
    // probe runs on a helper thread, so the engine's device stays open, and the engine's own
    // device is asked through its driver (a device that has gone answers false). Blocks for
    // the probe; never reports.
    static bool ProbeKeepingEngineDevice(const CString& deviceName);

    // --- Driver callback thread ---
    static void BufferSwitch(int32_t index, AsioBool processNow);
    static AsioTime* BufferSwitchTimeInfo(AsioTime* params, int32_t index, AsioBool processNow);
    static int32_t AsioMessage(int32_t selector, int32_t value, void* message, double* opt);

    // --- Timer thread (public for tests, which drive ticks themselves) ---
    // One tick: now is the tick time in ms.
    void OutputTimerProc(uint32_t now);
    // The watchdog lowered by one; -1 when it was at 0 already.
    int DecrementWatchdog();
    int32_t Watchdog() const { return m_watchdog.load(); }

private:
    struct PlayBlock {
        uint32_t* block = nullptr;
        uint32_t readOffset = 0;
        uint32_t bytesLeft = 0;
    };
    // Written by the playback thread under the slot lock (PrepareOutputSlot) and by the buffer
    // switch, which holds it for its whole run; the atomics are also read by the feeder and the
    // seek without it. endCountdown: -1 while the data flows, then the switches left before the
    // slot's track end is posted; restart: that post's first argument.
    struct Slot {
        std::atomic<TrackOutputKind> kind{TrackOutputKind::Pcm};
        std::atomic<bool> multiInstance{false};
        bool IsDsd() const { return kind.load() != TrackOutputKind::Pcm; }
        double deviceRate = 0;
        int blockAlign = 0;
        int channels = 0;
        int restart = 0;
        int endCountdown = -1;
        std::atomic<int> flushRequest{0}; // set by the playback thread, cleared by the feeder
        std::array<bool, kMaxChannels> channelActive{};
        std::array<PlayBlock, kMaxChannels> play{};
    };

    // Device handling (playback thread).
    int CloseOutputDevice();
    int QueryDeviceCaps();
    int SetIoFormat(int dsd);
    int CreateOutputBuffers();
    int StartDevice();
    void ResetDeviceToPcm();
    void StartPositionTimer();
    void KillTimer();
    void StopFeeder();
    void FreePlayBlocks();
    void ReportError(const CString& text);
    void PushTime(uint64_t elapsed);

    // Buffer switch (callback thread, slot lock held).
    int ProcessBufferSwitch(const AsioTime* time, int index);
    // Returns the bytes of the half it wrote, from its start.
    size_t FillChannelBuffer(int half, int i, size_t rowsPlaying, size_t rowsOther, bool* ended,
                             bool* endedAgain);
    bool SeamlessInto(int other);
    void ClearOutputBuffers();
    OutputMode DeviceMode() const;
    void WriteSilence(int i, int half, OutputMode mode, size_t from = 0);

    // Feeder thread.
    static uint32_t OutputFeederThread(void* engine);
    uint32_t RunFeeder();
    // The feeder's wait of at most ms; true when the output stops.
    bool WaitFeeder(uint32_t ms);
    void SignalFeederStop();
    // Buffer switch: a block was taken from the queue of (slot, channel).
    void WakeFeederForRoom(int slot, int channel);
    double GetDevicePrefillSeconds();

    IAudioPlaySlots& m_slots;

    CCriticalSection m_slotLock; // guards the device record's switch state, the slots, play blocks
    COutputBlockQueues m_queues; // the block lock lives inside
    CEvent m_stopEvent{false, true};      // manual reset: the feeder's end
    CEvent m_prefilledEvent{false, true}; // set by the feeder once enough is queued
    // Auto reset: ends the feeder's current wait (a stop, a flush request, or room in a queue
    // while m_roomWanted is set). Waited on by the feeder only; set by any thread.
    CEvent m_feederWake{false, false};
    // Set by the feeder while it waits for room in the queue (m_roomSlot, m_roomChannel),
    // which it writes first; the buffer switch clears it and sets m_feederWake when it has
    // taken enough blocks from that queue.
    std::atomic<bool> m_roomWanted{false};
    std::atomic<int> m_roomSlot{0};
    std::atomic<int> m_roomChannel{0};
    // Set by a pause, cleared by the resume (which then sets m_feederWake) and by each start: an
    // idle feeder waits without a timeout meanwhile.
    std::atomic<bool> m_feederParked{false};

    // Device record. Written by the playback thread while no callback runs (the driver is
    // stopped or has no buffers); read by the switch.
    AsioDriverInfo m_driverInfo{};
    // Why the last open's driver refused to start (its own words, naming the device); empty
    // when it opened or gave no reason. Playback thread only.
    CString m_openError;
    int32_t m_inputChannels = 0, m_outputChannels = 0;
    int32_t m_minSize = 0, m_maxSize = 0, m_preferredSize = 0, m_granularity = 0;
    std::atomic<double> m_sampleRate{0}; // the rate asked at the next open; read by the timer
    bool m_postOutput = false;
    int32_t m_inputLatency = 0, m_outputLatency = 0;
    int32_t m_inputBuffers = 0, m_outputBuffers = 0;
    std::array<AsioBufferInfo, kMaxChannels> m_bufferInfos{};
    std::array<AsioChannelInfo, kMaxChannels> m_channelInfos{};
    std::array<std::unique_ptr<ChannelConverter>, kMaxChannels> m_converters;
    uint32_t m_channelMask = 0; // channels whose buffer has a converter: the ones fed
    int m_lastBuffer = -1;      // the last buffer with a converter: it counts and ends
    // Switch-side record (slot lock).
    double m_nanoSeconds = 0, m_samples = 0, m_tcSamples = 0;
    AsioTime m_timeInfo{};
    uint32_t m_sysRefTime = 0;
    bool m_stopped = true;

    // Engine state.
    std::atomic<int> m_deviceOpen{0}; // read by the switch and the probe
    double m_currentDeviceRate = 0;   // playback thread; read by the switch under the lock
    int m_currentIoFormat = 0;        // as m_currentDeviceRate
    bool m_pcmOnly = false;           // slot lock: the device is being returned to PCM
    std::atomic<bool> m_outputRunning{false};
    std::atomic<int> m_playingSlot{0};          // changed under the slot lock; read by the feeder
    std::atomic<uint64_t> m_samplesPlayed{0};   // changed under the slot lock; read by the timer
    bool m_wholeTrack = false;                  // snapshot taken at StartOutput
    std::atomic<bool> m_seamlessAllowed{false}; // published by the playback thread
    CString m_deviceName; // playback thread; the probe reads it through IsEngineDeviceOpen
    int m_stopDelayMs = 0, m_postStopDelayMs = 0;
    int m_resetToPcm = 0;
    std::array<Slot, 2> m_slot;
    int m_seamlessDecision = -1; // per switch: -1 not asked yet, else the one answer

    // Watchdog and timer.
    CPeriodicTimer m_timer;
    std::atomic<int32_t> m_watchdog{0}; // compare-exchange only: lifted by the switch, lowered
                                        // by the timer
    uint32_t m_lastTick = 0;            // timer thread
    std::array<int, 3> m_lastShown{-1, -1, -1}; // timer thread
    std::atomic<bool> m_resetPosted{false};     // one stop per reset request

    // Feeder thread: created and joined by the playback thread.
    std::unique_ptr<CWinThread> m_feeder;
};

// The engine for a playback thread (the thread's WaveDataPlayFactory).
std::unique_ptr<IWaveDataPlay> CreateWaveDataPlay(IAudioPlaySlots& slots);
