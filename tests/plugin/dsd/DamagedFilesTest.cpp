// Damaged DSF and DSDIFF images (bytes changed, sizes made hostile, cut short) must give an
// error or bounded output, never a crash, an overrun or a hang.
#include "plugin/dsd/DsdTestHost.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using dsdfix::Bytes;

struct Damage {
    const char* module;
    Bytes file;
};

void Survive(const dsdtest::PluginModule& module, const Bytes& image) {
    for (int mode : {0, 1}) {
        dsdtest::Instance p(module);
        dsdtest::HostRead r = dsdtest::ReadLikeHost(p.get(), mode, "", 0, UINT64_MAX, &image, 2048);
        if (r.openResult != 0)
            continue;
        // Whatever opened delivers no more than the image could hold.
        EXPECT_LE(r.data.size(), image.size() * 2 + 64);
        char title[514] = {}, artist[514] = {};
        int te, ae;
        EXPECT_EQ(p->GetTitleArtist(title, 512, &te, artist, 512, &ae), 0);
    }
}

TEST(DamagedFiles, MutatedImagesNeverCrash) {
    dsdfix::DsdStream s = dsdfix::PatternStream(2, 2822400, 4096 + 100);
    dsdfix::DsfOptions dsf;
    dsf.id3 = dsdfix::MakeId3(4, {{"TIT2", dsdfix::TextBody(1, "\xFF\xFEs\0o\0")},
                                  {"TPE1", dsdfix::TextBody(0, "Band"), 0x01}});
    dsdfix::DffOptions dff;
    dff.title = "Title";
    dff.artist = "Artist";
    dff.comments = {{0, "Album"}};
    dff.id3 = dsdfix::MakeId3(3, {{"TIT2", dsdfix::TextBody(0, "Tag")}}, 0x80);
    const Damage bases[] = {{"DsfDec", dsdfix::WriteDsf(s, dsf)},
                            {"DffDec", dsdfix::WriteDff(s, dff)}};
    std::mt19937 rng(20261218);
    for (const auto& base : bases) {
        SCOPED_TRACE(base.module);
        dsdtest::PluginModule module(base.module);
        Survive(module, base.file);
        for (int round = 0; round < 2000; ++round) {
            Bytes image = base.file;
            switch (round % 4) {
            case 0: // a few random bytes
                for (int k = 0; k < 1 + static_cast<int>(rng() % 6); ++k)
                    image[rng() % image.size()] = static_cast<uint8_t>(rng());
                break;
            case 1: { // a hostile 32-bit number somewhere in the headers or tags
                size_t at = rng() % 120;
                if (rng() % 2)
                    at = image.size() - 1 - rng() % std::min<size_t>(image.size() - 4, 200);
                at = std::min(at, image.size() - 4);
                const uint32_t values[] = {0, 1, 0x7F7F7F7F, 0xFFFFFFFF, 0x80000000, 4095, 7};
                uint32_t v = values[rng() % 7];
                for (int i = 0; i < 4; ++i)
                    image[at + i] = static_cast<uint8_t>(v >> (8 * i));
                break;
            }
            case 2: // cut short
                image.resize(1 + rng() % (image.size() - 1));
                break;
            default: // both
                image[rng() % image.size()] ^= static_cast<uint8_t>(1 << (rng() % 8));
                image.resize(image.size() - rng() % 64);
                break;
            }
            Survive(module, image);
        }
    }
}

} // namespace
