// Mutated ffmpeg files: every outcome is an error code or audio, never a fault (run under
// AddressSanitizer and UndefinedBehaviorSanitizer).
#include "AlacTestSupport.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

#include <random>

using namespace alactest;
using testing_support::TempDir;

namespace {

// Encodes one short file per row, then damages a fresh copy in each iteration and puts it through
// Open, DecodeAll and a few random ranges. Return codes are mostly ignored, because a damaged file
// may be refused, fail halfway or play noise. The generator has a fixed seed, so a failing
// iteration comes back on the next run with the same encoded file.
struct FuzzCase {
    const char* name;
    uint32_t channels;
    uint32_t bits;
    const char* args;
    int iterations;
};

class AlacFuzz : public ::testing::TestWithParam<FuzzCase> {};

TEST_P(AlacFuzz, MutatedFilesNeverFault) {
    const FuzzCase& c = GetParam();
    if (!testing_support::HaveProgram("ffmpeg"))
        SKIP_WITHOUT_TOOL("ffmpeg is not installed");
    PluginModule module;
    ASSERT_TRUE(module.Loaded());
    TempDir dir;
    // 8692 frames make two full packets and a short one, which keeps each of the many iterations
    // cheap.
    Bytes pcm = MakePcm(4096 * 2 + 500, c.channels, c.bits, Signal::Music);
    std::string src = EncodeM4a(dir, "src", pcm, c.channels, 44100, c.bits, c.args);
    ASSERT_FALSE(src.empty());
    const Bytes original = testing_support::ReadFileBytes(src);
    // Where the moov lies: mutations there reach the parser, elsewhere the decoder.
    size_t moov = 0;
    for (size_t i = 0; i + 8 <= original.size(); ++i)
        if (std::memcmp(&original[i + 4], "moov", 4) == 0)
            moov = i;
    std::mt19937 rng(1234);
    int opened = 0;
    for (int i = 0; i < c.iterations; ++i) {
        Bytes file = original;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // About two edits in three go to the moov. An earlier edit may have cut the file
            // before it, and then the size test sends the edit anywhere in the file; without it
            // the subtraction below would wrap or give a modulus of 0.
            const bool inMoov = rng() % 3 != 0 && moov < file.size();
            size_t at = inMoov ? moov + rng() % (file.size() - moov) : rng() % file.size();
            switch (rng() % 4) {
            case 0:
                file[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                file[at] = static_cast<uint8_t>(rng());
                break;
            case 2: // a hostile 32-bit number, as box sizes and counts are
                // Rounds down to a multiple of four and fills that word, so at = 10 covers bytes 8
                // to 11, or fewer at the end of the file. Half of the bytes on average become
                // 0xFF, which makes very large numbers common.
                for (size_t k = at & ~size_t{3}; k < (at & ~size_t{3}) + 4 && k < file.size(); ++k)
                    file[k] = (rng() & 1) ? 0xFF : static_cast<uint8_t>(rng());
                break;
            default:
                file.resize(at);
                break;
            }
            // A cut at 0 leaves nothing to edit, and the next round would take a remainder by
            // zero.
            if (file.empty())
                break;
        }
        std::string path = dir.Write("fuzz.m4a", file);
        Instance p(module);
        if (p.Open(path) != PPI_OK)
            continue;
        ++opened;
        Bytes out;
        // The result is dropped on purpose: an error and noise are both allowed here.
        DecodeAll(p.get(), out);
        uint64_t total = 0;
        p->GetTotalFrames(&total);
        // A few random ranges too.
        for (int r = 0; r < 3; ++r) {
            // Starts are packet boundaries from 0 to 12288, the last one past the end of the
            // undamaged track. The length added is never negative, so start does not exceed end.
            uint64_t start = (rng() % 4) * 4096;
            if (p->SetRange(start, start + rng() % 9000) == PPI_OK) {
                void* d = nullptr;
                int bytes = 0;
                p->Decode(&d, &bytes);
                p->FreeBuffer();
            }
        }
    }
    // Shows that some damaged files got past Open, so the decoder was really exercised.
    EXPECT_GT(opened, 0);
}

const FuzzCase kFuzz[] = {
    {"Stereo16", 2, 16, "", 1500},
    {"Surround51At24", 6, 24, "", 800},
    {"FastStart", 2, 24, "-movflags +faststart", 800},
    {"Escaped", 1, 16, "-compression_level 0", 800},
};

INSTANTIATE_TEST_SUITE_P(Files, AlacFuzz, ::testing::ValuesIn(kFuzz),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
