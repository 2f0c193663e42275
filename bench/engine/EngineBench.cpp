// The output engine's figures with the file-writing driver paced in real time (the driver keeps
// no record but in one scenario, so its own cost is mostly its pacing; the buffer switch it
// calls is timed apart):
// - CPU time of the whole process per played second, taken over a window of steady playback
//   that starts once the start-up burst (the store and the block queues filling ahead) is over,
//   so every second in the window is decoded, converted and played once;
// - the time from the start command to the first buffer at the driver, and from a seek to the
//   first buffer at the new position;
// - the peak resident memory of each scenario (each runs in a process of its own), and how much
//   of it came after the start.
// Synthetic scenarios feed the engine from a store filled in memory (no decoding). File
// scenarios play a 24-bit 192 kHz stereo FLAC file through the real FlacDec plug-in and a DSD128
// DSF file through DsfDec, as the player does: playlist, playback thread, decode workers,
// engine; the playlist holds the file twice, so the next track's worker waits its turn as in
// real use. Their decode share is printed beside them: the same file decoded by the plug-in
// alone, and for FLAC `flac -d` to /dev/null, both as CPU time per second of audio.
//
// Usage: engine_bench [window seconds, default 10] [only the scenarios whose name has this]

#include "fixtures/DsdFixture.h"
#include "fixtures/FlacFixtures.h"
#include "musicdata/TrackInfo.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "platform/FileSystem.h"
#include "platform/Utf.h"
#include "platform/asio/AsioDriverFile.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlayerStartup.h"
#include "playback/control/PlaylistIntake.h"
#include "playback/output/AsioHost.h"
#include "playback/output/AsioWrapperImpl.h"
#include "playback/output/WaveDataPlay.h"
#include "playback/settings/EngineSettingsStore.h"
#include "playback/stores/CreateDecodedData.h"
#include "playback/thread/AudioPlayMessages.h"
#include "playback/thread/AudioPlaySeams.h"
#include "playback/thread/MusicDataAnalyze.h"
#include "playback/thread/ThrAudioPlay.h"
#include "support/SharedFileDriver.h"
#include "support/TestFiles.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr double kWarmSeconds = 3.0; // the start-up burst is over well before this
double g_window = 10.0;              // seconds of steady playback measured
std::string g_only;                  // a part of the names of the scenarios to run

bool Wanted(const char* name) {
    return g_only.empty() || std::string(name).find(g_only) != std::string::npos;
}

// The host's buffer switch as the driver calls it, timed on the driver's thread: the CPU the
// switch itself takes, and the driver thread's CPU clock as last seen, so the driver's own
// share of its thread (pacing, waking) shows apart from the engine's.
AsioCallbacks g_hostCallbacks;
std::atomic<uint64_t> g_switchNs{0};
std::atomic<uint64_t> g_driverThreadNs{0};

uint64_t ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

AsioTime* TimedSwitchTimeInfo(AsioTime* params, int32_t index, AsioBool direct) {
    const uint64_t t0 = ThreadCpuNs();
    AsioTime* r = g_hostCallbacks.bufferSwitchTimeInfo(params, index, direct);
    const uint64_t t1 = ThreadCpuNs();
    g_switchNs.fetch_add(t1 - t0);
    g_driverThreadNs.store(t1);
    return r;
}

void TimedSwitch(int32_t index, AsioBool direct) {
    const uint64_t t0 = ThreadCpuNs();
    g_hostCallbacks.bufferSwitch(index, direct);
    const uint64_t t1 = ThreadCpuNs();
    g_switchNs.fetch_add(t1 - t0);
    g_driverThreadNs.store(t1);
}

class ForwardingDriver final : public testing_support::SharedFileDriver {
public:
    using SharedFileDriver::SharedFileDriver;
    AsioError createBuffers(AsioBufferInfo* i, int32_t n, int32_t s,
                            const AsioCallbacks* c) override {
        if (!c)
            return SharedFileDriver::createBuffers(i, n, s, c);
        g_hostCallbacks = *c;
        AsioCallbacks timed = *c;
        timed.bufferSwitch = c->bufferSwitch ? &TimedSwitch : nullptr;
        timed.bufferSwitchTimeInfo = c->bufferSwitchTimeInfo ? &TimedSwitchTimeInfo : nullptr;
        return SharedFileDriver::createBuffers(i, n, s, &timed);
    }
};

class OneDriver final : public IAsioDriverList {
public:
    explicit OneDriver(std::shared_ptr<CAsioDriverFile> d) : m_d(std::move(d)) {
        m_entry.name = "Bench Out";
        m_entry.type = "file";
    }
    int Count() const override { return 1; }
    const AsioDriverEntry* Entry(int i) const override { return i == 0 ? &m_entry : nullptr; }
    std::unique_ptr<IAsioDriver> Create(int i) override {
        return i == 0 ? std::make_unique<ForwardingDriver>(m_d) : nullptr;
    }

private:
    std::shared_ptr<CAsioDriverFile> m_d;
    AsioDriverEntry m_entry;
};

// folder: where the driver writes its record of every buffer; empty for none.
std::shared_ptr<CAsioDriverFile> MakeDriver(const std::string& folder = {}) {
    AsioFileDriverOptions o;
    o.folder = folder;
    o.pace = AsioFilePace::RealTime;
    o.dsd = true;
    o.sampleType = ASIOSTInt32LSB;
    return std::make_shared<CAsioDriverFile>("Bench Out", o);
}

class BenchSlots final : public IAudioPlaySlots {
public:
    TrackFormat format;
    std::shared_ptr<IDecodedData> store = CreateDecodedDataStore(BUFFERING_STREAMING);
    EngineSettings settings;
    std::mutex lock;
    int state = 0;

    int GetSlotTrackFormat(TrackFormat* f, int slot) override {
        if (!f || slot != 0)
            return 0;
        *f = format;
        return 1;
    }
    int GetSlotState(int slot) override {
        std::lock_guard<std::mutex> g(lock);
        return slot == 0 ? state : 0;
    }
    void SetSlotState(int slot, int s) override {
        std::lock_guard<std::mutex> g(lock);
        if (slot == 0)
            state = s;
    }
    std::shared_ptr<IDecodedData> GetSlotStore(int slot) override {
        return slot == 0 ? store : nullptr;
    }
    int GetBufferingMode() override { return BUFFERING_STREAMING; }
    int GetReadyFlag() override { return 1; }
    int GetDopFlag() override { return 0; }
    int GetPlayingSlot() override { return 0; }
    EngineSettings GetEngineSettings() override { return settings; }
    int GetElapsedBeforeCurrent() override { return 0; }
    int GetPlayingTrackSeconds() override { return 0; }
    void PostTrackEnd(int, int) override {}
    void PostStop() override {}

    void Fill(uint32_t frames) {
        store->Reset();
        store->Allocate(format.format.nBlockAlign, frames);
        std::vector<uint8_t> data(static_cast<size_t>(frames) * format.format.nBlockAlign);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        store->Write(data.data(), frames);
        std::lock_guard<std::mutex> g(lock);
        state = 2;
    }
};

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double Ms(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
}

// A figure of /proc/self/status in MiB ("VmHWM:", the peak resident memory, "VmRSS:" the
// present one).
double StatusMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024.0;
    return 0;
}

// The peak resident memory is counted afresh from here; returns the resident memory now.
double ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusMiB("VmRSS:");
}

double PeakMemoryMiB() {
    return StatusMiB("VmHWM:");
}

struct Figures {
    double cpu = 0;       // the process
    double switchCpu = 0; // of it, the engine's buffer switch
    double driverCpu = 0; // of it, the driver's thread outside the switch
    double startMs = 0, seekMs = 0, peakMiB = 0;
    double baseMiB = 0; // resident before the start (the bench's synthetic store included)
};

// CPU per wall second over the steady window, in percent of one core; the playback must have
// run for kWarmSeconds already.
void MeasureSteadyCpu(Figures* f) {
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    const uint64_t switch0 = g_switchNs.load(), thread0 = g_driverThreadNs.load();
    std::this_thread::sleep_for(std::chrono::duration<double>(g_window));
    const double cpu = CpuSeconds() - cpu0;
    const double wall = Ms(t0) / 1000.0;
    const double switchNs = static_cast<double>(g_switchNs.load() - switch0);
    const double threadNs = static_cast<double>(g_driverThreadNs.load() - thread0);
    f->cpu = 100.0 * cpu / wall;
    f->switchCpu = 100.0 * switchNs / 1e9 / wall;
    f->driverCpu = 100.0 * (threadNs - switchNs) / 1e9 / wall;
}

// Waits until the driver's start number `start` (1 = the first) has made its first switch;
// false on time-out.
bool WaitForFirstBuffer(const CAsioDriverFile& driver, size_t start) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (driver.Record().size() < start) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return driver.WaitForSwitches(1, std::chrono::seconds(5));
}

void PrintFigures(const char* name, const Figures& f) {
    std::printf("%-34s CPU %.3f %% of one core per played second (engine's buffer switch "
                "%.3f %%, driver's own thread %.3f %%, all but the driver %.3f %%); start to "
                "first buffer %.1f ms; seek to first buffer %.1f ms; peak memory %.1f MiB, "
                "%.1f MiB above the start\n",
                name, f.cpu, f.switchCpu, f.driverCpu, f.cpu - f.driverCpu, f.startMs, f.seekMs,
                f.peakMiB, f.peakMiB - f.baseMiB);
}

// ---- Synthetic stores: the engine alone ----

struct Scenario {
    const char* name;
    uint16_t bits;
    uint32_t rate; // samples (or DSD words) per second per channel
    TrackOutputKind kind;
    bool record = false; // the driver writes its record files, as tests have it do
};

void RunSynthetic(const Scenario& sc, const char* tmp) {
    const std::string folder = sc.record ? std::string(tmp) + "/record" : std::string();
    auto driver = MakeDriver(folder);
    AsioSetDriverListFactory([driver] { return std::make_unique<OneDriver>(driver); });
    fs_layer::SetModuleFolderForTests(CString::FromNativePath(tmp));
    SetAsioWrapper(std::make_shared<CAsioWrapperImpl>());

    BenchSlots slots;
    slots.settings.deviceName = u"Bench Out";
    slots.settings.decodeMode = sc.kind == TrackOutputKind::DsdNative ? 1 : 0;
    TrackFormat& f = slots.format;
    f.format.wFormatTag = 1;
    f.format.nChannels = 2;
    f.format.nSamplesPerSec = sc.rate;
    f.format.wBitsPerSample = sc.bits;
    f.format.nBlockAlign = static_cast<uint16_t>(2 * sc.bits / 8);
    f.kind = sc.kind;
    // Enough for the window with the block queues full ahead of it (at most 18 s of words).
    slots.Fill(static_cast<uint32_t>(sc.rate * (kWarmSeconds + g_window + 20)));
    TrackInfo track;
    track.path = u"/bench/track";
    Figures fig;
    fig.baseMiB = ResetPeakMemory();
    {
        CWaveDataPlay engine(slots);
        engine.PrepareOutputSlot(2, f.format.nBlockAlign, 1, false, sc.rate, sc.kind);
        const auto t0 = std::chrono::steady_clock::now();
        if (engine.StartOutput(&track, sc.bits, false, sc.rate) != 0) {
            std::printf("%s: the output did not start\n", sc.name);
            return;
        }
        driver->WaitForSwitches(1, std::chrono::seconds(5));
        fig.startMs = Ms(t0);
        std::this_thread::sleep_for(std::chrono::duration<double>(kWarmSeconds));
        MeasureSteadyCpu(&fig);
        fig.peakMiB = PeakMemoryMiB();

        engine.StopOutput(true);
        engine.SeekOutput(1);
        slots.Fill(sc.rate);
        const auto s0 = std::chrono::steady_clock::now();
        engine.StartOutput(&track, sc.bits, false, sc.rate);
        driver->WaitForSwitches(1, std::chrono::seconds(5));
        fig.seekMs = Ms(s0);
        engine.OnPlaybackThreadEnd();
    }
    PrintFigures(sc.name, fig);
    if (!folder.empty())
        std::filesystem::remove_all(folder);
    AsioSetEngineOpen(false);
    AsioExit();
    AsioReleaseDriverList();
    AsioSetDriverListFactory(nullptr);
    SetAsioWrapper(nullptr);
}

// ---- Files through the whole player ----

// The user-interface thread's stand-in: runs what the relay posts to it.
class OwnerThread {
public:
    OwnerThread() : m_thread([this] { Loop(); }) {}
    ~OwnerThread() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_ready.notify_one();
        m_thread.join();
    }
    void Post(std::function<void()> f) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.push_back(std::move(f));
        m_ready.notify_one();
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_ready.wait(hold, [this] { return m_done || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            auto f = std::move(m_queue.front());
            m_queue.pop_front();
            hold.unlock();
            f();
            hold.lock();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
    bool m_done = false;
    std::thread m_thread;
};

struct FileScenario {
    const char* name;
    std::string path;
    int decodeMode; // 0 DoP, 1 native DSD (PCM ignores it)
};

bool PostToPlayer(uint32_t message, WPARAM w = 0, LPARAM l = 0) {
    auto thread = GetPlayerContext().playbackThread;
    return thread && thread->PostThreadMessage(message, w, l);
}

void RunFile(const FileScenario& sc) {
    auto driver = MakeDriver();
    OwnerThread owner;
    PlayerContext& context = GetPlayerContext();
    context.postToOwner.Set([&owner](COwnerPost::Closure c) { owner.Post(std::move(c)); });
    EngineSettings settings;
    settings.deviceName = CString(u"Bench Out");
    settings.decodeMode = sc.decodeMode;
    SetEngineSettings(settings);
    if (InitializePlayer() != 0) {
        std::printf("%s: the player did not start\n", sc.name);
        return;
    }
    // The bench's driver in place of the machine's list; the thread has asked for none yet.
    AsioReleaseDriverList();
    AsioSetDriverListFactory([driver] { return std::make_unique<OneDriver>(driver); });
    const CString path(utf::Utf8ToUtf16(sc.path));
    Figures fig;
    if (AddPaths({path, path}, -1) != 2) {
        std::printf("%s: the playlist did not take the file\n", sc.name);
    } else {
        fig.baseMiB = ResetPeakMemory();
        PostToPlayer(WM_APP_SETTINGS_CHANGED);
        // The thread gathers the requests that follow one for a while before it blocks again
        // (its coalescing); the play is timed from an idle thread, as a user's would be.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto t0 = std::chrono::steady_clock::now();
        PostToPlayer(WM_APP_PLAY, 0, 1);
        if (!WaitForFirstBuffer(*driver, 1)) {
            std::printf("%s: no buffer reached the driver\n", sc.name);
        } else {
            fig.startMs = Ms(t0);
            std::this_thread::sleep_for(std::chrono::duration<double>(kWarmSeconds));
            MeasureSteadyCpu(&fig);
            fig.peakMiB = PeakMemoryMiB();
            const auto s0 = std::chrono::steady_clock::now();
            PostToPlayer(WM_APP_SEEK, 2);
            if (WaitForFirstBuffer(*driver, 2))
                fig.seekMs = Ms(s0);
            PrintFigures(sc.name, fig);
        }
    }
    ShutdownPlayer();
    context.postToOwner.Clear();
    AsioSetDriverListFactory(nullptr);
}

// CPU per second of audio of the plug-in decoding the file alone, read as the decode worker
// reads it (one chunk at a time, freed at once), in percent of one core.
double PluginDecodePercent(const std::string& file, int decodeMode, const std::string& pluginDir) {
    CPluginCtrl host{CString::FromNativePath(pluginDir)};
    if (host.LoadPlugins() != 0)
        return -1;
    CMusicDataAnalyze holder;
    AnalyzeOpenParams params;
    params.pluginHost = &host;
    params.sourceType = SOURCE_PLUGIN;
    params.path = CString::FromNativePath(file);
    params.decodeMode = decodeMode;
    if (holder.Open(params) != 0)
        return -1;
    const TrackInfo t = holder.GetTrack();
    TrackFormat f;
    if (holder.SetRange(t.startFrame, t.endFrame, 0) != 0 || holder.GetTrackFormat(&f) != 0 ||
        f.format.nBlockAlign == 0)
        return -1;
    const double cpu0 = ThreadCpuSeconds();
    uint64_t bytes = 0;
    void* block = nullptr;
    ReadState state;
    while (holder.Read(&block, &state) == 0) {
        bytes += state.bytes;
        holder.FreeBuffer(block);
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    const double seconds =
        static_cast<double>(bytes) / f.format.nBlockAlign / f.format.nSamplesPerSec;
    return seconds > 0 ? 100.0 * cpu / seconds : -1;
}

// CPU per second of audio of `flac -d` writing the file's PCM to /dev/null.
double FlacToolPercent(const std::string& file, double seconds) {
    const char* argv[] = {"flac", "-d", "-s", "-f", "-o", "/dev/null", file.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "flac", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                       usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    return 100.0 * cpu / seconds;
}

// CPU of one bare wake-up of a thread that waits for a deadline 20 ms ahead, as the driver's
// thread and the watchdog timer do: the floor under every periodic thread here.
double WakeUpMicroseconds() {
    double perWake = 0;
    std::thread waiter([&] {
        std::mutex m;
        std::condition_variable cv;
        std::unique_lock<std::mutex> hold(m);
        const int wakes = 100;
        auto next = std::chrono::steady_clock::now();
        const uint64_t t0 = ThreadCpuNs();
        for (int i = 0; i < wakes; ++i) {
            next += std::chrono::milliseconds(20);
            cv.wait_until(hold, next, [] { return false; });
        }
        perWake = static_cast<double>(ThreadCpuNs() - t0) / wakes / 1000.0;
    });
    waiter.join();
    return perWake;
}

// Runs one scenario in a child process of its own, so its memory figures and its threads start
// from the same state as every other's. The bench's process has no other thread here.
template <typename Scenario> void InChild(Scenario run) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        run();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        std::printf("a scenario did not end normally\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        g_window = std::max(1.0, std::atof(argv[1]));
    if (argc > 2)
        g_only = argv[2];
    char tmp[] = "/tmp/velmora-engine-bench-XXXXXX";
    if (!mkdtemp(tmp))
        return 1;
    std::printf("CPU over %.0f s of steady playback after %.0f s; the file driver keeps no "
                "record unless the name says so; a bare thread wake-up costs %.1f us of CPU on "
                "this machine\n",
                g_window, kWarmSeconds, WakeUpMicroseconds());
    const Scenario scenarios[] = {
        {"PCM 24-bit 192 kHz stereo", 24, 192000, TrackOutputKind::Pcm},
        {"DSD128 native", 32, 176400, TrackOutputKind::DsdNative},
        {"DSD128 DoP", 32, 176400, TrackOutputKind::Dop},
        {"PCM 24-bit 192 kHz, record written", 24, 192000, TrackOutputKind::Pcm, true},
    };
    for (const Scenario& sc : scenarios)
        if (Wanted(sc.name))
            InChild([&] { RunSynthetic(sc, tmp); });
    fs_layer::SetModuleFolderForTests(CString());

    const char* const kFlacName = "FLAC file, 24-bit 192 kHz stereo";
    const char* const kDsfNativeName = "DSF file, DSD128 native";
    const char* const kDsfDopName = "DSF file, DSD128 DoP";
    if (!Wanted(kFlacName) && !Wanted(kDsfNativeName) && !Wanted(kDsfDopName)) {
        rmdir(tmp);
        return 0;
    }
    // The files: long enough that the window plays while the decoder still works ahead.
    const double trackSeconds = kWarmSeconds + g_window + 30;
    testing_support::TempDir files;
    const std::string pluginDir = std::string(VELMORA_PLUGIN_DIR);
    const std::string flac = files.path() + "/bench.flac";
    {
        fixtures::FlacSpec spec{192000, 2, 24, static_cast<uint64_t>(192000 * trackSeconds),
                                4096,   1};
        const std::string wav = files.Write(
            "bench.wav",
            fixtures::MakeEncoderWav(spec, fixtures::PcmBytes(fixtures::MakeSamples(spec), 24)));
        if (!testing_support::RunCommand("flac -s -f -o '" + flac + "' '" + wav + "'"))
            std::printf("flac could not encode the bench file\n");
        std::remove(wav.c_str());
    }
    const std::string dsf = files.path() + "/bench.dsf";
    {
        const uint32_t dsdRate = 5644800;
        const auto bytes = static_cast<uint64_t>(dsdRate / 8 * trackSeconds) / 4096 * 4096;
        testing_support::WriteFileBytes(
            dsf, dsdfix::WriteDsf(dsdfix::ModulateTone(2, dsdRate, bytes, 1000.0)));
    }
    const FileScenario fileScenarios[] = {
        {kFlacName, flac, 0},
        {kDsfNativeName, dsf, 1},
        {kDsfDopName, dsf, 0},
    };
    for (const FileScenario& sc : fileScenarios)
        if (Wanted(sc.name))
            InChild([&] { RunFile(sc); });
    std::printf("decode alone, CPU per second of audio: FlacDec %.3f %%, flac -d %.3f %%, "
                "DsfDec native %.3f %%, DsfDec DoP %.3f %%\n",
                PluginDecodePercent(flac, 0, pluginDir), FlacToolPercent(flac, trackSeconds),
                PluginDecodePercent(dsf, 1, pluginDir), PluginDecodePercent(dsf, 0, pluginDir));
    rmdir(tmp);
    return 0;
}
