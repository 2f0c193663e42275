// Decode speed of a 24-bit 96 kHz stereo ALAC file: our plug-in against ffmpeg's ALAC decoder
// (one thread, output discarded) in the same run; prints the time ratio.
//
// ffmpeg runs as a process, so its start-up is measured on a one-packet file and taken off.
#include "AlacDec.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// MakeFiles sets these three paths before the benchmarks run, the benchmark functions only read
// them, and main removes the whole folder once the last run is done.
std::string g_dir;
std::string g_file;
std::string g_tiny;
constexpr int kSeconds = 60;

// True only when the shell reports exit status 0, so calls can be chained with && and stop at the
// first failure. Inside RatioReporter the name Run means the reporter's own result type, not this
// function.
bool Run(const std::string& cmd) {
    return std::system(cmd.c_str()) == 0;
}

bool MakeFiles() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/alacbench.XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    g_dir = tmpl;
    g_file = g_dir + "/music.m4a";
    g_tiny = g_dir + "/tiny.m4a";
    // Two detuned tones with noise: close to the coding cost of real music.
    const std::string src = "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*1234.5*t)+"
                            "0.02*(random(0)-0.5)|0.4*sin(2*PI*330*t+1)+0.02*(random(1)-0.5):"
                            "s=96000:d=";
    // src ends in an open quote and "d=", so each command appends its length and closes the quote.
    // The short file gets 0.04 s, or 0.04 * 96000 = 3840 samples per channel, which fits in one
    // 4096-sample ALAC packet.
    return Run("ffmpeg -nostdin -v error -y " + src + std::to_string(kSeconds) +
               "\" -c:a alac -sample_fmt s32p -bits_per_raw_sample 24 '" + g_file + "'") &&
           Run("ffmpeg -nostdin -v error -y " + src +
               "0.04\" -c:a alac -sample_fmt s32p -bits_per_raw_sample 24 '" + g_tiny + "'");
}

// Construction, opening and reading all sit inside the timed loop, so each iteration is a full
// pass from a fresh decoder.
void BM_VelmoraAlac(benchmark::State& state) {
    for (auto _ : state) {
        CAlacDec dec;
        dec.CheckInterface(&PluginInterfaceId);
        // Copies byte by byte without decoding UTF-8, which holds because the path built in
        // MakeFiles is plain ASCII.
        std::u16string path(g_file.begin(), g_file.end());
        if (dec.Open(path.c_str()) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        uint64_t total = 0, bytesOut = 0;
        int align = 0;
        WAVEFORMATEX fmt{};
        dec.GetTotalFrames(&total);
        dec.GetFrameAlignment(&align);
        dec.GetWaveFormat(&fmt);
        // Rounds one second down to a whole number of alignment units: at 96000 Hz an alignment of
        // 4096 gives 23 * 4096 = 94208 frames. GetFrameAlignment must have set align above zero by
        // now.
        const uint64_t chunk = fmt.nSamplesPerSec / align * align;
        for (uint64_t pos = 0; pos < total; pos += chunk) {
            // The end frame is inclusive, hence the -1; std::min cuts the last range short at the
            // end of the track.
            dec.SetRange(pos, std::min(total, pos + chunk) - 1);
            void* data = nullptr;
            int bytes = 0;
            if (dec.Decode(&data, &bytes) != 0) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(data);
            bytesOut += bytes;
            dec.FreeBuffer();
        }
        benchmark::DoNotOptimize(bytesOut);
    }
}

void Ffmpeg(benchmark::State& state, const std::string& file) {
    const std::string cmd =
        "ffmpeg -nostdin -v error -threads 1 -i '" + file + "' -f s24le -y /dev/null";
    for (auto _ : state)
        if (!Run(cmd)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
}
void BM_FfmpegAlac(benchmark::State& state) {
    Ffmpeg(state, g_file);
}
void BM_FfmpegStartup(benchmark::State& state) {
    Ffmpeg(state, g_tiny);
}

// Real time is needed because the decoding in the ffmpeg runs happens in a child process, whose
// CPU time is not counted as this one's.
BENCHMARK(BM_VelmoraAlac)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FfmpegAlac)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FfmpegStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Keeps each benchmark's mean real time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.run_name.function_name] = r.real_accumulated_time / r.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    if (!MakeFiles()) {
        std::fprintf(stderr, "cannot make the benchmark files with ffmpeg\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that was filtered out has no entry and reads as 0, in which case the check below
    // leaves out the ratio line.
    const double ours = reporter.seconds["BM_VelmoraAlac"];
    const double ffmpeg = reporter.seconds["BM_FfmpegAlac"] - reporter.seconds["BM_FfmpegStartup"];
    if (ours > 0 && ffmpeg > 0)
        std::printf("\n%d s of 24-bit 96 kHz stereo: ours %.1f ms, ffmpeg %.1f ms (start-up taken "
                    "off), ratio %.2f (ours / ffmpeg)\n",
                    kSeconds, ours * 1e3, ffmpeg * 1e3, ours / ffmpeg);
    Run("rm -rf '" + g_dir + "'");
    benchmark::Shutdown();
    return 0;
}
