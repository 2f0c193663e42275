/*
 * Drives the shared DSD reader base through a small subclass whose parser accepts any image, so
 * tag texts, the memory source, frame counts and the wave format can be checked without a real
 * container. An open calls the parser, which copies in the rate, channel count and data size held
 * by the test at that moment, so these must be set first. An open also clears the tag texts, so
 * tests that need both open the image before they store a text, then rebuild the map from it.
 */
#include "plugin/dsd/FileInfo_DSD.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The base with a parser that accepts any image and takes its stream description from the test.
class TestReader : public CFileInfo_DSD {
public:
    // 64 times 44100 Hz, counted in one-bit samples per channel.
    uint32_t rate = 2822400;
    uint16_t channels = 2;
    // Bytes of all channels together. It need not match the image: one test claims 5644800 bytes
    // over an image of 16.
    uint64_t dataSize = 0;

    // The values are taken at open time, so changing a field afterwards has no effect until the
    // next open.
    int Parse() override {
        m_dsdRate = rate;
        m_channels = channels;
        m_dataSize = dataSize;
        return 0;
    }
    TagText& Title() { return m_title; }
    TagText& Artist() { return m_artist; }
    TagText& Album() { return m_album; }
    TagText& Track() { return m_track; }
    // GetTagMap hands the map out as an untyped pointer, which is cast back here. The result is a
    // reference, not a copy.
    const TagMap& Map() {
        void* p = nullptr;
        GetTagMap(&p);
        return *static_cast<TagMap*>(p);
    }
    // Clear must come first, because CopyTagText refuses a text that already holds bytes. A failed
    // ASSERT leaves only this helper, and the calling test runs on.
    void SetText(TagText& t, uint8_t encoding, const Bytes& bytes) {
        t.Clear();
        ASSERT_EQ(CopyTagText(bytes.data(), static_cast<uint32_t>(bytes.size()), t), 0);
        t.encoding = encoding;
    }
};

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(FileInfoDsd, CopyTagTextStoresOnceWithTwoZeroBytes) {
    TagText t;
    EXPECT_EQ(CFileInfo_DSD::CopyTagText(nullptr, 3, t), -1);
    uint8_t song[] = {'S', 'o', 'n', 'g'};
    EXPECT_EQ(CFileInfo_DSD::CopyTagText(song, 0, t), -1);
    ASSERT_EQ(CFileInfo_DSD::CopyTagText(song, 4, t), 0);
    // The stored length counts the terminator: 4 characters and 2 zero bytes. Two zeros end a text
    // of one-byte or two-byte units alike.
    ASSERT_EQ(t.length, 6u);
    EXPECT_EQ(std::memcmp(t.bytes.get(), "Song\0\0", 6), 0);
    uint8_t other[] = {'X'};
    // A second store is refused and the first bytes stay, so a duplicate tag cannot replace the
    // text already held.
    EXPECT_EQ(CFileInfo_DSD::CopyTagText(other, 1, t), -2);
    EXPECT_EQ(t.bytes[0], 'S');
}

struct CutCase {
    const char* name;
    uint8_t encoding;
    Bytes text;
    // Size of the title buffer in bytes, terminator included.
    int size;
    Bytes expected; // the first bytes of the buffer after the copy
};

TEST(FileInfoDsd, TitleLongerThanBufferIsCutAtCharacterBoundary) {
    // The terminator takes one byte for encodings 0 and 3, two for 1 and 2, and the text is cut to
    // what remains. For the two-byte UTF-8 sequence, size 3 leaves 2 bytes, which would end on C3,
    // so only the letter a is kept. For the first surrogate pair, size 8 leaves 6 bytes, which
    // would end on the high half, so 4 are kept. For big-endian text, size 5 leaves 3, rounded
    // down to 2.
    const CutCase cases[] = {
        {"fits exactly", 0, Bytes(510, 'a'), 512, Bytes(510, 'a')},
        {"system page cut", 0, B("abcdef"), 4, B(std::string("abc\0", 4))},
        {"utf8 two-byte sequence not split", 3, B("a\xC3\xA9z"), 3, B(std::string("a\0\0", 3))},
        {"utf8 whole sequence kept", 3, B("a\xC3\xA9z"), 4, B(std::string("a\xC3\xA9\0", 4))},
        {"utf16 bom surrogate pair not split", 1,
         Bytes{0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}, 8,
         Bytes{0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00}},
        {"utf16 be keeps whole units", 2, Bytes{0x00, 0x41, 0x00, 0x42, 0x00, 0x43}, 5,
         Bytes{0x00, 0x41, 0x00, 0x00}},
        {"utf16 be bom surrogate", 1, Bytes{0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}, 7,
         Bytes{0xFE, 0xFF, 0x00, 0x41, 0x00, 0x00}},
        {"buffer of one byte", 3, B("abc"), 1, Bytes{0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestReader r;
        r.SetText(r.Title(), c.encoding, c.text);
        // The 8 extra bytes and the filler are nonzero, so a terminator written one byte too far
        // shows up.
        std::vector<char> title(c.size + 8, '\x55'), artist(16, '\x55');
        int te = -1, ae = -1;
        ASSERT_EQ(r.CopyTitleArtist(title.data(), c.size, &te, artist.data(), 16, &ae), 0);
        EXPECT_EQ(te, c.encoding);
        EXPECT_EQ(ae, 0);
        EXPECT_EQ(Bytes(title.begin(), title.begin() + c.expected.size()), c.expected);
        // Nothing is written past the size the caller gave.
        EXPECT_EQ(title[c.size], '\x55');
        EXPECT_EQ(artist[0], 0); // empty text
    }
}

TEST(FileInfoDsd, CopyTitleArtistRefusesBadArguments) {
    TestReader r;
    char t[4], a[4];
    int te, ae;
    // Each call breaks one argument and keeps the others usable, so each -2 belongs to that
    // argument alone.
    EXPECT_EQ(r.CopyTitleArtist(nullptr, 4, &te, a, 4, &ae), -2);
    EXPECT_EQ(r.CopyTitleArtist(t, 0, &te, a, 4, &ae), -2);
    EXPECT_EQ(r.CopyTitleArtist(t, 4, nullptr, a, 4, &ae), -2);
    EXPECT_EQ(r.CopyTitleArtist(t, 4, &te, a, -1, &ae), -2);
}

TEST(FileInfoDsd, TagMapHoldsKnownEncodingsOnly) {
    TestReader r;
    Bytes image(16, 0);
    r.dataSize = 8;
    ASSERT_EQ(r.OpenMemoryImage(image.data(), 16), 0);
    r.SetText(r.Title(), 3, B("Song"));
    r.SetText(r.Artist(), 7, B("Band"));
    // The texts were stored after the open, so the map does not know them until it is rebuilt.
    r.RebuildTagMap();
    const TagMap& m = r.Map();
    EXPECT_EQ(m.at("Title"), "Song");
    EXPECT_EQ(m.at("encTitle"), "ENC_UTF-8");
    EXPECT_EQ(m.at("Artist"), "Band");
    // An unknown encoding drops only the encoding entry; the text itself stays in the map. A text
    // that was never set gets no entry at all, not an empty one.
    EXPECT_EQ(m.count("encArtist"), 0u);
    EXPECT_EQ(m.count("Album"), 0u);

    std::string name;
    const std::pair<uint8_t, const char*> names[] = {
        {0, "ENC_SYSTEM"}, {1, "ENC_UTF-16LE_BOM"}, {2, "ENC_UTF-16BE"}, {3, "ENC_UTF-8"}};
    for (auto [code, text] : names) {
        EXPECT_EQ(CFileInfo_DSD::EncodingName(name, code), 0);
        EXPECT_EQ(name, text);
    }
    EXPECT_EQ(CFileInfo_DSD::EncodingName(name, 4), -2);
    // The name still held the UTF-8 text from the loop, so an empty string shows that failure
    // clears it.
    EXPECT_TRUE(name.empty());
}

TEST(FileInfoDsd, MemorySourceStaysInsideTheImage) {
    TestReader r;
    Bytes image = {1, 2, 3, 4, 5, 6, 7, 8};
    r.dataSize = 8;
    ASSERT_EQ(r.OpenMemoryImage(image.data(), 8), 0);
    uint8_t buf[16];
    uint64_t got = 0;
    EXPECT_EQ(r.ReadSource(buf, 8, &got), SRC_OK); // ends exactly at the end
    EXPECT_EQ(got, 8u);
    // The position is now 8, the end. A read that starts there gets a different code from one that
    // starts inside and runs over.
    EXPECT_EQ(r.ReadSource(buf, 1, &got), SRC_OUTSIDE_IMAGE);
    EXPECT_EQ(r.SeekSource(9), SRC_PAST_END);
    EXPECT_EQ(r.SeekSource(6), SRC_OK);
    // 6 + 3 passes 8, so the read fails and leaves the position at 6. The skip by 2 after it works
    // only because of that.
    EXPECT_EQ(r.ReadSource(buf, 3, &got), SRC_PAST_END);
    EXPECT_EQ(r.SkipSource(2), SRC_OK);
    EXPECT_EQ(r.SkipSource(1), SRC_OUTSIDE_IMAGE);
    EXPECT_EQ(r.ReadSource(nullptr, 1, &got), SRC_BAD_ARGUMENT);
    EXPECT_EQ(r.ReadSource(buf, 0, &got), SRC_BAD_ARGUMENT);
}

TEST(FileInfoDsd, FramesRangesAndFormat) {
    TestReader r;
    uint64_t frames = 0;
    EXPECT_EQ(r.GetTotalFrames(&frames), -1); // no source
    EXPECT_EQ(r.SetFrameRange(0, 1), -1);
    Bytes image(16, 0);
    r.dataSize = 5644800;
    ASSERT_EQ(r.OpenMemoryImage(image.data(), 16), 0);
    ASSERT_EQ(r.GetTotalFrames(&frames), 0);
    // DoP is the mode in force before any is set. 5644800 bytes over 2 channels give 2822400 each,
    // and a DoP frame carries 2 of them per channel. A native frame carries 4, which halves the
    // count below.
    EXPECT_EQ(frames, 1411200u); // DoP
    r.SetOutputMode(DSD_OUTPUT_NATIVE);
    ASSERT_EQ(r.GetTotalFrames(&frames), 0);
    EXPECT_EQ(frames, 705600u);
    EXPECT_EQ(r.SetFrameRange(5, 4), -2);
    EXPECT_EQ(r.SetFrameRange(4, 4), 0);

    WAVEFORMATEX f{};
    EXPECT_EQ(r.FillWaveFormat(&f), 0);
    // 2822400 / 32 bits gives 88200 frames a second; 2 channels of 4 bytes make blocks of 8, so
    // 705600 bytes a second.
    EXPECT_EQ(f.nSamplesPerSec, 88200u);
    EXPECT_EQ(f.wBitsPerSample, 32);
    EXPECT_EQ(f.nBlockAlign, 8);
    EXPECT_EQ(f.nAvgBytesPerSec, 705600u);
    r.SetOutputMode(DSD_OUTPUT_DOP);
    EXPECT_EQ(r.FillWaveFormat(&f), 0);
    // DoP puts 16 DSD bits and an 8-bit marker in each 24-bit sample, hence 2822400 / 16.
    EXPECT_EQ(f.nSamplesPerSec, 176400u);
    EXPECT_EQ(f.wBitsPerSample, 24);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(r.FillWaveFormat(nullptr), -2);

    TestReader none;
    none.channels = 0;
    ASSERT_EQ(none.OpenMemoryImage(image.data(), 16), 0);
    EXPECT_EQ(none.GetTotalFrames(&frames), -1);
    // The variable held 705600 from above, so 0 shows that the output is reset on failure. With no
    // channels there is nothing to divide by.
    EXPECT_EQ(frames, 0u);
}

TEST(FileInfoDsd, EveryOpenStartsFromNothing) {
    TestReader r;
    Bytes image(16, 0);
    r.dataSize = 16;
    ASSERT_EQ(r.OpenMemoryImage(image.data(), 16), 0);
    r.SetText(r.Title(), 0, B("Old"));
    r.RebuildTagMap();
    // A second image, then a file that cannot be opened: nothing of the first survives.
    Bytes other(32, 1);
    ASSERT_EQ(r.OpenMemoryImage(other.data(), 32), 0);
    EXPECT_EQ(r.Title().length, 0u);
    EXPECT_TRUE(r.Map().empty());
    EXPECT_EQ(r.OpenFile(u"/nonexistent/velmora.dsf"), -3);
    uint64_t frames = 0;
    // The failed open has also dropped the memory image, so the reader is back to having no
    // source.
    EXPECT_EQ(r.GetTotalFrames(&frames), -1);
    EXPECT_EQ(r.OpenFile(u"/"), -3); // not a regular file
}

} // namespace
