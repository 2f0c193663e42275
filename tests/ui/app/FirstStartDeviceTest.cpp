// The first start's device choice over a list of installed drivers.

#include "ui/app/FirstStartDevice.h"
#include "playback/output/AsioDeviceNameMatcher.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Pins down which driver name ChooseFirstStartDevice picks when scored name patterns meet a list
// of installed drivers. A fake list supplies the names and a matcher the scores; the answer is a
// name, or an empty string for no choice. One test scores by hand, the other uses the default
// matcher.
class Drivers : public IAsioDriverList {
public:
    explicit Drivers(std::vector<std::string> names) {
        for (auto& n : names)
            m_entries.push_back(AsioDriverEntry{n, "file", {}});
    }
    int Count() const override { return int(m_entries.size()); }
    // The index is not checked, so it must lie in 0 to Count() - 1. The pointer stays valid while
    // the list lives, since nothing changes the vector after construction.
    const AsioDriverEntry* Entry(int i) const override { return &m_entries[size_t(i)]; }
    std::unique_ptr<IAsioDriver> Create(int) override { return nullptr; }

private:
    std::vector<AsioDriverEntry> m_entries;
};

TEST(FirstStartDevice, HighestScoreFromFiftyFirstInByteOrder) {
    struct Case {
        const char* name;
        std::map<std::string, int> scores;
        std::vector<std::string> installed;
        std::string chosen;
    };
    // In the first case X is installed before A and both score 50, yet A must win, so list order
    // does not break ties. A score of 50 is enough and 49 is not.
    const Case cases[] = {
        {"tie at 50", {{"A", 50}, {"X", 50}}, {"X", "A"}, "A"},
        {"byte order puts capitals first", {{"a", 60}, {"B", 60}}, {"a", "B"}, "B"},
        {"higher wins", {{"A", 50}, {"Z", 90}}, {"A", "Z"}, "Z"},
        {"below fifty", {{"A", 49}}, {"A"}, ""},
        {"none installed", {{"A", 80}}, {}, ""},
        {"UTF-8 names in full",
         {{"Välmora DAC with a name far longer than thirty-two bytes", 70}},
         {"Välmora DAC with a name far longer than thirty-two bytes"},
         "Välmora DAC with a name far longer than thirty-two bytes"},
    };
    for (const Case& c : cases) {
        CAsioDeviceNameMatcher matcher;
        for (const auto& [name, score] : c.scores)
            matcher.AddPattern(name, score);
        EXPECT_EQ(ChooseFirstStartDevice(Drivers(c.installed), matcher), c.chosen) << c.name;
    }
}

// The unmatched driver stands first in the list and, when alone, yields an empty string: there is
// no fallback to whatever is installed.
TEST(FirstStartDevice, TheDefaultMatcherTakesTheMakersDriver) {
    auto matcher = CreateDefaultAsioDeviceNameMatcher();
    EXPECT_EQ(
        ChooseFirstStartDevice(Drivers({"HDA Intel PCH", "Velmora ASIO USB Driver"}), *matcher),
        "Velmora ASIO USB Driver");
    EXPECT_EQ(ChooseFirstStartDevice(Drivers({"HDA Intel PCH"}), *matcher), "");
}

} // namespace
