// The pieces under the MP3 source: the windowed reader, frame headers and the stream scan, the
// ID3 readers, and the decoder's handling of odd LAME tags and the silence measurement.
#include "fixtures/Mp3Fixtures.h"
#include "musicdata/mp3/Id3Tags.h"
#include "musicdata/mp3/Mp3Decoder.h"
#include "musicdata/mp3/Mp3File.h"
#include "musicdata/mp3/Mp3Stream.h"
#include "musicdata/mp3/SmartFileReader.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using fixtures::Bytes;
using testing_support::TempDir;

CString Native(const std::string& path) {
    return CString::FromNativePath(path);
}

// ---- CSmartFileReader

TEST(SmartFileReader, ServesFromTheWindowAndRefillsOutsideIt) {
    TempDir dir;
    Bytes data(100);
    // Byte value equals file offset, so a returned byte shows where it was read from; 100 bytes
    // keep the values below 256.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    const std::string path = dir.Write("r.bin", data);
    CSmartFileReader r;
    ASSERT_TRUE(r.SetWindowSize(16));
    ASSERT_TRUE(r.Open(Native(path)));
    EXPECT_EQ(r.FileSize(), 100u);

    // The rows run in order against one reader, and their notes depend on the window the row
    // before left behind. After the refill at 10 the window ends at 26, so 22 + 4 still fits while
    // 23 + 4 = 27 does not. Reordering or removing a row changes which path the later ones take.
    struct Case {
        uint64_t offset;
        uint32_t length;
        uint32_t available;
        uint8_t first;
    } cases[] = {
        {10, 4, 4, 10}, // refill: window now [10, 26)
        {22, 4, 4, 22}, // ends exactly at the window's end: served from it
        {23, 4, 4, 23}, // one byte more: refill at 23
        {0, 40, 16, 0}, // longer than the window: cut to it
        {96, 8, 4, 96}, // at the end of the file: short
        {100, 4, 0, 0}, // past it: nothing
        {5, 0, 0, 0},   // zero length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Request succeeds even when nothing can be served, as at offset 100 or with length 0; the
        // caller learns how much there is from Fill.
        ASSERT_TRUE(r.Request(c.offset, c.length));
        EXPECT_EQ(r.Fill(), c.available);
        if (c.available) {
            EXPECT_EQ(r.Data()[0], c.first);
        }
    }
    // The window may grow while the file is open. A 60-byte request, which the 16-byte window
    // would have cut, now comes back whole, and its last byte is offset 30 + 59 = 89.
    ASSERT_TRUE(r.SetWindowSize(64));
    ASSERT_TRUE(r.Request(30, 60));
    EXPECT_EQ(r.Fill(), 60u);
    EXPECT_EQ(r.Data()[59], 89);
    EXPECT_FALSE(CSmartFileReader().Open(Native(dir.path() + "/missing")));
    EXPECT_FALSE(CSmartFileReader().Open(Native(dir.path()))); // a folder is not a file
}

// ---- frame headers

TEST(Mp3Header, FieldsLengthsAndValidity) {
    struct Case {
        uint32_t header;
        bool valid;
        int bitrate, rate, channels, samples, length;
    } cases[] = {
        {0xFFFB9064, true, 128000, 44100, 2, 1152, 417},
        {0xFFFB9264, true, 128000, 44100, 2, 1152, 418},  // padding
        {0xFFFB90C4, true, 128000, 44100, 1, 1152, 417},  // single channel
        {0xFFF38064, true, 64000, 22050, 2, 576, 208},    // MPEG-2
        {0xFFE38064, true, 64000, 11025, 2, 576, 417},    // MPEG-2.5
        {0xFFFD9064, true, 160000, 44100, 2, 1152, 522},  // Layer II
        {0xFFFF9064, true, 288000, 44100, 2, 384, 312},   // Layer I
        {0xFFFB0064, false, 0, 44100, 2, 1152, -1},       // free format
        {0xFFFBF064, false, -1, 44100, 2, 1152, -1},      // bitrate index 15
        {0xFFFB9C64, false, 128000, -1, 2, 1152, -1},     // reserved rate
        {0xFFF99064, false, -1, 44100, 2, 0, -1},         // layer 0
        {0xFFEB9064, false, -1, -1, 2, 576, -1},          // version 1
        {0xFFFB9066, false, 128000, 44100, 2, 1152, 417}, // emphasis 2
        {0x7FFB9064, false, 128000, 44100, 2, 1152, 417}, // no sync
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Validity and the fields are separate answers: a reserved emphasis or a missing sync
        // still yields a bit rate and a length of 417, so a usable length does not prove a header
        // valid. Free format reports bit rate 0 and index 15 reports -1, and neither has a length.
        EXPECT_EQ(IsValidMp3Header(c.header), c.valid);
        EXPECT_EQ(Mp3HeaderBitrate(c.header), c.bitrate);
        EXPECT_EQ(Mp3HeaderSampleRate(c.header), c.rate);
        EXPECT_EQ(Mp3HeaderChannels(c.header), c.channels);
        EXPECT_EQ(Mp3SamplesPerFrame(c.header), c.samples);
        EXPECT_EQ(Mp3FrameLength(c.header), c.length);
    }
}

// The emphasis, private and copy bits do not make a new stream; version, layer and rate do.
TEST(Mp3Header, NextHeaderOfTheSameStream) {
    // A reserved emphasis makes a header invalid on its own, yet as the next header it is accepted
    // here for MPEG-1 Layer III at 44.1 kHz when the other fields hold up. The false rows change
    // one such field at a time. The current header may carry a reserved emphasis too.
    struct Case {
        uint32_t current, next;
        bool same;
    } cases[] = {
        {0xFFFB9064, 0xFFFB9264, true},  // padding
        {0xFFFB9064, 0xFFFBA164, true},  // bit rate and private bit
        {0xFFFB9064, 0xFFFB906D, true},  // copyright, original, emphasis 1
        {0xFFFB9064, 0xFFFB9066, true},  // reserved emphasis
        {0xFFFB9066, 0xFFFB907E, true},  // from a reserved emphasis to another one
        {0xFFFB9064, 0xFFFD9066, false}, // reserved emphasis on layer II
        {0xFFFB9064, 0xFFF39066, false}, // ... on MPEG-2
        {0xFFFB9064, 0xFFFB9466, false}, // ... at 48 kHz
        {0xFFFB9064, 0xFFFBF066, false}, // ... with bit rate index 15
        {0xFFFB9064, 0x7FFB9066, false}, // ... without sync
        {0xFFFB9064, 0xFFFB9C64, false}, // reserved rate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        EXPECT_EQ(IsMp3NextHeader(c.current, c.next), c.same);
    }
}

// 0xBB3D is the published check value of CRC-16/ARC over the digits 1 to 9 with a starting value
// of 0. An empty run returns the starting value, so a sum can be built up in pieces.
TEST(Mp3Header, Crc16IsArc) {
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc16Update(0, text, sizeof text), 0xBB3D);
    EXPECT_EQ(Crc16Update(0, text, 0), 0);
}

// A run of silent 128 kbit/s frames, with a few bytes of side information left zero.
Bytes Frames(int count, uint32_t header = 0xFFFB9064) {
    // The header must be one that Mp3FrameLength can measure: its -1 for a bad header would wrap
    // in the cast to size_t. The default header gives 4 + 413 = 417 bytes, so frame n starts at n
    // * 417, which the seek table test relies on.
    Bytes b;
    for (int i = 0; i < count; ++i) {
        testing_support::PutBe32(b, header);
        b.resize(b.size() + size_t(Mp3FrameLength(header)) - 4, 0);
    }
    return b;
}

TEST(Mp3Stream, FirstFrameNeedsTwoValidFramesInARow) {
    TempDir dir;
    // Two false starts. The header at 0 is valid, but 417 bytes on there are only zeros. The bytes
    // at 5 borrow the first 0xFF of the real frame and read as 0xFFFB12FF, a valid 105-byte frame
    // whose successor at 110 is zeros as well. Accepting a single valid header would stop at
    // either one.
    Bytes junk = {0xFF, 0xFB, 0x90, 0x64, 0x00, 0xFF, 0xFB, 0x12};
    const Bytes frames = Frames(3);
    const std::string path = dir.Write("f.mp3", fixtures::Concat({&junk, &frames}));
    CSmartFileReader r;
    ASSERT_TRUE(r.Open(Native(path)));
    Mp3FirstFrame f = FindFirstMp3Frame(r, 0, r.FileSize());
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.offset, 8);
    EXPECT_EQ(f.header, 0xFFFB9064u);
    // The pair must lie within the range.
    f = FindFirstMp3Frame(r, 0, 8 + 417 + 100);
    EXPECT_FALSE(f.found);
    EXPECT_EQ(f.offset, -1);
}

TEST(Mp3Stream, SeekTableGrowsOnePerSecondAndFindsFrames) {
    TempDir dir;
    const Bytes frames = Frames(1300);
    const std::string path = dir.Write("s.mp3", frames);
    CSmartFileReader r;
    ASSERT_TRUE(r.Open(Native(path)));
    // The walk starts from the entry the caller supplies, so the table must already hold the first
    // frame. The same table is passed to the calls below and keeps what they add.
    std::vector<Mp3SeekEntry> table{{0, 0, 0xFFFB9064}};
    Mp3SeekEntry e;
    // Second 31 begins in frame 31 * 44100 / 1152 = 1186 and second 32 in frame 1225, one past the
    // target. That is why 1224 leaves 32 entries and why a target one higher would add another.
    ASSERT_TRUE(BuildMp3SeekTable(&e, table, r, 0, frames.size(), 1224u));
    EXPECT_EQ(e.frame, 1224u);
    EXPECT_EQ(table.size(), 32u); // seconds 0 to 31 begin at or before frame 1224
    ASSERT_TRUE(BuildMp3SeekTable(&e, table, r, 0, frames.size(), 1224u));  // from entry 31
    EXPECT_FALSE(BuildMp3SeekTable(&e, table, r, 0, frames.size(), 1400u)); // beyond the last frame
    // On failure the entry still holds the last frame reached. Frames count from 0, so the last of
    // 1300 is 1299.
    EXPECT_EQ(e.frame, 1299u);
    // Without a target the walk goes to the end of the audio and succeeds there, which is how the
    // last frame is found when the count is unknown.
    ASSERT_TRUE(BuildMp3SeekTable(&e, table, r, 0, frames.size(), std::nullopt));
    EXPECT_EQ(e.frame, 1299u);
    // 1300 frames of 1152 samples last 33.96 seconds, so seconds 0 to 33 have an entry. Second 34
    // would begin in frame 1301, which does not exist.
    ASSERT_EQ(table.size(), 34u);
    for (size_t k = 0; k < table.size(); ++k) {
        // An entry is the frame in which that second begins, rounded down: second 1 is 44100 /
        // 1152 = 38.3, so frame 38 at offset 38 * 417 = 15846.
        EXPECT_EQ(table[k].frame, uint32_t(k * 44100 / 1152));
        EXPECT_EQ(table[k].offset, uint64_t(table[k].frame) * 417);
    }
    // Going back works with a filled table. Second 13 begins in frame 497, so the result has to be
    // the exact frame 500 and not the nearest entry.
    ASSERT_TRUE(BuildMp3SeekTable(&e, table, r, 0, frames.size(), 500u));
    EXPECT_EQ(e.frame, 500u);
    EXPECT_EQ(e.offset, 500u * 417);
}

// An Info frame as LAME lays it out: all four Xing fields, then the LAME extension with a CRC.
Bytes InfoFrame(uint32_t flags, uint32_t frameCount, uint16_t delay, uint16_t padding,
                uint32_t musicLength, bool goodCrc = true) {
    // The tag starts at byte 36, after the 4-byte header and the 32 bytes of side information of
    // an MPEG-1 stereo frame. With flags 15 the fields put the LAME part at 156 and its CRC at
    // 190; leaving out an optional field moves everything behind it up.
    Bytes f;
    testing_support::PutBe32(f, 0xFFFB9064);
    f.resize(36, 0);
    testing_support::PutText(f, "Info");
    testing_support::PutBe32(f, flags);
    if (flags & XING_FLAG_FRAMES)
        testing_support::PutBe32(f, frameCount);
    if (flags & XING_FLAG_BYTES)
        testing_support::PutBe32(f, 12345);
    if (flags & XING_FLAG_TOC)
        f.resize(f.size() + 100, 0);
    if (flags & XING_FLAG_QUALITY)
        testing_support::PutBe32(f, 57);
    testing_support::PutText(f, "LAME3.100");
    f.push_back(0x00);
    f.push_back(17);
    f.resize(f.size() + 4 + 2 + 2, 0);
    f.push_back(0);
    f.push_back(128);
    // Delay and padding share three bytes, 12 bits each, so both must stay below 4096 or they are
    // cut or run into each other. 576 (0x240) and 1152 (0x480) become 24 04 80.
    f.push_back(uint8_t(delay >> 4));
    f.push_back(uint8_t(((delay & 15) << 4) | (padding >> 8)));
    f.push_back(uint8_t(padding));
    f.push_back(0);
    f.push_back(0);
    testing_support::PutBe16(f, 0);
    testing_support::PutBe32(f, musicLength);
    testing_support::PutBe16(f, 0);
    // The sum covers the frame from its header up to the CRC itself, so it must be taken before
    // the CRC is appended and before the frame is filled up to 417 bytes.
    const uint16_t crc = Crc16Update(0, f.data(), f.size());
    testing_support::PutBe16(f, goodCrc ? crc : uint16_t(crc + 1));
    f.resize(417, 0);
    return f;
}

TEST(Mp3Stream, XingLameTagNeedsItsCrc) {
    XingLameInfo info;
    Bytes f = InfoFrame(15, 1000, 576, 1152, 417000);
    EXPECT_TRUE(ReadXingLameFrame(f.data(), &info, f.size()));
    EXPECT_EQ(info.frameCount, 1000u);
    EXPECT_EQ(info.encoderDelay, 576);
    EXPECT_EQ(info.padding, 1152);
    EXPECT_EQ(info.musicLength, 417000u);
    EXPECT_EQ(info.lowpass, 17);
    EXPECT_EQ(std::memcmp(info.lameVersion, "LAME3.100", 9), 0);
    // Without the count the LAME part begins at 152 and the CRC lies at 186, so the reader has to
    // derive the range of the sum from the flags instead of assuming 190 bytes.
    f = InfoFrame(14, 0, 576, 1152, 417000); // no frame count: the tag moves up, still valid
    EXPECT_TRUE(ReadXingLameFrame(f.data(), &info, f.size()));
    f = InfoFrame(15, 1000, 576, 1152, 417000, false);
    EXPECT_FALSE(ReadXingLameFrame(f.data(), &info, f.size()));
    EXPECT_FALSE(ReadXingLameFrame(f.data(), &info, 300)); // not whole
    // A silent frame has zeros where the Info mark would be, so an ordinary first frame is not
    // taken for a tag and dropped from the audio.
    Bytes plain = Frames(1);
    EXPECT_FALSE(ReadXingLameFrame(plain.data(), &info, plain.size()));
}

// ---- ID3

std::string TempTag(TempDir& dir, const Bytes& tag, size_t audio = 2000) {
    // The zeros stand in for audio, so that the tag does not reach the end of the file. The name
    // is fixed: calls with the same folder share one path, and a reader must be opened after the
    // call whose bytes it is to see.
    Bytes file = tag;
    file.resize(tag.size() + audio, 0);
    return dir.Write("t.mp3", file);
}

TEST(Id3, ItunSmpbFromAnId3v22Comment) {
    const Bytes tag = fixtures::MakeId3v2(2, {fixtures::ItunSmpbFrame(0x210, 0x7C4, 0x3A9C3C)});
    Id3v2Tag t;
    // The frame walk alone, on a buffer of exactly the frames' size.
    const Bytes frames(tag.begin() + 10, tag.end());
    ASSERT_TRUE(ParseId3v22Frames(&t, frames.data(), frames.size()));
    // The numbers in the comment are hexadecimal text: 210 is 528, 7C4 is 1988 and 3A9C3C is
    // 3841084.
    EXPECT_EQ(t.encoderDelay, 528u);
    EXPECT_EQ(t.padding, 1988u);
    EXPECT_EQ(t.sampleCount, 3841084u);

    // A comment cut short inside its numbers reads only what its frame holds.
    Bytes cut{0, 'e', 'n', 'g'};
    testing_support::PutText(cut, "iTunSMPB");
    cut.push_back(0);
    testing_support::PutText(cut, " 00000000 00000210 0000");
    Bytes f;
    testing_support::PutText(f, "COM");
    f.push_back(0);
    f.push_back(0);
    // A version 2.2 frame header is a three-letter name and a three-byte size, high byte first.
    // The 36 bytes here fit in the last of them; a comment over 255 bytes would need the middle
    // one too.
    f.push_back(uint8_t(cut.size()));
    f.insert(f.end(), cut.begin(), cut.end());
    Id3v2Tag u;
    ASSERT_TRUE(ParseId3v22Frames(&u, f.data(), f.size()));
    EXPECT_EQ(u.encoderDelay, 0x210u);
    EXPECT_EQ(u.padding, 0u);
    // A description without its terminator.
    Bytes open{'C', 'O', 'M', 0, 0, 12, 0, 'e', 'n', 'g', 'i', 'T', 'u', 'n', 'S', 'M', 'P', 'B'};
    Id3v2Tag v;
    // The size of 12 is used up by the encoding, the language and the eight letters of the name,
    // so there is no text to read. The comment is ignored and the walk still succeeds.
    ASSERT_TRUE(ParseId3v22Frames(&v, open.data(), open.size()));
    EXPECT_EQ(v.encoderDelay, 0u);
}

TEST(Id3, FrameWalksByVersion) {
    TempDir dir;
    // The 200-byte album comes first because sizes above 127 differ between versions: 2.4 stores
    // 200 as 01 48 in 7-bit groups, 2.3 as plain C8. Read the wrong way, the walk would miss the
    // title behind it. Lower-case names match in 2.3 but not in 2.2, where the frame is passed
    // over without an error. UTF-16 titles stop at a double zero, and an odd last byte is dropped.
    struct Case {
        const char* name;
        Bytes tag;
        bool ok;
        std::u16string title;
    } cases[] = {
        {"v24-synchsafe",
         fixtures::MakeId3v2(4,
                             {{"TALB", Bytes(200, 'a')}, {"TIT2", fixtures::TextFrameData("t")}}),
         true, u"t"},
        {"v23-plain",
         fixtures::MakeId3v2(3,
                             {{"TALB", Bytes(200, 'a')}, {"tit2", fixtures::TextFrameData("t")}}),
         true, u"t"},
        {"v22-lower-id", fixtures::MakeId3v2(2, {{"tt2", fixtures::TextFrameData("t")}}), true,
         u""},
        {"v22-utf16", fixtures::MakeId3v2(2, {{"TT2", {1, 0xFF, 0xFE, 'A', 0, 'B', 0}}}), true,
         u"AB"},
        {"v23-utf16-two-zeros",
         fixtures::MakeId3v2(3, {{"TIT2", {1, 0xFF, 0xFE, 'A', 0, 0, 0}}}, 0), true, u"A"},
        {"v23-odd-utf16", fixtures::MakeId3v2(3, {{"TIT2", {2, 0, 'Z', 0}}}, 0), true, u"Z"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempTag(dir, c.tag);
        CSmartFileReader r;
        ASSERT_TRUE(r.Open(Native(path)));
        Id3v2Tag t;
        EXPECT_EQ(ReadId3v2Tag(r, &t, 0, r.FileSize()), c.ok);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.tagSize, c.tag.size());
    }
    // Version 2.3.1 is refused unless there are fewer than 10 bytes of frames.
    Bytes v231 = fixtures::MakeId3v2(3, {{"TIT2", fixtures::TextFrameData("t")}});
    v231[4] = 1;
    Id3v2Tag t;
    // The parser gets the version from its last argument, major in the high byte and revision in
    // the low one, because the buffer starts behind the 10-byte tag header. With 9 bytes there is
    // no room for a frame header, so the refusal does not arise.
    EXPECT_FALSE(ParseId3v23Frames(v231.data() + 10, &t, v231.size() - 10, 0x0301));
    EXPECT_TRUE(ParseId3v23Frames(v231.data() + 10, &t, 9, 0x0301));
    // A frame running past the tag fails the walk, but the header's size is kept for skipping.
    Bytes bad = fixtures::MakeId3v2(3, {{"TIT2", fixtures::TextFrameData("t")}});
    // This is the high byte of the first frame's size, after the 10-byte tag header and the
    // 4-letter name. It makes the frame claim over 268 million bytes.
    bad[10 + 4] = 0x10;
    const std::string path = TempTag(dir, bad);
    CSmartFileReader r;
    ASSERT_TRUE(r.Open(Native(path)));
    EXPECT_FALSE(ReadId3v2Tag(r, &t, 0, r.FileSize()));
    EXPECT_FALSE(t.present);
    // Keeping the span lets a caller step over a damaged tag to the audio instead of scanning its
    // bytes for frames.
    EXPECT_EQ(t.headerSpan, bad.size());
    // A size beyond the file: nothing to skip.
    Bytes huge = bad;
    // Byte 6 is the top 7-bit group of the tag size: 0x7F there means 127 * 2097152, about 266
    // million bytes, far more than the file holds.
    huge[6] = 0x7F;
    const std::string hugePath = TempTag(dir, huge);
    ASSERT_TRUE(r.Open(Native(hugePath)));
    EXPECT_FALSE(ReadId3v2Tag(r, &t, 0, r.FileSize()));
    EXPECT_EQ(t.headerSpan, 0u);
}

TEST(Id3, Id3v1AndMerge) {
    TempDir dir;
    Bytes file(500, 0);
    const Bytes v1 = fixtures::MakeId3v1("Title  ", "Artist", "Album");
    file.insert(file.end(), v1.begin(), v1.end());
    const std::string path = dir.Write("v1.mp3", file);
    CSmartFileReader r;
    ASSERT_TRUE(r.Open(Native(path)));
    Id3v1Tag t1;
    // The tag is looked for in the last 128 bytes of the given range: 628 - 128 = 500. A range one
    // byte shorter looks at 499 and finds no mark there, and a range of 100 cannot hold a tag. The
    // trailing spaces of the title are trimmed.
    ASSERT_TRUE(ReadId3v1Tag(&t1, r, 0, file.size()));
    EXPECT_EQ(t1.title, u"Title");
    EXPECT_EQ(t1.artist, u"Artist");
    EXPECT_EQ(t1.tagOffset, 500u);
    EXPECT_EQ(t1.tagSize, 128u);
    EXPECT_FALSE(ReadId3v1Tag(&t1, r, 0, file.size() - 1)); // only within the audio range
    EXPECT_FALSE(ReadId3v1Tag(&t1, r, 0, 100));

    Bytes plus(500, 0);
    // The extended block is 227 bytes and sits directly before the plain tag. Both count as one
    // tag of 227 + 128 = 355 bytes, so the offset moves back to the block's start and the audio
    // ends before it.
    Bytes ext(227, 0);
    std::memcpy(ext.data(), "TAG+", 4);
    plus.insert(plus.end(), ext.begin(), ext.end());
    plus.insert(plus.end(), v1.begin(), v1.end());
    const std::string plusPath = dir.Write("plus.mp3", plus);
    ASSERT_TRUE(r.Open(Native(plusPath)));
    ASSERT_TRUE(ReadId3v1Tag(&t1, r, 0, plus.size()));
    EXPECT_EQ(t1.tagOffset, 500u);
    EXPECT_EQ(t1.tagSize, 355u);

    Id3v2Tag t2;
    t2.title = u"New";
    t2.trackNumber = 4;
    Mp3Tags m;
    MergeMp3Tags(&m, &t1, &t2);
    EXPECT_EQ(m.title, u"New");
    EXPECT_EQ(m.album, u""); // ID3v2 without an album empties ID3v1's
    EXPECT_EQ(m.trackNumber, 4);
    // The same target is merged again on purpose: its fields are replaced, so the track number 4
    // from the earlier merge must not survive.
    MergeMp3Tags(&m, &t1, nullptr);
    EXPECT_EQ(m.album, u"Album");
    EXPECT_EQ(m.trackNumber, 0);
}

// ---- the decoder

class Mp3DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures::HaveMp3Tools())
            SKIP_WITHOUT_TOOL("sox, lame or mpg123 missing");
        const std::string tone = m_dir.path() + "/tone.wav";
        const std::string wav = m_dir.path() + "/quiet-ends.wav";
        ASSERT_TRUE(fixtures::MakeToneWav(tone, 44100, 2, 2.0));
        // The tone gets 0.3 s of silence before it and 0.5 s after, 2.8 s in total. The silence
        // test expects these lengths.
        ASSERT_TRUE(testing_support::RunCommand("sox -q '" + tone + "' '" + wav + "' pad 0.3 0.5"));
        m_lame = m_dir.path() + "/lame.mp3";
        m_plain = m_dir.path() + "/plain.mp3";
        ASSERT_TRUE(fixtures::LameEncode(wav, m_lame, "-b 128"));
        // The -t switch leaves out the Info frame, so this file states no encoder delay and it has
        // to be measured.
        ASSERT_TRUE(fixtures::LameEncode(wav, m_plain, "-b 128 -t"));
        m_reference = fixtures::Mpg123Decode(m_lame, m_dir.path() + "/lame.raw");
    }

    // Returns the whole output as 16-bit stereo, 4 bytes per sample pair; the count from Decode is
    // in such pairs, and zero marks the end. It is reset before the call, so a failing Decode that
    // leaves it alone ends the loop too. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    static Bytes DecodeAll(CMp3Decoder& d) {
        Bytes out;
        EXPECT_TRUE(d.Seek(0));
        Bytes buf(44100 * 4);
        for (;;) {
            uint32_t got = 0;
            EXPECT_TRUE(d.Decode(buf.data(), uint32_t(buf.size()), 44100, &got));
            if (!got)
                break;
            out.insert(out.end(), buf.begin(), buf.begin() + got * 4);
        }
        return out;
    }

    // Opens the decoder directly, without CMp3File, so no silence is measured behind the test's
    // back. The whole file counts as audio.
    bool OpenDecoder(CMp3Decoder& d, const std::string& path) {
        Mp3OpenRequest q;
        q.path = Native(path).str();
        q.audioLength = testing_support::ReadFileBytes(path).size();
        return d.Open(q, false);
    }

    TempDir m_dir;
    std::string m_lame;
    std::string m_plain;
    // What mpg123 makes of m_lame, the yardstick for both sample count and content.
    Bytes m_reference;
};

// Rewrites the LAME tag of the file's first frame and its CRC.
Bytes PatchLame(Bytes file, uint32_t musicLength, bool dropFrameCount) {
    // Assumes an MPEG-1 stereo frame whose Info tag has the byte count, the table and the quality
    // field; with other flags the offsets below would point elsewhere.
    const size_t side = 32;
    const size_t xing = 4 + side;
    if (dropFrameCount) {
        file[xing + 7] &= uint8_t(~XING_FLAG_FRAMES);
        file.erase(file.begin() + long(xing + 8), file.begin() + long(xing + 12));
        // The four bytes taken out are given back as zeros at the frame's end, at 413 in a
        // 417-byte frame or 414 in a padded one. The frame keeps its length and the frames behind
        // it do not move.
        file.insert(file.begin() + 417 - 4 + (file[2] & 2 ? 1 : 0), 4, 0);
    }
    const size_t lame = xing + 8 + (dropFrameCount ? 0 : 4) + 4 + 100 + 4;
    // With the count present the LAME part is at 156 and the music length at 184; without it, at
    // 152 and 180.
    const size_t music = lame + 28;
    file[music] = uint8_t(musicLength >> 24);
    file[music + 1] = uint8_t(musicLength >> 16);
    file[music + 2] = uint8_t(musicLength >> 8);
    file[music + 3] = uint8_t(musicLength);
    // Comes last because it covers the bytes changed above. A stale CRC would make the reader
    // reject the tag, and the test would no longer reach the handling of odd values in a valid
    // one.
    const uint16_t crc = Crc16Update(0, file.data(), music + 6);
    file[music + 6] = uint8_t(crc >> 8);
    file[music + 7] = uint8_t(crc);
    return file;
}

TEST_F(Mp3DecoderTest, ImplausibleLameValuesFallBackInsteadOfFailing) {
    const Bytes original = testing_support::ReadFileBytes(m_lame);
    struct Case {
        const char* name;
        uint32_t musicLength;
        bool dropFrameCount;
    } cases[] = {
        {"zero-length", 0, false},
        {"shorter-than-info", 100, false},
        {"no-frame-count", uint32_t(original.size()), true},
        {"length-past-file", 0x7FFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.Write(std::string(c.name) + ".mp3",
                                             PatchLame(original, c.musicLength, c.dropFrameCount));
        CMp3Decoder d;
        ASSERT_TRUE(OpenDecoder(d, path));
        // The tag stays valid in these cases: the delay is still taken from it, and just the
        // length that makes no sense is replaced, so the sample count must match the reference.
        EXPECT_TRUE(d.LameValid());
        EXPECT_EQ(d.EncoderDelay(), 576u);
        EXPECT_EQ(d.PlayableSamples(), m_reference.size() / 4);
        const Bytes pcm = DecodeAll(d);
        // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of nearly
        // half a megabyte of samples.
        EXPECT_TRUE(pcm == m_reference) << pcm.size() << " " << m_reference.size();
    }
}

TEST_F(Mp3DecoderTest, SilenceMeasurementCountsOnlyDecodedSamples) {
    CMp3Decoder d;
    ASSERT_TRUE(OpenDecoder(d, m_plain));
    ASSERT_EQ(d.EncoderDelay(), 0u);
    uint32_t delay = 0, padding = 0;
    ASSERT_TRUE(DetectMp3Silence(&delay, &padding, d, DbToGain(-45), 1.0, 1.0));
    // 0.3 s of silence ahead (plus the encoder's 576 and the decoder's 529 samples), 0.5 s after.
    EXPECT_NEAR(double(delay), 0.3 * 44100 + 576, 600);
    EXPECT_GT(padding, uint32_t(0.5 * 44100));
    // A tail longer than the audio decodes less than it asks: the quiet run is what was decoded.
    uint32_t delay2 = 0, padding2 = 0;
    // The last two arguments are the seconds examined at the head and at the tail. A head of 0
    // yields no delay. A tail of 1000 s exceeds the 2.8 s file and must give the same padding as 1
    // s did.
    ASSERT_TRUE(DetectMp3Silence(&delay2, &padding2, d, DbToGain(-45), 0.0, 1000.0));
    EXPECT_EQ(padding2, padding);
    EXPECT_EQ(delay2, 0u);
    // The threshold is a gain relative to full scale, so 1.5 is refused.
    EXPECT_FALSE(DetectMp3Silence(&delay2, &padding2, d, 1.5, 1.0, 1.0));
}

TEST_F(Mp3DecoderTest, NoMeasurementWhenTheThresholdTrimsNothing) {
    // At these levels the threshold is 0 as a 16-bit sample, so there is nothing to trim. -91 dB
    // lies just under the edge: its gain times 32767 is 0.92, while -90 dB would give 1.04 and
    // hence 1.
    for (double db : {-96.0, -91.0, -200.0}) {
        SCOPED_TRACE(db);
        CMp3File f;
        ASSERT_TRUE(f.Open(Native(m_plain).str(), db, false));
        EXPECT_EQ(f.Decoder().EncoderDelay(), 0u);
        // The padding is set even without a measurement, to the decoder's own 529 samples.
        EXPECT_EQ(f.Decoder().Padding(), 529u);
        EXPECT_EQ(f.Decoder().OutputPosition(), 0u); // nothing was decoded
    }
    // The counterpart: at -45 dB the same file is measured, and the 0.3 s of silence alone is
    // 13230 samples.
    CMp3File measured;
    ASSERT_TRUE(measured.Open(Native(m_plain).str(), -45.0, false));
    EXPECT_GT(measured.Decoder().EncoderDelay(), 10000u);
}

// Levels are held between -96 and 0 dB. The conversion to a sample cuts instead of rounding: -45
// dB gives 184.3 and so 184, and -96 dB gives 0.52 and so 0, the value at which CMp3File skips the
// measurement.
TEST(Mp3Gain, DbToGainClamps) {
    EXPECT_DOUBLE_EQ(DbToGain(0), 1.0);
    EXPECT_DOUBLE_EQ(DbToGain(10), 1.0);
    EXPECT_NEAR(DbToGain(-45), 0.005623, 1e-6);
    EXPECT_DOUBLE_EQ(DbToGain(-200), DbToGain(-96));
    EXPECT_EQ(int16_t(DbToGain(-45) * 32767), 184);
    EXPECT_EQ(int16_t(DbToGain(-96) * 32767), 0);
}

} // namespace
