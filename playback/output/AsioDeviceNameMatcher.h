#pragma once
// Scores device names against regular-expression patterns, each with a score from 0 to 100.
// Used once, at the first start without a configured output device, to pick the maker's USB
// ASIO driver among the installed ones. It compares texts only.
//
// Patterns are ECMAScript, case-sensitive, in the global locale, and must match the whole name;
// a malformed pattern matches nothing. Names and patterns are UTF-8. Not shared between
// threads.

#include <memory>
#include <string>
#include <vector>

class CAsioDeviceNameMatcher {
public:
    CAsioDeviceNameMatcher() = default;
    virtual ~CAsioDeviceNameMatcher();

    // Appends the pattern with its score clamped to 0..100.
    void AddPattern(const std::string& pattern, int score);

    // The highest score among the patterns that match the whole name; 0 when none does.
    int Match(const std::string& name) const;

    struct PatternEntry {
        std::string pattern;
        int score;
    };
    const std::vector<PatternEntry>& patterns() const { return m_patterns; }

private:
    std::vector<PatternEntry> m_patterns; // in the order added
};

inline constexpr int kDefaultDeviceMinimumScore = 50; // the first start takes a match from here

// A matcher whose one pattern, "Velmora ASIO USB Driver" at 50, matches exactly the maker's
// driver name.
std::unique_ptr<CAsioDeviceNameMatcher> CreateDefaultAsioDeviceNameMatcher();
