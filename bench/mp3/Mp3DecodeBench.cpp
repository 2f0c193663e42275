// Decoding a 320 kbit/s MP3 through the MP3 source against `mpg123 -q -s` on the same file, in
// the same run; prints the ratio of their times per file.
#include "fixtures/Mp3Fixtures.h"
#include "musicdata/mp3/MusicDataMP3.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Builds the shared input once: a 60-second stereo WAV at 44100 Hz, then its MP3.
struct Fixture {
    testing_support::TempDir dir;
    std::string mp3;
    bool ok = false;
    Fixture() {
        const std::string wav = dir.path() + "/bench.wav";
        mp3 = dir.path() + "/bench.mp3";
        // The order matters: each step needs the one before, and && stops at the first failure,
        // leaving ok false so that both benchmarks skip.
        ok = fixtures::HaveMp3Tools() && fixtures::MakeToneWav(wav, 44100, 2, 60.0) &&
             fixtures::LameEncode(wav, mp3, "-b 320");
    }
};

// Built on the first call, which both benchmarks make before their timing loops, so making the
// files is never timed.
Fixture& TheFixture() {
    static Fixture f;
    return f;
}

// Mean wall time per whole-file decode of each side, over all iterations run.
double g_sourceSeconds = 0;
double g_mpg123Seconds = 0;
// The library may call a benchmark function several times while it settles the iteration count;
// these totals cover those calls too.
int g_sourceRuns = 0;
int g_mpg123Runs = 0;

// Whole-file decode through the source: open, one range, every ReadNext.
uint64_t DecodeThroughSource(const std::string& path) {
    CMusicDataMP3 source;
    OpenParams p;
    p.path = CString::FromNativePath(path);
    // Opening is inside the timed span, just as process start is for mpg123.
    if (source.Open(&p) != 0)
        return 0;
    TrackInfo t;
    source.GetTrackInfo(0, &t);
    source.SetPlayRange(0, t.endFrame, 0);
    uint64_t bytes = 0;
    for (;;) {
        void* block = nullptr;
        ReadState st;
        if (source.ReadNext(&block, &st) != 0)
            break;
        bytes += st.bytes;
        // The block is the caller's; releasing it here keeps one block at most alive during the
        // decode.
        source.FreeBuffer(block);
    }
    return bytes;
}

void BM_SourceDecode(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("sox, lame or mpg123 missing");
        return;
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        bytes = DecodeThroughSource(f.mp3);
        g_sourceSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++g_sourceRuns;
        benchmark::DoNotOptimize(bytes);
    }
    // Every iteration decodes the same file, so the last byte count stands for each of them.
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}

void BM_Mpg123Decode(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ok) {
        state.SkipWithError("sox, lame or mpg123 missing");
        return;
    }
    // -s writes the samples to standard output, which is discarded, so no audio device or disk
    // write enters the time.
    const std::string cmd = "mpg123 -q -s '" + f.mp3 + "' > /dev/null";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!testing_support::RunCommand(cmd))
            state.SkipWithError("mpg123 failed");
        g_mpg123Seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++g_mpg123Runs;
    }
}

// Real time is needed for the comparison: mpg123 works in a child process, whose CPU time is not
// counted as this one's.
BENCHMARK(BM_SourceDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mpg123Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark that was filtered out or skipped leaves its count at 0; no ratio is printed
    // then, and nothing is divided by 0.
    if (g_sourceRuns > 0 && g_mpg123Runs > 0) {
        const double source = g_sourceSeconds / g_sourceRuns;
        const double mpg123 = g_mpg123Seconds / g_mpg123Runs;
        std::printf("60 s of 320 kbit/s MP3: source %.1f ms, mpg123 -q -s %.1f ms, ratio "
                    "source/mpg123 %.2f\n",
                    source * 1e3, mpg123 * 1e3, source / mpg123);
    }
    return 0;
}
