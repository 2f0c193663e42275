// The output engine's figures with the file-writing driver paced in real time: CPU time per
// played second (the engine's feeder and buffer switch, synthetic decoded data, decoding not
// included), the time from the start command to the first buffer at the driver, the time from
// a seek to the first buffer at the new position, and the peak resident memory.

#include "musicdata/TrackInfo.h"
#include "platform/FileSystem.h"
#include "platform/asio/AsioDriverFile.h"
#include "playback/AudioPlaySeams.h"
#include "playback/CreateDecodedData.h"
#include "playback/output/AsioHost.h"
#include "playback/output/AsioWrapperImpl.h"
#include "playback/output/WaveDataPlay.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class ForwardingDriver final : public IAsioDriver {
public:
    explicit ForwardingDriver(std::shared_ptr<CAsioDriverFile> d) : m_d(std::move(d)) {}
    ~ForwardingDriver() override {
        m_d->stop();
        m_d->disposeBuffers();
    }
    bool init(void* s) override { return m_d->init(s); }
    void getDriverName(char n[32]) override { m_d->getDriverName(n); }
    int32_t getDriverVersion() override { return m_d->getDriverVersion(); }
    void getErrorMessage(char m[124]) override { m_d->getErrorMessage(m); }
    AsioError start() override { return m_d->start(); }
    AsioError stop() override { return m_d->stop(); }
    AsioError getChannels(int32_t* i, int32_t* o) override { return m_d->getChannels(i, o); }
    AsioError getLatencies(int32_t* i, int32_t* o) override { return m_d->getLatencies(i, o); }
    AsioError getBufferSize(int32_t* a, int32_t* b, int32_t* c, int32_t* d) override {
        return m_d->getBufferSize(a, b, c, d);
    }
    AsioError canSampleRate(AsioSampleRate r) override { return m_d->canSampleRate(r); }
    AsioError getSampleRate(AsioSampleRate* r) override { return m_d->getSampleRate(r); }
    AsioError setSampleRate(AsioSampleRate r) override { return m_d->setSampleRate(r); }
    AsioError getSamplePosition(AsioSamples* p, AsioTimeStamp* s) override {
        return m_d->getSamplePosition(p, s);
    }
    AsioError getChannelInfo(AsioChannelInfo* i) override { return m_d->getChannelInfo(i); }
    AsioError createBuffers(AsioBufferInfo* i, int32_t n, int32_t s,
                            const AsioCallbacks* c) override {
        return m_d->createBuffers(i, n, s, c);
    }
    AsioError disposeBuffers() override { return m_d->disposeBuffers(); }
    AsioError future(int32_t s, void* p) override { return m_d->future(s, p); }
    AsioError outputReady() override { return m_d->outputReady(); }

private:
    std::shared_ptr<CAsioDriverFile> m_d;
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

double Ms(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
}

struct Scenario {
    const char* name;
    uint16_t bits;
    uint32_t rate; // samples (or DSD words) per second per channel
    TrackOutputKind kind;
};

void Run(const Scenario& sc, const char* tmp) {
    AsioFileDriverOptions o;
    o.pace = AsioFilePace::RealTime;
    o.dsd = true;
    o.sampleType = ASIOSTInt32LSB;
    auto driver = std::make_shared<CAsioDriverFile>("Bench Out", o);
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
    const double seconds = 3.0;
    slots.Fill(static_cast<uint32_t>(sc.rate * (seconds + 1.5)));
    TrackInfo track;
    track.path = u"/bench/track";
    {
        CWaveDataPlay engine(slots);
        engine.PrepareOutputSlot(2, f.format.nBlockAlign, 1, false, sc.rate, sc.kind);
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = CpuSeconds();
        if (engine.StartOutput(&track, sc.bits, false, sc.rate) != 0) {
            std::printf("%s: the output did not start\n", sc.name);
            return;
        }
        driver->WaitForSwitches(1, std::chrono::seconds(5));
        const double startMs = Ms(t0);
        const auto play0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double played = Ms(play0) / 1000.0;
        const double cpu = CpuSeconds() - cpu0;

        engine.StopOutput(true);
        engine.SeekOutput(1);
        slots.Fill(sc.rate);
        const auto s0 = std::chrono::steady_clock::now();
        engine.StartOutput(&track, sc.bits, false, sc.rate);
        driver->WaitForSwitches(1, std::chrono::seconds(5));
        const double seekMs = Ms(s0);
        engine.OnPlaybackThreadEnd();
        std::printf("%-28s CPU %.3f %% of one core per played second (driver included); "
                    "start to first buffer %.1f ms; seek to first buffer %.1f ms\n",
                    sc.name, 100.0 * cpu / played, startMs, seekMs);
    }
    AsioSetEngineOpen(false);
    AsioExit();
    AsioReleaseDriverList();
    AsioSetDriverListFactory(nullptr);
    SetAsioWrapper(nullptr);
}

} // namespace

int main() {
    char tmp[] = "/tmp/velmora-engine-bench-XXXXXX";
    if (!mkdtemp(tmp))
        return 1;
    const Scenario scenarios[] = {
        {"PCM 24-bit 192 kHz stereo", 24, 192000, TrackOutputKind::Pcm},
        {"DSD128 native", 32, 176400, TrackOutputKind::DsdNative},
        {"DSD128 DoP", 32, 176400, TrackOutputKind::Dop},
    };
    for (const Scenario& sc : scenarios)
        Run(sc, tmp);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory %.1f MiB (synthetic stores of 4.5 s included)\n",
                usage.ru_maxrss / 1024.0);
    rmdir(tmp);
    return 0;
}
