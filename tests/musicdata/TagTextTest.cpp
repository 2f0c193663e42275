/*
 * Checks how raw tag bytes become UTF-16 text and how decomposed text is composed. A table feeds
 * bytes and an encoding number to DecodeTagText, covering byte order marks, missing terminators,
 * invalid bytes and unknown encodings. NormalizeToNfc is then run with the normaliser present and
 * with it switched off.
 */
#include "musicdata/TagText.h"
#include "platform/TextCodec.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int encoding;
    std::u16string expected;
};

TEST(DecodeTagText, Table) {
    // The override lasts for this scope and must be in place before the table runs, since encoding
    // 0 and unknown numbers read the system code page. Without it the Japanese rows would depend
    // on the machine.
    const auto japanese = testing_support::ScopedCodePage(932);
    const DecodeCase cases[] = {
        {"utf16 LE mark", {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, 1, u"AB"},
        {"utf16 BE mark", {0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42, 0x00, 0x00}, 1, u"AB"},
        {"utf16 no mark keeps its first character", {0x00, 0x41, 0x00, 0x42}, 1, u"AB"},
        {"utf16 empty text", {0x00, 0x00}, 1, u""},
        {"utf16 mark only", {0xFF, 0xFE}, 1, u""},
        {"utf16 odd length stops at its end", {0xFF, 0xFE, 0x41, 0x00, 0x42}, 1, u"A"},
        {"utf16 unterminated", {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, 1, u"AB"},
        {"utf16be", {0x00, 0x41, 0x00, 0x00}, 2, u"A"},
        {"utf16be leading zero unit", {0x00, 0x00, 0x00, 0x41}, 2, u""},
        {"utf8", {0xC3, 0xA9, 0x00}, 3, u"\u00e9"},
        {"utf8 unterminated", {0x61, 0x62}, 3, u"ab"},
        {"utf8 invalid is replaced", {0x61, 0xFF, 0x62, 0x00}, 3, u"a\ufffdb"},
        {"system code page (Shift-JIS)", {0x93, 0xFA, 0x96, 0x7B, 0x00}, 0, u"日本"},
        {"unknown encoding reads the system code page", {0x93, 0xFA, 0x00}, 7, u"日"},
        {"empty", {}, 3, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, DecodeTagText(c.bytes.data(), c.bytes.size(), c.encoding)) << c.name;
}

TEST(NormalizeToNfc, WithAndWithoutTheNormaliser) {
    EXPECT_EQ(u"\u00e9", NormalizeToNfc(u"e\u0301"));
    EXPECT_EQ(u"が", NormalizeToNfc(u"か\u3099"));
    // From here to the end of the test the normaliser counts as missing. The kana pairs in the
    // built-in table are still composed, while the Latin pair below stays as two characters.
    const auto missing = testing_support::ScopedNormalizer(false);
    EXPECT_EQ(u"e\u0301", NormalizeToNfc(u"e\u0301"));
    EXPECT_EQ(u"が", NormalizeToNfc(u"か\u3099"));
    EXPECT_EQ(u"パ", NormalizeToNfc(u"ハ\u309a"));
    EXPECT_EQ(u"ヴ", NormalizeToNfc(u"ウ\u3099"));
    EXPECT_EQ(u"ゞ", NormalizeToNfc(u"ゝ\u3099"));
    EXPECT_EQ(u"ボポ", NormalizeToNfc(u"ホ\u3099ホ\u309a"));
    // Outside the table: stays decomposed.
    EXPECT_EQ(u"う\u3099", NormalizeToNfc(u"う\u3099"));
    EXPECT_EQ(u"ワ\u3099", NormalizeToNfc(u"ワ\u3099"));
    EXPECT_EQ(u"", NormalizeToNfc(u""));
}

} // namespace
