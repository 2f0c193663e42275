/*
 * Checks an ordering in which runs of digits compare as numbers and letters compare without case.
 * Fixed pairs pin down single rules in both directions and through both entry points, Compare and
 * StrCmpLogicalW. Random names then test the properties std::sort needs from Less.
 */
#include "platform/NaturalOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Only the sign of a comparison result carries meaning, so its size is folded away before results
// are compared or negated.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

struct OrderCase {
    std::u16string a;
    std::u16string b;
    int expected;
};

TEST(NaturalOrder, ComparesDigitRunsByValueAndLettersWithoutCase) {
    // Leading zeros do not count, so "file01" ties with "file1". In "file001a" against "file1b"
    // the numbers tie as well and the letters after them decide.
    const OrderCase cases[] = {
        {u"Track 2", u"Track 10", -1},
        {u"9.flac", u"10.flac", -1},
        {u"b9.wav", u"b10.wav", -1},
        {u"abc", u"ABC", 0},
        {u"a", u"B", -1},
        {u"A", u"b", -1},
        {u"file01", u"file1", 0},
        {u"file001a", u"file1b", -1},
        {u"x", u"x1", -1},
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"1", u"a", -1}, // digits before letters
        {u" ", u"1", -1}, // and after blanks and most punctuation
        {u"-", u"1", -1},
        {u"99999999999999999999", u"100000000000000000000", -1}, // longer than any integer
        {u"a10b2", u"a10b10", -1},
        {u"\u00C9t\u00E9", u"\u00E9T\u00C9", 0},
        {u"Disc 2/1.flac", u"Disc 10/1.flac", -1},
        {u"\U0001F3B5 2", u"\U0001F3B5 10", -1},
    };
    for (const auto& c : cases) {
        // Narrowing to char garbles the non-ASCII names, but this text is only a label for
        // failures.
        SCOPED_TRACE(std::string(c.a.begin(), c.a.end()) + " vs " +
                     std::string(c.b.begin(), c.b.end()));
        EXPECT_EQ(Sign(natural::Compare(c.a, c.b)), c.expected);
        EXPECT_EQ(Sign(natural::Compare(c.b, c.a)), -c.expected);
        EXPECT_EQ(Sign(StrCmpLogicalW(c.a.c_str(), c.b.c_str())), c.expected);
    }
    // A null pointer compares equal to an empty string.
    EXPECT_EQ(StrCmpLogicalW(nullptr, u""), 0);
}

TEST(NaturalOrder, IsAStrictWeakOrdering) {
    // Random names from a small alphabet hit ties, leading zeros, case and digit/letter mixes.
    const std::u16string alphabet = u"0012aAbB -.9";
    // The fixed seed gives the same names on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::vector<std::u16string> names;
    for (int n = 0; n < 60; ++n) {
        std::u16string s;
        // Lengths run from 0 to 5, so empty names can occur, and short names make ties likely.
        int len = static_cast<int>(gen() % 6);
        for (int k = 0; k < len; ++k)
            s.push_back(alphabet[gen() % alphabet.size()]);
        names.push_back(s);
    }
    for (const auto& a : names) {
        EXPECT_FALSE(natural::Less(a, a));
        for (const auto& b : names) {
            // Swapping the arguments must flip the sign, and a tie must stay a tie.
            EXPECT_EQ(Sign(natural::Compare(a, b)), -Sign(natural::Compare(b, a)));
            for (const auto& c : names) {
                int ab = Sign(natural::Compare(a, b));
                int bc = Sign(natural::Compare(b, c));
                int ac = Sign(natural::Compare(a, c));
                if (ab < 0 && bc < 0) {
                    EXPECT_LT(ac, 0);
                }
                if (ab == 0 && bc == 0) {
                    EXPECT_EQ(ac, 0); // equivalence is transitive
                }
            }
        }
    }
    std::sort(names.begin(), names.end(), natural::Less); // must not trip the debug checks
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), natural::Less));
}

} // namespace
