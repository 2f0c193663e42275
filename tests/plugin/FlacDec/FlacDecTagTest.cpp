// Vorbis-comment title, artist, album and track, as GetTitleArtist and the tag map give them.
#include "FlacPluginHarness.h"
#include "FlacTestFixtures.h"
#include "plugin/FlacDec/FlacDec.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

namespace flactest {
namespace {

using fixtures::FlacImage;

// The texts are held as strings that end at the first zero byte. The map is a copy, so a test can
// check it after Read has released the decoder.
struct Texts {
    std::string title, artist;
    TagMap map;
};

class FlacTagTest : public ::testing::Test {
protected:
    // Read calls through the plug-in object without a null check, and that object is null when the
    // module did not load, so the assertion has to stop the test here.
    void SetUp() override {
        if (!HaveFlac())
            SKIP_WITHOUT_TOOL("flac is not installed");
        ASSERT_TRUE(PluginModule::Get().Loaded()) << PluginModule::Get().Error();
    }
    // A small stream whose only tag block holds these entries (none at all for nullopt).
    std::string Tagged(const std::optional<std::vector<std::string>>& entries) {
        // MakeFixture encodes once per name and caches the result. The tags are therefore changed
        // in a parsed copy and written to another file, which leaves the shared fixture as it was.
        const Made& m = MakeFixture("tag_base", {44100, 2, 16, 5000, 4096, 31});
        auto img = FlacImage::Parse(testing_support::ReadFileBytes(m.path));
        EXPECT_TRUE(img.has_value());
        if (entries) {
            img->SetComments(*entries);
        } else {
            // Type 4 is the Vorbis comment block of the FLAC format, so the stream is left with no
            // tag block.
            std::erase_if(img->blocks, [](const FlacImage::Block& b) { return b.type == 4; });
        }
        return dir.Write("tagged.flac", img->Serialize());
    }
    // Reads the texts as the player does: 512-byte buffers with two zero bytes behind each.
    Texts Read(const std::string& path, int size = 512) {
        Instance dec;
        EXPECT_EQ(dec.Open(path), 0);
        // The x fill makes a missing terminator visible: if the plug-in wrote a short text without
        // a zero byte, the string built below would run on into the x bytes.
        std::vector<char> t(size + 2, 'x'), a(size + 2, 'x');
        t[size] = t[size + 1] = a[size] = a[size + 1] = 0;
        // Starting at -1 shows that the plug-in really wrote the encodings. It must report 3 even
        // when the text is empty.
        int te = -1, ae = -1;
        EXPECT_EQ(dec->GetTitleArtist(t.data(), size, &te, a.data(), size, &ae), 0);
        EXPECT_EQ(te, 3);
        EXPECT_EQ(ae, 3);
        void* map = nullptr;
        EXPECT_EQ(dec->GetTagMap(&map), 0);
        // The return value is built before dec is destroyed, so the map is copied while its owner
        // still exists.
        return {t.data(), a.data(), *static_cast<TagMap*>(map)};
    }
    testing_support::TempDir dir;
};

TEST_F(FlacTagTest, CommentsByName) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::string title, artist;
        TagMap map;
    };
    // Each text found gives two map entries, the text and its encoding under the same key with enc
    // in front; a text not found gives none. GENRE is dropped. Names match whole and in any case,
    // so TITLES and SUBTITLE are not titles and TRACK is not TRACKNUMBER. An empty value counts as
    // not found: TITLE= leaves no entry, not an entry with empty text.
    const Case cases[] = {
        {"all four",
         {"TITLE=Song", "ARTIST=Band", "ALBUM=Disc", "TRACKNUMBER=07", "GENRE=x"},
         "Song",
         "Band",
         {{"Title", "Song"},
          {"encTitle", "ENC_UTF-8"},
          {"Artist", "Band"},
          {"encArtist", "ENC_UTF-8"},
          {"Album", "Disc"},
          {"encAlbum", "ENC_UTF-8"},
          {"Track", "07"},
          {"encTrack", "ENC_UTF-8"}}},
        {"any case",
         {"tItLe=low", "Artist=Mixed"},
         "low",
         "Mixed",
         {{"Title", "low"},
          {"encTitle", "ENC_UTF-8"},
          {"Artist", "Mixed"},
          {"encArtist", "ENC_UTF-8"}}},
        {"later wins",
         {"TITLE=first", "TITLE=second"},
         "second",
         "",
         {{"Title", "second"}, {"encTitle", "ENC_UTF-8"}}},
        {"no equals sign", {"TITLE", "ARTIST"}, "", "", {}},
        {"other names", {"TITLES=a", "SUBTITLE=b", "ALBUMARTIST=c", "TRACK=4"}, "", "", {}},
        {"empty value", {"TITLE="}, "", "", {}},
        {"UTF-8 kept",
         {"TITLE=Ünïcödé 日本語", "ARTIST=Björk"},
         "Ünïcödé 日本語",
         "Björk",
         {{"Title", "Ünïcödé 日本語"},
          {"encTitle", "ENC_UTF-8"},
          {"Artist", "Björk"},
          {"encArtist", "ENC_UTF-8"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texts t = Read(Tagged(c.entries));
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.artist, c.artist);
        EXPECT_EQ(t.map, c.map);
    }
}

// A stream without tags is no failure: Read still expects 0 from both queries.
TEST_F(FlacTagTest, NoCommentBlock) {
    Texts t = Read(Tagged(std::nullopt));
    EXPECT_EQ(t.title, "");
    EXPECT_EQ(t.artist, "");
    EXPECT_TRUE(t.map.empty());
}

TEST_F(FlacTagTest, LongTitlesAreCutOnCharacterBoundaries) {
    // byte 511 opens a two-byte sequence: 511 bytes are kept
    std::string cutInside = std::string(511, 'a') + "\xC3\xA9" + std::string(87, 'b');
    Texts t = Read(Tagged(std::vector<std::string>{"TITLE=" + cutInside}));
    // Exactly 511 characters also prove that a zero byte follows the cut text, since an untouched
    // byte 511 would read as x.
    EXPECT_EQ(t.title, std::string(511, 'a'));
    // 511 bytes end with one zero byte in the player's 512-byte buffer
    t = Read(Tagged(std::vector<std::string>{"TITLE=" + std::string(511, 'c')}));
    EXPECT_EQ(t.title, std::string(511, 'c'));
    // 512 bytes fill it without a terminator (the player's two extra zero bytes end it)
    t = Read(Tagged(std::vector<std::string>{"TITLE=" + std::string(600, 'd')}));
    EXPECT_EQ(t.title, std::string(512, 'd'));
    // The map query takes no buffer size, yet its text is held to the same 512 bytes.
    EXPECT_EQ(t.map.at("Title"), std::string(512, 'd'));
    // a small buffer cuts again, never inside a character
    t = Read(Tagged(std::vector<std::string>{"TITLE=ab\xE6\x97\xA5", "ARTIST=\xC3\xA9\xC3\xA9"}),
             4);
    // The title has 5 bytes, and 4 would end after two of the last character's three, so only ab
    // stays. The artist's two characters take exactly 4 bytes and are kept whole, ended by the
    // zero bytes behind the buffer.
    EXPECT_EQ(t.title, "ab");
    EXPECT_EQ(t.artist, "\xC3\xA9\xC3\xA9");
    t = Read(Tagged(std::vector<std::string>{"TITLE=abc"}), 1);
    // A one-byte buffer must receive just a zero byte, unlike the 512-byte one, which may be
    // filled with text.
    EXPECT_EQ(t.title, "");
}

TEST(FlacCopyUtf8Bounded, NeverEndsInsideASequence) {
    struct Case {
        const char* name;
        std::string source;
        uint32_t size;
        std::string expected;
    };
    // The size is a byte limit. With x and a three-byte character at limit 3, two bytes of the
    // character would fit, so the end moves back to x. The end is also checked when nothing is
    // cut: ab with a lone lead byte fits in 3 but still gives ab.
    const Case cases[] = {
        {"fits", "abc", 10, "abc"},
        {"ascii cut", "abcdef", 4, "abcd"},
        {"two-byte whole", "a\xC3\xA9", 3, "a\xC3\xA9"},
        {"two-byte split", "a\xC3\xA9", 2, "a"},
        {"three-byte whole", "\xE6\x97\xA5", 3, "\xE6\x97\xA5"},
        {"three-byte split after 2", "x\xE6\x97\xA5", 3, "x"},
        {"four-byte whole", "\xF0\x9F\x8E\xB5", 4, "\xF0\x9F\x8E\xB5"},
        {"four-byte split", "z\xF0\x9F\x8E\xB5", 4, "z"},
        {"lone lead at end", "ab\xC3", 3, "ab"},
        {"only continuation bytes", "\x80\x81\x82", 3, ""},
        {"invalid lead", "ab\xF8\x80", 4, "ab"},
        {"stray continuation after ascii", "ab\x80", 3, "ab"},
        {"zero size", "abc", 0, ""},
        {"empty source", "", 5, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        std::fill(std::begin(out), std::end(out), '#');
        uint32_t n = CFlacDec::CopyUtf8Bounded(out, c.size, c.source.data(),
                                               static_cast<uint32_t>(c.source.size()));
        // The returned count is the only measure of the length, as no zero byte is written. The #
        // fill shows that the byte after the text was left alone.
        EXPECT_EQ(std::string(out, n), c.expected) << c.name;
        EXPECT_EQ(out[n], '#') << c.name << ": no terminator is added";
    }
    EXPECT_EQ(CFlacDec::CopyUtf8Bounded(nullptr, 4, "ab", 2), 0u);
    char out[4];
    EXPECT_EQ(CFlacDec::CopyUtf8Bounded(out, 4, nullptr, 2), 0u);
}

TEST(FlacBufferCapacity, TwoSecondsOfMaximumBlocks) {
    struct Case {
        uint32_t rate, channels, bits, maxBlock, expected;
    };
    // Blocks per second are rounded up: 96000 / 4608 is 20.8, so 21 blocks, doubled for two
    // seconds, times 2 channels of 3 bytes. At 8000 Hz one block of 65535 already exceeds a second
    // and counts as 1. Unusable formats give 0.
    const Case cases[] = {
        {44100, 2, 16, 4096, 360448}, // 2 x 11 x 4096 x 2 x 2
        {96000, 2, 24, 4608, 2 * 21 * 4608 * 2 * 3},
        {44100, 2, 12, 4096, 360448}, // carried in 16 bits
        {44100, 2, 4, 4096, 0},       // under 8 bits
        {44100, 2, 16, 0, 0},         // no block size
        {0, 2, 16, 4096, 0},
        {8000, 1, 8, 65535, 2 * 1 * 65535 * 1 * 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFlacDec::BufferCapacity(c.rate, c.channels, c.bits, c.maxBlock), c.expected)
            << c.rate << "/" << c.channels << "/" << c.bits << "/" << c.maxBlock;
}

} // namespace
} // namespace flactest
