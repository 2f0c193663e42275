/*
 * Checks the string class in three areas: printf-style formatting, cutting and searching, and
 * conversion between UTF-16 and bytes. Wrong arguments, positions out of range and invalid bytes
 * have fixed results that the expectations spell out. Display text and file paths follow different
 * rules for invalid bytes, so their conversions are not interchangeable.
 */
#include "platform/String.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    const char16_t* expected;
    CString actual;
};

TEST(CStringFormat, SpecifiersTable) {
    // The arguments are taken by value, so literals arrive in Format as plain pointers, as they
    // would in a direct call.
    auto f = [](const char16_t* fmt, auto... args) {
        CString s;
        s.Format(fmt, args...);
        return s;
    };
    // Negative numbers print in hex as 32-bit two's complement: -1101 is 0x100000000 - 0x44D =
    // 0xFFFFFBB3. An argument of the wrong type prints "(?)" and a missing one prints nothing.
    // "%s" takes UTF-16 text, a CString or narrow UTF-8.
    const FormatCase cases[] = {
        {u"Track 07", f(u"Track %02d", 7)},
        {u"fffffbb3", f(u"%08x", -1101)},
        {u"FFFFFBB3", f(u"%08X", -1101)},
        {u"0000002a", f(u"%08x", 42u)},
        {u"-1100", f(u"%d", -1100)},
        {u"4294967295", f(u"%u", 0xFFFFFFFFu)},
        {u"18446744073709551615", f(u"%llu", 18446744073709551615ull)},
        {u"-5000000000", f(u"%I64d", -5000000000ll)},
        {u"Non playable file. (DSD 2822400Hz)",
         f(u"Non playable file. (%s %dHz)", u"DSD", 2822400)},
        {u"\r\n/music/a.wav", f(u"\r\n%s", CString(u"/music/a.wav"))},
        {u"utf8 \u00e9", f(u"utf8 %s", "\xc3\xa9")},
        {u"[  ab][ab  ][a]", f(u"[%4s][%-4s][%.1s]", u"ab", u"ab", u"ab")},
        {u"3.14 2.5", f(u"%.2f %.1f", 3.14159, 2.5)},
        {u"100%", f(u"%d%%", 100)},
        {u"x", f(u"%c", u'x')},
        {u"(?)", f(u"%d", u"text")},
        {u"(?)", f(u"%s", 5)},
        {u"a", f(u"a%d")},
        {u"  -7|-7  |+7", f(u"%4d|%-4d|%+d", -7, -7, 7)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CString(c.expected), c.actual) << c.actual.ToUtf8();
}

TEST(CString, Pieces) {
    // The slashes sit at 0, 6 and 12, and "Album" starts at 7. Counts and positions outside the
    // text are cut to what exists, so they give an empty or whole string.
    CString s(u"/music/Album/track.flac");
    EXPECT_EQ(CString(u"/music"), s.Left(6));
    EXPECT_EQ(CString(u"flac"), s.Right(4));
    EXPECT_EQ(CString(u"Album"), s.Mid(7, 5));
    EXPECT_EQ(CString(u""), s.Mid(100));
    EXPECT_EQ(CString(u""), s.Left(-1));
    EXPECT_EQ(s, s.Right(100));
    EXPECT_EQ(12, s.ReverseFind(u'/'));
    EXPECT_EQ(7, s.Find(u"Album"));
    EXPECT_EQ(-1, s.Find(u'z'));
    EXPECT_EQ(-1, s.Find(u'/', 99));
    EXPECT_EQ(0, s.CompareNoCase(u"/MUSIC/album/TRACK.FLAC"));
    EXPECT_NE(0, s.Compare(u"/MUSIC/album/TRACK.FLAC"));
    CString u(u"\u00c9t\u00e9 ABC");
    // Each call works on its own copy, so the second one still starts from the mixed-case text.
    EXPECT_EQ(CString(u"\u00e9t\u00e9 abc"), CString(u).MakeLower());
    EXPECT_EQ(CString(u"\u00c9T\u00c9 ABC"), CString(u).MakeUpper());
    CString t(u"  \tpad \r\n");
    EXPECT_EQ(CString(u"pad"), t.Trim());
    CString r(u"a,b,,c");
    // Returns the number of replacements. The two adjacent commas are replaced separately, which
    // gives four semicolons in a row.
    EXPECT_EQ(3, r.Replace(u",", u";;"));
    EXPECT_EQ(CString(u"a;;b;;;;c"), r);
    EXPECT_EQ(0, r.GetAt(100));
}

TEST(CString, Utf8AndPaths) {
    // Invalid UTF-8 in display text becomes U+FFFD; in a path it survives the round trip.
    const std::string invalid = "caf\xe9-\xff\xfe-\xc3\xa9.wav";
    // 0xe9, 0xff and 0xfe each become one U+FFFD, while the valid pair c3 a9 still decodes to one
    // letter.
    EXPECT_EQ(CString(u"caf\ufffd-\ufffd\ufffd-\u00e9.wav"), CString::FromUtf8(invalid));
    CString path = CString::FromNativePath(invalid);
    EXPECT_EQ(invalid, path.ToNativePath());
    const std::string ok = "/m\xc3\xbasica/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x8e\xb5.flac";
    EXPECT_EQ(ok, CString::FromNativePath(ok).ToNativePath());
    EXPECT_EQ(ok, CString::FromUtf8(ok).ToUtf8());
    // Length counts UTF-16 units, not characters.
    EXPECT_EQ(2, CString::FromUtf8("\xf0\x9f\x8e\xb5").GetLength()); // one surrogate pair
    // Overlong forms and encoded surrogates are invalid.
    EXPECT_EQ(CString(u"\ufffd\ufffd"), CString::FromUtf8("\xc0\xaf"));
    EXPECT_EQ(CString(u"\ufffd\ufffd\ufffd"), CString::FromUtf8("\xed\xa0\x80"));
}

} // namespace
