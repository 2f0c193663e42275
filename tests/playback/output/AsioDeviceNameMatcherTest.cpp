/*
 * Turns device names into scores through a matcher and checks the result. Patterns go in with a
 * score, and Match returns the highest score among those that fit, or 0 when none does. The
 * matchers are made inside the tests, so no pattern carries over.
 */
#include "playback/output/AsioDeviceNameMatcher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MatchCase {
    std::string name;
    int expected;
};

TEST(AsioDeviceNameMatcher, DefaultMatcherTakesOnlyTheExactDriverName) {
    const auto matcher = CreateDefaultAsioDeviceNameMatcher();
    ASSERT_EQ(matcher->patterns().size(), 1u);
    const MatchCase cases[] = {
        {"Velmora ASIO USB Driver", 50},
        {"velmora asio usb driver", 0},
        {"VELMORA ASIO USB DRIVER", 0},
        {"Velmora ASIO USB Driver 2", 0},
        {"The Velmora ASIO USB Driver", 0},
        {"Velmora ASIO USB Drive", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matcher->Match(c.name), c.expected) << '"' << c.name << '"';
}

TEST(AsioDeviceNameMatcher, ScoresAreClamped) {
    const std::pair<int, int> cases[] = {{150, 100}, {-5, 0}, {0, 0}, {100, 100}, {42, 42}};
    for (const auto& [given, stored] : cases) {
        CAsioDeviceNameMatcher m;
        // The score is brought into 0 to 100 as the pattern is added: 150 is stored as 100 and -5
        // as 0.
        m.AddPattern("x", given);
        EXPECT_EQ(m.patterns()[0].score, stored) << given;
        EXPECT_EQ(m.Match("x"), stored) << given;
    }
}

TEST(AsioDeviceNameMatcher, TheBestMatchingPatternWins) {
    CAsioDeviceNameMatcher m;
    m.AddPattern("^.*$", 10);
    // The word boundary keeps "VelmoraX" out, which falls to the catch-all's 10, while "Velmora
    // DAC" gets 70.
    m.AddPattern("^Velmora\\b.*", 70);
    m.AddPattern("Velmora ASIO USB Driver", 50); // lower score than an earlier match: kept at 70
    const MatchCase cases[] = {
        {"Velmora ASIO USB Driver", 70},
        {"Velmora DAC", 70},
        {"VelmoraX", 10},
        {"Other Driver", 10},
        {"", 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.Match(c.name), c.expected) << '"' << c.name << '"';
}

TEST(AsioDeviceNameMatcher, WithoutPatternsEveryNameScoresZero) {
    CAsioDeviceNameMatcher m;
    EXPECT_EQ(m.Match("Velmora ASIO USB Driver"), 0);
    EXPECT_EQ(m.Match(""), 0);
}

TEST(AsioDeviceNameMatcher, MalformedPatternsMatchNothingAndNeverThrow) {
    CAsioDeviceNameMatcher m;
    // These carry 90 and the valid pattern 10, so a malformed one that matched would show in the
    // result.
    for (const char* bad : {"([", "*", "a{2,1}", "\\", "[z-a]", "(?<x"})
        m.AddPattern(bad, 90);
    m.AddPattern("^.*$", 10);
    EXPECT_NO_THROW(EXPECT_EQ(m.Match("anything"), 10));
    EXPECT_NO_THROW(EXPECT_EQ(m.Match("(["), 10));
}

TEST(AsioDeviceNameMatcher, AHugeNameIsNoMatchNotACrash) {
    CAsioDeviceNameMatcher m;
    m.AddPattern("^.*$", 10);
    // The pattern fits any run of letters, so the 0 comes from the length; 1000 characters still
    // score 10.
    EXPECT_EQ(m.Match(std::string(200000, 'a')), 0);
    EXPECT_EQ(m.Match(std::string(1000, 'a')), 10);
}

} // namespace
