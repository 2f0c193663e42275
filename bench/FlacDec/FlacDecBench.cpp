// Decode speed of FlacDec.ppi against the flac command-line decoder on the same 24-bit 96 kHz
// stereo file, in the same run. The plug-in is read as the player reads it (about one second
// per SetRange/Decode, copied out, FreeBuffer); flac -d writes its WAV to /dev/null.
#include "fixtures/FlacFixtures.h"
#include "platform/Utf.h"
#include "plugin/PlayerPluginIF.h"
#include "support/TestFiles.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gives 96000 * 30 = 2,880,000 frames, or 17,280,000 bytes of PCM at 6 bytes per stereo frame. The
// 64-bit type carries over into the frame count.
constexpr uint64_t kSeconds = 30;

// What both benchmarks share. An empty error means no step reported a failure; outputBytes is the
// PCM size a complete decode has to deliver.
struct Setup {
    std::unique_ptr<testing_support::TempDir> dir;
    std::string path;
    PFN_ppi_MakeInstance make = nullptr;
    PFN_ppi_ReleaseInstance release = nullptr;
    uint64_t outputBytes = 0;
    std::string error;
};

// Builds the setup on the first call and returns the same object afterwards. Both benchmarks call
// it before their timed loop, so encoding and loading are never measured, and main needs no
// preparation step.
Setup& Get() {
    static Setup s = [] {
        Setup s;
        s.dir = std::make_unique<testing_support::TempDir>();
        fixtures::FlacSpec spec{96000, 2, 24, 96000 * kSeconds, 4096, 1};
        auto pcm = fixtures::PcmBytes(fixtures::MakeSamples(spec), 24);
        s.outputBytes = pcm.size();
        std::string wav = s.dir->Write("bench.wav", fixtures::MakeEncoderWav(spec, pcm));
        s.path = s.dir->path() + "/bench.flac";
        if (!testing_support::RunCommand("flac -s -f -o '" + s.path + "' '" + wav + "'"))
            s.error = "flac could not encode the file";
        std::remove(wav.c_str());
        std::string so = std::string(VELMORA_PLUGIN_DIR) + "/FlacDec.ppi";
        // RTLD_NOW resolves every function reference at load, so a missing one fails here and not
        // in the middle of a measurement. The handle is not closed, which keeps the two function
        // pointers valid until the process ends.
        void* h = ::dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            s.error = "cannot load " + so;
            return s;
        }
        s.make = reinterpret_cast<PFN_ppi_MakeInstance>(::dlsym(h, "ppi_MakeInstance"));
        s.release = reinterpret_cast<PFN_ppi_ReleaseInstance>(::dlsym(h, "ppi_ReleaseInstance"));
        return s;
    }();
    return s;
}

// Each iteration makes, opens, reads and releases a new instance, so the opening cost is part of
// the time, as it is for the command-line decoder.
void BM_PluginDecode(benchmark::State& state) {
    Setup& s = Get();
    if (!s.error.empty() || !s.make) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // Kept outside the loop so that later iterations reuse its memory and only the copying is
    // timed.
    std::vector<uint8_t> block;
    for (auto _ : state) {
        CPlayerPluginIF* p = s.make();
        p->CheckInterface(&PluginInterfaceId);
        std::u16string path = utf::PathFromNative(s.path);
        if (p->Open(path.c_str()) != 0) {
            s.release(p);
            state.SkipWithError("Open failed");
            return;
        }
        WAVEFORMATEX f{};
        p->GetWaveFormat(&f);
        uint64_t total = 0;
        p->GetTotalFrames(&total);
        // About one second in whole 64 KiB units, turned into frames: 576000 bytes per second
        // gives 8 units, 524288 bytes, and 524288 / 6 = 87381 frames. The format must carry at
        // least 65536 bytes per second, or the chunk would be zero.
        uint64_t chunk = (f.nAvgBytesPerSec / 65536) * 65536 / f.nBlockAlign;
        // Room for three chunks, since a Decode may hand back more than one chunk's bytes; the
        // memcpy below relies on n staying within it.
        block.resize(chunk * f.nBlockAlign * 3);
        uint64_t pos = 0, got = 0;
        p->SetRange(0, total - 1);
        while (pos < total) {
            p->SetRange(pos, std::min(pos + chunk, total) - 1);
            void* data = nullptr;
            int n = 0;
            // An empty block also ends the loop, because pos would otherwise stop advancing. The
            // byte count check after the loop reports the missing part.
            if (p->Decode(&data, &n) != 0 || n == 0)
                break;
            std::memcpy(block.data(), data, static_cast<size_t>(n));
            p->FreeBuffer();
            // Moves on by the frames delivered, not by the chunk, so after a short block the next
            // range starts at the first frame still missing.
            pos += static_cast<uint64_t>(n) / f.nBlockAlign;
            got += static_cast<uint64_t>(n);
        }
        benchmark::DoNotOptimize(block.data());
        // Released before the size check, so the early return below leaves no instance behind.
        s.release(p);
        if (got != s.outputBytes) {
            state.SkipWithError("short decode");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.outputBytes));
}

void BM_FlacCommandLine(benchmark::State& state) {
    Setup& s = Get();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!testing_support::RunCommand("flac -d -s -f -c '" + s.path + "' > /dev/null")) {
            state.SkipWithError("flac -d failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.outputBytes));
}

// The minimum time and real-time options become part of the reported name, and main searches for
// that full name. Changing either option here means changing the strings there.
BENCHMARK(BM_PluginDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FlacCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each benchmark's mean wall time per iteration to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Failed runs are left out, so main finds no entry for them and prints no ratio.
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                times[r.benchmark_name()] =
                    r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto p = reporter.times.find("BM_PluginDecode/min_time:2.000/real_time");
    auto c = reporter.times.find("BM_FlacCommandLine/min_time:2.000/real_time");
    if (p != reporter.times.end() && c != reporter.times.end() && c->second > 0)
        std::printf("FlacDec decode of %llu s of 24-bit 96 kHz stereo: %.1f ms, flac -d: %.1f ms, "
                    "ratio %.2f (target at most 1.20)\n",
                    static_cast<unsigned long long>(kSeconds), p->second * 1e3, c->second * 1e3,
                    p->second / c->second);
    benchmark::Shutdown();
    return 0;
}
