// Decode speed of the DSD plug-ins on a DSD128 stereo file, read the way the player reads it
// (about one second per range, FreeBuffer after each Decode). The counter "x_realtime" is the
// multiple of real time: seconds of audio decoded per second of wall-clock time.
#include "fixtures/DsdFixture.h"
#include "plugin/PlayerPluginIF.h"

#include "platform/Utf.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// One-bit samples per second per channel: 128 * 44100, which is 705600 bytes per second for each
// channel.
constexpr uint32_t kDsd128 = 5644800;
constexpr double kSeconds = 8.0;

// Owns the loaded library for one benchmark run. Its code is unloaded with the object, so every
// instance from make has to go through release first. If loading fails, make stays null, which
// BM_Decode tests.
struct Module {
    void* handle = nullptr;
    PFN_ppi_MakeInstance make = nullptr;
    PFN_ppi_ReleaseInstance release = nullptr;

    explicit Module(const char* name) {
        std::string path = std::string(VELMORA_PLUGIN_DIR) + "/" + name + ".ppi";
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            make = reinterpret_cast<PFN_ppi_MakeInstance>(::dlsym(handle, "ppi_MakeInstance"));
            release =
                reinterpret_cast<PFN_ppi_ReleaseInstance>(::dlsym(handle, "ppi_ReleaseInstance"));
        }
    }
    ~Module() {
        if (handle)
            ::dlclose(handle);
    }
};

// The generated files live in a temporary folder that goes when the program ends.
struct TempFiles {
    std::string dir;
    std::string paths[2];
    // The files go first because rmdir removes only an empty folder. An empty path marks a file
    // that was not generated.
    ~TempFiles() {
        for (const auto& p : paths)
            if (!p.empty())
                ::unlink(p.c_str());
        if (!dir.empty())
            ::rmdir(dir.c_str());
    }
};

// Generates each format on first request and returns the stored path afterwards; index 0 is DFF
// and 1 is DSF. The reference stays valid until the static is destroyed at program end. A failure
// aborts, so callers get no error to check.
const std::string& FixturePath(bool dsf) {
    static TempFiles files;
    std::string* paths = files.paths;
    std::string& path = paths[dsf ? 1 : 0];
    if (path.empty()) {
        // The size is per channel: 705600 * 8 s = 5,644,800 bytes.
        dsdfix::DsdStream s =
            dsdfix::PatternStream(2, kDsd128, static_cast<uint64_t>(kDsd128 / 8 * kSeconds));
        dsdfix::Bytes file = dsf ? dsdfix::WriteDsf(s) : dsdfix::WriteDff(s);
        if (files.dir.empty()) {
            char dir[] = "/tmp/velmora-dsd-bench-XXXXXX";
            if (!::mkdtemp(dir))
                std::abort();
            files.dir = dir;
        }
        path = files.dir + (dsf ? "/bench.dsf" : "/bench.dff");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size())
            std::abort();
        // Closing flushes the buffered data, so the plug-in opens a complete file.
        std::fclose(f);
    }
    return path;
}

// Reads the whole file once; returns the bytes delivered.
uint64_t ReadAll(CPlayerPluginIF* p, int mode, const std::u16string& path) {
    // The same instance serves every iteration, so a buffer left from an earlier pass is given
    // back before the file is opened again.
    p->FreeBuffer();
    p->SetDsdMode(mode);
    if (p->Open(path.c_str()) != 0)
        return 0;
    WAVEFORMATEX f{};
    uint64_t total = 0;
    int align = 1;
    p->GetWaveFormat(&f);
    p->GetTotalFrames(&total);
    p->GetFrameAlignment(&align);
    uint64_t q = f.nAvgBytesPerSec / 65536;
    // Whole 64 KiB units for about one second, turned into frames and rounded down to the
    // alignment. With 1,411,200 bytes per second, 8-byte frames and an alignment of 5000: q is 21,
    // 1,376,256 bytes make 172032 frames, rounded to 170000. Rates below 65536 use one unit, so
    // the size does not start from zero.
    uint64_t chunk = (q ? 65536 * q : 65536) / f.nBlockAlign / align * align;
    uint64_t delivered = 0;
    for (uint64_t pos = 0; pos < total;) {
        uint64_t last = std::min(pos + chunk, total) - 1;
        p->SetRange(pos, last);
        void* data = nullptr;
        int bytes = 0;
        // Stops on an empty block too, since pos would not advance.
        if (p->Decode(&data, &bytes) != 0 || bytes == 0)
            break;
        benchmark::DoNotOptimize(data);
        delivered += static_cast<uint64_t>(bytes);
        pos += static_cast<uint64_t>(bytes) / f.nBlockAlign;
        p->FreeBuffer();
    }
    return delivered;
}

// The file and the instance are made before the loop, so only reopening and reading are timed. The
// instance is released while m still holds the library.
void BM_Decode(benchmark::State& state, const char* module, bool dsf, int mode) {
    Module m(module);
    if (!m.make) {
        state.SkipWithError("plug-in not found");
        return;
    }
    std::u16string path = utf::PathFromNative(FixturePath(dsf));
    CPlayerPluginIF* p = m.make();
    p->CheckInterface(&PluginInterfaceId);
    uint64_t bytes = 0;
    for (auto _ : state)
        bytes += ReadAll(p, mode, path);
    m.release(p);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // kIsRate divides the total by the measured time: 10 iterations of 8 s in 0.5 s give 160.
    state.counters["x_realtime"] = benchmark::Counter(
        kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The flag must match the module, true for DsfDec and false for DffDec, because it picks the file
// format. The last argument is the DSD mode, 0 for DoP and 1 for native.
BENCHMARK_CAPTURE(BM_Decode, DSF_DSD128_DoP, "DsfDec", true, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, DSF_DSD128_Native, "DsfDec", true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, DFF_DSD128_DoP, "DffDec", false, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, DFF_DSD128_Native, "DffDec", false, 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
