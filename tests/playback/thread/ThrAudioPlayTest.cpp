// The playback thread against a fake output engine and fake sources: the fake engine records
// the calls and drains slots when a test lets a track end; the sources can block at a chunk,
// fail with a given code, or refuse a second open instance.
#include "playback/thread/ThrAudioPlay.h"
#include "support/TestGate.h"

#include "musicdata/HostErrors.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "platform/MemoryStatus.h"
#include "playback/AppErrorManager.h"
#include "playback/ErrorText.h"
#include "playback/settings/EngineSettingsStore.h"
#include "playback/thread/AudioPlayMessages.h"
#include "playback/thread/MusicDataAnalyze.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Gate = testing_support::TestGate;

using namespace std::chrono_literals;
// Bounds the waits on other threads below. Running into it means a failure; a wait whose condition
// already holds returns at once.
constexpr auto kTimeout = 10s;

// Waits on a condition with a time-out; the one way tests wait here.
template <typename Pred> bool WaitUntil(std::mutex& m, std::condition_variable& cv, Pred pred) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, kTimeout, pred);
}

// What one fake track does.
struct TrackSpec {
    uint32_t rate = 44100;
    int chunks = 5;       // chunks of a tenth of a second
    int openResult = 0;   // the source's Open answer
    // Reads are counted from 0, so -1 here or in throwAt never matches.
    int readErrorAt = -1; // this read answers readError
    int readError = ERR_READ_FAILED;
    int multiInstance = 1;          // 0: refuses a second instance while one is open
    std::shared_ptr<Gate> openGate; // Open waits here
    std::shared_ptr<Gate> readGate; // the read at readGateAt waits here
    // Compared with the read counter, which SetPlayRange moves: after a seek to chunk 30 a gate at
    // 2 is no longer reached.
    int readGateAt = 0;
    int throwAt = -1;          // this read throws
    bool throwBadAlloc = true; // std::bad_alloc, else std::runtime_error
};

TrackSpec T(uint32_t rate, int chunks) {
    TrackSpec s;
    s.rate = rate;
    s.chunks = chunks;
    return s;
}

// Stands in for the disk, by path. The test changes specs while workers open sources, hence the
// lock. The opens map counts each attempt that got past the gate, failed ones included; alive
// counts only instances that opened with success and still exist.
struct Library {
    std::mutex m;
    std::map<std::u16string, TrackSpec> specs; // guarded by m
    std::map<std::u16string, int> opens;       // guarded by m
    std::map<std::u16string, int> alive;       // guarded by m
    TrackSpec Spec(const std::u16string& path) {
        std::lock_guard<std::mutex> lock(m);
        // Hands out a copy, so a source keeps the spec it was opened with, while the gates stay
        // common because they are shared pointers. A path that was never added gets a default
        // track.
        return specs[path];
    }
    int Opens(const std::u16string& path) {
        std::lock_guard<std::mutex> lock(m);
        return opens[path];
    }
};

class FakeSource : public CMusicData {
public:
    FakeSource(Library& lib, std::u16string path) : m_lib(lib), m_path(std::move(path)) {}
    ~FakeSource() override {
        // Only an instance that was counted in may be counted out; a refused one must not lower
        // the number held by the instance that has the track open.
        if (m_counted) {
            std::lock_guard<std::mutex> lock(m_lib.m);
            --m_lib.alive[m_path];
        }
    }
    int Open(const OpenParams*) override {
        // The gate is passed before the lock is taken. A worker held there with the lock would
        // block the test in Opens or in a change of specs.
        m_spec = m_lib.Spec(m_path);
        if (m_spec.openGate)
            m_spec.openGate->Pass();
        std::lock_guard<std::mutex> lock(m_lib.m);
        ++m_lib.opens[m_path];
        if (m_spec.openResult != 0)
            return m_spec.openResult;
        // The alive count is tested and raised under one lock, so two workers that open a
        // single-instance track at the same time cannot both succeed.
        if (m_spec.multiInstance == 0 && m_lib.alive[m_path] > 0)
            return ERR_CANNOT_OPEN;
        ++m_lib.alive[m_path];
        m_counted = true;
        return 0;
    }
    int GetTrackInfo(int index, TrackInfo* out) override {
        if (index != 0)
            return ERR_PARAMETER;
        *out = Record(m_path, m_spec);
        return 0;
    }
    int SetPlayRange(int, int, int offsetFrames) override {
        // 75 frames make a second, so 225 frames (3 seconds) give chunk 30. The division rounds
        // down to a whole chunk.
        m_reads = offsetFrames * 10 / 75; // chunks of a tenth of a second
        return 0;
    }
    // The counter moves on with each call, also a failing one, so a fault set for one read does
    // not repeat unless SetPlayRange moves back. The gate comes first, then the error, the
    // exception and the end of data are tried in that order; in those cases the buffer stays null
    // and bytes 0.
    int ReadNext(void** buffer, ReadState* state) override {
        *buffer = nullptr;
        state->bytes = 0;
        const int n = m_reads++;
        if (m_spec.readGate && n == m_spec.readGateAt)
            m_spec.readGate->Pass();
        if (n == m_spec.readErrorAt)
            return m_spec.readError;
        if (n == m_spec.throwAt) {
            if (m_spec.throwBadAlloc)
                throw std::bad_alloc();
            throw std::runtime_error("a source that throws");
        }
        if (n >= m_spec.chunks)
            return ERR_END_OF_DATA;
        // A tenth of a second of 16-bit stereo: 44100 / 10 * 4 = 17640 bytes, or 4410 units of 4
        // bytes.
        state->bytes = m_spec.rate / 10 * 4;
        *buffer = AllocBuffer(state->bytes);
        return 0;
    }
    int IsMultiInstance(int* out) override {
        *out = m_spec.multiInstance;
        return 0;
    }
    // Serves both the playlist entry and the source's own answer, so the two agree on format and
    // length. For 5 chunks at 44100 it gives 37 frames (37.5 cut off), 88200 bytes and an end
    // frame of 36.
    static TrackInfo Record(const std::u16string& path, const TrackSpec& spec) {
        TrackInfo t{};
        t.path = CString(path.c_str());
        t.displayName = t.path;
        t.sourceType = SOURCE_WAV;
        t.formatText = CString(u"WAV");
        t.format.wFormatTag = WAVE_FORMAT_PCM;
        t.format.nChannels = 2;
        t.format.nSamplesPerSec = spec.rate;
        t.format.nBlockAlign = 4;
        t.format.wBitsPerSample = 16;
        t.format.nAvgBytesPerSec = spec.rate * 4;
        t.lengthFrames = spec.chunks * 75 / 10;
        t.dataBytes = static_cast<uint64_t>(spec.chunks) * (spec.rate / 10) * 4;
        t.startFrame = 0;
        // The end frame is inclusive, hence one less than the length; a track without chunks keeps
        // 0 instead of -1.
        t.endFrame = t.lengthFrames > 0 ? t.lengthFrames - 1 : 0;
        return t;
    }

private:
    Library& m_lib;
    const std::u16string m_path;
    TrackSpec m_spec;
    int m_reads = 0;
    bool m_counted = false;
};

// The fake output engine: records calls, plays nothing, ends a track when the test says so.
class FakeEngine : public IWaveDataPlay {
public:
    // Keeps plain references: the slots receive track ends and stops, and the thread is asked only
    // whether messages are pending.
    explicit FakeEngine(IAudioPlaySlots& slots, CThrAudioPlay& thread)
        : m_slots(slots), m_thread(thread) {}

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> calls;    // guarded by m
    bool started = false;              // guarded by m: an output exists (running or paused)
    bool running = false;              // guarded by m
    // There are two slots, 0 and 1, so 1 - playingSlot is always the other one.
    int playingSlot = 0;               // guarded by m
    // A 1 lets the output go on into that slot seamlessly. PrepareOutputSlot sets it from the
    // source's answer; a seek, a hold or the hand-over itself clears it.
    int multi[2] = {0, 0};             // guarded by m
    bool seamless = false;             // guarded by m
    bool deviceUsable = true;          // guarded by m
    bool refuseStart = false;          // guarded by m
    bool throwOnStart = false;         // guarded by m: StartOutput runs out of memory
    bool seeked = false;               // guarded by m: sought since the output was opened
    int pings = 0;                     // guarded by m
    bool idleAtPing = false;           // guarded by m
    std::shared_ptr<Gate> pingGate;    // guarded by m: the next ping waits here
    std::shared_ptr<Gate> openOnProbe; // guarded by m: opened by the device probe

    // The caller must hold m, which guards the list; taking it here would lock it twice.
    void Call(const std::string& c) {
        calls.push_back(c);
        cv.notify_all();
    }
    // Matches by prefix, so "start " counts the starts of all tracks, and "pause" also finds
    // "pause without output".
    int Count(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(m);
        int n = 0;
        for (const auto& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
    // Searches from the newest call back; an empty string means that none matched.
    std::string Last(const std::string& prefix) {
        std::lock_guard<std::mutex> lock(m);
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind(prefix, 0) == 0)
                return *it;
        return {};
    }

    void OnPlaybackThreadStart() override {}
    void OnPlaybackThreadEnd() override { StopOutput(false); }
    int OpenOutputDevice(int, const CString&) override {
        std::lock_guard<std::mutex> lock(m);
        Call("open");
        return 0;
    }
    int PrepareOutputSlot(int, int, int multiInstance, bool next, double,
                          TrackOutputKind) override {
        std::lock_guard<std::mutex> lock(m);
        // A slot is named by its role: while slot 1 plays, next means slot 0.
        const int s = next ? 1 - playingSlot : playingSlot;
        multi[s] = multiInstance;
        Call(std::string("prepare ") + (next ? "next" : "playing"));
        return 0;
    }
    int StartOutput(const TrackInfo* track, uint16_t, bool startPaused, double) override {
        std::lock_guard<std::mutex> lock(m);
        // Recorded before the faults below, so a refused or throwing start still counts as a
        // start.
        Call(std::string("start ") + CString(track->path).ToUtf8() +
             (startPaused ? " paused" : ""));
        if (throwOnStart)
            throw std::bad_alloc();
        // The refusal is told by the answer and by a posted track end. The second argument of that
        // post is 0 here, where a track that played out gives 1.
        if (refuseStart) {
            m_slots.PostTrackEnd(1, 0);
            return -1;
        }
        started = true;
        running = !startPaused;
        return 0;
    }
    // Without keepDevice a past seek is forgotten and playback begins again in slot 0. With it
    // both survive, so the output still cannot hand over seamlessly after an earlier seek.
    int StopOutput(bool keepDevice) override {
        std::lock_guard<std::mutex> lock(m);
        Call(keepDevice ? "stop keep" : "stop");
        started = running = false;
        if (!keepDevice)
            seeked = false;
        if (!keepDevice)
            playingSlot = 0;
        return 0;
    }
    // Answers 1 when the output runs afterwards and 2 when it is paused or does not exist. 0 means
    // that the resume was refused and the output stays paused.
    int TogglePauseOutput() override {
        std::lock_guard<std::mutex> lock(m);
        if (!started) {
            Call("pause without output");
            return 2;
        }
        if (!running && !deviceUsable) {
            // As the engine: a device that has gone does not start again.
            Call("resume refused");
            return 0;
        }
        running = !running;
        Call(running ? "resume" : "pause");
        return running ? 1 : 2;
    }
    int SeekOutput(int seconds) override {
        std::lock_guard<std::mutex> lock(m);
        multi[0] = multi[1] = 0;
        seeked = true; // no seamless continuation after a seek
        Call("seek " + std::to_string(seconds));
        return 0;
    }
    // A missing device is told twice: by the answer and by a stop posted to the thread.
    bool CheckOutputDevice() override {
        std::lock_guard<std::mutex> lock(m);
        if (!deviceUsable)
            m_slots.PostStop();
        return deviceUsable;
    }
    bool IsDeviceUsable(const CString&) override {
        std::lock_guard<std::mutex> lock(m);
        // The gate opens from within the thread's own probe, so a held read cannot end before the
        // device change is being handled.
        if (openOnProbe)
            openOnProbe->Open(); // the read in progress may now end
        return deviceUsable;
    }
    void FreeSlotBlocks(int) override {}
    void RequestSlotFlush(int s) override {
        std::lock_guard<std::mutex> lock(m);
        Call("flush " + std::to_string(s));
    }
    int GetPlayingSlot() override {
        std::lock_guard<std::mutex> lock(m);
        return playingSlot;
    }
    bool HoldNextSlot(int s) override {
        std::lock_guard<std::mutex> lock(m);
        // False when the output has already gone on into this slot, which can then no longer be
        // held back. Otherwise the cleared mark keeps EndTrack from entering it. EndTrack takes
        // the same lock, so a hand-over comes wholly before or wholly after this call.
        if (s == playingSlot)
            return false;
        multi[s] = 0;
        return true;
    }
    void NotifyPosition() override {
        // The gate is taken out under the lock, so it holds a single ping. The wait itself runs
        // without the lock, so that the test can call the engine meanwhile, for instance to end
        // the track.
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard<std::mutex> lock(m);
            gate = std::move(pingGate);
        }
        if (gate)
            gate->Pass();
        // Asked after the gate, so messages posted during the hold count as pending. The answer
        // and the ping count are then stored under one lock, which keeps Settle from reading a new
        // count with an old answer.
        const bool idle = !m_thread.HasPendingMessages();
        std::lock_guard<std::mutex> lock(m);
        idleAtPing = idle;
        ++pings;
        cv.notify_all();
    }
    bool IsOutputRunning() override {
        std::lock_guard<std::mutex> lock(m);
        return running;
    }
    uint64_t GetSamplesPlayed() override { return 0; }
    double GetDeviceSampleRate() override { return 44100; }
    void SetSeamlessAllowed(bool allowed) override {
        std::lock_guard<std::mutex> lock(m);
        seamless = allowed;
    }

    // Plays the playing slot out: drains its store until its worker has finished, then goes
    // on seamlessly into the prepared slot when the track after allows it, as the buffer switch
    // does. False when there was no output or the slot never finished.
    bool EndTrack() {
        // Held for the whole drain, so no engine call from the playback thread can change the
        // playing slot or the marks between the last read and the switch.
        std::lock_guard<std::mutex> lock(m);
        if (!started)
            return false;
        const int s = playingSlot;
        auto store = m_slots.GetSlotStore(s);
        std::vector<char> buffer(1 << 20);
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        for (;;) {
            // The state is read before the store. A worker that finishes between the two may have
            // added a last chunk, and the next turn still reads it; in the other order an empty
            // read followed by a finished state would lose that chunk.
            const bool finished = m_slots.GetSlotState(s) != 1;
            // The count is in units of 4 bytes, so a quarter of the buffer size fills it exactly.
            // A missing store counts as empty.
            const uint32_t got = store ? store->Read(buffer.data(), (1 << 20) / 4) : 0;
            if (got == 0 && finished)
                break;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (got == 0)
                std::this_thread::yield(); // the fake feeder's poll, as the real one's
        }
        const int o = 1 - s;
        // The hand-over needs all four: a next track that allows it, no seek since the output was
        // opened, a source that permits a second instance and a slot that is in use. The mark of
        // the slot just drained is cleared, as it must be prepared again before it can be entered.
        if (seamless && !seeked && multi[o] == 1 && m_slots.GetSlotState(o) != 0) {
            playingSlot = o;
            multi[s] = 0;
            // The first argument is 0 when the output has gone on by itself and 1 when it has not;
            // the second is 1 because the track did play out.
            m_slots.PostTrackEnd(0, 1);
        } else {
            m_slots.PostTrackEnd(1, 1);
        }
        return true;
    }

private:
    IAudioPlaySlots& m_slots;
    CThrAudioPlay& m_thread;
};

class Errors : public IAppErrorManager {
public:
    // Reports come in from other threads while the test may be searching the texts, hence the
    // lock.
    bool ReportError(const char16_t* text) override {
        std::lock_guard<std::mutex> lock(m);
        texts.push_back(CString(text).ToUtf8());
        return true;
    }
    bool Has(const std::string& part) {
        std::lock_guard<std::mutex> lock(m);
        for (const auto& t : texts)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::mutex m;
    std::vector<std::string> texts;
};

struct Event {
    int kind;
    PlayerEventArg arg;
};

class ThrAudioPlayTest : public testing::Test {
protected:
    Library lib;
    Errors errors;
    // The playlist given to the thread sits on this model, so tests can edit and query the list
    // directly.
    std::shared_ptr<CPlaylistCtrlImpl> model = std::make_shared<CPlaylistCtrlImpl>();
    std::shared_ptr<CPlaylistCtrl> playlist = std::make_shared<CPlaylistCtrl>(model);
    std::unique_ptr<CThrAudioPlay> thread;
    // Set by the engine factory and valid until the thread is gone. TearDown puts it back to null,
    // which is what the next Start waits on.
    FakeEngine* engine = nullptr; // owned by the thread

    std::mutex em;
    std::condition_variable ecv;
    std::vector<Event> events;        // guarded by em
    std::vector<std::string> skipped; // guarded by em
    std::function<bool()> workerGate;
    // Must stay in step with the pings the current engine has answered, so position updates are
    // posted through Settle or Hold, and a new thread counts from 0 again.
    int pingsPosted = 0; // test thread: pings posted to the current thread

    void SetUp() override {
        SetErrorManager(&errors);
        // A fixed seed makes the shuffled orders the same on each run.
        model->SetSeedSource([] { return 12345u; });
        EngineSettings s;
        s.deviceName = CString(u"fake");
        SetEngineSettings(s);
    }
    void TearDown() override {
        // Tests with several cases call TearDown and SetUp at the top of their loop, the first
        // time before a thread exists, so a missing one is accepted. The thread has to end before
        // it is destroyed and before the error manager is taken away. Events, skipped titles and
        // the model are left for the caller to clear.
        if (thread) {
            thread->PostThreadMessage(WM_APP_STOP, 0, 1);
            thread->PostQuitMessage(0);
            EXPECT_TRUE(thread->WaitForEnd(10000));
            thread.reset();
        }
        engine = nullptr;
        pingsPosted = 0;
        SetErrorManager(nullptr);
        // Undoes memory figures that a test may have set; they would otherwise reach the tests
        // after it.
        CMemoryStatus::UseSystem();
        SetEngineSettings(EngineSettings());
    }

    std::u16string Path(int i) { return u"/t/" + std::u16string(1, char16_t(u'a' + i)) + u".wav"; }

    void AddTracks(const std::vector<TrackSpec>& specs) {
        for (size_t i = 0; i < specs.size(); ++i) {
            // Path(0) is /t/a.wav, Path(1) /t/b.wav and so on, counted within this call, so a
            // second call would reuse the first paths. The spec is stored before the entry is
            // appended, so a listed path can be looked up by a worker at once.
            const auto path = Path(static_cast<int>(i));
            {
                std::lock_guard<std::mutex> lock(lib.m);
                lib.specs[path] = specs[i];
            }
            model->Append(FakeSource::Record(path, specs[i]));
        }
    }

    void Start(bool wholeTrack = false) {
        // The settings are stored before the thread exists and announced by the message at the
        // end. On success the thread is idle on return and the ping count is right.
        EngineSettings s;
        s.deviceName = CString(u"fake");
        s.ramMode = wholeTrack ? 1 : 0;
        SetEngineSettings(s);
        CThrAudioPlay::Options o;
        o.engineFactory = [this](IAudioPlaySlots& slots) {
            // This dereferences thread, so the factory may run only after the pointer has been
            // assigned below; CreateThread is called after that.
            auto e = std::make_unique<FakeEngine>(slots, *thread);
            std::lock_guard<std::mutex> lock(em);
            engine = e.get();
            ecv.notify_all();
            return std::unique_ptr<IWaveDataPlay>(std::move(e));
        };
        // Puts a FakeSource behind each request for a decoder; the source finds its spec again in
        // lib by the path.
        o.holderFactory = [this] {
            return std::make_shared<CMusicDataAnalyze>([this](const AnalyzeOpenParams& p) {
                return std::unique_ptr<CMusicData>(
                    std::make_unique<FakeSource>(lib, std::u16string(p.path.GetString())));
            });
        };
        o.events = [this](int kind, const PlayerEventArg& arg) {
            std::lock_guard<std::mutex> lock(em);
            events.push_back({kind, arg});
            ecv.notify_all();
        };
        o.playRequested = [] {};
        o.timeUpdate = [](int, int) {};
        o.trackSkipped = [this](const CString& title, bool) {
            std::lock_guard<std::mutex> lock(em);
            skipped.push_back(CString(title).ToUtf8());
        };
        // Leaves out the filter's pauses, so the thread does not sleep between messages.
        o.filterWait = [](uint32_t) {};
        // Empty unless a test sets it before Start; a false answer keeps a worker from starting.
        o.workerStartGate = workerGate;
        thread = std::make_unique<CThrAudioPlay>(playlist, nullptr, o);
        ASSERT_TRUE(thread->CreateThread());
        {
            // The engine is made on the other thread. Waiting for it has to come first, because
            // Settle gives up at once while the pointer is null.
            std::unique_lock<std::mutex> lock(em);
            ASSERT_TRUE(ecv.wait_for(lock, kTimeout, [this] { return engine != nullptr; }));
        }
        Post(WM_APP_SETTINGS_CHANGED);
        ASSERT_TRUE(Settle());
    }

    void Post(uint32_t msg, WPARAM w = 0, LPARAM l = 0) { thread->PostThreadMessage(msg, w, l); }
    // Plays one track of chunks in whole-track mode and holds its load at the second read: the
    // gate, once the worker is there (null when it never came).
    std::shared_ptr<Gate> PlayHeldInItsLoad(int chunks) {
        // The counter reaches 2 after two answered reads, so a stop, seek or pause sent while the
        // gate is closed meets a load that is only partly done. The tests pass 6 or 10 chunks,
        // which leaves data to come behind the gate.
        auto gate = std::make_shared<Gate>();
        TrackSpec spec = T(44100, chunks);
        spec.readGate = gate;
        spec.readGateAt = 2;
        AddTracks({spec});
        Start(true);
        Post(WM_APP_PLAY, 0, 1);
        return gate->WaitEntered() ? gate : nullptr;
    }

    // Pings the thread until it has nothing more queued; false when it stops answering.
    bool Settle() {
        // Each round sends one ping and looks whether the queue was empty behind it. If it was
        // not, the loop asks again, since a handled message may have posted more. Two bounds end
        // it: 200 rounds, and kTimeout for the whole call.
        const auto end = std::chrono::steady_clock::now() + kTimeout;
        for (int i = 0; i < 200; ++i) {
            if (!engine)
                return false;
            Post(WM_APP_UPDATE_POSITION);
            const int posted = ++pingsPosted;
            std::unique_lock<std::mutex> lock(engine->m);
            // Every ping answered, so the last answer speaks for the queue behind it. A stop the
            // thread posts itself supersedes the pings queued before it: those are counted as
            // gone and the thread is asked again.
            const auto limit = std::min(end, std::chrono::steady_clock::now() + 1s);
            // A ping that was dropped costs up to one second here. The count is then brought down
            // to what the engine has answered, because otherwise the target would stay out of
            // reach in the rounds that follow.
            if (!engine->cv.wait_until(lock, limit, [&] { return engine->pings >= posted; })) {
                if (std::chrono::steady_clock::now() >= end)
                    return false;
                pingsPosted = engine->pings;
                continue;
            }
            if (engine->idleAtPing)
                return true;
        }
        return false;
    }
    // Holds the thread in its next ping; Post what should queue up, then open the gate.
    std::shared_ptr<Gate> Hold() {
        auto gate = std::make_shared<Gate>();
        {
            // The gate has to be in place before the ping is posted. Call this on a settled
            // thread: a ping still queued from before would take the gate. The held ping is
            // counted like the others, as it is answered once the gate opens.
            std::lock_guard<std::mutex> lock(engine->m);
            engine->pingGate = gate;
        }
        Post(WM_APP_UPDATE_POSITION);
        ++pingsPosted;
        EXPECT_TRUE(gate->WaitEntered());
        return gate;
    }

    int CountEvents(int kind) {
        std::lock_guard<std::mutex> lock(em);
        int n = 0;
        for (const auto& e : events)
            n += e.kind == kind;
        return n;
    }
    bool WaitEvents(int kind, int count) {
        std::unique_lock<std::mutex> lock(em);
        // Counts from the last time the list was cleared and accepts more than asked for, so it
        // also returns for events that came before the call. A test that allows no further event
        // settles afterwards and checks CountEvents.
        return ecv.wait_for(lock, kTimeout, [&] {
            int n = 0;
            for (const auto& e : events)
                n += e.kind == kind;
            return n >= count;
        });
    }
    // The entry the view was told about last; -1 when no track has started yet.
    int LastStartedEntry() {
        std::lock_guard<std::mutex> lock(em);
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->kind == PLAYER_EVENT_TRACK_STARTED)
                return it->arg.started.entryIndex;
        return -1;
    }
    // Meant as a prefix for Count, so it also finds starts that have " paused" after the path.
    std::string StartOf(int i) { return "start " + CString(Path(i).c_str()).ToUtf8(); }
};

TEST_F(ThrAudioPlayTest, QueuedSeeksCoalesceIntoTheNewest) {
    // 100 chunks are 10 seconds, so the seek to 7 stays inside the track.
    AddTracks({T(44100, 100)});
    Start();
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(engine->Count(StartOf(0)), 1);
    // The seeks must stand in the queue together, or each could be handled by itself. A seek
    // starts the output again, so two starts are expected in all: the play and a single seek.
    auto gate = Hold();
    Post(WM_APP_SEEK, 3);
    Post(WM_APP_SEEK, 5);
    Post(WM_APP_SEEK, 7);
    gate->Open();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(engine->Count("seek "), 1);
    EXPECT_EQ(engine->Last("seek "), "seek 7");
    EXPECT_EQ(engine->Count(StartOf(0)), 2);
    EXPECT_EQ(thread->GetPlayState(), 1);
}

TEST_F(ThrAudioPlayTest, SeekWhilePausedStaysPausedUntilResumed) {
    AddTracks({T(44100, 100)});
    Start();
    Post(WM_APP_PLAY, 0, 1);
    Post(WM_APP_PAUSE, 1);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(thread->GetPlayState(), 2);
    // The seek starts the output anew, here with the paused mark, so it may neither run nor send a
    // resume event. Only the second pause request does both.
    Post(WM_APP_SEEK, 4);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(engine->Last("start "), StartOf(0) + " paused");
    EXPECT_EQ(thread->GetPlayState(), 2);
    EXPECT_FALSE(engine->IsOutputRunning());
    EXPECT_EQ(CountEvents(PLAYER_EVENT_RESUMED), 0);
    Post(WM_APP_PAUSE, 1);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(engine->IsOutputRunning());
    EXPECT_EQ(CountEvents(PLAYER_EVENT_RESUMED), 1);
}

// An exception in a decode worker or in a request's handler ends neither the process nor the
// thread: out of memory stops with the memory text, anything else fails the track with its text.
TEST_F(ThrAudioPlayTest, ExceptionsStopPlaybackAndTheThreadGoesOn) {
    // The badAlloc column decides the outcome: both memory rows stop playback, the other one marks
    // the entry. In the third row the source never throws; the engine's StartOutput does, which
    // runs in the handler of the play request.
    struct Case {
        const char* name;
        int throwAt; // the source's read that throws; -1 none
        bool badAlloc;
        bool inHandler; // the engine's start throws instead
        const char* text;
    } cases[] = {{"worker out of memory", 1, true, false, "Not enough memory"},
                 {"worker fails otherwise", 1, false, false, "/t/a.wav"},
                 {"handler out of memory", -1, true, true, "Not enough memory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        events.clear();
        model->Clear();
        errors.texts.clear();
        SetUp();
        TrackSpec spec = T(44100, 10);
        spec.throwAt = c.throwAt;
        spec.throwBadAlloc = c.badAlloc;
        AddTracks({spec, T(44100, 3)});
        Start();
        {
            std::lock_guard<std::mutex> lock(engine->m);
            // Set after Start, because each case gets a new engine there.
            engine->throwOnStart = c.inHandler;
        }
        Post(WM_APP_PLAY, 0, 1);
        ASSERT_TRUE(Settle()) << "the thread no longer answers";
        EXPECT_TRUE(errors.Has(c.text));
        if (c.badAlloc) {
            EXPECT_TRUE(WaitEvents(PLAYER_EVENT_STOPPED, 1));
            ASSERT_TRUE(Settle());
            EXPECT_EQ(thread->GetPlayState(), 0);
        } else {
            TrackInfo first;
            model->GetEntry(0, &first);
            EXPECT_NE(first.unplayable, 0) << "the failed track is not marked";
        }
        // The thread plays again.
        {
            std::lock_guard<std::mutex> lock(engine->m);
            engine->throwOnStart = false;
        }
        // Entry 1 has no faults, so a start of it shows that the thread can still play after the
        // exception.
        Post(WM_APP_PLAY, 1, 3);
        ASSERT_TRUE(Settle());
        EXPECT_GE(engine->Count(StartOf(1)), 1);
    }
}

TEST_F(ThrAudioPlayTest, PauseWhileStoppedDoesNothing) {
    AddTracks({TrackSpec{}});
    Start();
    Post(WM_APP_PAUSE, 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(thread->GetPlayState(), 0);
    // The prefix also covers "pause without output", so the engine must not even have been asked.
    EXPECT_EQ(engine->Count("pause"), 0);
    EXPECT_EQ(CountEvents(PLAYER_EVENT_PAUSED), 0);
}

TEST_F(ThrAudioPlayTest, PauseDuringAWholeTrackLoadStartsPaused) {
    auto gate = PlayHeldInItsLoad(10);
    ASSERT_TRUE(gate);
    // The pause arrives while no output exists yet, so it has to be remembered until the load is
    // done and passed on with the start. The next pause request then toggles to running.
    Post(WM_APP_PAUSE, 1);
    gate->Open();
    ASSERT_TRUE(WaitEvents(PLAYER_EVENT_PAUSED, 1));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(engine->Last("start "), StartOf(0) + " paused");
    EXPECT_EQ(thread->GetPlayState(), 2);
    Post(WM_APP_PAUSE, 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(thread->GetPlayState(), 1);
    EXPECT_TRUE(engine->IsOutputRunning());
}

TEST_F(ThrAudioPlayTest, DeviceRemovedWhilePausedOrLoadingStops) {
    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading ? "loading" : "paused");
        TearDown();
        events.clear();
        model->Clear();
        SetUp();
        auto gate = std::make_shared<Gate>();
        TrackSpec spec = T(44100, 10);
        // The loading case blocks read 1 of a whole-track load, so the output has not started yet.
        // The paused case never uses the gate.
        if (loading) {
            spec.readGate = gate;
            spec.readGateAt = 1;
        }
        AddTracks({spec});
        Start(loading);
        Post(WM_APP_PLAY, 0, 1);
        if (loading) {
            ASSERT_TRUE(gate->WaitEntered());
        } else {
            Post(WM_APP_PAUSE, 1);
            ASSERT_TRUE(Settle());
        }
        {
            std::lock_guard<std::mutex> lock(engine->m);
            engine->deviceUsable = false;
            // Here only the device probe opens the gate. If the device change were not handled
            // during the load, the read would stay blocked.
            if (loading)
                engine->openOnProbe = gate;
        }
        Post(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(CountEvents(PLAYER_EVENT_STOPPED), 1);
        EXPECT_EQ(thread->GetPlayState(), 0);
        if (loading) {
            EXPECT_EQ(engine->Count("start "), 0);
        }
    }
}

TEST_F(ThrAudioPlayTest, ResumeWithPlayAfterTheWorkerFinishedStillEnds) {
    AddTracks({T(44100, 3), T(44100, 3)});
    Start();
    Post(WM_APP_PLAY, 0, 1);
    Post(WM_APP_PAUSE, 1);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(thread->GetPlayState(), 2);
    Post(WM_APP_PLAY, 0, 1); // the play button on the paused track
    ASSERT_TRUE(Settle());
    EXPECT_EQ(thread->GetPlayState(), 1);
    EXPECT_EQ(CountEvents(PLAYER_EVENT_RESUMED), 1);
    // Still only the first start: play on the paused track resumes the output instead of starting
    // it anew. The end of the track must then lead on to entry 1 as usual.
    EXPECT_EQ(engine->Count(StartOf(0)), 1);
    ASSERT_TRUE(engine->EndTrack());
    ASSERT_TRUE(WaitEvents(PLAYER_EVENT_TRACK_STARTED, 2));
    EXPECT_EQ(LastStartedEntry(), 1);
}

// Repeat title where the output could not go on into the prepared slot: the entry plays afresh.
TEST_F(ThrAudioPlayTest, RepeatTitleWithoutSeamlessHandOverPlaysAfresh) {
    // Both rows keep EndTrack from entering the prepared slot: the seek sets seeked, and the
    // single-instance source leaves the slot's mark at 0.
    struct Case {
        const char* name;
        int multiInstance;
        bool seek;
    } cases[] = {{"after a seek", 1, true}, {"single-instance source", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        events.clear();
        model->Clear();
        SetUp();
        TrackSpec spec = T(44100, 3);
        spec.multiInstance = c.multiInstance;
        AddTracks({spec, T(44100, 3)});
        Start();
        Post(WM_APP_REPEAT, 1);
        Post(WM_APP_PLAY, 0, 1);
        ASSERT_TRUE(Settle());
        if (c.seek) {
            Post(WM_APP_SEEK, 0);
            ASSERT_TRUE(Settle());
        }
        // Taken after the seek, which has started the output once more, so that only the one new
        // start at the track end is measured.
        const int starts = engine->Count(StartOf(0));
        ASSERT_TRUE(engine->EndTrack());
        ASSERT_TRUE(WaitEvents(PLAYER_EVENT_TRACK_STARTED, 2));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(engine->Count(StartOf(0)), starts + 1);
        EXPECT_EQ(LastStartedEntry(), 0);
        // The fresh start can end again.
        ASSERT_TRUE(engine->EndTrack());
        ASSERT_TRUE(WaitEvents(PLAYER_EVENT_TRACK_STARTED, 3));
    }
}

TEST_F(ThrAudioPlayTest, SeamlessTrackEndHandsOverToThePreparedSlot) {
    AddTracks({T(44100, 3), T(44100, 3), T(44100, 3)});
    Start();
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(Settle());
    // The tracks share one format and allow a second instance, so slot 1 can be ready with entry 1
    // when slot 0 runs out.
    ASSERT_TRUE(engine->EndTrack());
    ASSERT_TRUE(WaitEvents(PLAYER_EVENT_TRACK_STARTED, 2));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(LastStartedEntry(), 1);
    EXPECT_EQ(engine->Count("start "), 1); // no new start: the output went on
    EXPECT_EQ(thread->GetPlayingSlot(), 1);
    EXPECT_EQ(thread->GetCurrentEntryIndex(), 1);
}

TEST_F(ThrAudioPlayTest, NextPressedAsATrackEndsActsOnce) {
    struct Case {
        const char* name;
        bool nextFirst;
        int entry;
    } cases[] = {{"next first: the end is stale", true, 1},
                 {"end first: hand-over, then next", false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        events.clear();
        model->Clear();
        SetUp();
        AddTracks({T(44100, 3), T(44100, 3), T(44100, 3), T(44100, 3)});
        Start();
        Post(WM_APP_PLAY, 0, 1);
        ASSERT_TRUE(Settle());
        // The hold fixes the order of the two messages. With next first, 0 moves to 1 and the end
        // belongs to a track already left. With the end first, the output hands over to 1 and next
        // moves to 2. Four tracks leave room for one step too many to show up as a higher entry.
        auto gate = Hold();
        if (c.nextFirst)
            Post(WM_APP_NEXT, 1);
        ASSERT_TRUE(engine->EndTrack());
        if (!c.nextFirst)
            Post(WM_APP_NEXT, 1);
        gate->Open();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(thread->GetCurrentEntryIndex(), c.entry);
        EXPECT_EQ(LastStartedEntry(), c.entry);
        EXPECT_EQ(model->GetCurrent(), c.entry);
    }
}

// The output has gone on into the next track, and a request waits before that track end: it
// acts on the track the output plays, and the track end that follows changes nothing more.
TEST_F(ThrAudioPlayTest, RequestsBeforeAJoinsTrackEndActOnTheTrackPlaying) {
    struct Case {
        const char* name;
        uint32_t message;
        WPARAM wParam;
        int playState;
        const char* callKind; // the engine's last call of this kind, once settled,
        const char* lastCall; // is this one
    } cases[] = {{"pause", WM_APP_PAUSE, 1, 2, "pause", "pause"},
                 {"playlist change", WM_APP_PLAYLIST_CHANGED, 0, 1, "flush ", "flush 0"},
                 {"seek", WM_APP_SEEK, 0, 1, "start ", "start /t/b.wav"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        events.clear();
        model->Clear();
        SetUp();
        AddTracks({T(44100, 3), T(44100, 3), T(44100, 3)});
        Start();
        Post(WM_APP_PLAY, 0, 1);
        ASSERT_TRUE(Settle());
        // EndTrack moves the engine to slot 1 while the thread is held, so the request queued
        // first reaches a thread that has not yet handled the track end. After the playlist change
        // slot 0 is the next one, hence flush 0, and the seek has to start b.wav, not a.wav.
        auto gate = Hold();
        Post(c.message, c.wParam);
        ASSERT_TRUE(engine->EndTrack());
        gate->Open();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(thread->GetCurrentEntryIndex(), 1);
        EXPECT_EQ(LastStartedEntry(), 1);
        // One event for the first track and one for the track joined to it; the track end handled
        // later must not add a third.
        EXPECT_EQ(CountEvents(PLAYER_EVENT_TRACK_STARTED), 2);
        EXPECT_EQ(thread->GetPlayState(), c.playState);
        EXPECT_EQ(thread->GetPlayingSlot(), engine->GetPlayingSlot());
        EXPECT_EQ(engine->Last(c.callKind), c.lastCall);
    }
}

TEST_F(ThrAudioPlayTest, StopDuringASkipChainStopsOnce) {
    auto gate = std::make_shared<Gate>();
    // Entries 0 and 1 fail to open and are skipped, and the chain halts in the open of entry 2,
    // which fails too once released. Entry 3 would play, so the absence of an open there shows
    // that the stop broke the chain.
    TrackSpec bad;
    bad.openResult = ERR_CANNOT_OPEN;
    TrackSpec gated = bad;
    gated.openGate = gate;
    AddTracks({bad, bad, gated, TrackSpec{}});
    Start();
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(gate->WaitEntered());
    Post(WM_APP_STOP, 1);
    gate->Open();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CountEvents(PLAYER_EVENT_STOPPED), 1);
    EXPECT_EQ(thread->GetPlayState(), 0);
    EXPECT_EQ(lib.Opens(Path(3)), 0);
    EXPECT_EQ(engine->Count("start "), 0);
}

TEST_F(ThrAudioPlayTest, AllUnplayableStopsWithOneEvent) {
    struct Case {
        const char* name;
        int repeat;
        uint32_t message;
    } cases[] = {{"repeat off, play", 0, WM_APP_PLAY},
                 {"repeat playlist, play", 2, WM_APP_PLAY},
                 {"repeat playlist, previous", 2, WM_APP_PREV},
                 {"repeat title, next", 1, WM_APP_NEXT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        events.clear();
        model->Clear();
        SetUp();
        TrackSpec bad;
        bad.openResult = ERR_DECODE_FAILED;
        AddTracks({bad, bad, bad});
        Start();
        Post(WM_APP_REPEAT, c.repeat);
        // A play carries the entry in wParam, here 0, and 1 in lParam. The steps carry 1 in
        // wParam, which makes them steps of the user.
        Post(c.message, c.message == WM_APP_PLAY ? 0 : 1, c.message == WM_APP_PLAY ? 1 : 0);
        ASSERT_TRUE(WaitEvents(PLAYER_EVENT_STOPPED, 1));
        // The wait above ends at the first stop event. Settling before the count lets a second one
        // show up.
        ASSERT_TRUE(Settle());
        EXPECT_EQ(CountEvents(PLAYER_EVENT_STOPPED), 1);
        EXPECT_EQ(thread->GetPlayState(), 0);
        EXPECT_EQ(model->AreAllUnplayable(), 0); // the marks are cleared
        EXPECT_EQ(engine->Count("start "), 0);
    }
}

// Each open failure skips the entry with its text; the next entry plays.
TEST_F(ThrAudioPlayTest, OpenFailuresSkipWithTheirText) {
    const int codes[] = {ERR_CANNOT_OPEN, ERR_DECODE_FAILED,  ERR_NO_MEMORY,
                         ERR_READ_FAILED, ERR_FILE_TOO_LARGE, ERR_NOT_READY};
    for (const int code : codes) {
        SCOPED_TRACE(code);
        TearDown();
        events.clear();
        skipped.clear();
        model->Clear();
        {
            std::lock_guard<std::mutex> lock(errors.m);
            errors.texts.clear();
        }
        SetUp();
        TrackSpec bad;
        bad.openResult = code;
        // Entry 1 is without faults, so each code must cost exactly one entry: one skipped title,
        // the text for that code and path, and no stop.
        AddTracks({bad, TrackSpec{}});
        Start();
        Post(WM_APP_PLAY, 0, 1);
        ASSERT_TRUE(WaitEvents(PLAYER_EVENT_TRACK_STARTED, 1));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(LastStartedEntry(), 1);
        EXPECT_EQ(CountEvents(PLAYER_EVENT_STOPPED), 0);
        EXPECT_TRUE(errors.Has(GetErrorText(code, CString(Path(0).c_str())).ToUtf8()));
        std::lock_guard<std::mutex> lock(em);
        EXPECT_EQ(skipped.size(), 1u);
    }
}

// Read failures, the drive-not-ready code among them, end the worker and release the wait.
TEST_F(ThrAudioPlayTest, ReadFailuresReleaseTheWaiter) {
    for (const bool whole : {false, true}) {
        for (const int code : {ERR_READ_FAILED, ERR_DECODE_FAILED, ERR_NOT_READY}) {
            SCOPED_TRACE(testing::Message() << whole << " " << code);
            TearDown();
            events.clear();
            model->Clear();
            SetUp();
            TrackSpec spec = T(44100, 5);
            // Read 0 fails, so the slot never gets data. The open did succeed, which is why the
            // track is started once and not skipped. The slot must end in state 2, as 1 would be a
            // worker still at work.
            spec.readErrorAt = 0;
            spec.readError = code;
            AddTracks({spec, TrackSpec{}});
            Start(whole);
            Post(WM_APP_PLAY, 0, 1);
            ASSERT_TRUE(Settle());
            EXPECT_EQ(engine->Count(StartOf(0)), 1);
            EXPECT_EQ(thread->GetSlotState(0), 2);
        }
    }
}

TEST_F(ThrAudioPlayTest, AWorkerThatCannotStartSkipsTheEntry) {
    AddTracks({TrackSpec{}, TrackSpec{}});
    std::atomic<int> refusals{1}; // the first worker only
    // fetch_sub returns the old value: 1 refuses the first worker, then 0 and below let the later
    // ones start.
    workerGate = [&refusals] { return refusals.fetch_sub(1) <= 0; };
    Start();
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(WaitEvents(PLAYER_EVENT_TRACK_STARTED, 1));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(LastStartedEntry(), 1);
    EXPECT_EQ(engine->Count(StartOf(0)), 0);
}

TEST_F(ThrAudioPlayTest, OutOfMemoryStopsAndIsReportedWithoutWaiting) {
    AddTracks({T(44100, 5)});
    Start(true);
    // Set after Start, so only the play runs under these figures; TearDown puts the system's own
    // back.
    CMemoryStatus::UseTexts("MemTotal: 1000000 kB\nMemAvailable: 100000 kB\n", "VmSize: 1000 kB\n",
                            1ULL << 40);
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(WaitEvents(PLAYER_EVENT_STOPPED, 1));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(thread->GetPlayState(), 0);
    EXPECT_EQ(CountEvents(PLAYER_EVENT_STOPPED), 1);
    EXPECT_TRUE(errors.Has("Not enough memory"));
}

// A load cut short is never taken for the loaded track; a complete one is reused.
TEST_F(ThrAudioPlayTest, OnlyCompleteWholeTrackLoadsAreReused) {
    auto gate = PlayHeldInItsLoad(6);
    ASSERT_TRUE(gate);
    Post(WM_APP_STOP, 1);
    gate->Open();
    ASSERT_TRUE(WaitEvents(PLAYER_EVENT_STOPPED, 1));
    ASSERT_TRUE(Settle());
    {
        std::lock_guard<std::mutex> lock(lib.m);
        // Applies to later opens only, as the held source has its own copy of the spec. The lock
        // is needed because workers read the map.
        lib.specs[Path(0)].readGate.reset();
    }
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(lib.Opens(Path(0)), 2); // loaded anew
    EXPECT_EQ(engine->Count(StartOf(0)), 1);
    // While both are queued, the play may drop the older stop. A second start without a third open
    // is expected either way.
    Post(WM_APP_STOP, 1);
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(lib.Opens(Path(0)), 2); // the complete load is reused
    EXPECT_EQ(engine->Count(StartOf(0)), 2);
}

TEST_F(ThrAudioPlayTest, SeekDuringAWholeTrackLoadReloadsThenSeeks) {
    auto gate = PlayHeldInItsLoad(6);
    ASSERT_TRUE(gate);
    // The seek must not leave the slot with only the part read so far. One start means that the
    // output waited for the complete load, and 6 chunks of 4410 units make the 26460 checked
    // below.
    Post(WM_APP_SEEK, 0);
    gate->Open();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(engine->Count(StartOf(0)), 1);
    auto store = thread->GetSlotStore(0);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->GetStoredUnits(), 6u * 4410u); // the whole track, not the part
}

TEST_F(ThrAudioPlayTest, ShuffleRepreparesTheNextSlot) {
    AddTracks({TrackSpec{}, TrackSpec{}, TrackSpec{}, TrackSpec{}, TrackSpec{}});
    Start();
    Post(WM_APP_PLAY, 0, 1);
    ASSERT_TRUE(Settle());
    // Starting the track may have flushed a slot already, so only the growth after the shuffle
    // counts.
    const int flushes = engine->Count("flush ");
    Post(WM_APP_SHUFFLE, 1);
    ASSERT_TRUE(Settle());
    EXPECT_GT(engine->Count("flush "), flushes);
    // Read while the first track still plays: this is the entry the prepared slot must hold after
    // the shuffle, and it has to be the one that starts next.
    const int next = model->GetNextEntry();
    ASSERT_TRUE(engine->EndTrack());
    ASSERT_TRUE(WaitEvents(PLAYER_EVENT_TRACK_STARTED, 2));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(LastStartedEntry(), next);
    EXPECT_EQ(thread->GetCurrentEntryIndex(), model->GetCurrentEntryIndex());
}

// Tracks the output refuses are marked and skipped; the engine's track end moves on, and a
// list of nothing but refused tracks stops once.
TEST_F(ThrAudioPlayTest, RefusedTracksAreSkippedUntilTheListStops) {
    for (const int repeat : {0, 2}) {
        SCOPED_TRACE(repeat);
        TearDown();
        events.clear();
        skipped.clear();
        model->Clear();
        SetUp();
        AddTracks({T(44100, 2), T(44100, 2), T(44100, 2)});
        Start();
        {
            std::lock_guard<std::mutex> lock(engine->m);
            // Each refused start posts a track end, and that message carries the thread to the
            // next entry. Three entries give three starts, and repeat playlist does not go round
            // again, because by then all three are marked.
            engine->refuseStart = true;
        }
        Post(WM_APP_REPEAT, repeat);
        Post(WM_APP_PLAY, 0, 1);
        ASSERT_TRUE(WaitEvents(PLAYER_EVENT_STOPPED, 1));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(CountEvents(PLAYER_EVENT_STOPPED), 1);
        EXPECT_EQ(engine->Count("start "), 3);
        EXPECT_EQ(thread->GetPlayState(), 0);
        std::lock_guard<std::mutex> lock(em);
        EXPECT_EQ(skipped.size(), 3u);
    }
}

// Settings that change the stores or the device take effect under a stopped output only.
TEST_F(ThrAudioPlayTest, SettingsChangingStoresOrDeviceStopFirst) {
    // The third row is the counterpart: a setting that touches neither the stores nor the device
    // is taken over while the track plays on.
    struct Case {
        const char* name;
        int ramMode;
        const char16_t* device;
        int mp3Gapless;
        bool stops;
    } cases[] = {{"whole-track mode", 1, u"fake", 0, true},
                 {"another device", 0, u"other", 0, true},
                 {"gapless MP3 only", 0, u"fake", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        events.clear();
        model->Clear();
        SetUp();
        AddTracks({T(44100, 100)});
        Start();
        Post(WM_APP_PLAY, 0, 1);
        ASSERT_TRUE(Settle());
        EngineSettings s;
        s.deviceName = CString(c.device);
        s.ramMode = c.ramMode;
        s.mp3Gapless = c.mp3Gapless;
        SetEngineSettings(s);
        Post(WM_APP_SETTINGS_CHANGED);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(CountEvents(PLAYER_EVENT_STOPPED), c.stops ? 1 : 0);
        EXPECT_EQ(thread->GetPlayState(), c.stops ? 0 : 1);
        // Whole-track mode reads as 0 and the queued mode as 8, so this shows that the new
        // settings are in force and not merely that playback stopped.
        EXPECT_EQ(thread->GetBufferingMode(), c.ramMode ? 0 : 8);
        EXPECT_EQ(thread->GetEngineSettings().mp3Gapless, c.mp3Gapless);
    }
}

// Long random sequences of commands and faults; after each step the thread answers, the
// entry it plays is the one the position shows, and no slot is left loading.
TEST_F(ThrAudioPlayTest, RandomCommandSequencesKeepTheInvariants) {
    const char* env = std::getenv("VELMORA_PLAY_SEED");
    const uint32_t firstSeed = env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 1;
    // Seeds 1 to 4 run by default; with the variable set only the given seed runs, to replay a
    // failure.
    const int seeds = env ? 1 : 4;
    for (uint32_t seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        SCOPED_TRACE(testing::Message() << "replay with VELMORA_PLAY_SEED=" << seed);
        TearDown();
        events.clear();
        model->Clear();
        SetUp();
        std::mt19937 rng(seed);
        std::vector<TrackSpec> specs;
        for (int i = 0; i < 6; ++i) {
            // About one track in four gets another rate, which brings format changes between
            // neighbours. Lengths are 1 to 4 chunks, so tracks are short unless the long case
            // below applies.
            TrackSpec s = T(rng() % 4 == 0 ? 48000u : 44100u, static_cast<int>(1 + rng() % 4));
            // The values 4 to 7 leave the track without a fault, so about half of the tracks are
            // plain ones.
            const int fault = static_cast<int>(rng() % 8);
            if (fault == 0) {
                s.openResult = ERR_CANNOT_OPEN;
            } else if (fault == 1) {
                s.readErrorAt = 1;
                s.readError = ERR_READ_FAILED;
            } else if (fault == 2) {
                s.multiInstance = 0;
            } else if (fault == 3) {
                s.chunks = 90; // more than the eight-second queue holds
            }
            specs.push_back(s);
        }
        AddTracks(specs);
        // About one sequence in three runs in whole-track mode, so both ways of loading are
        // covered.
        Start(rng() % 3 == 0);
        for (int step = 0; step < 60; ++step) {
            const int op = static_cast<int>(rng() % 12);
            SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
            const int stopsBefore = CountEvents(PLAYER_EVENT_STOPPED);
            switch (op) {
            case 0:
            case 1:
                // Picks among the six entries added at the start; tracks appended by op 9 are
                // reached only by steps and track ends.
                Post(WM_APP_PLAY, rng() % 6, 1);
                break;
            case 2:
                Post(WM_APP_PAUSE, 1);
                break;
            case 3:
                // Tracks of 1 to 4 chunks last at most 0.4 seconds, so a seek to 1 or 2 lies past
                // their end and that case is covered too.
                Post(WM_APP_SEEK, rng() % 3);
                break;
            case 4:
                Post(WM_APP_PREV, 1);
                break;
            case 5:
                Post(WM_APP_NEXT, 1);
                break;
            case 6:
                Post(WM_APP_STOP, 1);
                break;
            case 7:
                Post(WM_APP_SHUFFLE, rng() % 2);
                break;
            case 8:
                Post(WM_APP_REPEAT, rng() % 3);
                break;
            case 9: {
                TrackSpec s = T(44100, 2);
                // Steps 3 and 13 both give Path(9), so one path can stand in the list more than
                // once.
                const auto path = Path(6 + step % 10);
                {
                    std::lock_guard<std::mutex> lock(lib.m);
                    lib.specs[path] = s;
                }
                model->Append(FakeSource::Record(path, s));
                Post(WM_APP_PLAYLIST_CHANGED);
                break;
            }
            case 10:
                Post(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED);
                break;
            case 11:
                // The answer is ignored: with no output there is nothing to end and the call just
                // returns false.
                engine->EndTrack();
                break;
            }
            ASSERT_TRUE(Settle()) << "the thread did not answer";
            // A stop sends its event even when nothing was playing, so the count rises by exactly
            // one whatever state the step before left.
            if (op == 6) {
                EXPECT_EQ(CountEvents(PLAYER_EVENT_STOPPED), stopsBefore + 1);
            }
            const int state = thread->GetPlayState();
            // A stopped player may have an entry that differs from the position shown, so the two
            // are compared only while it plays or is paused.
            if (state != 0 && model->GetCount() > 0) {
                EXPECT_EQ(thread->GetCurrentEntryIndex(), model->GetCurrentEntryIndex());
                // What the view was told last is what plays.
                EXPECT_EQ(LastStartedEntry(), thread->GetCurrentEntryIndex());
            }
            // State 1 is a worker still filling the slot; with playback stopped neither slot may
            // be left in it.
            if (state == 0) {
                EXPECT_NE(thread->GetSlotState(0), 1);
                EXPECT_NE(thread->GetSlotState(1), 1);
            }
        }
    }
}

} // namespace
