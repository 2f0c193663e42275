/*
 * Collects scored patterns and rates a device name by the best score among those it matches,
 * whatever their order.
 */
#include "playback/output/AsioDeviceNameMatcher.h"

#include "playback/output/TextPattern.h"

#include <algorithm>

CAsioDeviceNameMatcher::~CAsioDeviceNameMatcher() = default;

void CAsioDeviceNameMatcher::AddPattern(const std::string& pattern, int score) {
    m_patterns.push_back({pattern, std::clamp(score, 0, 100)});
}

int CAsioDeviceNameMatcher::Match(const std::string& name) const {
    int result = 0;
    // Comparing scores first saves pattern runs: once the result is 50, an entry scored 50 or 30
    // is not tried.
    for (const PatternEntry& e : m_patterns)
        if (e.score > result && CTextPattern::MatchNarrow(e.pattern, name))
            result = e.score;
    return result;
}

std::unique_ptr<CAsioDeviceNameMatcher> CreateDefaultAsioDeviceNameMatcher() {
    auto matcher = std::make_unique<CAsioDeviceNameMatcher>();
    matcher->AddPattern("Velmora ASIO USB Driver", kDefaultDeviceMinimumScore);
    return matcher;
}
