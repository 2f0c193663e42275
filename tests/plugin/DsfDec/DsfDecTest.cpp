// DsfDec.ppi end to end: generated DSF files decoded the way the player reads them, compared
// with the words derived from the generator's bit stream.
#include "plugin/dsd/DsdTestHost.h"
#include "support/SparseFile.h"
#include "support/TestFiles.h"

#include "platform/Utf.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using dsdfix::Bytes;
using dsdfix::DsdStream;
using dsdfix::DsfOptions;
using dsdtest::ExpectedHost;
using dsdtest::Instance;
using dsdtest::PluginModule;
using dsdtest::ReadLikeHost;
using dsdtest::StreamFrames;
using testing_support::TempDir;

// One-bit samples per second and channel, 64 times 44100. Tests multiply it for higher rates.
constexpr uint32_t kDsd64 = 2822400;

// Fixture that gives each test a fresh plugin module and temporary directory. Instances are locals
// of the test bodies, so they are destroyed before the module they were made from.
class DsfDec : public ::testing::Test {
protected:
    PluginModule module{"DsfDec"};
    TempDir dir;

    // Returns the path to hand to Open. Repeated calls in one test use the same file name unless
    // another is given, so pass a name if two files must exist side by side.
    std::string Write(const Bytes& file, const std::string& name = "t.dsf") {
        return dir.Write(name, file);
    }
};

// Reads a range of s through a new instance and checks totals, format and every decoded byte. The
// source is either a path or, with an empty path, an image in memory. start and end are inclusive
// frame numbers in units of the chosen mode: 0 is DoP, 1 is native. A failed ASSERT leaves only
// this helper, so the calling test goes on with its next case.
void ExpectHostReadMatches(CPlayerPluginIF* p, const DsdStream& s, int mode,
                           const std::string& path, const Bytes* image = nullptr,
                           uint64_t chunk = 0, uint64_t start = 0, uint64_t end = UINT64_MAX) {
    dsdtest::HostRead r = ReadLikeHost(p, mode, path, start, end, image, chunk);
    ASSERT_EQ(r.openResult, 0);
    ASSERT_EQ(r.decodeResult, 0);
    // The expected length is derived from the generated stream, not from what the plugin reports,
    // so a wrong total cannot confirm itself.
    const uint64_t frames = StreamFrames(s, mode);
    const uint16_t channels = static_cast<uint16_t>(s.channels.size());
    EXPECT_EQ(r.totalFrames, frames);
    // A sample takes 4 bytes in both modes: DoP puts its 24 valid bits in a 32-bit container,
    // native fills all 32.
    EXPECT_EQ(r.totalBytes, frames * channels * 4);
    EXPECT_EQ(r.format.nChannels, channels);
    // A DoP frame carries 16 DSD bits per channel and a native frame 32, so DSD64 gives 176400 or
    // 88200 frames per second.
    EXPECT_EQ(r.format.nSamplesPerSec, s.rate / (mode == 0 ? 16 : 32));
    EXPECT_EQ(r.format.nBlockAlign, channels * 4);
    EXPECT_EQ(r.format.wBitsPerSample, mode == 0 ? 24 : 32);
    // The read is expected to begin at a multiple of 2048 frames, so a start of 3000 would be
    // compared from frame 2048. One 4096-byte channel block holds 2048 DoP or 1024 native frames,
    // which makes such a start a block group boundary in both modes.
    uint64_t first = start / 2048 * 2048;
    // The chunk sizes are needed because DoP markers restart at 0x05 in each decoded block, so the
    // expected bytes depend on where the reads were split.
    Bytes expected = ExpectedHost(s, mode, first, r.chunkFrames);
    // The default end of UINT64_MAX becomes the last frame. The stream must hold at least one
    // frame, or frames - 1 wraps around.
    uint64_t last = std::min(end, frames - 1);
    ASSERT_EQ(r.data.size(), (last - first + 1) * channels * 4);
    EXPECT_TRUE(r.data == expected) << "decoded words differ from the generated stream";
}

TEST_F(DsfDec, EveryLayoutDecodesBitExactInBothModes) {
    const int channelCounts[] = {1, 2, 3, 5, 6};
    const uint32_t rates[] = {kDsd64, 2 * kDsd64, 4 * kDsd64, 8 * kDsd64};
    for (int channels : channelCounts) {
        for (uint32_t rate : rates) {
            // The header field selects the bit order of the stored bytes: 1 is least significant
            // bit first, 8 is most significant bit first. Both must decode to the same words.
            for (uint32_t bits : {1u, 8u}) {
                SCOPED_TRACE(testing::Message()
                             << channels << " ch, rate " << rate << ", bits " << bits);
                // Two full block groups and a partial third.
                DsdStream s = dsdfix::ModulateTone(channels, rate, 4096 * 2 + 1500, 997.0);
                DsfOptions o;
                o.bitsPerSample = bits;
                Bytes file = dsdfix::WriteDsf(s, o);
                std::string path = Write(file);
                for (int mode : {0, 1}) {
                    Instance p(module);
                    ExpectHostReadMatches(p.get(), s, mode, path);
                    Instance m(module);
                    ExpectHostReadMatches(m.get(), s, mode, "", &file);
                }
            }
        }
    }
}

// 20813 bytes per channel is not a whole number of frames in either mode, so the reads that run to
// the end also cover the odd tail. All starts are multiples of 2048, as the helper expects.
TEST_F(DsfDec, SmallChunksBlockStartsAndOddEnds) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 4096 * 5 + 333);
    std::string path = Write(dsdfix::WriteDsf(s));
    const struct {
        int mode;
        uint64_t chunk, start, end;
    } cases[] = {
        {0, 2048, 0, UINT64_MAX},    {0, 4096, 2048, UINT64_MAX}, {0, 6144, 4096, 9999},
        {1, 2048, 2048, UINT64_MAX}, {1, 4096, 0, 5000},          {1, 2048, 4096, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " chunk " << c.chunk << " start "
                                        << c.start << " end " << c.end);
        Instance p(module);
        ExpectHostReadMatches(p.get(), s, c.mode, path, nullptr, c.chunk, c.start, c.end);
    }
}

TEST_F(DsfDec, HostChunksOfAboutOneSecond) {
    // 1.3 seconds of DSD64 stereo: two host chunks in native mode, three in DoP.
    DsdStream s = dsdfix::ModulateTone(2, kDsd64, 458640, 440.0);
    std::string path = Write(dsdfix::WriteDsf(s));
    for (int mode : {0, 1}) {
        Instance p(module);
        dsdtest::HostRead r = ReadLikeHost(p.get(), mode, path);
        ASSERT_EQ(r.decodeResult, 0);
        // Without a second chunk the comparison below would say nothing about the seam between two
        // Decode calls.
        EXPECT_GE(r.chunkFrames.size(), 2u);
        // A first chunk of whole multiples of 2048 frames lets the second one start on a block
        // group in both modes.
        EXPECT_EQ(r.chunkFrames[0] % 2048, 0u);
        EXPECT_TRUE(r.data == ExpectedHost(s, mode, 0, r.chunkFrames));
    }
}

// Calls SetRange directly, without the host's rounding of the start, so Decode has to begin and
// stop in the middle of a block.
TEST_F(DsfDec, RangesThatDoNotStartOnABlockGroup) {
    DsdStream s = dsdfix::PatternStream(3, kDsd64, 4096 * 3);
    std::string path = Write(dsdfix::WriteDsf(s));
    Instance p(module);
    ASSERT_EQ(p->SetDsdMode(1), 0);
    ASSERT_EQ(p->Open(utf::PathFromNative(path).c_str()), 0);
    // There are 3072 native or 6144 DoP frames. 100 to 300 stays inside one block, 1 to 1 is a
    // single frame, 2000 to 2100 crosses the group boundary at 2048 in both modes, and 1023 to
    // 3071 runs from the last native frame of the first group to the end of the stream.
    const std::pair<uint64_t, uint64_t> ranges[] = {{100, 300}, {1, 1}, {2000, 2100}, {1023, 3071}};
    // The mode changes without a new Open, so the same range numbers then address frames half as
    // long.
    for (int mode : {1, 0}) {
        ASSERT_EQ(p->SetDsdMode(mode), 0);
        for (auto [start, end] : ranges) {
            ASSERT_EQ(p->SetRange(start, end), 0);
            void* data = nullptr;
            int bytes = 0;
            ASSERT_EQ(p->Decode(&data, &bytes), 0);
            // The block belongs to the plugin, so it is copied before FreeBuffer is called.
            Bytes got(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
            Bytes want = mode == 1 ? dsdfix::ExpectedNative(s, start, end - start + 1)
                                   : dsdfix::ExpectedDop(s, start, end - start + 1);
            EXPECT_TRUE(got == want) << start << ".." << end;
            EXPECT_EQ(p->FreeBuffer(), 0);
        }
    }
}

// Walks one instance through the order of calls a host must keep: SetRange, Decode, FreeBuffer,
// then the next range.
TEST_F(DsfDec, DecodeSequenceRules) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 4096 * 2);
    std::string path = Write(dsdfix::WriteDsf(s));
    Instance p(module);
    ASSERT_EQ(p->SetDsdMode(0), 0);
    ASSERT_EQ(p->Open(utf::PathFromNative(path).c_str()), 0);
    // Three DoP frames: markers 05 05 FA FA 05 05.
    ASSERT_EQ(p->SetRange(0, 2), 0);
    void* data = nullptr;
    int bytes = 0;
    ASSERT_EQ(p->Decode(&data, &bytes), 0);
    // 3 frames of 2 channels at 4 bytes each.
    ASSERT_EQ(bytes, 24);
    const uint8_t* w = static_cast<uint8_t*>(data);
    // The marker is the top byte of each little-endian word. It is the same for both channels of a
    // frame and alternates from frame to frame.
    const uint8_t markers[] = {0x05, 0x05, 0xFA, 0xFA, 0x05, 0x05};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(w[i * 4 + 3], markers[i]);
    // A second Decode before FreeBuffer is refused and the first block stays valid.
    void* again = nullptr;
    int againBytes = 0;
    EXPECT_EQ(p->Decode(&again, &againBytes), -1);
    EXPECT_EQ(w[3], 0x05);
    EXPECT_EQ(p->FreeBuffer(), 0);
    // The next block starts with 0x05 again.
    ASSERT_EQ(p->SetRange(1, 1), 0);
    ASSERT_EQ(p->Decode(&data, &bytes), 0);
    // Frame 1 carried 0xFA in the block above. The marker follows the position inside the block,
    // not the frame number in the stream.
    EXPECT_EQ(static_cast<uint8_t*>(data)[3], 0x05);
    EXPECT_EQ(p->FreeBuffer(), 0);

    uint64_t total = 0;
    ASSERT_EQ(p->GetTotalFrames(&total), 0);
    // 8192 bytes per channel at 2 bytes per DoP frame.
    EXPECT_EQ(total, 4096u);
    // Past the end: success with nothing; an end past the stream is clipped.
    ASSERT_EQ(p->SetRange(total, total + 10), 0);
    ASSERT_EQ(p->Decode(&data, &bytes), 0);
    EXPECT_EQ(bytes, 0);
    // FreeBuffer succeeds even when Decode had nothing to deliver.
    EXPECT_EQ(p->FreeBuffer(), 0);
    ASSERT_EQ(p->SetRange(2048, UINT64_MAX), 0);
    ASSERT_EQ(p->Decode(&data, &bytes), 0);
    // Frames 2048 to 4095 remain, at 8 bytes per stereo frame.
    EXPECT_EQ(bytes, 2048 * 8);
    EXPECT_EQ(p->FreeBuffer(), 0);

    // Switching the mode after the open changes the frame size.
    ASSERT_EQ(p->SetDsdMode(1), 0);
    uint64_t native = 0, nativeBytes = 0, dopBytes = 0;
    ASSERT_EQ(p->GetTotalFrames(&native), 0);
    ASSERT_EQ(p->GetTotalBytes(&nativeBytes), 0);
    EXPECT_EQ(native * 2, total);
    ASSERT_EQ(p->SetDsdMode(0), 0);
    ASSERT_EQ(p->GetTotalBytes(&dopBytes), 0);
    // A stereo frame is 8 bytes in both modes, but DoP needs twice as many frames: 32768 bytes
    // against 16384.
    EXPECT_EQ(dopBytes, nativeBytes * 2);
}

// The sample count in the header counts one-bit samples whatever the bits field says, so both
// values must give the same length: 5644800 / 16 = 352800 DoP frames and 5644800 / 32 = 176400
// native frames.
TEST_F(DsfDec, DataSizeFromTheHeader) {
    // Stereo DSD64, 5644800 one-bit samples per channel: 1411200 bytes.
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 705600);
    for (uint32_t bits : {1u, 8u}) {
        DsfOptions o;
        o.bitsPerSample = bits;
        std::string path = Write(dsdfix::WriteDsf(s, o));
        Instance p(module);
        ASSERT_EQ(p->SetDsdMode(0), 0);
        ASSERT_EQ(p->Open(utf::PathFromNative(path).c_str()), 0);
        uint64_t frames = 0;
        ASSERT_EQ(p->GetTotalFrames(&frames), 0);
        EXPECT_EQ(frames, 352800u);
        ASSERT_EQ(p->SetDsdMode(1), 0);
        ASSERT_EQ(p->GetTotalFrames(&frames), 0);
        EXPECT_EQ(frames, 176400u);
    }
}

// Each case changes one field of a header that is otherwise valid, so a refusal can only come from
// that field. Both ways of opening must refuse it.
TEST_F(DsfDec, BadHeadersAreRefused) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 4096);
    const Bytes good = dsdfix::WriteDsf(s);
    // Stores v least significant byte first, as DSF headers do: 2048 becomes 00 08 00 00. at + 3
    // must lie inside the buffer.
    auto put32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Rate 31 is refused because 31 / 32 leaves a native frame rate of 0.
    const struct {
        const char* name;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"rate 0", 56, 0},         {"rate 31", 56, 31},        {"bits 0", 60, 0},
        {"bits 2", 60, 2},         {"bits 16", 60, 16},        {"block 2048", 72, 2048},
        {"block 0", 72, 0},        {"channels 0", 52, 0},      {"channels 7", 52, 7},
        {"DSD id", 0, 0x58585858}, {"fmt id", 28, 0x58585858}, {"data id", 80, 0x58585858},
        {"no samples", 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        put32(bad, c.offset, c.value);
        // The sample count is 64 bits wide, so its upper half at 68 has to be cleared too.
        if (c.offset == 64)
            put32(bad, 68, 0);
        Instance p(module);
        EXPECT_EQ(p->Open(utf::PathFromNative(Write(bad)).c_str()), -1);
        uint64_t frames = 0;
        EXPECT_EQ(p->GetTotalFrames(&frames), -1);
        Instance m(module);
        EXPECT_EQ(m->OpenMemory(bad.data(), static_cast<int>(bad.size())), -1);
    }
    // 60 bytes end just before the bits field, inside the fmt chunk.
    Bytes shortHeader(good.begin(), good.begin() + 60);
    Instance p(module);
    EXPECT_EQ(p->Open(utf::PathFromNative(Write(shortHeader)).c_str()), -1);
    EXPECT_EQ(p->OpenMemory(shortHeader.data(), 60), -1);
    // The smallest rate that still has a word rate opens.
    Bytes slow = good;
    put32(slow, 56, 32);
    // The same instance was refused twice above, so this also shows that a failed open leaves it
    // usable. 32 / 32 gives one native frame per second.
    EXPECT_EQ(p->OpenMemory(slow.data(), static_cast<int>(slow.size())), 0);
}

TEST_F(DsfDec, TruncatedFilesPlayWhatIsThereAndNothingElse) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 4096 * 3);
    const Bytes full = dsdfix::WriteDsf(s);
    // Cut inside the third group: channel 0 complete, channel 1 has 1000 bytes.
    Bytes cut(full.begin(), full.begin() + 92 + 2 * 8192 + 4096 + 1000);
    // Only what all channels have can be played, so the 3096 further bytes of channel 0 are
    // dropped. 9192 bytes per channel remain: 4596 DoP or 2298 native frames.
    DsdStream kept = s;
    for (auto& ch : kept.channels)
        ch.resize(8192 + 1000);
    std::string path = Write(cut);
    for (int mode : {0, 1}) {
        Instance p(module);
        ExpectHostReadMatches(p.get(), kept, mode, path);
        Instance m(module);
        ExpectHostReadMatches(m.get(), kept, mode, "", &cut, 2048);
    }
    // A sample count far beyond the file is clipped to it as well.
    DsfOptions o;
    o.sampleCountOverride = int64_t(1) << 60;
    Bytes hostile = dsdfix::WriteDsf(s, o);
    Instance p(module);
    // The stream fills its blocks completely, so clipping to the file length gives exactly the
    // 3072 native frames of s, without padding.
    ExpectHostReadMatches(p.get(), s, 1, Write(hostile));
}

TEST_F(DsfDec, DataThatVanishesAfterTheOpenIsSilence) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 4096 * 2);
    std::string path = Write(dsdfix::WriteDsf(s));
    Instance p(module);
    ASSERT_EQ(p->SetDsdMode(1), 0);
    ASSERT_EQ(p->Open(utf::PathFromNative(path).c_str()), 0);
    // The second group loses its second channel block and half of its first.
    ASSERT_EQ(::truncate(path.c_str(), 92 + 8192 + 2048), 0);
    // In native mode frames 1024 to 2047 are exactly the second block group. The length was fixed
    // at the open, so the range still counts as valid and Decode must fill it.
    ASSERT_EQ(p->SetRange(1024, 2047), 0);
    void* data = nullptr;
    int bytes = 0;
    ASSERT_EQ(p->Decode(&data, &bytes), 0);
    ASSERT_EQ(bytes, 1024 * 8);
    const uint8_t* w = static_cast<uint8_t*>(data);
    for (int f = 0; f < 1024; ++f) {
        for (int k = 0; k < 4; ++k) {
            // The 2048 bytes left of channel 0 cover 512 frames of 4 bytes. Frame 511 is the last
            // with real data; from 512 on the left channel is 0x69, the DSD idle pattern. Zero
            // bytes would not be silence in DSD.
            uint8_t left = f < 512 ? s.channels[0][4096 + f * 4 + k] : 0x69;
            ASSERT_EQ(w[f * 8 + k], left) << f;
            ASSERT_EQ(w[f * 8 + 4 + k], 0x69) << f;
        }
    }
    EXPECT_EQ(p->FreeBuffer(), 0);
}

// Decode reports its size through an int, so a block above INT32_MAX bytes cannot be described and
// must fail with its own code, -4.
TEST_F(DsfDec, ARangeOfTwoGigabytesOrMoreIsRefused) {
    // A sparse file of 3 GB whose header declares all of it.
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 4096);
    DsfOptions o;
    o.sampleCountOverride = int64_t(1) << 34;
    std::string path = Write(dsdfix::WriteDsf(s, o));
    RESIZE_SPARSE_OR_SKIP(path, uint64_t(3) << 30);
    Instance p(module);
    ASSERT_EQ(p->SetDsdMode(1), 0);
    ASSERT_EQ(p->Open(utf::PathFromNative(path).c_str()), 0);
    uint64_t total = 0;
    ASSERT_EQ(p->GetTotalFrames(&total), 0);
    // Guards the setup: if the total were clipped too low, the refusal below would not be tested.
    ASSERT_GT(total * 8, uint64_t(INT32_MAX));
    ASSERT_EQ(p->SetRange(0, total - 1), 0);
    void* data = nullptr;
    int bytes = 0;
    EXPECT_EQ(p->Decode(&data, &bytes), -4);
    EXPECT_EQ(p->FreeBuffer(), 0);
    // A range at the end of the file is served.
    ASSERT_EQ(p->SetRange(total - 2048, total - 1), 0);
    ASSERT_EQ(p->Decode(&data, &bytes), 0);
    // The data lies beyond 2 GB in the file, so this read also needs file offsets wider than a
    // signed 32-bit value.
    EXPECT_EQ(bytes, 2048 * 8);
    EXPECT_EQ(p->FreeBuffer(), 0);
}

// Tags are optional: whatever the metadata holds, the open must succeed and the text query must
// return 0.
TEST_F(DsfDec, TagsFromTheMetadataBlock) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 4096);
    using dsdfix::MakeId3;
    using dsdfix::TextBody;
    std::string longTitle;
    for (int i = 0; i < 300; ++i)
        longTitle += "\xC3\xA9"; // 600 bytes of UTF-8
    const struct {
        const char* name;
        Bytes tag;
        std::string title, artist;
        // Expected encoding number, the same one TextBody takes: 3 for UTF-8, 0 for Latin-1. It is
        // also 0 when there is no title.
        int titleEncoding;
    } cases[] = {
        {"v2.3 utf-8", MakeId3(3, {{"TIT2", TextBody(3, "Song")}, {"TPE1", TextBody(3, "Band")}}),
         "Song", "Band", 3},
        {"v2.4 latin-1", MakeId3(4, {{"TPE1", TextBody(0, "Solo")}}), "", "Solo", 0},
        {"v2.2", MakeId3(2, {{"TT2", TextBody(0, "Old")}}), "Old", "", 0},
        {"foreign version",
         [] {
             Bytes t = MakeId3(3, {{"TIT2", TextBody(0, "S")}});
             // Byte 3 of an ID3 tag is its major version. With 5 there the tag is ignored as a
             // whole, although its frames are well formed.
             t[3] = 5;
             return t;
         }(),
         "", "", 0},
        {"title over the buffer is cut", MakeId3(3, {{"TIT2", TextBody(3, longTitle)}}),
         longTitle.substr(0, 510), "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DsfOptions o;
        o.id3 = c.tag;
        std::string path = Write(dsdfix::WriteDsf(s, o));
        Instance p(module);
        ASSERT_EQ(p->Open(utf::PathFromNative(path).c_str()), 0);
        dsdtest::TitleArtist t = dsdtest::GetTexts(p.get());
        EXPECT_EQ(t.result, 0);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.artist, c.artist);
        EXPECT_EQ(t.titleEncoding, c.titleEncoding);
        void* map = nullptr;
        ASSERT_EQ(p->GetTagMap(&map), 0);
        const TagMap& m = *static_cast<TagMap*>(map);
        // A missing title must leave no key in the map, not a key with an empty value.
        EXPECT_EQ(m.count("Title"), c.title.empty() ? 0u : 1u);
    }
    // No metadata, and a pointer past the end of the file: the file opens without texts.
    Bytes none = dsdfix::WriteDsf(s);
    Bytes beyond = none;
    // Bytes 20 and 21 are the low end of the metadata pointer. It then points to at least 65535,
    // while the file has only 92 + 2 * 4096 = 8284 bytes.
    beyond[20] = 0xFF;
    beyond[21] = 0xFF;
    for (const Bytes* f : {&none, &beyond}) {
        Instance p(module);
        ASSERT_EQ(p->Open(utf::PathFromNative(Write(*f)).c_str()), 0);
        dsdtest::TitleArtist t = dsdtest::GetTexts(p.get());
        EXPECT_EQ(t.result, 0);
        EXPECT_EQ(t.title, "");
        void* map = nullptr;
        ASSERT_EQ(p->GetTagMap(&map), 0);
        EXPECT_TRUE(static_cast<TagMap*>(map)->empty());
    }
}

// Reuses one instance for a tagged file, an untagged image, the file again and a refused image.
// Nothing of an earlier source may show through, even when the new open fails.
TEST_F(DsfDec, EachOpenForgetsThePreviousSource) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 4096);
    DsfOptions o;
    o.id3 = dsdfix::MakeId3(3, {{"TIT2", dsdfix::TextBody(0, "First")}});
    Bytes tagged = dsdfix::WriteDsf(s, o);
    Bytes plain = dsdfix::WriteDsf(dsdfix::PatternStream(1, kDsd64, 8192));
    Bytes refused = plain;
    // Neither of the two accepted bit orders, so the image is refused.
    refused[60] = 3;
    Instance p(module);
    ASSERT_EQ(p->Open(utf::PathFromNative(Write(tagged)).c_str()), 0);
    EXPECT_EQ(dsdtest::GetTexts(p.get()).title, "First");
    ASSERT_EQ(p->OpenMemory(plain.data(), static_cast<int>(plain.size())), 0);
    EXPECT_EQ(dsdtest::GetTexts(p.get()).title, "");
    WAVEFORMATEX f{};
    ASSERT_EQ(p->GetWaveFormat(&f), 0);
    // The tagged file is stereo, so a count of 1 shows that the format comes from the image.
    EXPECT_EQ(f.nChannels, 1);
    ASSERT_EQ(p->Open(utf::PathFromNative(Write(tagged)).c_str()), 0);
    EXPECT_EQ(p->OpenMemory(refused.data(), static_cast<int>(refused.size())), -1);
    EXPECT_EQ(dsdtest::GetTexts(p.get()).title, "");
    uint64_t frames = 0;
    EXPECT_EQ(p->GetTotalFrames(&frames), -1);
    ASSERT_EQ(p->SetRange(0, 100), 0);
    void* data = nullptr;
    // Starts at -1 so that the check for 0 proves Decode wrote the size. With no source, Decode
    // succeeds with no data, while GetTotalFrames fails.
    int bytes = -1;
    EXPECT_EQ(p->Decode(&data, &bytes), 0);
    EXPECT_EQ(bytes, 0);
}

// Checks against fixed bytes instead of the generator's expected words, so a bit order mistake
// shared by generator and expectation would still show.
TEST_F(DsfDec, BitOrderOfTheStoredBytes) {
    // One frame whose first stored byte is 0x01 and second 0xCA (LSB first): 0x80 and 0x53.
    DsdStream s = dsdfix::PatternStream(1, kDsd64, 4096);
    s.channels[0][0] = 0x80;
    s.channels[0][1] = 0x53;
    Bytes file = dsdfix::WriteDsf(s);
    // Confirms the stored form first. 0x53 is 01010011, reversed 11001010, which is 0xCA; the
    // audio data begins at byte 92.
    ASSERT_EQ(file[92], 0x01);
    ASSERT_EQ(file[93], 0xCA);
    Instance p(module);
    ASSERT_EQ(p->SetDsdMode(1), 0);
    ASSERT_EQ(p->OpenMemory(file.data(), static_cast<int>(file.size())), 0);
    ASSERT_EQ(p->SetRange(0, 0), 0);
    void* data = nullptr;
    int bytes = 0;
    ASSERT_EQ(p->Decode(&data, &bytes), 0);
    ASSERT_EQ(bytes, 4);
    // In native output the earliest bit is the top bit of a byte, and the earliest byte comes
    // first in memory.
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 0x80);
    EXPECT_EQ(static_cast<uint8_t*>(data)[1], 0x53);
    EXPECT_EQ(p->FreeBuffer(), 0);
}

} // namespace
