/*
 * Scores each named driver through the matcher, sorts those above zero and returns the best name
 * if it reaches the minimum. Nothing is stored here, so an empty result simply leaves the choice
 * open.
 */
#include "ui/app/FirstStartDevice.h"

#include "playback/output/AsioDeviceNameMatcher.h"

#include <algorithm>
#include <vector>

std::string ChooseFirstStartDevice(const IAsioDriverList& drivers,
                                   const CAsioDeviceNameMatcher& matcher) {
    struct Candidate {
        std::string name;
        int score;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < drivers.Count(); ++i) {
        const AsioDriverEntry* entry = drivers.Entry(i);
        if (!entry || entry->name.empty())
            continue;
        const int score = matcher.Match(entry->name);
        if (score > 0)
            candidates.push_back({entry->name, score});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score)
            return a.score > b.score;
        // std::sort may swap equal elements, so without this tie-break the result could depend on
        // the order of the driver list.
        return a.name < b.name; // std::string compares bytes
    });
    if (candidates.empty() || candidates.front().score < kDefaultDeviceMinimumScore)
        return std::string();
    return candidates.front().name;
}
