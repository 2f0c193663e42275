// DffDec.ppi end to end: generated DSDIFF files decoded the way the player reads them, compared
// with the words derived from the generator's bit stream; damaged chunk layouts.
#include "plugin/dsd/DsdTestHost.h"
#include "support/TestFiles.h"

#include "platform/Utf.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using dsdfix::Bytes;
using dsdfix::DffChunk;
using dsdfix::DffChunkWithSize;
using dsdfix::DffForm;
using dsdfix::DffOptions;
using dsdfix::DffPropChunk;
using dsdfix::DffSoundChunk;
using dsdfix::DsdStream;
using dsdtest::ExpectedHost;
using dsdtest::Instance;
using dsdtest::PluginModule;
using dsdtest::ReadLikeHost;
using dsdtest::StreamFrames;
using testing_support::TempDir;

// Builds DSDIFF images, either from a generated stream or chunk by chunk, and plays them through
// plug-in instances from a file, from memory or both ways. ExpectHostReadMatches does a whole
// host-style read and compares totals, format and words; tests about texts, refusals or single
// blocks call the plug-in directly. Mode 0 is DoP, where a frame takes 2 stream bytes per channel,
// and mode 1 is native with 4; both put out 4 bytes per channel. The order is mode, open, range,
// decode, free, though the mode may also change while a source is open.
constexpr uint32_t kDsd64 = 2822400;

Bytes Be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Str(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A DIAR or DITI chunk: count, then the text.
Bytes TextChunk(const std::string& id, const std::string& text) {
    // The stored count is the exact text length. Cases that need a wrong count build their chunk
    // with DffChunk instead.
    return DffChunk(id, Cat({Be32(static_cast<uint32_t>(text.size())), Str(text)}));
}

// GoogleTest makes a new fixture for each test, so the module and the directory are not shared
// between tests. Instances are locals of the test bodies and are gone before the module is
// destroyed.
class DffDec : public ::testing::Test {
protected:
    PluginModule module{"DffDec"};
    TempDir dir;

    // The name is fixed, so a second Write in the same test lands on the same path, and a path
    // returned earlier then leads to the newer content.
    std::string Write(const Bytes& file) { return dir.Write("t.dff", file); }
};

// With an image the source is memory and callers pass an empty path. Start and end are both
// inclusive frame numbers, and an end past the stream is cut to the last frame. A failed ASSERT
// leaves this helper but not the calling test, which goes on to its next case.
void ExpectHostReadMatches(CPlayerPluginIF* p, const DsdStream& s, int mode,
                           const std::string& path, const Bytes* image = nullptr,
                           uint64_t chunk = 0, uint64_t start = 0, uint64_t end = UINT64_MAX) {
    dsdtest::HostRead r = ReadLikeHost(p, mode, path, start, end, image, chunk);
    ASSERT_EQ(r.openResult, 0);
    ASSERT_EQ(r.decodeResult, 0);
    const uint64_t frames = StreamFrames(s, mode);
    const uint16_t channels = static_cast<uint16_t>(s.channels.size());
    EXPECT_EQ(r.totalFrames, frames);
    EXPECT_EQ(r.totalBytes, frames * channels * 4);
    EXPECT_EQ(r.format.nChannels, channels);
    // DSD64 gives 2822400 / 16 = 176400 frames per second in DoP and 88200 in native mode.
    EXPECT_EQ(r.format.nSamplesPerSec, s.rate / (mode == 0 ? 16 : 32));
    EXPECT_EQ(r.format.nAvgBytesPerSec, r.format.nSamplesPerSec * channels * 4);
    // The default end of UINT64_MAX becomes frames - 1 here. The stream must hold at least one
    // frame, or the subtraction would wrap.
    uint64_t last = std::min(end, frames - 1);
    // The length is settled first and stops the check if wrong, so the comparison below is about
    // content alone.
    ASSERT_EQ(r.data.size(), (last - start + 1) * channels * 4);
    // The block sizes actually used go into the expectation because the DoP marker starts again
    // with each decoded block; the same frames split differently give different marker bytes.
    EXPECT_TRUE(r.data == ExpectedHost(s, mode, start, r.chunkFrames))
        << "decoded words differ from the generated stream";
}

// The plug-in hands its map out as a void pointer. The reference refers to the plug-in's own map,
// so it is fetched again after an open and not kept across one.
const TagMap& Map(CPlayerPluginIF* p) {
    void* m = nullptr;
    EXPECT_EQ(p->GetTagMap(&m), 0);
    return *static_cast<TagMap*>(m);
}

TEST_F(DffDec, EveryLayoutDecodesBitExactInBothModes) {
    const uint32_t rates[] = {kDsd64, 2 * kDsd64, 4 * kDsd64, 8 * kDsd64};
    for (int channels = 1; channels <= 6; ++channels) {
        for (uint32_t rate : rates) {
            SCOPED_TRACE(testing::Message() << channels << " ch, rate " << rate);
            // An odd byte count per channel: odd sound chunks carry a pad byte.
            DsdStream s = dsdfix::ModulateTone(channels, rate, 6001, 1000.0);
            DffOptions o;
            // Title and tag put further chunks around the sound, so the walk has to step over the
            // sound and its pad byte correctly to reach what follows.
            o.title = "Tone";
            o.id3 = dsdfix::MakeId3(3, {{"TALB", dsdfix::TextBody(0, "LP")}});
            Bytes file = dsdfix::WriteDff(s, o);
            std::string path = Write(file);
            // Each 6001-byte channel ends in a partial frame in both modes: 3000 DoP frames and
            // one byte over, or 1500 native frames and one byte over.
            for (int mode : {0, 1}) {
                // File and memory reads get an instance each, so neither can pass on state left by
                // the other.
                Instance p(module);
                ExpectHostReadMatches(p.get(), s, mode, path);
                Instance m(module);
                ExpectHostReadMatches(m.get(), s, mode, "", &file);
            }
        }
    }
}

TEST_F(DffDec, OddChunksAndStarts) {
    // Three channels of 10001 bytes give 5000 DoP frames or 2500 native ones. So 4999 and 2499 in
    // the table are the last frames, and the case from 2499 to 2499 reads a single frame at the
    // very end. The starts 333, 1 and 17 show that a DSDIFF range may begin at any frame, since
    // its channels are interleaved byte by byte and not stored in blocks.
    DsdStream s = dsdfix::PatternStream(3, kDsd64, 10001);
    std::string path = Write(dsdfix::WriteDff(s));
    const struct {
        int mode;
        uint64_t chunk, start, end;
    } cases[] = {
        {0, 1, 0, 40},      {0, 777, 0, UINT64_MAX}, {0, 1000, 333, 4999},
        {1, 1, 2499, 2499}, {1, 999, 1, UINT64_MAX}, {1, 4096, 17, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " chunk " << c.chunk << " start " << c.start);
        Instance p(module);
        ExpectHostReadMatches(p.get(), s, c.mode, path, nullptr, c.chunk, c.start, c.end);
    }
}

TEST_F(DffDec, FramesOfALargeSoundChunk) {
    // Stereo DSD64 with 5644800 sound bytes: 1411200 DoP frames, 705600 native.
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 2822400);
    Bytes file = dsdfix::WriteDff(s);
    Instance p(module);
    ASSERT_EQ(p->SetDsdMode(0), 0);
    ASSERT_EQ(p->OpenMemory(file.data(), static_cast<int>(file.size())), 0);
    uint64_t frames = 0;
    ASSERT_EQ(p->GetTotalFrames(&frames), 0);
    EXPECT_EQ(frames, 1411200u);
    // The count follows the mode without a second open: a native frame takes 4 bytes per channel
    // instead of 2, so the count halves.
    ASSERT_EQ(p->SetDsdMode(1), 0);
    ASSERT_EQ(p->GetTotalFrames(&frames), 0);
    EXPECT_EQ(frames, 705600u);
}

TEST_F(DffDec, TextsFromChunksAndTags) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 64);
    const Bytes prop = DffPropChunk(kDsd64, 2);
    const Bytes sound = DffSoundChunk(s);
    // Longer than the 511 characters that come back; the cut title is expected as the first 511 of
    // these.
    std::string longText(600, 'x');
    std::string overBuffer(290, 't'); // a body over 260 bytes
    // An empty album means that the tag map must have no "Album" key. The encoding is 0 for chunk
    // texts and otherwise the ID3 encoding byte, 3 being UTF-8. A malformed text chunk never makes
    // the open fail in these cases: an excessive count is cut to the chunk, and a body under 4
    // bytes merely ends the walk, so the DITI behind it is not seen.
    const struct {
        const char* name;
        Bytes file;
        std::string title, artist, album;
        int titleEncoding;
    } cases[] = {
        {"DIAR and DITI",
         [&] {
             DffOptions o;
             o.title = "Title";
             o.artist = "Artist";
             return dsdfix::WriteDff(s, o);
         }(),
         "Title", "Artist", "", 0},
        {"ID3 after the sound replaces DITI",
         [&] {
             DffOptions o;
             o.title = "Chunk title";
             o.artist = "Chunk artist";
             // The tag has a title but no artist, so the title and its encoding come from the tag
             // while the artist from the chunk stays.
             o.id3 = dsdfix::MakeId3(4, {{"TIT2", dsdfix::TextBody(3, "Tag title")}});
             return dsdfix::WriteDff(s, o);
         }(),
         "Tag title", "Chunk artist", "", 3},
        {"two DITI: the first wins",
         DffForm({prop, sound, TextChunk("DITI", "One"), TextChunk("DITI", "Two")}), "One", "", "",
         0},
        {"general comment after another comment",
         [&] {
             DffOptions o;
             // The first number is the comment type. Type 1 is passed over, the first comment of
             // type 0 becomes the album, and the later one of type 0 does not replace it.
             o.comments = {{1, "channel note"}, {0, "Album text"}, {0, "Later"}};
             return dsdfix::WriteDff(s, o);
         }(),
         "", "", "Album text", 0},
        {"title over the host buffer is cut", DffForm({prop, sound, TextChunk("DITI", longText)}),
         longText.substr(0, 511), "", "", 0},
        {"text body over 260 bytes", DffForm({prop, sound, TextChunk("DIAR", overBuffer)}), "",
         overBuffer, "", 0},
        {"count larger than the chunk",
         DffForm({prop, sound, DffChunk("DITI", Cat({Be32(1000), Str("short text")}))}),
         "short text", "", "", 0},
        {"text beyond the limit", DffForm({prop, sound, TextChunk("DITI", std::string(9000, 'y'))}),
         std::string(511, 'y'), "", "", 0},
        {"text chunk under 4 bytes ends the walk",
         DffForm({prop, sound, DffChunk("DIAR", {0, 0}), TextChunk("DITI", "Never")}), "", "", "",
         0},
        {"chunks after the container are not read",
         Cat({DffForm({prop, sound}), TextChunk("DITI", "Outside")}), "", "", "", 0},
        {"ID3 chunk claiming more than it holds",
         [&] {
             Bytes tag = dsdfix::MakeId3(3, {{"TIT2", dsdfix::TextBody(0, "In tag")}});
             // Bytes 6 to 9 of an ID3v2 header hold the size, 7 bits per byte, so four times 0x7F
             // claims 268435455 bytes. The reader has to stay within the chunk, and the DIAR
             // behind it is still found because the walk goes by the chunk's size and not the
             // tag's.
             tag[6] = tag[7] = tag[8] = tag[9] = 0x7F;
             return DffForm({prop, sound, DffChunk("ID3 ", tag), TextChunk("DIAR", "After")});
         }(),
         "In tag", "After", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sources must give the same texts, so each case runs once from disk and once from
        // memory.
        for (bool memory : {false, true}) {
            Instance p(module);
            if (memory)
                ASSERT_EQ(p->OpenMemory(c.file.data(), static_cast<int>(c.file.size())), 0);
            else
                ASSERT_EQ(p->Open(utf::PathFromNative(Write(c.file)).c_str()), 0);
            dsdtest::TitleArtist t = dsdtest::GetTexts(p.get());
            EXPECT_EQ(t.result, 0);
            EXPECT_EQ(t.title, c.title);
            EXPECT_EQ(t.artist, c.artist);
            EXPECT_EQ(t.titleEncoding, c.titleEncoding);
            // The map is checked beside GetTexts because the album is not among the texts returned
            // there.
            const TagMap& m = Map(p.get());
            if (c.album.empty())
                EXPECT_EQ(m.count("Album"), 0u);
            else
                EXPECT_EQ(m.at("Album"), c.album);
        }
    }
}

TEST_F(DffDec, LayoutsThatOpenAndLayoutsThatAreRefused) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 64);
    const Bytes sound = DffSoundChunk(s);
    // The body of PROP opens with its own 4-byte type "SND ", and complete child chunks follow.
    // Leaving a child out of the list gives the cases with a missing chunk.
    auto prop = [](std::vector<Bytes> children) {
        Bytes body = Str("SND ");
        for (const auto& c : children)
            body.insert(body.end(), c.begin(), c.end());
        return DffChunk("PROP", body);
    };
    const Bytes fs = DffChunk("FS  ", Be32(kDsd64));
    const Bytes chnl = DffChunk("CHNL", Cat({{0, 2}, Str("SLFTSRGT")}));
    // Compression id, a length byte of 14, the 14 characters and a zero byte that brings the body
    // from 19 to an even 20 bytes.
    const Bytes cmpr = DffChunk("CMPR", Cat({Str("DSD "), {14}, Str("not compressed"), {0}}));
    // Refusals come from the properties, the sound or the container: a missing or short FS or
    // CHNL, a compression other than "DSD ", a channel count outside 1 to 6, no sound bytes. Rate
    // 31 fails because 31 / 32 is 0 frames per second in native mode. Extra bytes, unknown chunks,
    // a damaged COMT and the order of PROP and sound do not matter. A chunk size of UINT64_MAX
    // behind the sound must not wrap the position and spoil the open.
    const struct {
        const char* name;
        Bytes file;
        int result;
    } cases[] = {
        {"plain", DffForm({prop({fs, chnl, cmpr}), sound}), 0},
        {"sound before properties", DffForm({sound, prop({fs, chnl, cmpr})}), 0},
        {"no CMPR at all", DffForm({prop({fs, chnl}), sound}), 0},
        {"FS with extra bytes",
         DffForm({prop({DffChunk("FS  ", Cat({Be32(kDsd64), Be32(7)})), chnl}), sound}), 0},
        {"CHNL without ids", DffForm({prop({fs, DffChunk("CHNL", {0, 2})}), sound}), 0},
        {"unknown chunk with odd size",
         DffForm({DffChunk("XTRA", {1, 2, 3}), prop({fs, chnl}), sound}), 0},
        {"huge chunk after the sound",
         DffForm({prop({fs, chnl}), sound, DffChunkWithSize("XTRA", UINT64_MAX, {1, 2, 3, 4})}), 0},
        {"COMT with more comments than it holds",
         DffForm({prop({fs, chnl}), DffChunk("COMT", {0, 9, 1, 2}), sound}), 0},
        {"COMT of one byte", DffForm({prop({fs, chnl}), DffChunk("COMT", {5}), sound}), 0},
        {"DST compression",
         DffForm({prop({fs, chnl, DffChunk("CMPR", Cat({Str("DST "), {0}, {0}}))}), sound}), -1},
        {"CMPR too small", DffForm({prop({fs, chnl, DffChunk("CMPR", {'D', 'S'})}), sound}), -1},
        {"no FS", DffForm({prop({chnl}), sound}), -1},
        {"FS too small", DffForm({prop({DffChunk("FS  ", {0, 0}), chnl}), sound}), -1},
        {"rate 0", DffForm({prop({DffChunk("FS  ", Be32(0)), chnl}), sound}), -1},
        {"rate 31", DffForm({prop({DffChunk("FS  ", Be32(31)), chnl}), sound}), -1},
        {"no CHNL", DffForm({prop({fs}), sound}), -1},
        {"CHNL empty", DffForm({prop({fs, DffChunk("CHNL", {})}), sound}), -1},
        {"0 channels", DffForm({prop({fs, DffChunk("CHNL", {0, 0})}), sound}), -1},
        {"7 channels", DffForm({prop({fs, DffChunk("CHNL", {0, 7})}), sound}), -1},
        {"no sound", DffForm({prop({fs, chnl})}), -1},
        {"empty sound", DffForm({prop({fs, chnl}), DffChunk("DSD ", {})}), -1},
        {"container smaller than its form type",
         Cat({DffChunkWithSize("FRM8", 2, Str("DSD ")), prop({fs, chnl}), sound}), -1},
        {"no container first", Cat({prop({fs, chnl}), sound}), -1},
        {"millions of empty chunks",
         [&] {
             Bytes many;
             // Each empty chunk is a bare 12-byte header, so 70000 of them take 840000 bytes. The
             // walk gives up before it has passed them all, never reaches the properties and the
             // sound, and the open fails.
             for (int i = 0; i < 70000; ++i) {
                 Bytes c = DffChunk("XTRA", {});
                 many.insert(many.end(), c.begin(), c.end());
             }
             return DffForm({many, prop({fs, chnl}), sound});
         }(),
         -1},
        {"empty file", {}, -1},
        {"header only", Str("FRM8"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance p(module);
        EXPECT_EQ(p->Open(utf::PathFromNative(Write(c.file)).c_str()), c.result);
        // The empty file is tried from disk alone, since an empty vector may have no data pointer
        // to pass.
        if (!c.file.empty()) {
            Instance m(module);
            EXPECT_EQ(m->OpenMemory(c.file.data(), static_cast<int>(c.file.size())), c.result);
        }
        // An accepted layout must also play correctly. This opens the same instance a second time,
        // and the 64 bytes per channel make 16 native frames.
        if (c.result == 0)
            ExpectHostReadMatches(p.get(), s, 1, Write(c.file));
    }
}

TEST_F(DffDec, TruncatedSoundIsClippedToTheFile) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 5000);
    Bytes file = dsdfix::WriteDff(s);
    // Keep 3001 bytes of each channel and one byte more: the half frame is not played.
    size_t soundStart = file.size() - 10000;
    // 2 * 3001 + 1 = 6003 bytes stay. The chunk headers still declare the old sizes, so the length
    // has to come from the file. Taking 10000 off the size finds the sound because no chunk
    // follows it and its even length needs no pad byte.
    file.resize(soundStart + 6003);
    // The expectation is the generated stream cut to 3001 bytes per channel, which makes 1500 DoP
    // or 750 native frames with one byte left over.
    DsdStream kept = s;
    for (auto& ch : kept.channels)
        ch.resize(3001);
    for (int mode : {0, 1}) {
        Instance p(module);
        ExpectHostReadMatches(p.get(), kept, mode, Write(file));
        Instance m(module);
        ExpectHostReadMatches(m.get(), kept, mode, "", &file, 100);
    }
}

TEST_F(DffDec, SoundClaimingMoreThanTheContainerStopsAtItsEnd) {
    // The sound chunk says 100000 bytes; the container ends after 512, and a chunk outside it
    // follows. Its bytes must not become audio.
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 256);
    Bytes sound = DffSoundChunk(s);
    // Skips the 12-byte header that DffSoundChunk wrote, a 4-byte id and a 64-bit size, and puts
    // the same 512 bytes under a header with the larger claim.
    Bytes claimed = DffChunkWithSize("DSD ", 100000, Bytes(sound.begin() + 12, sound.end()));
    Bytes file = Cat({DffForm({DffPropChunk(kDsd64, 2), claimed}), TextChunk("DITI", "Outside")});
    for (int mode : {0, 1}) {
        Instance p(module);
        ExpectHostReadMatches(p.get(), s, mode, Write(file));
    }
}

TEST_F(DffDec, DataThatVanishesAfterTheOpenIsSilence) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 4000);
    Bytes file = dsdfix::WriteDff(s);
    std::string path = Write(file);
    Instance p(module);
    ASSERT_EQ(p->SetDsdMode(0), 0);
    ASSERT_EQ(p->Open(utf::PathFromNative(path).c_str()), 0);
    // The sound is the last 8000 bytes of the file. Keeping 4000 of them leaves 2000 bytes per
    // channel, or 1000 of the 2000 DoP frames.
    size_t soundStart = file.size() - 8000;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(soundStart + 4000)), 0);
    ASSERT_EQ(p->SetRange(0, 1999), 0);
    void* data = nullptr;
    int bytes = 0;
    ASSERT_EQ(p->Decode(&data, &bytes), 0);
    // The block keeps its full length although half of its data is gone; the decode neither fails
    // nor comes up short.
    ASSERT_EQ(bytes, 2000 * 8);
    // Copied out while the block is still held, because the pointer belongs to the plug-in until
    // FreeBuffer.
    Bytes got(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
    Bytes want = dsdfix::ExpectedDop(s, 0, 2000);
    // From frame 1000 on, the two DSD bytes of each word are the silence pattern 0x69. Byte 3
    // keeps its alternating marker, so the output is still valid DoP.
    for (size_t f = 1000; f < 2000; ++f)
        for (int c = 0; c < 2; ++c) {
            want[f * 8 + c * 4 + 1] = 0x69;
            want[f * 8 + c * 4 + 2] = 0x69;
        }
    EXPECT_TRUE(got == want);
    EXPECT_EQ(p->FreeBuffer(), 0);
}

TEST_F(DffDec, ImageEndingWithTheSoundChunkReadsCompletely) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 4096);
    // Nothing follows the sound, so the last frame ends exactly at the end of the image; a reader
    // that wanted even one byte more would lose it.
    Bytes file = DffForm({DffPropChunk(kDsd64, 2), DffSoundChunk(s)});
    Instance p(module);
    ExpectHostReadMatches(p.get(), s, 0, "", &file);
    // The same instance is opened again in the other mode, now in blocks of 1024 frames, four to
    // the 4096 native frames' worth of bytes per channel at most.
    ExpectHostReadMatches(p.get(), s, 1, "", &file, 1024);
}

TEST_F(DffDec, EachOpenForgetsThePreviousSource) {
    DsdStream s = dsdfix::PatternStream(2, kDsd64, 64);
    DffOptions o;
    o.title = "First";
    Bytes titled = dsdfix::WriteDff(s, o);
    Bytes plain = dsdfix::WriteDff(dsdfix::PatternStream(1, kDsd64, 64));
    // The title is still set in these options, so the refused image carries one too, and it must
    // not show up after the failure.
    o.compression = "DST ";
    Bytes refused = dsdfix::WriteDff(s, o);
    Instance p(module);
    ASSERT_EQ(p->OpenMemory(titled.data(), static_cast<int>(titled.size())), 0);
    EXPECT_EQ(dsdtest::GetTexts(p.get()).title, "First");
    // Changes from memory to a file and from stereo to mono, and the new source has no texts, so a
    // title found now could only be left over.
    ASSERT_EQ(p->Open(utf::PathFromNative(Write(plain)).c_str()), 0);
    EXPECT_EQ(dsdtest::GetTexts(p.get()).title, "");
    EXPECT_TRUE(Map(p.get()).empty());
    ASSERT_EQ(p->OpenMemory(titled.data(), static_cast<int>(titled.size())), 0);
    // A refused open also drops the source that was playing: the title is gone and the frame count
    // fails, as on an instance with nothing open.
    EXPECT_EQ(p->OpenMemory(refused.data(), static_cast<int>(refused.size())), -1);
    EXPECT_EQ(dsdtest::GetTexts(p.get()).title, "");
    uint64_t frames = 0;
    EXPECT_EQ(p->GetTotalFrames(&frames), -1);
}

} // namespace
