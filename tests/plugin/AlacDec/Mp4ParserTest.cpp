// The box parser on small hand-made files.
#include "Mp4Parser.h"

#include "Mp4Builder.h"
#include "platform/ByteOrder.h"

#include "AlacDec.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace alactest;
using testing_support::TempDir;

namespace {

// Checks ParseMp4File by building box images in memory, letting it fill an Mp4Info and comparing
// counts, item slots and sample tables with what was put in. Parse writes the image to a temporary
// directory, because the parser reads from a FILE*, and returns the parser's own result, or -99 if
// the file cannot be reopened. Item and Meta nest the tag boxes from the inside out, since a box's
// size can be written once its body is complete. The oversized case works on a real path instead,
// so that the same file can also go through CAlacDec.
int Parse(const Bytes& file, Mp4Info& info) {
    TempDir dir;
    FILE* f = std::fopen(dir.Write("x.m4a", file).c_str(), "rb");
    if (!f)
        return -99;
    int r = ParseMp4File(f, info);
    std::fclose(f);
    return r;
}

// Wraps the value in a "data" box behind two 32-bit words, the data type and a zero. The outer
// header is written by hand from an integer type, and the 8 added to its size covers that header
// itself.
Bytes Item(uint32_t type, uint32_t dataType, const Bytes& value) {
    Bytes data;
    PutBe32(data, dataType);
    PutBe32(data, 0);
    data.insert(data.end(), value.begin(), value.end());
    Bytes item = Box("data", data);
    Bytes b;
    PutBe32(b, static_cast<uint32_t>(item.size() + 8));
    PutBe32(b, type);
    b.insert(b.end(), item.begin(), item.end());
    return b;
}

// The two leading zero words put the handler type at byte 8 of the hdlr body, which is where the
// test looks for "mdir". With versionWord set, four zero bytes come before the first child of
// "meta"; without it the children start at once.
Bytes Meta(const Bytes& ilst, bool versionWord) {
    Bytes hdlr;
    PutBe32(hdlr, 0);
    PutBe32(hdlr, 0);
    PutText(hdlr, "mdirappl");
    for (int i = 0; i < 9; ++i)
        hdlr.push_back(0);
    Bytes body = versionWord ? Bytes{0, 0, 0, 0} : Bytes{};
    body = Cat({body, Box("hdlr", hdlr), Box("ilst", ilst)});
    return Box("udta", Box("meta", body));
}

TEST(Mp4Parser, FileNotStartingWithFtypGivesAnEmptyRecord) {
    Mp4Info info;
    EXPECT_EQ(Parse(Cat({Box("moov", Bytes(8, 0)), Ftyp()}), info), 0);
    EXPECT_EQ(info.ftypCount, 0);
    EXPECT_EQ(info.moovCount, 0);
    EXPECT_FALSE(info.haveTrack);
    // Three bytes cannot hold even one 8-byte box header, so this is an error, unlike the readable
    // file above that merely starts with the wrong box.
    EXPECT_EQ(Parse(Bytes{0, 0, 0}, info), -1);
}

TEST(Mp4Parser, MetaWithAndWithoutItsVersionWord) {
    for (bool versionWord : {true, false}) {
        SCOPED_TRACE(versionWord);
        // The stored payload begins with the two words that Item writes, so this title offers 8 +
        // 300 = 308 bytes and is cut to 256, while the 4-byte artist below gives a length of 12.
        Bytes title(300, 'x');
        Bytes trkn = {0, 0, 1, 2, 0, 9, 0, 0};
        Bytes ilst = Cat({Item(0xA96E616D, 1, title), Item(0xA9415254, 2, {0, 'A', 0, 'b'}),
                          Item(Mp4Type("trkn"), 0, trkn)});
        Mp4Info info;
        ASSERT_EQ(Parse(Cat({Ftyp(), Box("moov", Meta(ilst, versionWord))}), info), 0);
        EXPECT_EQ(info.metaCount, 1);
        EXPECT_EQ(info.ilstCount, 1);
        EXPECT_EQ(info.hdlrCount, 1);
        EXPECT_EQ(std::memcmp(info.handler + 8, "mdir", 4), 0);
        const Mp4ItemSlot& t = info.items[ITEM_TITLE];
        EXPECT_EQ(t.count, 1);
        EXPECT_EQ(t.length, 256u); // 300 bytes of payload, 256 kept
        EXPECT_EQ(byteorder::ReadBE32(t.payload), 1u);
        EXPECT_EQ(info.items[ITEM_ARTIST].length, 12u);
        // Offset 10 is byte 2 of trkn, after the 8 bytes of data type and zero word.
        EXPECT_EQ(info.items[ITEM_TRACK].payload[10], 1);
        EXPECT_EQ(info.items[ITEM_TRACK].payload[11], 2);
        EXPECT_EQ(std::memcmp(info.majorBrand, "M4A ", 4), 0);
    }
}

TEST(Mp4Parser, SampleTables) {
    TrackLayout l;
    l.constantSize = true;
    l.constantSampleSize = 4000;
    l.constantSampleCount = 3;
    Bytes alac = {0, 0, 0, 36, 'a', 'l', 'a', 'c', 0, 0, 0, 0, 0, 0, 16, 0, 0, 16, 40, 10, 14, 2};
    // Pads the cookie to the 36 bytes that its own first word declares; cookieSize counts that
    // size word and the 'alac' id too.
    alac.resize(36, 0);
    Bytes stsd = SampleDescription(alac, 0, false, 2, 44100);
    // Six runs although the track has three samples and three chunk offsets: the parser keeps the
    // table as stored and does not trim it to the other tables.
    std::vector<Mp4StscEntry> stsc = {{1, 1, 1}, {2, 2, 1}, {3, 1, 1},
                                      {4, 3, 1}, {5, 1, 1}, {6, 2, 1}};
    Bytes trak = Trak(stsd, {{2, 4096}, {1, 100}}, stsc, {}, {10, 20, 30}, l);
    Mp4Info info;
    ASSERT_EQ(Parse(Cat({Ftyp(), Box("moov", trak)}), info), 0);
    ASSERT_TRUE(info.haveTrack);
    const Mp4Track& t = info.track;
    EXPECT_TRUE(t.IsAlac());
    EXPECT_EQ(t.cookieSize, 36u);
    EXPECT_EQ(t.sampleCount, 3u);
    for (uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(t.PacketSize(i), 4000u);
    // An index past the last sample gives size 0, even when all samples share one constant size.
    EXPECT_EQ(t.PacketSize(3), 0u);
    ASSERT_EQ(t.stsc.size(), 6u);
    EXPECT_EQ(t.stsc[5].samplesPerChunk, 2u);
    ASSERT_EQ(t.stts.size(), 2u);
    EXPECT_EQ(t.stts[1].sampleDelta, 100u);
    EXPECT_EQ(t.stco.size(), 3u);
}

TEST(Mp4Parser, CountsBeyondTheirBoxAreRefused) {
    Bytes stts;
    PutBe32(stts, 1000); // entries that are not there
    PutBe32(stts, 1);
    PutBe32(stts, 4096);
    Bytes stbl = Box("stbl", FullBox("stts", stts));
    Mp4Info info;
    // A bad table does not fail the parse: the result is 0 and the table stays empty, without even
    // the one entry that is present.
    ASSERT_EQ(Parse(Cat({Ftyp(), Box("moov", Box("trak", stbl))}), info), 0);
    EXPECT_TRUE(info.track.stts.empty());
}

TEST(Mp4Parser, LargeSizes) {
    // A media box with a 64-bit size is skipped.
    Bytes mdat;
    // A 32-bit size of 1 means that the real size follows the type as 64 bits. That size includes
    // the 16 header bytes, hence 16 + 5.
    PutBe32(mdat, 1);
    PutText(mdat, "mdat");
    PutBe64(mdat, 16 + 5);
    for (int i = 0; i < 5; ++i)
        mdat.push_back(0xEE);
    Bytes alac = {0, 0, 0, 36, 'a', 'l', 'a', 'c'};
    alac.resize(36, 0);
    Bytes trak = Trak(SampleDescription(alac, 0, false, 2, 44100), {{1, 1}}, {{1, 1, 1}}, {1}, {0},
                      TrackLayout{});
    Mp4Info info;
    ASSERT_EQ(Parse(Cat({Ftyp(), mdat, Box("moov", trak)}), info), 0);
    EXPECT_TRUE(info.track.IsAlac());
    // A moov whose 64-bit size does not fit in 32 bits ends the parse before it is read.
    Bytes big;
    PutBe32(big, 1);
    PutText(big, "moov");
    PutBe64(big, 0x100000010ull);
    // Cut to 32 bits, the size 0x100000010 would be 16, an empty moov, and the parser would walk
    // on into the trak behind it.
    big = Cat({Ftyp(), big, trak});
    ASSERT_EQ(Parse(big, info), 0);
    // The moov is counted before its size is refused. The record still held a track from the parse
    // above, so haveTrack also shows that each parse starts afresh.
    EXPECT_EQ(info.moovCount, 1);
    EXPECT_FALSE(info.haveTrack);
}

// A "moov" is read whole: one that declares more than the parser's cap is refused unread, with
// the decode error from the plug-in, however much of it the (sparse) file seems to hold.
TEST(Mp4Parser, OversizedMoovIsRefusedUnread) {
    struct Case {
        const char* name;
        uint64_t moovSize;
        int parse;
        int open;
    };
    const Case cases[] = {
        {"just over the cap", kMaxWholeBoxSize + 1, -2, -7},
        {"1 GiB", 1ull << 30, -2, -7},
        {"4 GiB less one", 0xFFFFFFFFull, -2, -7},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes head = Ftyp();
        PutBe32(head, static_cast<uint32_t>(c.moovSize));
        PutText(head, "moov");
        const std::string path = dir.Write("sparse.m4a", head);
        // The head already ends with the 8-byte moov header, which the declared size includes, so
        // 8 is taken off to make the file end exactly where the moov says it does.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(head.size() - 8 + c.moovSize)), 0);
        Mp4Info info;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        EXPECT_EQ(ParseMp4File(f, info), c.parse);
        std::fclose(f);
        EXPECT_EQ(info.moovCount, 1);
        EXPECT_FALSE(info.haveTrack);
        CAlacDec dec;
        ASSERT_EQ(dec.CheckInterface(&PluginInterfaceId), 0);
        EXPECT_EQ(dec.Open(utf::PathFromNative(path).c_str()), c.open);
    }
}

} // namespace
