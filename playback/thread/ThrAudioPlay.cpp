/*
 * Runs playback on its own thread: posted requests go through DispatchThreadMessage to a handler,
 * which picks an entry and passes it to Play. Play stops the output, opens the source, starts a
 * decode worker, waits for it in WaitForReady, starts the output and prepares the following track.
 * Two slots alternate between the playing and the prepared track; the workers fill their stores
 * and the engine reaches them through the slot getters. m_slotLock guards the slot pointers, and
 * m_generation tags posted messages so that late ones are dropped. A slot's worker is joined
 * before its store is reset or replaced.
 */
#include "playback/thread/ThrAudioPlay.h"

#include "musicdata/HostErrors.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "platform/MemoryStatus.h"
#include "platform/SingleLock.h"
#include "platform/StringTable.h"
#include "playback/AppErrorManager.h"
#include "playback/ErrorText.h"
#include "playback/PlayerRelay.h"
#include "playback/settings/EngineSettingsStore.h"
#include "playback/stores/CreateDecodedData.h"
#include "playback/thread/AudioPlayMessages.h"
#include "playback/thread/MusicDataAnalyze.h"
#include "playback/thread/PlayRules.h"
#include "playback/thread/ThrAudioPlayMessageFilter.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t kIdNotEnoughMemory = 25026;
constexpr uint64_t kWholeTrackLimit = 3758096384ULL; // 3.5 GiB
constexpr uint64_t kFourGiB = 4294967296ULL;
constexpr uint64_t kSystemReserve = 367001600ULL;       // 350 MiB
constexpr uint64_t kMinAvailablePhys = 209715200ULL;    // 200 MiB
constexpr uint64_t kMinAvailableVirtual = 104857600ULL; // 100 MiB

// Rounds to the nearest second by adding a half before the cut: 200.4 gives 200, 200.5 gives 201.
int TotalSeconds(const TrackInfo& record) {
    return static_cast<int>(TrackDurationSeconds(record) + 0.5);
}

bool IsDsdRecord(const TrackInfo& record) {
    return IsDsdFormatText(record.formatText.GetString());
}

// A whole-track load that the memory cannot take, judged before anything is read.
bool ExceedsMemory(uint64_t total) {
    MemoryStatus ms;
    // A failed query refuses nothing; the load then goes on until a store write fails for lack of
    // room.
    if (!CMemoryStatus::Query(ms))
        return false;
    if (total > kWholeTrackLimit)
        return true;
    // Up to a fifth more than the free physical memory is accepted: with 1 GiB free, a track of
    // 1.2 GiB still passes this test.
    const double avail = static_cast<double>(std::min(ms.ullAvailPhys, kFourGiB));
    if (static_cast<double>(total) > 1.2 * avail)
        return true;
    if (static_cast<double>(total) > 0.9 * static_cast<double>(ms.ullTotalPhys))
        return true;
    // The subtraction is unsigned, so a machine with less than the reserve gets 0 instead of a
    // huge wrapped value. With 2048 MiB in all, the room is 1698 MiB, tighter than the 90 percent
    // above (about 1843 MiB).
    const uint64_t room = ms.ullTotalPhys > kSystemReserve ? ms.ullTotalPhys - kSystemReserve : 0;
    return total > room;
}

// Asked before each chunk of a whole-track load, because the estimate in ExceedsMemory is made
// once and other programs may take memory while the load runs.
bool MemoryRunningOut() {
    MemoryStatus ms;
    if (!CMemoryStatus::Query(ms))
        return false;
    return ms.ullAvailPhys < kMinAvailablePhys || ms.ullAvailVirtual < kMinAvailableVirtual;
}

} // namespace

// One of two equal places for a track; m_playingSlot says which one is heard. abort stays set once
// raised, so the worker sees it at whichever look comes next, until StartDecodeWorker clears it
// for the following worker.
struct CThrAudioPlay::Slot {
    std::shared_ptr<CMusicDataAnalyze> holder; // guarded by m_slotLock
    std::shared_ptr<IDecodedData> store;       // guarded by m_slotLock
    std::unique_ptr<CWinThread> worker;        // playback thread
    CEvent abort{false, true};                 // set by the playback thread, read by the worker
    // Auto reset: ends a worker's wait for room in a full store; set by the store when a read
    // makes room and by the abort.
    CEvent wake{false, false};
    std::atomic<int> state{0};             // 0 idle, 1 decoding, 2 finished
    std::atomic<bool> loadComplete{false}; // the worker stored the whole range
    // -1 means nothing usable is opened here. FollowTrackEnd compares this with the entry due next
    // and hands over only on a match.
    int entry = -1;                        // playback thread: the entry opened here
};

// Everything a worker needs, fixed when it starts: nothing is re-derived from the playlist's
// position later, which may have moved on.
struct CThrAudioPlay::WorkerParam {
    CThrAudioPlay* owner = nullptr;
    int slot = 0;
    int entry = 0;
    TrackInfo record;
    bool wholeTrack = false;
    int decodeMode = 0;
    // Tags the stop a worker posts when memory runs out, so that stop is ignored once a newer play
    // or seek has raised m_generation.
    uint32_t generation = 0;
    // These shared pointers keep the source and the store alive for the worker even if the slot
    // lets go of its own.
    std::shared_ptr<CMusicDataAnalyze> holder;
    std::shared_ptr<IDecodedData> store;
};

// The order counts: the settings give the buffering mode, and CreateDecodedData needs both the
// mode and the two slots.
CThrAudioPlay::CThrAudioPlay(std::shared_ptr<CPlaylistCtrl> playlist,
                             std::shared_ptr<CPluginCtrl> pluginHost, Options options)
    : m_playlist(std::move(playlist)), m_pluginHost(std::move(pluginHost)),
      m_options(std::move(options)) {
    m_settings = GetEngineSettingsSnapshot();
    m_bufferingMode = m_settings.ramMode == 0 ? BUFFERING_STREAMING : BUFFERING_WHOLE_TRACK;
    m_slots[0] = std::make_unique<Slot>();
    m_slots[1] = std::make_unique<Slot>();
    CreateDecodedData();
}

// Blocks without limit until the thread has ended, since Run and the handlers use the members
// destroyed right after this.
CThrAudioPlay::~CThrAudioPlay() {
    WaitForEnd(INFINITE);
}

bool CThrAudioPlay::InitInstance() {
    // m_playState is 0 when stopped, 1 when playing and 2 when paused. Playing includes the time a
    // track is still loading, before the output has started.
    m_playState = 0;
    m_filter = std::make_unique<CThrAudioPlayMessageFilter>(
        *this, CThrAudioPlayMessageFilter::Wait(m_options.filterWait));
    if (m_options.engineFactory)
        m_engine = m_options.engineFactory(*this);
    // The handlers use m_engine without a null check, so a thread without an engine must not start
    // to run.
    if (!m_engine)
        return false;
    m_engine->OnPlaybackThreadStart();
    return true;
}

int CThrAudioPlay::Run() {
    m_filter->Run(this);
    return ExitInstance();
}

bool CThrAudioPlay::PumpMessage() {
    return m_filter->PumpMessage();
}

bool CThrAudioPlay::OnIdle(long count) {
    return m_filter->OnIdle(count);
}

int CThrAudioPlay::ExitInstance() {
    // Workers end first, then the engine that reads the stores, and only then are stores and
    // sources let go. The filter goes last; HasPendingMessages allows for it being gone.
    StopDecodeWorkers();
    if (m_engine) {
        m_engine->OnPlaybackThreadEnd();
        m_engine.reset();
    }
    {
        CSingleLock lock(&m_slotLock, true);
        for (auto& slot : m_slots) {
            slot->store.reset();
            slot->holder.reset();
        }
    }
    m_filter.reset();
    return CWinThread::ExitInstance();
}

bool CThrAudioPlay::HasPendingMessages() {
    ThreadMessage msg;
    // Looks without removing anything. The filter's own queue counts too, as a message held there
    // no longer shows up in the thread's queue.
    return PeekMessage(msg, 0, 0, PM_NOREMOVE) || (m_filter && m_filter->QueuedCount() > 0);
}

// ---- IAudioPlaySlots ----

int CThrAudioPlay::GetSlotTrackFormat(TrackFormat* format, int slot) {
    if (!format || slot < 0 || slot > 1)
        return 0;
    CSingleLock lock(&m_slotLock, true);
    const auto& holder = m_slots[slot]->holder;
    // Turns the source's 0 for success into 1, and gives 0 for an empty slot. The lock is held
    // during the query, so the source cannot be swapped halfway.
    return holder && holder->GetTrackFormat(format) == 0 ? 1 : 0;
}

int CThrAudioPlay::GetSlotState(int slot) {
    return slot >= 0 && slot <= 1 ? m_slots[slot]->state.load() : 0;
}

void CThrAudioPlay::SetSlotState(int slot, int state) {
    if (slot >= 0 && slot <= 1)
        m_slots[slot]->state = state;
}

std::shared_ptr<IDecodedData> CThrAudioPlay::GetSlotStore(int slot) {
    if (slot < 0 || slot > 1)
        return nullptr;
    CSingleLock lock(&m_slotLock, true);
    // The caller gets a share of its own, so the store outlives the lock even when
    // CreateDecodedData replaces it a moment later.
    return m_slots[slot]->store;
}

EngineSettings CThrAudioPlay::GetEngineSettings() {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_settings;
}

int CThrAudioPlay::GetElapsedBeforeCurrent() {
    return m_playlist ? m_playlist->GetImpl()->GetElapsedBeforeCurrent() : 0;
}

void CThrAudioPlay::PostTrackEnd(int restart, int ranOut) {
    // The generation sits above kGenerationShift and leaves bit 0 free for ranOut; DispatchRequest
    // masks that bit out again and IsStale reads the rest.
    const LPARAM tag = static_cast<LPARAM>(m_generation.load()) << kGenerationShift;
    PostThreadMessage(WM_APP_TRACK_END, restart ? 1 : 0, (ranOut ? 1 : 0) | tag);
}

void CThrAudioPlay::PostStop() {
    const LPARAM tag = static_cast<LPARAM>(m_generation.load()) << kGenerationShift;
    PostThreadMessage(WM_APP_STOP, 0, tag);
}

// ---- dispatch ----

bool CThrAudioPlay::IsStale(LPARAM lParam) const {
    const uint32_t tag = static_cast<uint32_t>(static_cast<uint64_t>(lParam) >> kGenerationShift);
    // Tag 0 means untagged, as in a request from outside, and is always obeyed. A track end posted
    // under generation 7 is dropped once the counter stands at 8.
    return tag != 0 && tag != m_generation.load();
}

// Recognises the posted message of a join that TakePendingJoin has already acted on and uses up
// one count for it. Without this the playlist would move on twice for one track end. Only a
// seamless end (wParam 0) of the same generation can match.
bool CThrAudioPlay::IsTakenJoin(const ThreadMessage& msg) {
    const uint32_t tag =
        static_cast<uint32_t>(static_cast<uint64_t>(msg.lParam) >> kGenerationShift);
    if (msg.wParam != 0 || m_takenJoins == 0 || tag != m_takenJoinsGeneration)
        return false;
    --m_takenJoins;
    return true;
}

void CThrAudioPlay::TakePendingJoin() {
    // The two slots differ when the output has gone on into the prepared track but its track-end
    // message is still waiting. Example: m_playingSlot is 0 while the engine already plays 1.
    if (m_playState == 0 || m_engine->GetPlayingSlot() == m_playingSlot)
        return;
    const int state = m_playState;
    const uint32_t generation = m_generation.load();
    // The count belongs to one generation. Joins counted under an older one need no entry any
    // more, since IsStale drops their messages.
    if (m_takenJoinsGeneration != generation) {
        m_takenJoinsGeneration = generation;
        m_takenJoins = 0;
    }
    ++m_takenJoins;
    // The track end is followed as if playing: in state 2, Play could take the same entry for a
    // request to resume. The state found on entry is put back below.
    m_playState = 1;
    FollowTrackEnd(0, 1);
    // Handed over, the output is as it was; a fresh play or a stop has decided anew.
    if (m_generation.load() == generation && m_playState == 1)
        m_playState = state;
}

bool CThrAudioPlay::DispatchThreadMessage(const ThreadMessage& msg) {
    // No exception leaves a handler: the thread lives on, stopped, and out of memory is
    // answered as a load that runs out of it is.
    bool outOfMemory = false;
    try {
        return DispatchRequest(msg);
    } catch (const std::bad_alloc&) {
        // Only noted here: the playback is stopped first and the message comes after, so a failure
        // while reporting cannot prevent the stop.
        outOfMemory = true;
    } catch (...) {
    }
    try {
        StopPlayback();
        if (outOfMemory)
            ReportOutOfMemory();
    } catch (...) {
        // Even the stop has failed, so at least the state says stopped, and track ends, pauses and
        // automatic steps that arrive later are ignored.
        m_playState = 0;
    }
    return true;
}

void CThrAudioPlay::ReportOutOfMemory() {
    if (IAppErrorManager* errors = GetErrorManager())
        errors->ReportError(strings::Load(kIdNotEnoughMemory).GetString());
}

// Returns false for a message it does not know, so the caller can tell it was not handled.
// Everything it knows counts as handled, even when it is dropped as stale.
bool CThrAudioPlay::DispatchRequest(const ThreadMessage& msg) {
    switch (msg.message) {
    case WM_APP_PLAY:
        OnPlayMessage(msg.wParam, msg.lParam);
        return true;
    case WM_APP_SEEK:
        OnSeek(static_cast<int>(msg.wParam));
        return true;
    case WM_APP_UPDATE_POSITION:
        m_engine->NotifyPosition();
        return true;
    case WM_APP_STOP:
        if (!IsStale(msg.lParam))
            OnStop(msg.wParam, msg.lParam & 1);
        return true;
    case WM_APP_PAUSE:
        OnPause();
        return true;
    case WM_APP_PREV:
        OnPrev(static_cast<int>(msg.wParam));
        return true;
    case WM_APP_NEXT:
        OnNext(static_cast<int>(msg.wParam));
        return true;
    case WM_APP_TRACK_END:
        // IsTakenJoin is asked last because its yes uses up a count; a stale message must not do
        // that.
        if (!IsStale(msg.lParam) && !IsTakenJoin(msg))
            OnTrackEnd(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam & 1));
        return true;
    case WM_APP_SETTINGS_CHANGED:
        OnSettingsChanged();
        return true;
    case WM_APP_SHUFFLE:
        OnShuffle(static_cast<int>(msg.wParam));
        return true;
    case WM_APP_REPEAT:
        OnRepeatMode(static_cast<int>(msg.wParam));
        return true;
    case WM_APP_PLAYLIST_CHANGED:
        OnPlaylistChanged();
        return true;
    case WM_DEVICECHANGE:
        OnDeviceChange(msg.wParam);
        return true;
    default:
        return false;
    }
}

// ---- handlers ----

void CThrAudioPlay::Report(int kind, const PlayerEventArg& payload) {
    if (m_options.events)
        m_options.events(kind, payload);
    else
        NotifyPlayerEvent(kind, payload);
}

void CThrAudioPlay::OnPlayMessage(WPARAM wParam, LPARAM lParam) {
    // Bit 0 of lParam says the user asked, bit 1 forces a fresh start even when the entry is
    // paused: lParam 3 means both.
    Play(static_cast<int>(wParam), (lParam & 1) != 0, (lParam & 2) != 0, false);
}

void CThrAudioPlay::OnStop(WPARAM wParam, LPARAM lParam) {
    // Set before the work below, so the thread counts as stopped even if one of the later steps
    // throws.
    m_playState = 0;
    StopOutputAndWorkers();
    // Comes after the workers are joined; one still running could mark its entry again behind the
    // clearing.
    m_playlist->GetImpl()->ClearUnplayableMarks();
    m_trackSeconds = 0;
    PlayerEventArg arg;
    arg.value = static_cast<int32_t>(wParam);
    (void)lParam;
    Report(PLAYER_EVENT_STOPPED, arg);
}

void CThrAudioPlay::StopPlayback() {
    OnStop(0, 0);
}

void CThrAudioPlay::OnPause() {
    if (m_playState == 0)
        return;
    if (m_playState == 2) {
        Resume();
        return;
    }
    // The engine answers with the new state in the numbering of m_playState, and 0 means the
    // output was lost.
    const int state = m_engine->TogglePauseOutput();
    if (state == 0) {
        StopPlayback(); // the engine has reported why
        return;
    }
    m_playState = state;
    // A join made just before the output stopped is taken while nothing more can move.
    TakePendingJoin();
    if (m_playState == 2)
        Report(PLAYER_EVENT_PAUSED);
    else {
        PlayerEventArg arg;
        arg.value = 1;
        Report(PLAYER_EVENT_RESUMED, arg);
    }
}

// The one way back from a pause, for the pause and the play request alike: the slot states
// stay as they are, so a track whose worker has finished still ends.
void CThrAudioPlay::Resume() {
    // With m_dopFlag set and the output no longer running, a plain toggle is not enough. The place
    // is worked out from the samples played and the output rebuilt there by OnSeek: 1,323,000
    // samples at 44,100 Hz give second 30. A rate of 0 falls back to the start of the track.
    if (m_dopFlag && !m_engine->IsOutputRunning()) {
        const double rate = m_engine->GetDeviceSampleRate();
        const int seconds =
            rate > 0 ? static_cast<int>(static_cast<double>(m_engine->GetSamplesPlayed()) / rate)
                     : 0;
        // An output that could not be prepared has posted its track end or its stop; a
        // request taken while the seek waited has decided what plays now.
        if (!OnSeek(seconds) || m_playState != 2)
            return;
    }
    // After a rebuild the state is still 2 and OnSeek has started the output paused, so this
    // toggle is what makes it sound.
    const int state = m_engine->TogglePauseOutput();
    if (state == 0) {
        StopPlayback(); // the engine has reported why
        return;
    }
    m_playState = state;
    if (m_playState == 2) {
        Report(PLAYER_EVENT_PAUSED);
        return;
    }
    PlayerEventArg arg;
    arg.value = 1;
    Report(PLAYER_EVENT_RESUMED, arg);
}

bool CThrAudioPlay::OnSeek(int seconds) {
    ThreadMessage later;
    // Seeks that piled up, as when a slider is dragged, shrink to the last one; each would
    // otherwise stop the output and restart a worker.
    while (PeekMessage(later, WM_APP_SEEK, WM_APP_SEEK, PM_REMOVE))
        seconds = static_cast<int>(later.wParam);
    if (m_playState == 0)
        return false;
    if (seconds < 0)
        seconds = 0;
    m_engine->StopOutput(true);
    // The seek is in the track the output played last: a join made up to the stop is taken.
    const uint32_t stopped = m_generation.load();
    TakePendingJoin();
    if (m_playState == 0)
        return false;
    if (m_generation.load() != stopped)
        m_engine->StopOutput(true); // that track end played afresh: the seek is in it
    // Whatever the output or a worker posted before this point becomes stale. 0 is skipped on
    // wrap-around because it stands for untagged.
    if (++m_generation == 0)
        ++m_generation;
    // The worker must be gone before the range of its source changes below. A whole-track store
    // keeps its data and is only rewound, a streaming one is emptied.
    StopDecodeWorkers();

    auto impl = m_playlist->GetImpl();
    const int entry = impl->GetCurrentEntryIndex();
    TrackInfo record;
    impl->GetEntry(entry, &record);
    const int p = m_playingSlot;
    Slot& slot = *m_slots[p];
    std::shared_ptr<CMusicDataAnalyze> holder;
    std::shared_ptr<IDecodedData> store;
    {
        CSingleLock lock(&m_slotLock, true);
        holder = slot.holder;
        store = slot.store;
    }
    if (!holder || !store) {
        StopPlayback();
        return false;
    }
    TrackFormat format;
    holder->GetTrackFormat(&format);
    const double rate = format.format.nSamplesPerSec;
    // StartDecodeWorker takes its slot from m_nextLoadSlot, which otherwise points to the prepared
    // track. The pending place is cleared because an earlier seek may have left WaitForReady
    // before using it.
    m_nextLoadSlot = p;
    m_pendingWholeSeek = -1;
    if (m_bufferingMode == BUFFERING_WHOLE_TRACK) {
        if (slot.loadComplete) {
            // Everything is in memory, so only the read position moves: second 90 at 44,100 Hz is
            // sample frame 3,969,000. Joining the worker set the state to 0, so it is put back to
            // finished, and the ready flag lets WaitForReady return at once.
            store->Seek(static_cast<uint64_t>(seconds) * format.format.nSamplesPerSec);
            slot.state = 2;
            m_readyFlag = 1;
            m_readyEvent.SetEvent();
        } else {
            // The load was cut short: load the whole track again, then move to the place.
            holder->SetRange(record.startFrame, record.endFrame, 0);
            m_pendingWholeSeek = seconds;
            if (!StartDecodeWorker(entry, record)) {
                StopPlayback();
                return false;
            }
        }
    } else {
        // Streaming decodes again from the new place. The source counts in FRAMES_PER_SECOND,
        // unlike the store, which is moved in sample frames.
        holder->SetRange(record.startFrame, record.endFrame, seconds * FRAMES_PER_SECOND);
        if (!StartDecodeWorker(entry, record)) {
            StopPlayback();
            return false;
        }
    }
    m_engine->SeekOutput(seconds);
    const int blockAlign = format.format.nBlockAlign ? format.format.nBlockAlign : 1;
    m_engine->PrepareOutputSlot(format.format.nChannels, blockAlign, holder->IsMultiInstance(),
                                false, rate, format.kind);
    // A newer seek makes the load just started useless, so the whole procedure begins again
    // instead of waiting for it.
    if (PeekMessage(later, WM_APP_SEEK, WM_APP_SEEK, PM_REMOVE))
        return OnSeek(static_cast<int>(later.wParam));
    m_pendingPause = false;
    // False means another request was carried out during the wait. The playback state is no longer
    // this seek's to change, so it leaves at once.
    if (!WaitForReady(false))
        return false;
    if (m_pendingWholeSeek >= 0) {
        // The reloaded track stands at its start until it is moved here. Only a complete load is
        // remembered for reuse by Play.
        store->Seek(static_cast<uint64_t>(m_pendingWholeSeek) * format.format.nSamplesPerSec);
        m_pendingWholeSeek = -1;
        if (slot.loadComplete) {
            m_lastExpanded = record;
            m_lastExpandedValid = true;
        }
    }
    bool paused = m_playState == 2;
    // A pause request taken during the wait reverses the state found: a seek made while paused
    // then starts playing, one made while playing starts paused.
    if (m_pendingPause) {
        paused = !paused;
        m_pendingPause = false;
        Report(paused ? PLAYER_EVENT_PAUSED : PLAYER_EVENT_RESUMED, PlayerEventArg{1, {}});
    }
    const int started = m_engine->StartOutput(&record, format.format.wBitsPerSample, paused, rate);
    m_playState = paused ? 2 : 1;
    // The prepared track was thrown away with its worker above, so it has to be opened and decoded
    // again.
    PrepareNextTrack();
    return started == 0;
}

void CThrAudioPlay::OnSettingsChanged() {
    const EngineSettings next = GetEngineSettingsSnapshot();
    EngineSettings current = GetEngineSettings();
    // Only these three need a stop. Other settings are swapped in while the track plays on and are
    // seen by the next GetEngineSettings call.
    const bool storesOrDevice = next.deviceName != current.deviceName ||
                                next.ramMode != current.ramMode ||
                                next.decodeMode != current.decodeMode;
    if (m_playState != 0) {
        if (!storesOrDevice) {
            std::lock_guard<std::mutex> guard(m_settingsLock);
            m_settings = next;
            return;
        }
        // Stores and the device change only under a stopped output.
        StopPlayback();
    }
    {
        std::lock_guard<std::mutex> guard(m_settingsLock);
        m_settings = next;
    }
    m_engine->OpenOutputDevice(-1, next.deviceName);
    m_bufferingMode = next.ramMode == 0 ? BUFFERING_STREAMING : BUFFERING_WHOLE_TRACK;
    // Entries that failed under the old device or decode mode get a new try.
    m_playlist->GetImpl()->ClearUnplayableMarks();
    CreateDecodedData();
    // The new stores are empty; if the last track were still remembered, Play could take an empty
    // store for a loaded one.
    m_lastExpanded = TrackInfo();
    m_lastExpandedValid = false;
}

void CThrAudioPlay::OnShuffle(int on) {
    // The new order starts with the track the output plays.
    if (m_playState != 0)
        HoldNextSlot();
    auto impl = m_playlist->GetImpl();
    {
        CSingleLock lock(impl->Lock(), true);
        // The position is read only after HoldNextSlot, which may have moved it on by taking a
        // join. The lock covers both the read and the rebuild, so the entry kept in front is the
        // current one. -1 stands for no entry to keep.
        impl->BuildOrder(on ? 1 : 0, m_playState == 0 ? -1 : impl->GetCurrentEntryIndex());
    }
    OnPlaylistChanged();
}

void CThrAudioPlay::OnRepeatMode(int mode) {
    // A join the output made under the old mode is taken under it.
    if (m_playState != 0)
        HoldNextSlot();
    m_repeatMode = mode;
    // Whether and what follows the playing track depends on the mode in every case.
    OnPlaylistChanged();
}

// Throws away the prepared track and prepares the one that now follows, while the playing track
// goes on untouched. A stopped thread has nothing prepared, so it does nothing.
void CThrAudioPlay::OnPlaylistChanged() {
    if (m_playState == 0)
        return;
    const int o = HoldNextSlot();
    if (o < 0)
        return;
    // Edits to the list can shift the index of the playing track; Play compares this value to
    // recognise a request for the paused entry.
    m_currentEntry = m_playlist->GetImpl()->GetCurrentEntryIndex();
    // The worker writes into this store, so it must have ended before the store is emptied and the
    // engine told to drop what it holds for the slot.
    JoinWorker(o);
    std::shared_ptr<IDecodedData> store;
    {
        CSingleLock lock(&m_slotLock, true);
        m_slots[o]->holder.reset();
        store = m_slots[o]->store;
    }
    m_slots[o]->entry = -1;
    m_slots[o]->loadComplete = false;
    if (store)
        store->Reset();
    m_engine->RequestSlotFlush(o);
    m_nextLoadSlot = o;
    PrepareNextTrack();
}

// Claims the slot that is not playing so it can be refilled, and returns it, or -1 when playback
// ended meanwhile. If the output has already moved from slot 0 into slot 1, the claim on 1 is
// refused; taking the join makes 1 the playing slot and 0 is tried next.
int CThrAudioPlay::HoldNextSlot() {
    int o = 1 - m_playingSlot;
    // Each refusal is a join the output made: taking it moves the thread on, so this ends.
    while (!m_engine->HoldNextSlot(o)) {
        TakePendingJoin();
        if (m_playState == 0)
            return -1;
        o = 1 - m_playingSlot;
    }
    return o;
}

void CThrAudioPlay::OnDeviceChange(WPARAM event) {
    if (event == DBT_DEVNODES_CHANGED)
        CheckDeviceRemoved();
}

bool CThrAudioPlay::CheckDeviceRemoved() {
    // A whole track still loading has no output running yet. Besides the pause, this is the one
    // state in which the device is checked here; returning true means playback was stopped.
    const bool loading =
        m_playState == 1 && m_bufferingMode == BUFFERING_WHOLE_TRACK && m_readyFlag == 0;
    if (m_playState != 2 && !loading)
        return false;
    if (m_engine->IsDeviceUsable(GetEngineSettings().deviceName))
        return false;
    if (IAppErrorManager* errors = GetErrorManager())
        errors->ReportError(GetNoDeviceText().GetString());
    StopPlayback();
    return true;
}

// Waits for the worker in short steps and lets requests through in between. On false a nested
// handler has already decided what plays, so the caller has to return without touching slots or
// state.
bool CThrAudioPlay::WaitForReady(bool fromPlay) {
    while (m_readyFlag == 0) {
        m_readyEvent.Lock(1);
        ThreadMessage msg;
        // The range goes by message numbers: whatever is numbered from WM_APP_PLAY to WM_APP_SEEK
        // is removed and dispatched here. The same holds for the range from WM_APP_STOP to
        // WM_APP_NEXT below.
        if (PeekMessage(msg, WM_APP_PLAY, WM_APP_SEEK, PM_REMOVE)) {
            DispatchThreadMessage(msg);
            return false;
        }
        if (PeekMessage(msg, WM_APP_STOP, WM_APP_NEXT, PM_REMOVE)) {
            if (msg.message == WM_APP_PAUSE) {
                // Kept for the start: the output begins paused.
                m_pendingPause = !m_pendingPause;
                continue;
            }
            // A stop left by an earlier output or worker must not end the load now running.
            if (msg.message == WM_APP_STOP && IsStale(msg.lParam))
                continue;
            DispatchThreadMessage(msg);
            return false;
        }
        if (fromPlay && PeekMessage(msg, WM_DEVICECHANGE, WM_DEVICECHANGE, PM_REMOVE)) {
            if (msg.wParam == DBT_DEVNODES_CHANGED && CheckDeviceRemoved())
                return false;
        }
    }
    return true;
}

// ---- play rules ----

void CThrAudioPlay::Play(int entry, bool user, bool force, bool backwards) {
    if (m_options.playRequested)
        m_options.playRequested();
    else
        NotifyPlayRequested();
    // A request for the entry that is paused continues it. The handlers for steps and track ends
    // set the state to 1 beforehand, so they get past this and start afresh.
    if (!force && m_playState == 2 && entry == m_currentEntry) {
        Resume();
        return;
    }
    StopOutputAndWorkers();
    auto impl = m_playlist->GetImpl();
    m_currentEntry = entry;
    impl->SetCurrentByEntry(entry);
    // Checked after the old track has been stopped, so an index out of range still ends what was
    // playing.
    if (entry < 0 || entry >= impl->GetCount()) {
        // The list shrank after the request: nothing left to play here.
        if (m_playState != 0)
            StopPlayback();
        return;
    }
    TrackInfo record;
    impl->GetEntry(entry, &record);
    // Marked by an earlier attempt: it is passed over in the direction of travel without being
    // opened again.
    if (record.unplayable) {
        Skip(backwards, user);
        return;
    }
    const int p = m_playingSlot;
    Slot& slot = *m_slots[p];
    std::shared_ptr<IDecodedData> store = GetSlotStore(p);
    bool reused = false;
    // The same track as last time, still completely in memory, is played without reading it again.
    // StopDecodeWorkers has rewound the store but set the slot to idle, so the state and the ready
    // flag are restored.
    if (m_bufferingMode == BUFFERING_WHOLE_TRACK && m_lastExpandedValid &&
        record == m_lastExpanded && slot.loadComplete && slot.holder) {
        reused = true;
        slot.state = 2;
        m_readyFlag = 1;
        m_readyEvent.SetEvent();
    } else {
        // Frees the old track's memory before the next one is opened, so the two do not have to
        // fit together.
        if (store)
            store->Release();
        slot.loadComplete = false;
        m_lastExpanded = TrackInfo();
        m_lastExpandedValid = false;
    }
    if (m_bufferingMode == BUFFERING_WHOLE_TRACK && !m_engine->CheckOutputDevice())
        return; // the check has reported it and posted the stop
    if (!reused) {
        m_nextLoadSlot = p;
        if (!OpenTrack(entry, true)) {
            impl->MarkUnplayable(entry);
            Skip(backwards, user);
            return;
        }
    }
    std::shared_ptr<CMusicDataAnalyze> holder;
    {
        CSingleLock lock(&m_slotLock, true);
        holder = slot.holder;
    }
    const int multiInstance = holder->IsMultiInstance();
    if (!reused && !StartDecodeWorker(entry, record)) {
        // Without a worker nothing would ever end this track.
        impl->MarkUnplayable(entry);
        Skip(backwards, user);
        return;
    }
    // Set before the wait: CheckDeviceRemoved recognises a loading track by state 1, and a stop
    // during the load finds something to stop.
    m_playState = 1;
    m_trackSeconds = TotalSeconds(record);
    // Reported before the data is ready, so the new title shows while a long load is still
    // running.
    PostTrackStarted(TotalSeconds(record), impl->GetCurrentEntryIndex(), user);
    if (m_options.timeUpdate)
        m_options.timeUpdate(0, impl->GetElapsedBeforeCurrent());
    else
        NotifyTimeUpdate(0, impl->GetElapsedBeforeCurrent());
    TrackFormat format;
    holder->GetTrackFormat(&format);
    const double rate = format.format.nSamplesPerSec;
    const int blockAlign = format.format.nBlockAlign ? format.format.nBlockAlign : 1;
    m_engine->PrepareOutputSlot(format.format.nChannels, blockAlign, multiInstance, false, rate,
                                format.kind);
    m_pendingPause = false;
    if (!WaitForReady(true))
        return;
    const bool paused = m_pendingPause;
    m_pendingPause = false;
    if (m_engine->StartOutput(&record, format.format.wBitsPerSample, paused, rate) == -1) {
        // The mark has to be in place before the track end is handled: DecideTrackEnd then sees
        // currentUnplayable and, with repeat title, stops instead of trying the same entry for
        // ever.
        impl->MarkUnplayable(entry);
        ReportSkippedTrack(user);
    } else if (paused) {
        m_playState = 2;
        Report(PLAYER_EVENT_PAUSED);
    }
    // Only a load that reached the end of its data may be reused; one that was cut short would
    // play as a shortened track.
    if (m_bufferingMode == BUFFERING_WHOLE_TRACK && slot.loadComplete) {
        m_lastExpanded = record;
        m_lastExpandedValid = true;
    }
    PrepareNextTrack();
}

void CThrAudioPlay::Skip(bool backwards, bool user) {
    auto impl = m_playlist->GetImpl();
    int position = 0;
    int count = 0;
    bool all = false;
    {
        // Position, count and marks are read under one lock, so DecideSkip does not get a position
        // from before an edit with a count from after it.
        CSingleLock lock(impl->Lock(), true);
        position = impl->GetCurrent();
        count = impl->GetCount();
        all = impl->AreAllUnplayable() != 0;
    }
    switch (DecideSkip(all, m_repeatMode, backwards, position, count)) {
    case SkipAction::Stop:
        StopPlayback();
        return;
    case SkipAction::StepBack:
    case SkipAction::StepForward:
        // Playing on through the chain: a stop meanwhile ends it (the steps ignore a stopped
        // thread).
        m_playState = 1;
        ReportSkippedTrack(user);
        // Posted, not called, so a long run of unplayable entries does not nest deeper with each
        // one. The 0 in wParam marks an automatic step, which OnPrev and OnNext ignore when
        // stopped.
        PostThreadMessage(backwards ? WM_APP_PREV : WM_APP_NEXT, 0, 0);
        return;
    }
}

void CThrAudioPlay::ReportSkippedTrack(bool user) {
    TrackInfo record;
    m_playlist->GetImpl()->GetEntry(m_currentEntry, &record);
    CString title = record.title;
    if (title.IsEmpty())
        title = record.displayName;
    if (title.IsEmpty())
        title = CString(u"unknown track");
    if (m_options.trackSkipped)
        m_options.trackSkipped(title, user);
    else
        NotifyTrackSkipped(title, user);
}

void CThrAudioPlay::PostTrackStarted(int seconds, int entry, bool user) {
    PlayerEventArg arg;
    arg.started = TrackStartInfo{seconds, entry, user ? 1 : 0};
    Report(PLAYER_EVENT_TRACK_STARTED, arg);
}

bool CThrAudioPlay::NextChangesFormat() {
    // With repeat title the next track is the same entry, so there is nothing to compare.
    if (m_repeatMode == 1)
        return false;
    auto impl = m_playlist->GetImpl();
    TrackInfo current;
    TrackInfo next;
    {
        CSingleLock lock(impl->Lock(), true);
        if (impl->GetCount() == 0)
            return false;
        impl->GetEntry(impl->GetCurrentEntryIndex(), &current);
        impl->GetEntry(impl->GetNextEntry(), &next);
    }
    // Only the kind and the sample rate count: going from 44,100 to 48,000 Hz is a change, while a
    // different bit depth or channel count is not.
    return IsDsdRecord(current) != IsDsdRecord(next) ||
           current.format.nSamplesPerSec != next.format.nSamplesPerSec;
}

void CThrAudioPlay::PublishSeamless() {
    bool allowed = false;
    if (!NextChangesFormat())
        allowed = m_repeatMode != 0 || m_playlist->GetImpl()->GetNextPosition() != 0;
    m_engine->SetSeamlessAllowed(allowed);
}

std::pair<int, int> CThrAudioPlay::PositionAndCount() const {
    auto impl = m_playlist->GetImpl();
    // One lock for both values keeps them from the same version of the list.
    CSingleLock lock(impl->Lock(), true);
    return {impl->GetCurrent(), impl->GetCount()};
}

void CThrAudioPlay::OnPrev(int user) {
    // An automatic step that arrives after a stop is dropped, while the user may step from a
    // standstill and so start playback.
    if (user == 0 && m_playState == 0)
        return;
    // Also turns a pause into playing: with a single entry and repeat on, the step leads back to
    // the paused entry, and in state 2 Play would resume it instead of starting it again.
    m_playState = 1;
    auto impl = m_playlist->GetImpl();
    const auto [position, count] = PositionAndCount();
    const StepDecision d = DecidePrevious(m_repeatMode, position, count);
    switch (d.action) {
    case StepAction::Stop:
        StopPlayback();
        return;
    case StepAction::PlayAt:
        m_playlist->SetCurrentPosition(d.position);
        // The last argument keeps the direction, so an unplayable entry is skipped backwards as
        // well.
        Play(impl->GetCurrentEntryIndex(), user != 0, false, true);
        return;
    case StepAction::PlayEntry:
        Play(d.entry, user != 0, false, true);
        return;
    }
}

void CThrAudioPlay::OnNext(int user) {
    if (user == 0 && m_playState == 0)
        return;
    m_playState = 1;
    auto impl = m_playlist->GetImpl();
    const auto [position, count] = PositionAndCount();
    const StepDecision d = DecideNext(m_repeatMode, position, count);
    if (d.action == StepAction::Stop) {
        StopPlayback();
        return;
    }
    m_playlist->SetCurrentPosition(d.position);
    Play(impl->GetCurrentEntryIndex(), user != 0, false, false);
}

void CThrAudioPlay::OnTrackEnd(int restart, int ranOut) {
    if (m_playState == 0)
        return;
    m_playState = 1;
    FollowTrackEnd(restart, ranOut);
}

// Collects what DecideTrackEnd needs, then either plays the chosen entry through Play or just
// swaps the slots when the output is already in the prepared one. Reached from the track-end
// message and from TakePendingJoin.
void CThrAudioPlay::FollowTrackEnd(int restart, int ranOut) {
    auto impl = m_playlist->GetImpl();
    TrackEndInput in;
    {
        CSingleLock lock(impl->Lock(), true);
        in.repeatMode = m_repeatMode;
        in.shuffle = impl->GetShuffle() != 0;
        in.position = impl->GetCurrent();
        in.count = impl->GetCount();
        TrackInfo current;
        if (in.count > 0 && impl->GetEntry(impl->GetCurrentEntryIndex(), &current) == 0)
            in.currentUnplayable = current.unplayable != 0;
        in.allUnplayable = impl->AreAllUnplayable() != 0;
    }
    in.restart = restart != 0;
    in.ranOut = ranOut != 0;
    in.nextChangesFormat = NextChangesFormat();
    const EndDecision d = DecideTrackEnd(in);
    switch (d.action) {
    case EndAction::Stop:
        StopPlayback();
        return;
    case EndAction::StopAtStart:
        // The stop comes first, then the move, so position 0 is current for the next play and the
        // old track is not touched.
        StopPlayback();
        m_playlist->SetCurrentPosition(0);
        return;
    case EndAction::StopReshuffle:
        StopPlayback();
        m_playlist->SetShuffle(1, -1);
        m_playlist->SetCurrentPosition(0);
        return;
    case EndAction::Play:
    case EndAction::HandOver:
        break;
    }
    if (d.freshOrder) {
        // The new order starts with the entry prepared to follow, so the track heard is the
        // one shown.
        CSingleLock lock(impl->Lock(), true);
        impl->BuildOrder(1, impl->GetNextEntry());
    }
    m_playlist->SetCurrentPosition(d.position);
    const int c = impl->GetCurrentEntryIndex();
    const int o = 1 - m_playingSlot;
    // The hand-over needs streaming and a slot that holds exactly the entry now due. After a
    // failed preparation the slot's entry is -1, so Play opens the track itself.
    if (d.action == EndAction::Play || m_bufferingMode == BUFFERING_WHOLE_TRACK ||
        m_slots[o]->entry != c) {
        Play(c, false, false, false);
        return;
    }
    // Nothing is stopped or started here, the slots only change roles: if 0 was playing, 1 is now,
    // and 0 becomes free for the track after it.
    m_playingSlot = o;
    m_currentEntry = c;
    TrackInfo record;
    impl->GetEntry(c, &record);
    m_trackSeconds = TotalSeconds(record);
    PostTrackStarted(TotalSeconds(record), c, false);
    m_nextLoadSlot = 1 - o;
    PrepareNextTrack();
}

// ---- slots and workers ----

void CThrAudioPlay::CreateDecodedData() {
    CSingleLock lock(&m_slotLock, true);
    for (auto& slot : m_slots) {
        slot->store = CreateDecodedDataStore(m_bufferingMode);
        slot->loadComplete = false;
    }
}

bool CThrAudioPlay::IsGaplessMp3Pair() {
    // Both tracks of the pair must be MP3 and the setting on; OpenTrack then asks the source to
    // trim silence. A list of one entry has no pair.
    if (!GetEngineSettings().mp3Gapless)
        return false;
    auto impl = m_playlist->GetImpl();
    CSingleLock lock(impl->Lock(), true);
    if (impl->GetCount() <= 1)
        return false;
    TrackInfo current;
    TrackInfo next;
    impl->GetEntry(impl->GetCurrentEntryIndex(), &current);
    impl->GetEntry(impl->GetNextEntry(), &next);
    return current.sourceType == SOURCE_MP3 && next.sourceType == SOURCE_MP3;
}

bool CThrAudioPlay::OpenTrack(int entry, bool showErrors) {
    TrackInfo record;
    if (m_playlist->GetImpl()->GetEntry(entry, &record) != 0)
        return false;
    const int s = m_nextLoadSlot;
    {
        CSingleLock lock(&m_slotLock, true);
        // The slot is cleared before anything can fail, so a failed open leaves entry at -1 and
        // does not look like a prepared track.
        m_slots[s]->holder.reset();
    }
    m_slots[s]->entry = -1;
    m_slots[s]->loadComplete = false;
    if (record.sourceType == SOURCE_UNKNOWN)
        return false;
    const EngineSettings settings = GetEngineSettings();
    AnalyzeOpenParams params;
    params.pluginHost = m_pluginHost.get();
    params.sourceType = record.sourceType;
    params.path = record.path;
    params.trimSilence = IsGaplessMp3Pair();
    params.silenceThresholdDb = static_cast<double>(settings.thrGapless);
    params.decodeMode = settings.decodeMode;
    // Opened before it is put in the slot, so the feeder's format query never waits for it.
    auto holder =
        m_options.holderFactory ? m_options.holderFactory() : std::make_shared<CMusicDataAnalyze>();
    const int result = holder->Open(params);
    {
        CSingleLock lock(&m_slotLock, true);
        m_slots[s]->holder = holder;
    }
    if (result == 0) {
        // The range limits the source to this entry's part of its file; the last argument is the
        // offset into it, 0 for the beginning.
        holder->SetRange(record.startFrame, record.endFrame, 0);
        m_slots[s]->entry = entry;
        return true;
    }
    // Errors show only for a track about to play. One opened ahead fails quietly, and its caller
    // marks it.
    if (showErrors) {
        if (IAppErrorManager* errors = GetErrorManager())
            errors->ReportError(GetErrorText(result, record.path).GetString());
    }
    return false;
}

// Ends the worker of a slot and waits for it without limit, which works because AbortWorker wakes
// it from both of its waits. Without a worker it only sets the state to idle.
void CThrAudioPlay::JoinWorker(int s) {
    Slot& slot = *m_slots[s];
    AbortWorker(s);
    if (slot.worker) {
        slot.worker->WaitForEnd(INFINITE);
        slot.worker.reset();
    }
    slot.state = 0;
}

bool CThrAudioPlay::StartDecodeWorker(int entry, const TrackInfo& record) {
    const int s = m_nextLoadSlot;
    Slot& slot = *m_slots[s];
    // The old worker must be gone before the engine frees the slot's blocks and the store is
    // emptied for the new one.
    JoinWorker(s);
    m_engine->FreeSlotBlocks(s);
    auto param = std::make_unique<WorkerParam>();
    param->owner = this;
    param->slot = s;
    param->entry = entry;
    param->record = record;
    param->wholeTrack = m_bufferingMode == BUFFERING_WHOLE_TRACK;
    param->decodeMode = GetEngineSettings().decodeMode;
    param->generation = m_generation.load();
    {
        CSingleLock lock(&m_slotLock, true);
        param->holder = slot.holder;
        param->store = slot.store;
    }
    if (param->store)
        param->store->Reset();
    slot.loadComplete = false;
    // Cleared before the worker runs; done later, it could wipe out the signal of a worker that
    // finishes at once and leave WaitForReady waiting.
    m_readyFlag = 0;
    m_readyEvent.ResetEvent();
    // Joining the old worker has set both events, and a new one would end immediately if abort
    // stayed set.
    slot.abort.ResetEvent();
    slot.wake.ResetEvent();
    if (m_options.workerStartGate && !m_options.workerStartGate())
        return false;
    WorkerParam* raw = param.get();
    auto worker = std::make_unique<CWinThread>(&CThrAudioPlay::DecodeWorkerProc, raw);
    // Created suspended so the state and the worker pointer are in place first. A quick worker
    // could otherwise report 2 and have it overwritten with 1. If creation fails, param still owns
    // the data and frees it.
    if (!worker->CreateThread(CREATE_SUSPENDED))
        return false;
    param.release(); // the worker's procedure frees it now
    m_nextLoadSlot = 1 - s;
    slot.state = 1; // decoding from now on, also for a reader that looks before it runs
    slot.worker = std::move(worker);
    slot.worker->ResumeThread();
    return true;
}

uint32_t CThrAudioPlay::DecodeWorkerProc(void* param) {
    if (!param)
        return static_cast<uint32_t>(-1);
    // Takes over what StartDecodeWorker released, and frees it on each way out. It lives outside
    // the try block because the handlers below still read it.
    std::unique_ptr<WorkerParam> p(static_cast<WorkerParam*>(param));
    try {
        p->owner->DecodeWorker(*p);
        return 0;
    } catch (const std::bad_alloc&) {
        p->owner->EndFailedWorker(*p, true);
    } catch (...) {
        p->owner->EndFailedWorker(*p, false);
    }
    return static_cast<uint32_t>(-1);
}

// A worker that an exception ended (its turn and its chunk were given back on the way out):
// out of memory ends the playback as a load that runs out of it does; anything else is a track
// that cannot be decoded. Either way the slot counts as finished, so nothing waits for it.
void CThrAudioPlay::EndFailedWorker(const WorkerParam& param, bool outOfMemory) {
    Slot& slot = *m_slots[param.slot];
    try {
        if (param.store)
            param.store->Reset();
        if (outOfMemory) {
            // Carries the generation the worker started under, so it cannot stop a track begun
            // later.
            PostThreadMessage(WM_APP_STOP, 0,
                              static_cast<LPARAM>(param.generation) << kGenerationShift);
            ReportOutOfMemory();
        } else if (param.slot == m_playingSlot.load()) {
            m_playlist->GetImpl()->MarkUnplayable(param.entry);
            if (IAppErrorManager* errors = GetErrorManager())
                errors->ReportError(GetErrorText(ERR_DECODE_FAILED, param.record.path).GetString());
        }
    } catch (...) {
    }
    // Outside the try block so it runs even when reporting fails; otherwise WaitForReady would
    // wait for a worker that no longer exists.
    slot.loadComplete = false;
    slot.state = 2;
    m_readyFlag = 1;
    m_readyEvent.SetEvent();
}

void CThrAudioPlay::ReportLoadProgress(int percent) {
    PlayerEventArg arg;
    arg.value = percent;
    Report(PLAYER_EVENT_LOAD_PROGRESS, arg);
}

// Sizes the store, waits for its turn, then reads chunk by chunk until the data ends, an abort
// comes or something fails. A streaming worker fills the store and waits for room; a whole-track
// worker reports progress and raises the ready flag only at the end.
void CThrAudioPlay::DecodeWorker(const WorkerParam& param) {
    Slot& slot = *m_slots[param.slot];
    auto finish = [&] {
        // Whatever ended the worker, the waiter is released and the slot counts as finished.
        slot.state = 2;
        m_readyFlag = 1;
        m_readyEvent.SetEvent();
    };
    const auto& holder = param.holder;
    const auto& store = param.store;
    if (!holder || !store) {
        finish();
        return;
    }
    slot.state = 1;
    TrackFormat format;
    holder->GetTrackFormat(&format);
    const uint32_t blockAlign = format.format.nBlockAlign ? format.format.nBlockAlign : 1;
    // Remembered for Resume, which has to rebuild a stopped output when this is set.
    m_dopFlag = holder->IsDsd() == 1 && param.decodeMode == 0 ? 1 : 0;

    int result = ERR_OK;
    bool outOfMemory = false;
    // A whole track asks for all its blocks at once, a stream for eight seconds: at 44,100 Hz that
    // is 352,800 blocks. At least one block is requested below, even when the record gives no
    // size.
    const uint64_t units = param.wholeTrack ? param.record.dataBytes / blockAlign
                                            : 8ULL * format.format.nSamplesPerSec;
    if (store->Allocate(blockAlign, std::max<uint64_t>(units, 1)) != 1)
        outOfMemory = true;

    // False means the worker was told to stop while waiting; loadComplete is still false from the
    // start, so nothing is taken for loaded.
    if (!TakeDecodeTurn(slot)) {
        finish();
        return;
    }
    // Given back however the worker ends, an exception included.
    struct TurnHold {
        CThrAudioPlay* owner;
        ~TurnHold() { owner->GiveBackDecodeTurn(); }
    } turn{this};
    const uint64_t total = holder->GetRemainingBytes();
    // The test for a positive total also keeps the percentage below from dividing by zero.
    const bool progress = param.wholeTrack && total > 0;
    if (progress)
        ReportLoadProgress(1);
    if (!outOfMemory && param.wholeTrack && ExceedsMemory(total))
        outOfMemory = true;

    bool aborted = false;
    uint64_t loaded = 0;
    int lastPercent = -1;
    while (!outOfMemory) {
        if (slot.abort.IsSet()) {
            aborted = true;
            break;
        }
        if (param.wholeTrack && MemoryRunningOut()) {
            outOfMemory = true;
            break;
        }
        void* buffer = nullptr;
        ReadState state;
        result = holder->Read(&buffer, &state);
        // The chunk goes back to its source at the end of this round, however it ends.
        struct ChunkHold {
            CMusicDataAnalyze* holder;
            void* buffer;
            ~ChunkHold() { holder->FreeBuffer(buffer); }
        } chunk{holder.get(), buffer};
        if (progress) {
            loaded += state.bytes;
            // Capped at 100 because a source may deliver more than it announced. 50 MB of 200 MB
            // gives 25, and a value is sent only when it differs from the last.
            const int percent = static_cast<int>(std::min<uint64_t>(loaded * 100 / total, 100));
            if (percent != lastPercent && percent > 1) {
                ReportLoadProgress(percent);
                lastPercent = percent;
            }
        }
        bool more = false;
        // The last data may arrive together with ERR_END_OF_DATA: it is stored and one more read
        // follows, which then brings no bytes and ends the loop.
        if ((result == ERR_OK || result == ERR_END_OF_DATA) && buffer && state.bytes) {
            more = true;
            for (;;) {
                int w = store->Write(buffer, state.bytes / blockAlign);
                if (w == DD_WRITE_REFUSED && !param.wholeTrack) {
                    // Armed before the second look, so room made in between still wakes us.
                    store->SetRoomEvent(&slot.wake);
                    w = store->Write(buffer, state.bytes / blockAlign);
                }
                if (w == DD_WRITE_TAKEN) {
                    store->SetRoomEvent(nullptr);
                    break;
                }
                if (w == DD_WRITE_NEVER || param.wholeTrack) {
                    // A whole-track store that cannot grow will not grow by waiting.
                    store->SetRoomEvent(nullptr);
                    // A whole-track store that refuses has run out of memory and ends playback; a
                    // streaming store that can never take the chunk counts as a track that cannot
                    // be decoded.
                    result = param.wholeTrack ? ERR_NO_MEMORY : ERR_DECODE_FAILED;
                    more = false;
                    break;
                }
                m_readyFlag = 1; // the queue is full: playback may start
                m_readyEvent.SetEvent();
                // The output may be paused for hours: the wait ends on room or an abort only.
                slot.wake.Lock(INFINITE);
                // wake is set both for new room and for an abort, so the reason has to be checked.
                // With room, the same chunk is offered again.
                if (slot.abort.IsSet()) {
                    store->SetRoomEvent(nullptr);
                    aborted = true;
                    more = false;
                    break;
                }
            }
        }
        if (!more)
            break;
    }
    if (result == ERR_NO_MEMORY)
        outOfMemory = true;
    if (outOfMemory) {
        store->Reset();
        PostThreadMessage(WM_APP_STOP, 0,
                          static_cast<LPARAM>(param.generation) << kGenerationShift);
        // The box is the user-interface thread's: handed over, never waited for.
        ReportOutOfMemory();
    } else if (!aborted && result != ERR_OK && result != ERR_END_OF_DATA) {
        // Only the track being heard is marked and reported. ERR_NOT_READY marks the entry without
        // showing a message.
        if (param.slot == m_playingSlot.load()) {
            m_playlist->GetImpl()->MarkUnplayable(param.entry);
            if (result != ERR_NOT_READY) {
                if (IAppErrorManager* errors = GetErrorManager())
                    errors->ReportError(GetErrorText(result, param.record.path).GetString());
            }
        }
    }
    // Set before finish() raises the ready flag, because Play and OnSeek read it as soon as their
    // wait ends.
    slot.loadComplete = !aborted && !outOfMemory && result == ERR_END_OF_DATA;
    // Sent however the load ended, so a progress display does not stay open after a failure.
    if (progress)
        ReportLoadProgress(100);
    finish();
}

// Lets one worker decode at a time, so the prepared track waits until the playing one has been
// read to its end. If the turn is free although an abort is set, it is taken, and the first look
// in the loop ends the worker.
bool CThrAudioPlay::TakeDecodeTurn(Slot& slot) {
    std::unique_lock<std::mutex> hold(m_decodeTurnLock);
    m_decodeTurnChanged.wait(hold, [&] { return !m_decodeTurnBusy || slot.abort.IsSet(); });
    if (m_decodeTurnBusy)
        return false; // aborted while the other worker decodes
    m_decodeTurnBusy = true;
    return true;
}

void CThrAudioPlay::GiveBackDecodeTurn() {
    {
        std::lock_guard<std::mutex> hold(m_decodeTurnLock);
        m_decodeTurnBusy = false;
    }
    m_decodeTurnChanged.notify_all();
}

void CThrAudioPlay::AbortWorker(int s) {
    // abort goes first: a worker roused by wake looks at abort next and has to find it set.
    m_slots[s]->abort.SetEvent();
    m_slots[s]->wake.SetEvent();
    // Through the lock: a worker between its look at the abort and its wait still hears it.
    { std::lock_guard<std::mutex> hold(m_decodeTurnLock); }
    m_decodeTurnChanged.notify_all();
}

void CThrAudioPlay::StopDecodeWorkers() {
    for (int s = 0; s < 2; ++s) {
        JoinWorker(s);
        auto store = GetSlotStore(s);
        if (!store)
            continue;
        // A loaded whole track is kept and rewound so Play can reuse it; a streaming store holds
        // only a passing section and is emptied.
        if (m_bufferingMode == BUFFERING_WHOLE_TRACK)
            store->Seek(0);
        else
            store->Reset();
    }
}

void CThrAudioPlay::StopOutputAndWorkers() {
    // Both workers are told to end before the output is stopped, so they can wind down meanwhile
    // and the joins below are short.
    AbortWorker(0);
    AbortWorker(1);
    m_engine->StopOutput(false);
    // From here on, what the stopped output posted is stale.
    if (++m_generation == 0)
        ++m_generation;
    StopDecodeWorkers();
    // Play always begins in slot 0, whichever slot was heard last.
    m_playingSlot = 0;
    m_nextLoadSlot = 0;
}

void CThrAudioPlay::PrepareNextTrack() {
    // Comes before the early returns, because the engine has to know whether it may run on even
    // when nothing is prepared.
    PublishSeamless();
    if (m_bufferingMode != BUFFERING_STREAMING)
        return;
    const int p = m_playingSlot;
    std::shared_ptr<CMusicDataAnalyze> playing;
    {
        CSingleLock lock(&m_slotLock, true);
        playing = m_slots[p]->holder;
    }
    // A source that cannot be open twice rules out preparing ahead; the next track is then opened
    // by Play at the track end.
    if (!playing || playing->IsMultiInstance() != 1)
        return;
    if (NextChangesFormat())
        return;
    auto impl = m_playlist->GetImpl();
    // At the end of the order with repeat off nothing follows, so there is nothing to open.
    if (m_repeatMode == 0 && impl->GetNextPosition() == 0)
        return;
    const int entry = m_repeatMode == 1 ? impl->GetCurrentEntryIndex() : impl->GetNextEntry();
    if (entry < 0 || entry >= impl->GetCount())
        return;
    TrackInfo record;
    impl->GetEntry(entry, &record);
    if (record.unplayable)
        return;
    m_nextLoadSlot = 1 - p;
    const int o = m_nextLoadSlot;
    // The entry is marked now without a message; when its turn comes, Play finds the mark and
    // skips it.
    if (!OpenTrack(entry, false)) {
        impl->MarkUnplayable(entry);
        return;
    }
    std::shared_ptr<CMusicDataAnalyze> holder;
    {
        CSingleLock lock(&m_slotLock, true);
        holder = m_slots[o]->holder;
    }
    const int c = holder->IsMultiInstance();
    if (c == 0 || !StartDecodeWorker(entry, record)) {
        // Without a worker the slot would stay empty, so it is not offered for a hand-over and
        // Play opens the entry afresh.
        m_slots[o]->entry = -1;
        return;
    }
    TrackFormat format;
    holder->GetTrackFormat(&format);
    const int blockAlign = format.format.nBlockAlign ? format.format.nBlockAlign : 1;
    m_engine->PrepareOutputSlot(format.format.nChannels, blockAlign, c, true,
                                format.format.nSamplesPerSec, format.kind);
}
