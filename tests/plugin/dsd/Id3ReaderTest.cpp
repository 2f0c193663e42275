/*
 * Runs the ID3v2 reader over tags built in memory and compares the four texts it yields. The test
 * reader treats its whole source as one tag while it is being opened, so opening the image is all
 * a case has to do: the texts are filled, the map is rebuilt, and the accessors return the texts
 * without their terminator. An unusable tag does not fail the open; it shows as empty texts.
 */
#include "plugin/dsd/Id3Reader.h"

#include "fixtures/DsdFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using dsdfix::Bytes;
using dsdfix::Id3Frame;
using dsdfix::MakeId3;
using dsdfix::TextBody;

// A reader whose whole image is one ID3v2 tag.
class TagReader : public CFileInfo_DSD {
public:
    // Returns 0 whatever the tag held, so the tests judge a tag by its texts and not by the open
    // result.
    int Parse() override {
        ReadId3Tag(*this, SourceSize(), Id3Texts{&m_title, &m_artist, &m_album, &m_track});
        RebuildTagMap();
        return 0;
    }
    // The stored length includes two zero bytes, which are taken off here. An empty text has none,
    // so it must be handled before the subtraction.
    std::string Text(const TagText& t) const {
        return t.length ? std::string(reinterpret_cast<const char*>(t.bytes.get()), t.length - 2)
                        : std::string();
    }
    std::string Title() const { return Text(m_title); }
    std::string Artist() const { return Text(m_artist); }
    std::string Album() const { return Text(m_album); }
    std::string Track() const { return Text(m_track); }
    int TitleEncoding() const { return m_title.encoding; }
};

// Most significant byte first, as ID3v2 stores its numbers: 15 becomes 0, 0, 0, 15.
Bytes Be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Id3Case {
    const char* name;
    Bytes tag;
    std::string title, artist, album, track;
};

TEST(Id3Reader, Frames) {
    const Id3Frame song{"TIT2", TextBody(3, "Song")};
    const Id3Frame band{"TPE1", TextBody(0, "Band")};
    // Extended headers: v2.3 size 10 with a padding size; v2.4 synchsafe size counting itself.
    Bytes ext23 = Cat(Be32(10), Cat({0, 0}, Cat(Be32(15), Be32(0))));
    Bytes ext24ok = {0, 0, 0, 6, 1, 0};
    // The size counts itself, so 6 is the least possible value; with 5 the whole tag is dropped,
    // although a good frame follows.
    Bytes ext24bad = {0, 0, 0, 5, 1};
    // The data length is that of the body before unsynchronisation: encoding byte, A, FF, E0 and Z
    // make 5. Unsynchronising puts a zero after FF, so 6 bytes are stored.
    Bytes dli = {0, 0, 0, 5};
    Bytes unsyncBody = dsdfix::Unsynchronise(TextBody(0, "A\xFF\xE0Z"));

    // The same tag flag differs by version: 0x40 announces an extended header in v2.3 and v2.4 but
    // compression in v2.2, while 0x80 means unsynchronisation in all three. In a frame, 0x80 marks
    // compression in v2.3, and 0x03 in v2.4 joins unsynchronisation with a data length.
    const Id3Case cases[] = {
        {"v2.3 utf-8 title", MakeId3(3, {song}), "Song", "", "", ""},
        {"v2.3 four texts",
         MakeId3(3, {song, band, {"TALB", TextBody(0, "LP")}, {"TRCK", TextBody(0, "7")}}), "Song",
         "Band", "LP", "7"},
        {"v2.4 with 6-byte extended header", MakeId3(4, {song}, 0x40, ext24ok), "Song", "", "", ""},
        {"v2.4 extended header under 6 bytes is invalid", MakeId3(4, {song}, 0x40, ext24bad), "",
         "", "", ""},
        {"v2.3 padding size limits the frames", MakeId3(3, {song, band}, 0x40, ext23, 0), "Song",
         "", "", ""},
        {"two TPE1: the first wins", MakeId3(3, {band, {"TPE1", TextBody(0, "Other")}}), "", "Band",
         "", ""},
        {"compressed frame skipped", MakeId3(3, {{"TIT2", TextBody(0, "Zip"), 0x80}, band}), "",
         "Band", "", ""},
        {"one-byte TRCK is empty", MakeId3(3, {{"TRCK", {0}}, song}), "Song", "", "", ""},
        {"empty frame skipped, next read", MakeId3(3, {{"TIT2", {}}, {"TIT2", TextBody(0, "X")}}),
         "X", "", "", ""},
        {"v2.2 frames", MakeId3(2, {{"TT2", TextBody(0, "T")}, {"TP1", TextBody(0, "A")}}), "T",
         "A", "", ""},
        {"v2.2 compressed tag ignored", MakeId3(2, {{"TT2", TextBody(0, "T")}}, 0x40), "", "", "",
         ""},
        {"v2.3 unsynchronised tag", MakeId3(3, {{"TIT2", TextBody(0, "A\xFF\xE0Z")}, band}, 0x80),
         "A\xFF\xE0Z", "Band", "", ""},
        {"v2.2 unsynchronised tag", MakeId3(2, {{"TT2", TextBody(0, "\xFF\xFF")}}, 0x80),
         "\xFF\xFF", "", "", ""},
        {"v2.4 frame unsynchronised with data length",
         MakeId3(4, {{"TIT2", Cat(dli, unsyncBody), 0x03}}), "A\xFF\xE0Z", "", "", ""},
        {"v2.4 tag-wide unsynchronisation", MakeId3(4, {{"TIT2", unsyncBody}}, 0x80), "A\xFF\xE0Z",
         "", "", ""},
        {"title after other frames",
         [&] {
             // A hundred frames of no interest must still be passed over to reach the title.
             std::vector<Id3Frame> frames(100, Id3Frame{"PRIV", {1, 2}});
             frames.push_back(song);
             return MakeId3(3, frames);
         }(),
         "Song", "", "", ""},
        {"walk over endless frames is given up",
         [&] {
             // The limit on the walk lies above the 101 frames of the previous case and below
             // these 5001, so the title at the end is never reached.
             std::vector<Id3Frame> frames(5000, Id3Frame{"PRIV", {}});
             frames.push_back(song);
             return MakeId3(4, frames);
         }(),
         "", "", "", ""},
        {"foreign version",
         [] {
             Bytes t = MakeId3(3, {{"TIT2", TextBody(0, "S")}});
             // Byte 3 of the header is the major version; the frames are intact, so only this byte
             // makes the reader ignore the tag.
             t[3] = 5;
             return t;
         }(),
         "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TagReader r;
        ASSERT_EQ(r.OpenMemoryImage(c.tag.data(), static_cast<int>(c.tag.size())), 0);
        EXPECT_EQ(r.Title(), c.title);
        EXPECT_EQ(r.Artist(), c.artist);
        EXPECT_EQ(r.Album(), c.album);
        EXPECT_EQ(r.Track(), c.track);
    }
}

TEST(Id3Reader, TitleKeepsItsEncodingByte) {
    Bytes tag = MakeId3(3, {{"TIT2", TextBody(3, "Song")}});
    TagReader r;
    ASSERT_EQ(r.OpenMemoryImage(tag.data(), static_cast<int>(tag.size())), 0);
    // The encoding is kept beside the text, not as its first byte. An unset text reports 0, so 3
    // must come from the frame.
    EXPECT_EQ(r.TitleEncoding(), 3);
}

TEST(Id3Reader, HostileSizesStayBounded) {
    // A tag that claims far more than the image holds, a frame that claims more than the tag,
    // and a text frame of 200000 bytes.
    Bytes claimsMore = MakeId3(3, {{"TIT2", TextBody(0, "Song")}});
    // The tag size is synchsafe, 7 bits to a byte, so four times 0x7F claims the maximum of
    // 268435455 bytes.
    claimsMore[6] = claimsMore[7] = claimsMore[8] = claimsMore[9] = 0x7F;
    Bytes frameTooBig = MakeId3(3, {{"TIT2", TextBody(0, "Song")}});
    // Offset 14 is the 10-byte tag header plus the 4-byte frame identifier.
    frameTooBig[14] = 0x7F; // frame size high byte
    Bytes huge = MakeId3(3, {{"TIT2", TextBody(0, std::string(200000, 'x'))}});
    Bytes truncated = MakeId3(3, {{"TIT2", TextBody(0, "Song")}, {"TPE1", TextBody(0, "Band")}});
    // Takes 3 bytes off the last frame, so its text is incomplete while the frame before it stays
    // whole.
    truncated.resize(truncated.size() - 3);
    Bytes unsyncHuge = MakeId3(3, {{"TIT2", TextBody(0, "S")}}, 0x80);
    unsyncHuge[6] = unsyncHuge[7] = unsyncHuge[8] = unsyncHuge[9] = 0x7F;

    for (const Bytes* tag : {&claimsMore, &frameTooBig, &huge, &truncated, &unsyncHuge}) {
        TagReader r;
        ASSERT_EQ(r.OpenMemoryImage(tag->data(), static_cast<int>(tag->size())), 0);
        // 65536 bytes is the most a title may take; the 200000-byte text is the case that would
        // exceed it.
        EXPECT_LE(r.Title().size(), 65536u);
    }
    TagReader r;
    ASSERT_EQ(r.OpenMemoryImage(claimsMore.data(), static_cast<int>(claimsMore.size())), 0);
    // The excessive tag size is limited to what the image holds, so frames that are really there
    // are still read.
    EXPECT_EQ(r.Title(), "Song");
    TagReader t;
    ASSERT_EQ(t.OpenMemoryImage(truncated.data(), static_cast<int>(truncated.size())), 0);
    EXPECT_EQ(t.Title(), "Song");
    // A frame that is cut short is dropped whole; no partial text is kept.
    EXPECT_EQ(t.Artist(), "");
}

} // namespace
