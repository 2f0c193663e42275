// Our DSD writer against an independent reader (ffmpeg's demuxers, when installed): the files
// must carry the stream, the layout and the tags that the decoder tests take as the truth.
#include "fixtures/DsdFixture.h"
#include "support/RequireTool.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using dsdfix::Bytes;
using testing_support::HaveProgram;
using testing_support::ReadFileBytes;
using testing_support::RunCommand;
using testing_support::TempDir;

// Mirrors the bit order of a byte: bit i moves to bit 7 - i, so 0x12 becomes 0x48.
uint8_t Reverse(uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1 << i))
            r |= static_cast<uint8_t>(0x80 >> i);
    return r;
}

// Returns the lines ffprobe prints as key=value, or an empty string if the command fails, which
// then fails each search in the caller. The paths stand in single quotes, so they must not contain
// one.
std::string Probe(const std::string& path, const std::string& dir) {
    std::string out = dir + "/probe.txt";
    if (!RunCommand("ffprobe -v error -show_entries stream=channels,sample_rate:format_tags=title,"
                    "artist -of default=nw=1 '" +
                    path + "' > '" + out + "'"))
        return {};
    Bytes b = ReadFileBytes(out);
    return std::string(b.begin(), b.end());
}

// Stream copy into the raw data format writes the packet payloads as the demuxer delivers them;
// without the copy option ffmpeg would decode the DSD first.
Bytes RawPackets(const std::string& path, const std::string& dir) {
    std::string out = dir + "/raw.bin";
    if (!RunCommand("ffmpeg -v error -y -i '" + path + "' -map 0:a -c:a copy -f data '" + out +
                    "'"))
        return {};
    return ReadFileBytes(out);
}

class DsdGenerator : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running.
    void SetUp() override {
        if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
            SKIP_WITHOUT_TOOL("ffmpeg is not installed");
    }
    TempDir dir;
};

TEST_F(DsdGenerator, DsfFilesReadBackThroughAnotherReader) {
    // 8192 bytes per channel fill two DSF blocks of 4096, so the change from one block group to
    // the next is covered too.
    dsdfix::DsdStream s = dsdfix::ModulateTone(3, 2 * 2822400, 4096 * 2, 1000.0);
    dsdfix::DsfOptions o;
    o.id3 = dsdfix::MakeId3(3, {{"TIT2", dsdfix::TextBody(3, "Gen Title")},
                                {"TPE1", dsdfix::TextBody(3, "Gen Artist")}});
    std::string path = dir.Write("g.dsf", dsdfix::WriteDsf(s, o));
    std::string probe = Probe(path, dir.path());
    // The tool reports the rate in bytes: 5644800 bits a second / 8 = 705600.
    EXPECT_NE(probe.find("sample_rate=705600"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("title=Gen Title"), std::string::npos) << probe;
    EXPECT_NE(probe.find("artist=Gen Artist"), std::string::npos) << probe;
    Bytes raw = RawPackets(path, dir.path());
    ASSERT_EQ(raw.size(), 3u * 8192);
    // A group holds one block of each channel in turn, so group 1, channel 2 starts at (1 * 3 + 2)
    // * 4096 = 20480. The file holds each byte with its bits in the opposite order from the
    // generated stream.
    for (size_t g = 0; g < 2; ++g)
        for (size_t c = 0; c < 3; ++c)
            for (size_t i = 0; i < 4096; ++i)
                ASSERT_EQ(raw[(g * 3 + c) * 4096 + i], Reverse(s.channels[c][g * 4096 + i]));
}

TEST_F(DsdGenerator, DsdiffFilesReadBackThroughAnotherReader) {
    dsdfix::DsdStream s = dsdfix::ModulateTone(5, 2822400, 3000, 1000.0);
    dsdfix::DffOptions o;
    o.title = "Gen Title";
    o.artist = "Gen Artist";
    std::string path = dir.Write("g.dff", dsdfix::WriteDff(s, o));
    std::string probe = Probe(path, dir.path());
    // Again a byte rate: 2822400 / 8 = 352800.
    EXPECT_NE(probe.find("sample_rate=352800"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=5"), std::string::npos) << probe;
    EXPECT_NE(probe.find("title=Gen Title"), std::string::npos) << probe;
    EXPECT_NE(probe.find("artist=Gen Artist"), std::string::npos) << probe;
    Bytes raw = RawPackets(path, dir.path());
    ASSERT_EQ(raw.size(), 5u * 3000);
    // DSDIFF interleaves the channels byte by byte and keeps the stream's bit order, so byte 2 of
    // channel 3 lies at 2 * 5 + 3 = 13.
    for (size_t i = 0; i < 3000; ++i)
        for (size_t c = 0; c < 5; ++c)
            ASSERT_EQ(raw[i * 5 + c], s.channels[c][i]);
}

} // namespace
