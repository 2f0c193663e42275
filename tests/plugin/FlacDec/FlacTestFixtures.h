// Encoded fixtures shared by the FlacDec tests, made once per test process in a temp folder.
#pragma once

#include "fixtures/FlacFixtures.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace flactest {

struct Made {
    fixtures::FlacSpec spec;
    std::string path; // the .flac file
    Bytes pcm;        // what the plug-in must deliver for the whole stream
    uint32_t blockAlign = 0;
};

inline testing_support::TempDir& FixtureDir() {
    static testing_support::TempDir dir;
    return dir;
}

// Encodes spec under name (once per process). edit, when given, rewrites the encoded file.
inline const Made& MakeFixture(const std::string& name, const fixtures::FlacSpec& spec,
                               void (*edit)(fixtures::FlacImage&) = nullptr) {
    static std::map<std::string, std::unique_ptr<Made>> cache;
    auto it = cache.find(name);
    if (it != cache.end())
        return *it->second;
    auto m = std::make_unique<Made>();
    m->spec = spec;
    m->pcm = fixtures::PcmBytes(fixtures::MakeSamples(spec), spec.bitsPerSample);
    m->blockAlign = spec.channels * fixtures::ContainerBits(spec.bitsPerSample) / 8;
    std::string wav = FixtureDir().Write(name + ".wav", fixtures::MakeEncoderWav(spec, m->pcm));
    m->path = FixtureDir().path() + "/" + name + ".flac";
    EXPECT_TRUE(fixtures::EncodeFlac(wav, m->path, spec.blockSize)) << name;
    if (edit) {
        auto img = fixtures::FlacImage::Parse(testing_support::ReadFileBytes(m->path));
        EXPECT_TRUE(img.has_value()) << name;
        if (img) {
            edit(*img);
            testing_support::WriteFileBytes(m->path, img->Serialize());
        }
    }
    return *cache.emplace(name, std::move(m)).first->second;
}

inline Bytes Slice(const Bytes& pcm, uint32_t blockAlign, uint64_t from, uint64_t to) {
    to = std::min<uint64_t>(to, pcm.size() / blockAlign);
    if (from >= to)
        return {};
    return Bytes(pcm.begin() + static_cast<std::ptrdiff_t>(from * blockAlign),
                 pcm.begin() + static_cast<std::ptrdiff_t>(to * blockAlign));
}

inline bool HaveFlac() {
    return testing_support::HaveProgram("flac");
}

} // namespace flactest
