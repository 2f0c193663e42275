// Files built box by box: chunk layouts, sample description versions, other tracks, and
// broken or hostile values, all through the loaded plug-in.
#include "AlacTestSupport.h"
#include "Mp4Builder.h"
#include "platform/ByteOrder.h"
#include "support/RequireTool.h"

#include <algorithm>

#include <functional>
#include <gtest/gtest.h>

using namespace alactest;
using testing_support::TempDir;

namespace {

// Takes one stereo track encoded by ffmpeg, pulls out its packets and tables, and rebuilds files
// around them with chosen parts changed. SetUp fills pcm and stream before each test; stream is
// the valid baseline, so a test that alters it works on a copy. Built bytes go to disk through
// OpenBytes, and then either the code from Open is checked or DecodeAll's output is compared with
// pcm. The last test uses a silent stream of its own to pass 4 GiB. The length here gives nine
// full packets and one of 1000 frames, so the baseline ends in a short packet.
constexpr uint32_t kFrames = 4096 * 9 + 1000;

class AlacFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.Loaded());
        if (!testing_support::HaveProgram("ffmpeg"))
            SKIP_WITHOUT_TOOL("ffmpeg is not installed");
        pcm = MakePcm(kFrames, 2, 16, Signal::Music);
        std::string src = EncodeM4a(dir, "src", pcm, 2, 44100, 16, "");
        ASSERT_FALSE(src.empty());
        ASSERT_TRUE(ExtractStream(src, stream));
        // 37864 frames in packets of 4096 make 9 full ones and a rest of 1000, so 10. Another
        // count would mean the encoder cut the signal differently from what the hand-written
        // tables below assume.
        ASSERT_EQ(stream.packets.size(), 10u);
    }
    // Reuses one file name by default, so a test that opens several files in turn replaces the
    // bytes on disk. Instance::Open takes a path, which is why built files go through the folder
    // at all.
    int OpenBytes(Instance& p, const Bytes& file, const std::string& name = "built.m4a") {
        return p.Open(dir.Write(name, file));
    }

    // The module belongs to the fixture, while each Instance is a local of a test body, so
    // instances are destroyed before the module they came from.
    PluginModule module;
    TempDir dir;
    Bytes pcm;
    AlacStream stream;
};

// One arrangement of the same ten packets. The two flags place another trak before or after the
// audio, which shows that the choice of track does not depend on its position.
struct LayoutCase {
    const char* name;
    TrackLayout layout;
    bool textTrackFirst;
    bool secondAlacTrack;
};

TEST_F(AlacFile, ChunkLayoutsAndDescriptionsDecodeBitExact) {
    auto layout = [](std::vector<uint32_t> perChunk, uint32_t gap, bool co64, uint16_t version,
                     bool wave) {
        TrackLayout l;
        l.packetsPerChunk = std::move(perChunk);
        l.gap = gap;
        l.co64 = co64;
        l.soundVersion = version;
        l.waveWrapper = wave;
        return l;
    };
    const LayoutCase cases[] = {
        {"one chunk", layout({}, 0, false, 0, false), false, false},
        {"chunks of 3 with gaps", layout({3}, 37, false, 0, false), false, false},
        {"varying chunks, co64", layout({1, 4, 2}, 5, true, 0, false), false, false},
        {"one packet per chunk", layout({1}, 1, false, 0, false), false, false},
        {"sound description v1 with wave", layout({2}, 3, false, 1, true), false, false},
        {"sound description v2", layout({5}, 0, false, 2, false), false, false},
        {"text track first", layout({3}, 11, false, 0, false), true, false},
        {"second alac track after", layout({4}, 0, false, 0, false), false, true},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> before;
        if (c.textTrackFirst) {
            TrackLayout text;
            // The text trak is complete in itself: one sample of duration 1000, 10 bytes long, in
            // one chunk at offset 0. A reader that simply took the first trak would end up with
            // this one.
            Bytes stsd = SampleDescription(stream.alacBox, 0, false, 2, 44100, "text");
            before.push_back(Trak(stsd, {{1, 1000}}, {{1, 1, 1}}, {10}, {0}, text, "text"));
        }
        Bytes extra;
        if (c.secondAlacTrack) {
            // Another ALAC track whose tables point at junk: the first must stay in force.
            TrackLayout other;
            // Byte 12 is where the ALAC configuration starts, after the box's size, type and
            // version words of 4 bytes each. The channel count is byte 9 of the configuration, so
            // index 21.
            Bytes mono = stream.alacBox;
            mono[12 + 9] = 1;
            Bytes stsd = SampleDescription(mono, 0, false, 1, 44100);
            // Three packets of 20 bytes at file offset 8 point into the ftyp box. If these tables
            // replaced those of the first track, the output would be mono and built from junk, and
            // the comparison with pcm would fail.
            extra = Trak(stsd, {{3, 4096}}, {{1, 3, 1}}, {20, 20, 20}, {8}, other);
        }
        Bytes file = BuildM4a(stream, c.layout, 2, 44100, before, extra);
        Instance p(module);
        ASSERT_EQ(OpenBytes(p, file), PPI_OK);
        Bytes decoded;
        ASSERT_TRUE(DecodeAll(p.get(), decoded));
        EXPECT_TRUE(decoded == pcm);
    }
}

// One defect and the code Open must answer. The function edits the stream, the layout or both
// before the file is built, so the defect is written into an otherwise regular file.
struct RefusalCase {
    const char* name;
    std::function<void(AlacStream&, TrackLayout&)> change;
    int expected;
};

TEST_F(AlacFile, OpenRefusesWhatCannotBeDecoded) {
    // Each case has to be caught by Open itself, before anything is decoded. Indexes into alacBox
    // are 12 bytes of box header plus the field's place in the configuration: 4 is the compatible
    // version, 5 the bit depth, 9 the channel count.
    const RefusalCase cases[] = {
        {"first stts delta 0", [](AlacStream& s, TrackLayout&) { s.stts[0].sampleDelta = 0; },
         PPI_E_FAIL},
        {"no stts entries", [](AlacStream& s, TrackLayout&) { s.stts.clear(); }, PPI_E_FAIL},
        {"zero total frames",
         [](AlacStream& s, TrackLayout&) {
             // The delta is valid but applies to 0 packets, so the total is 0 x 4096 = 0 frames.
             // This differs from the case above, where the table has no entries.
             s.stts = {{0, 4096}};
         },
         PPI_E_FAIL},
        {"sample rate 0",
         [](AlacStream& s, TrackLayout&) {
             // The sample rate is the four bytes at offset 20 of the configuration, so indexes 32
             // to 35.
             for (int i = 32; i < 36; ++i)
                 s.alacBox[i] = 0;
         },
         PPI_E_FAIL},
        {"0 channels", [](AlacStream& s, TrackLayout&) { s.alacBox[12 + 9] = 0; }, PPI_E_FAIL},
        {"depth 18", [](AlacStream& s, TrackLayout&) { s.alacBox[12 + 5] = 18; }, PPI_E_FAIL},
        {"depth 0", [](AlacStream& s, TrackLayout&) { s.alacBox[12 + 5] = 0; }, PPI_E_FAIL},
        {"compatible version 1", [](AlacStream& s, TrackLayout&) { s.alacBox[12 + 4] = 1; },
         PPI_E_FAIL},
        {"frame length 0",
         [](AlacStream& s, TrackLayout&) {
             // The frame length is the big-endian number in bytes 12 to 15. The next case sets
             // just its top byte to 0x40, which turns 4096 into 0x40001000, over a billion frames
             // a packet.
             for (int i = 12; i < 16; ++i)
                 s.alacBox[i] = 0;
         },
         PPI_E_FAIL},
        {"huge frame length", [](AlacStream& s, TrackLayout&) { s.alacBox[12] = 0x40; },
         PPI_E_FAIL},
        {"not alac", [](AlacStream&, TrackLayout& l) { l.format = "mp4a"; }, PPI_E_FAIL},
        {"sound description v3", [](AlacStream&, TrackLayout& l) { l.soundVersion = 3; },
         PPI_E_FAIL},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, or the defects would pile up and a later refusal could come
        // from an earlier change.
        AlacStream s = stream;
        TrackLayout l;
        l.packetsPerChunk = {3};
        c.change(s, l);
        Instance p(module);
        EXPECT_EQ(OpenBytes(p, BuildM4a(s, l, 2, 44100)), c.expected);
    }
}

TEST_F(AlacFile, HostileSizesAreBounded) {
    Instance p(module);
    TrackLayout l;
    // A constant packet size with a huge count costs no table.
    l.constantSize = true;
    // 100 bytes times 4294967295 packets is about 429 GB, while the file holds ten real packets.
    // Open still has to succeed, because the claim is found wrong when packets are read.
    l.constantSampleSize = 100;
    l.constantSampleCount = 0xFFFFFFFF;
    Bytes file = BuildM4a(stream, l, 2, 44100);
    ASSERT_EQ(OpenBytes(p, file), PPI_OK);
    Bytes out;
    DecodeAll(p.get(), out); // junk packets: an error or noise, never a crash

    // A constant packet size beyond the file: the packets cannot be read.
    l.constantSampleSize = 0xFFFFFF00;
    // One packet of 0xFFFFFF00 bytes is already near 4 GiB, so the first read fails. Open answers
    // PPI_OK and the error comes from Decode.
    l.constantSampleCount = 10;
    ASSERT_EQ(OpenBytes(p, BuildM4a(stream, l, 2, 44100)), PPI_OK);
    int failure = 0;
    out.clear();
    EXPECT_FALSE(DecodeAll(p.get(), out, &failure));
    EXPECT_EQ(failure, PPI_E_DECODE);

    // Counts of four billion packets in one chunk: a seek near their end is one step.
    {
        Bytes mdat;
        for (const Bytes& pk : stream.packets)
            mdat.insert(mdat.end(), pk.begin(), pk.end());
        TrackLayout huge;
        huge.constantSize = true;
        huge.constantSampleSize = 100;
        huge.constantSampleCount = 0xFFFFFFFF;
        Bytes stsd = SampleDescription(stream.alacBox, 0, false, 2, 44100);
        // Trak is called directly so that the time table and the chunk table can both carry the
        // count 0xFFFFFFFF. The single chunk starts 8 bytes after the ftyp box, just past the mdat
        // header.
        Bytes trak =
            Trak(stsd, {{0xFFFFFFFF, 4096}}, {{1, 0xFFFFFFFF, 1}}, {}, {Ftyp().size() + 8}, huge);
        Bytes hostile = Cat({Ftyp(), Box("mdat", mdat), Box("moov", trak)});
        ASSERT_EQ(OpenBytes(p, hostile), PPI_OK);
        // Packet 4294967293, counted from 0, is still inside the declared track, so SetRange
        // accepts it. Its first frame is 17592186032128, hence the 64-bit cast before the
        // multiplication. The packet's bytes would lie far beyond the file, so Decode must fail.
        const uint64_t start = (uint64_t{0xFFFFFFFF} - 2) * 4096;
        ASSERT_EQ(p->SetRange(start, start + 4095), PPI_OK);
        void* d = nullptr;
        int n = -1;
        EXPECT_EQ(p->Decode(&d, &n), PPI_E_DECODE);
        p->FreeBuffer();
    }

    // A moov claiming far more than the file holds is not read at all.
    Bytes good = BuildM4a(stream, TrackLayout{}, 2, 44100);
    Bytes hugeMoov = good;
    size_t moov = hugeMoov.size();
    // The type sits 4 bytes into a box, so i is the position of the size field. The bound keeps
    // the 4-byte comparison inside the buffer, and the end of the buffer stands for not found,
    // which is asserted next.
    for (size_t i = 0; i + 8 <= hugeMoov.size(); ++i)
        if (std::memcmp(&hugeMoov[i + 4], "moov", 4) == 0)
            moov = i;
    ASSERT_LT(moov, hugeMoov.size());
    // Changing the top byte of the big-endian size makes the box claim at least 0x7F000000 bytes,
    // about 2 GB.
    hugeMoov[moov] = 0x7F;
    EXPECT_EQ(OpenBytes(p, hugeMoov), PPI_E_FAIL);

    // Deeply nested containers end the walk instead of the stack.
    Bytes nested = Box("udta", {});
    // Each round wraps the previous result once more, giving 2001 boxes inside one another. They
    // come as an extra part beside a valid track, so the file must still open.
    for (int i = 0; i < 2000; ++i)
        nested = Box(i % 2 ? "udta" : "meta", nested);
    EXPECT_EQ(OpenBytes(p, BuildM4a(stream, TrackLayout{}, 2, 44100, {}, nested)), PPI_OK);

    // A file that does not begin with "ftyp".
    Bytes noFtyp(good.begin() + Ftyp().size(), good.end());
    EXPECT_EQ(OpenBytes(p, noFtyp), PPI_E_FAIL);
    // An empty file gives PPI_E_OPEN, whereas a file with content of the wrong kind gives
    // PPI_E_FAIL.
    EXPECT_EQ(OpenBytes(p, Bytes{}), PPI_E_OPEN);
}

TEST_F(AlacFile, TruncatedFilesFailCleanly) {
    TrackLayout l;
    l.packetsPerChunk = {2};
    // The builder writes the moov last; truncation must cut the audio, not the moov, so the
    // moov is moved in front of the mdat and its chunk offsets shifted by its size.
    const Bytes built = BuildM4a(stream, l, 2, 44100);
    const size_t ftypSize = Ftyp().size();
    // The mdat follows the ftyp directly, and its size field counts its own header, so adding both
    // sizes gives the start of the moov.
    const size_t mdatSize = byteorder::ReadBE32(built.data() + ftypSize);
    Bytes moov(built.begin() + static_cast<std::ptrdiff_t>(ftypSize + mdatSize), built.end());
    const uint8_t stcoType[4] = {'s', 't', 'c', 'o'};
    auto at = std::search(moov.begin(), moov.end(), stcoType, stcoType + 4);
    ASSERT_NE(at, moov.end());
    // type, version and flags, entry count, entries
    const uint32_t count = byteorder::ReadBE32(&*at + 8);
    uint8_t* table = &*at + 12;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* e = table + 4 * size_t{i};
        // Moving the moov does not change its size, so one shift fits every entry: a chunk at v is
        // found at v + moov.size() afterwards. Unshifted entries would point into the moov or too
        // early in the audio.
        const uint32_t v = byteorder::ReadBE32(e) + static_cast<uint32_t>(moov.size());
        e[0] = static_cast<uint8_t>(v >> 24);
        e[1] = static_cast<uint8_t>(v >> 16);
        e[2] = static_cast<uint8_t>(v >> 8);
        e[3] = static_cast<uint8_t>(v);
    }
    Bytes faststart(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(ftypSize));
    faststart.insert(faststart.end(), moov.begin(), moov.end());
    faststart.insert(faststart.end(), built.begin() + static_cast<std::ptrdiff_t>(ftypSize),
                     built.begin() + static_cast<std::ptrdiff_t>(ftypSize + mdatSize));
    {
        // The rearranged file must play in full first. Otherwise a mistake in the shifting could
        // look like the effect of a cut.
        Instance whole(module);
        ASSERT_EQ(OpenBytes(whole, faststart), PPI_OK);
        Bytes out;
        ASSERT_TRUE(DecodeAll(whole.get(), out));
        ASSERT_EQ(out, pcm);
    }
    int opened = 0;
    // The first cut leaves an empty file, and later ones fall in the ftyp, the moov and then the
    // audio. A refusal by Open is accepted at any cut; the checks below apply once Open succeeds.
    for (size_t cut = 0; cut < faststart.size(); cut += 97) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Bytes part(faststart.begin(), faststart.begin() + cut);
        Instance p(module);
        if (OpenBytes(p, part) != PPI_OK)
            continue;
        ++opened;
        Bytes out;
        int failure = 0;
        const bool whole = DecodeAll(p.get(), out, &failure);
        // What plays is the start of the source; a lost tail is an error, never a quiet end.
        ASSERT_LE(out.size(), pcm.size());
        // The size check above has to come first, since this reads as many bytes from pcm as were
        // decoded.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), pcm.begin()));
        if (whole)
            EXPECT_EQ(out.size(), pcm.size()) << "a short track ended without an error";
        else
            EXPECT_EQ(failure, PPI_E_DECODE);
    }
    // Without this the test would pass even if every cut file were refused and nothing had been
    // decoded.
    EXPECT_GT(opened, 0);
}

} // namespace

namespace {

// A track of more than 4 GiB decoded: silent packets, so the file stays small.
TEST_F(AlacFile, TracksOfMoreThanFourGiBPlay) {
    Bytes silence = MakePcm(4096 * 3, 2, 16, Signal::Silence);
    std::string src = EncodeM4a(dir, "silence", silence, 2, 44100, 16, "");
    ASSERT_FALSE(src.empty());
    AlacStream quiet;
    ASSERT_TRUE(ExtractStream(src, quiet));
    ASSERT_GE(quiet.packets.size(), 2u);
    // A copy, because assign below replaces the vector that holds the original. The first of three
    // packets is a full one of 4096 frames, as the time table needs.
    const Bytes packet = quiet.packets[0];
    // 262144 + 1000 = 263144 packets, which is 1077837824 frames or 4311351296 bytes, about 16
    // million more than 4 GiB.
    const uint32_t count = (1u << 30) / 4096 * 4 / 4 + 1000; // 4 bytes a frame: beyond 4 GiB
    quiet.packets.assign(count, packet);
    quiet.stts = {{count, 4096}};
    TrackLayout l;
    l.constantSize = true;
    l.constantSampleSize = static_cast<uint32_t>(packet.size());
    l.constantSampleCount = count;
    Instance p(module);
    ASSERT_EQ(OpenBytes(p, BuildM4a(quiet, l, 2, 44100)), PPI_OK);
    uint64_t bytes = 0, frames = 0;
    ASSERT_EQ(p->GetTotalBytes(&bytes), PPI_OK);
    ASSERT_EQ(p->GetTotalFrames(&frames), PPI_OK);
    EXPECT_GT(bytes, uint64_t{1} << 32);
    // The host first limits the range to the whole track, then reads it in seconds.
    ASSERT_EQ(p->SetRange(0, frames - 1), PPI_OK);
    // The starts are the beginning, eleven packets before the end and the last packet. The later
    // two lie beyond 4 GiB in bytes, where a 32-bit position would wrap round to the early part of
    // the track.
    for (uint64_t start : {uint64_t{0}, frames - 4096 * 11, frames - 4096}) {
        ASSERT_EQ(p->SetRange(start, std::min(frames, start + 4096 * 10) - 1), PPI_OK);
        void* d = nullptr;
        int n = -1;
        ASSERT_EQ(p->Decode(&d, &n), PPI_OK) << start;
        // The first two ranges hold ten packets, 163840 bytes, and the last holds one, 16384
        // bytes. A single Decode has to deliver the whole range.
        const uint64_t expect = std::min<uint64_t>(4096 * 10, frames - start) * 4;
        ASSERT_EQ(static_cast<uint64_t>(n), expect) << start;
        const uint8_t* b = static_cast<const uint8_t*>(d);
        EXPECT_TRUE(std::all_of(b, b + n, [](uint8_t v) { return v == 0; }));
        EXPECT_EQ(p->FreeBuffer(), PPI_OK);
    }
}

} // namespace
