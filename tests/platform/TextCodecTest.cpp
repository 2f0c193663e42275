/*
 * Checks conversion between code pages and UTF-16, detection of a text's encoding, and composition
 * of accented letters. The system code page and the normalizer can be replaced through scoped
 * objects that put the former state back when they are destroyed, so the tests do not affect one
 * another.
 */
#include "platform/TextCodec.h"
#include "support/ScopedOverride.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCodec, CodePages) {
    bool ok = false;
    // "日本語" in Shift-JIS, and a Windows-only Shift-JIS character (circled one, NEC row 13).
    EXPECT_EQ(u"日本語", textcodec::MultiByteToWide(932, "\x93\xfa\x96\x7b\x8c\xea", &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(u"①", textcodec::MultiByteToWide(932, "\x87\x40"));
    EXPECT_EQ(u"caf\u00e9 \u20ac", textcodec::MultiByteToWide(1252, "caf\xe9 \x80"));
    EXPECT_EQ("\x93\xfa\x96\x7b", textcodec::WideToMultiByte(932, u"日本"));
    // ok is still true from the first conversion, so the false below shows that an unknown code
    // page writes it.
    textcodec::MultiByteToWide(99999, "abc", &ok);
    EXPECT_FALSE(ok);
}

TEST(TextCodec, SystemCodePageIsOverridable) {
    // The starting value depends on the machine, so it is remembered and compared instead of being
    // fixed.
    const int locales = textcodec::GetSystemCodePage();
    {
        const auto japanese = testing_support::ScopedCodePage(932);
        EXPECT_EQ(932, textcodec::GetSystemCodePage());
        // CP_THREAD_ACP stands for the current system code page, so the bytes are read as 932 only
        // while the override lives.
        EXPECT_EQ(u"日本",
                  textcodec::MultiByteToWide(textcodec::CP_THREAD_ACP, "\x93\xfa\x96\x7b"));
    }
    EXPECT_EQ(locales, textcodec::GetSystemCodePage());
    // Also undone when the test leaves the scope early.
    [] {
        const auto western = testing_support::ScopedCodePage(1252);
        if (textcodec::GetSystemCodePage() == 1252)
            return;
        ADD_FAILURE() << "not set";
    }();
    EXPECT_EQ(locales, textcodec::GetSystemCodePage());
    const auto western = testing_support::ScopedCodePage(1252);
    EXPECT_EQ(u"\u00e9", textcodec::MultiByteToWide(textcodec::CP_ACP, "\xe9"));
}

TEST(TextCodec, DetectionTakesUtf8FirstAndDetectsShiftJis) {
    std::u16string out;
    ASSERT_TRUE(textcodec::DetectAndConvert("Caf\xc3\xa9 \xe6\x97\xa5", &out));
    EXPECT_EQ(u"Café 日", out);
    ASSERT_TRUE(textcodec::DetectAndConvert("Plain title", &out));
    EXPECT_EQ(u"Plain title", out);
    // A longer Shift-JIS text: "日本語のタイトルと歌手の名前です"
    const char* sjis = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xc6"
                       "\x89\xcc\x8e\xe8\x82\xcc\x96\xbc\x91\x4f\x82\xc5\x82\xb7";
    // The first byte, 0x93, cannot begin a UTF-8 character, so the UTF-8 attempt fails and the
    // encoding has to be detected.
    ASSERT_TRUE(textcodec::DetectAndConvert(sjis, &out));
    EXPECT_EQ(u"日本語のタイトルと歌手の名前です", out);
}

TEST(TextCodec, Nfc) {
    std::u16string out;
    ASSERT_TRUE(textcodec::NormalizeNfc(u"e\u0301", &out));
    EXPECT_EQ(u"\u00e9", out);
    // From here to the end of the test no normalizer is available, and the same input that was
    // composed above must now report failure.
    const auto missing = testing_support::ScopedNormalizer(false);
    EXPECT_FALSE(textcodec::NormalizeNfc(u"e\u0301", &out));
}

} // namespace
