#pragma once
// The playback thread: takes the player's requests as thread messages (AudioPlayMessages.h),
// owns the two track slots and their decode workers, and drives the output engine.
//
// Threads. Other threads never call the handlers: they post to the thread's queue. The
// constructor and the destructor run on the owner's thread (the destructor only once the
// thread has ended, or was never started: it joins the thread first). The IAudioPlaySlots
// members are for the engine's threads and never block for long. Ownership of the members is
// written at each of them below.

#include "musicdata/TrackInfo.h"
#include "platform/CriticalSection.h"
#include "platform/Event.h"
#include "platform/WinThread.h"
#include "playback/PlayerEvents.h"
#include "playback/thread/AudioPlaySeams.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class CMusicDataAnalyze;
class CPlaylistCtrl;
class CPluginCtrl;
class CThrAudioPlayMessageFilter;

class CThrAudioPlay : public CWinThread, public IAudioPlaySlots {
public:
    // What the thread is built from; tests replace the engine, the holders, the reports and
    // the pauses of the message filter.
    struct Options {
        // Makes the output engine on the thread's start; required for playback.
        WaveDataPlayFactory engineFactory;
        // A new, unopened track holder (default: the holder with the program's sources).
        std::function<std::shared_ptr<CMusicDataAnalyze>()> holderFactory;
        // Where PLAYER_EVENT_* go (default: NotifyPlayerEvent).
        std::function<void(int kind, const PlayerEventArg& payload)> events;
        // Where the view's direct calls go (default: the relay's Notify* functions).
        std::function<void()> playRequested;
        std::function<void(int trackSeconds, int playlistSeconds)> timeUpdate;
        std::function<void(const CString& title, bool user)> trackSkipped;
        // The message filter's pauses (default: real ones).
        std::function<void(uint32_t ms)> filterWait;
        // Whether a decode worker's thread may start (default: always); tests refuse it.
        std::function<bool()> workerStartGate;
    };

    // Owner's thread. The stores follow the current engine settings' RamMode.
    CThrAudioPlay(std::shared_ptr<CPlaylistCtrl> playlist, std::shared_ptr<CPluginCtrl> pluginHost,
                  Options options = {});
    // Joins the thread (it must have been told to quit, or never started).
    ~CThrAudioPlay() override;

    bool InitInstance() override;
    int Run() override;
    bool PumpMessage() override;
    bool OnIdle(long count) override;
    int ExitInstance() override;

    // IAudioPlaySlots: any thread.
    int GetSlotTrackFormat(TrackFormat* format, int slot) override;
    int GetSlotState(int slot) override;
    void SetSlotState(int slot, int state) override;
    std::shared_ptr<IDecodedData> GetSlotStore(int slot) override;
    int GetBufferingMode() override { return m_bufferingMode.load(); }
    int GetReadyFlag() override { return m_readyFlag.load(); }
    int GetDopFlag() override { return m_dopFlag.load(); }
    int GetPlayingSlot() override { return m_playingSlot.load(); }
    EngineSettings GetEngineSettings() override;
    int GetElapsedBeforeCurrent() override;
    int GetPlayingTrackSeconds() override { return m_trackSeconds.load(); }
    void PostTrackEnd(int restart, int ranOut) override;
    void PostStop() override;

    // Any thread: the play state (0 stopped, 1 playing, 2 paused) and the entry being played.
    int GetPlayState() const { return m_playState.load(); }
    int GetCurrentEntryIndex() const { return m_currentEntry.load(); }

    // Playback thread only (the engine's calls, a test's probe): whether requests still wait.
    bool HasPendingMessages();

    // The engine tag in a message's lParam: bits 8 and up carry the generation of the output
    // that posted it (0: not from the engine, always acted on).
    static constexpr int kGenerationShift = 8;

protected:
    bool DispatchThreadMessage(const ThreadMessage& msg) override;

private:
    struct Slot;
    struct WorkerParam;

    // Handlers (playback thread).
    void OnPlayMessage(WPARAM wParam, LPARAM lParam);
    void OnStop(WPARAM wParam, LPARAM lParam);
    void OnPause();
    // false when no output was started at the new place (a stop or a track end follows).
    bool OnSeek(int seconds);
    void OnSettingsChanged();
    void OnShuffle(int on);
    void OnRepeatMode(int mode);
    void OnPlaylistChanged();
    void OnDeviceChange(WPARAM event);
    // The play order's position and the entry count, read under one lock hold.
    std::pair<int, int> PositionAndCount() const;
    void OnPrev(int user);
    void OnNext(int user);
    void OnTrackEnd(int restart, int ranOut);
    // What follows a track that ended (the play state set already).
    void FollowTrackEnd(int restart, int ranOut);
    // A join the output made whose track end is still on its way is taken now, as that track
    // end would be, so the request that follows acts on the slot really playing. The play state
    // stays (a pause stays a pause); the track end itself is dropped when it comes.
    void TakePendingJoin();
    // Whether the message is the track end of a join taken already (and so spent).
    bool IsTakenJoin(const ThreadMessage& msg);
    // Keeps the output from going on into the slot after the playing one, so that slot may be
    // loaded afresh, and returns it; joins made before are taken first. -1 when taking one
    // stopped playback.
    int HoldNextSlot();
    bool IsStale(LPARAM lParam) const;
    // The message map behind DispatchThreadMessage, which catches what a handler throws.
    bool DispatchRequest(const ThreadMessage& msg);
    void ReportOutOfMemory();

    // Play rules.
    void Play(int entry, bool user, bool force, bool backwards);
    void Resume();
    void Skip(bool backwards, bool user);
    void StopPlayback();
    void ReportSkippedTrack(bool user);
    void PostTrackStarted(int seconds, int entry, bool user);
    bool NextChangesFormat();
    bool IsSeamlessTransition() { return !NextChangesFormat(); }
    void PublishSeamless();
    bool CheckDeviceRemoved();
    // Runs nested requests while waiting for the ready flag; false when one of them took over
    // (the current operation is abandoned).
    bool WaitForReady(bool fromPlay);

    // Slots and workers.
    bool OpenTrack(int entry, bool showErrors);
    bool StartDecodeWorker(int entry, const TrackInfo& record);
    void JoinWorker(int slot);
    // Sets the slot's abort event and wakes a worker waiting for its turn.
    void AbortWorker(int slot);
    // Worker: waits for the turn; false when aborted first.
    bool TakeDecodeTurn(Slot& slot);
    void GiveBackDecodeTurn();
    void StopDecodeWorkers();
    void StopOutputAndWorkers();
    void PrepareNextTrack();
    bool IsGaplessMp3Pair();
    void CreateDecodedData();
    static uint32_t DecodeWorkerProc(void* param);
    void EndFailedWorker(const WorkerParam& param, bool outOfMemory);
    void DecodeWorker(const WorkerParam& param);
    void ReportLoadProgress(int percent);
    void Report(int kind, const PlayerEventArg& payload = {});

    // Fixed at construction.
    const std::shared_ptr<CPlaylistCtrl> m_playlist;
    const std::shared_ptr<CPluginCtrl> m_pluginHost;
    const Options m_options;

    // Made by InitInstance, released by ExitInstance; the playback thread's.
    std::unique_ptr<CThrAudioPlayMessageFilter> m_filter;
    std::unique_ptr<IWaveDataPlay> m_engine;

    // Written on the playback thread only; atomic where other threads read them.
    std::atomic<int> m_playState{0};
    std::atomic<int> m_currentEntry{0};
    int m_repeatMode = 0;
    std::atomic<int> m_playingSlot{0};
    std::atomic<int> m_bufferingMode{8};
    int m_nextLoadSlot = 0;
    TrackInfo m_lastExpanded; // the whole track the playing slot's store still holds
    bool m_lastExpandedValid = false;
    int m_pendingWholeSeek = -1;           // seconds to seek to once a whole-track reload is done
    bool m_pendingPause = false;           // a pause taken while waiting for data: start paused
    std::atomic<uint32_t> m_generation{1}; // of the output; changes whenever it is stopped
    std::atomic<int> m_trackSeconds{0};
    // Joins taken before their track end came, all of the output of m_takenJoinsGeneration.
    int m_takenJoins = 0;
    uint32_t m_takenJoinsGeneration = 0;

    // Written by the workers and the playback thread.
    std::atomic<int> m_readyFlag{0};
    std::atomic<int> m_dopFlag{0};
    CEvent m_readyEvent{false, true}; // set together with the ready flag; wakes the wait loop

    // The slots: holder and store pointers are guarded by m_slotLock (replaced on the playback
    // thread, read by the feeder); the worker object and the abort event belong to the
    // playback thread; the state is atomic (workers, feeder, thread).
    mutable CCriticalSection m_slotLock;
    std::unique_ptr<Slot> m_slots[2];
    // One worker decodes at a time: the turn is held from before its first read to its end.
    // m_decodeTurnBusy is guarded by m_decodeTurnLock; m_decodeTurnChanged is signalled when the
    // turn is given back and when a worker is aborted, so a waiting worker needs no polling.
    std::mutex m_decodeTurnLock;
    std::condition_variable m_decodeTurnChanged;
    bool m_decodeTurnBusy = false;

    // Guarded by m_settingsLock; written on the playback thread, read by any.
    mutable std::mutex m_settingsLock;
    EngineSettings m_settings;
};
