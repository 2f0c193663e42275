/*
 * Checks the edge answers of the player's query functions and of the plug-in list: refused
 * arguments, a device list with no sources behind it, and texts asked for outside the list. No
 * player fixture is involved, but one test swaps the shared device sources while it runs.
 */
#include "playback/control/PlayerQueries.h"

#include "musicdata/MusicData.h"
#include "playback/control/PluginInfoList.h"
#include "playback/output/DevNameInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(PlayerQueries, NullOutputsAndEmptyNamesAreRefused) {
    EXPECT_EQ(GetEntryProperties(false, nullptr), -2);
    EXPECT_EQ(CreateDeviceList(nullptr), -2);
    EXPECT_EQ(CreatePluginList(nullptr), -2);
    EXPECT_FALSE(IsDeviceUsable(u""));
}

TEST(PlayerQueries, NoUsableDeviceGivesMinusFourAndStillAList) {
    // The sources stay in force beyond this test, so the old ones are kept here and set again at
    // the end.
    const DeviceListSources saved = GetDeviceListSources();
    SetDeviceListSources(DeviceListSources{});
    CDevNameInfo* list = nullptr;
    EXPECT_EQ(CreateDeviceList(&list), -4);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 0);
    // A list is handed out even with the -4 result, so the caller has to release it in that case
    // too.
    DeleteSharedHolder(list);
    SetDeviceListSources(saved);
}

TEST(PluginInfoList, IndexesOutsideTheListGiveEmptyTexts) {
    PluginInfoList list;
    list.items.push_back(PluginInfo{u"FlacDec", u"flac", u"1.0"});
    list.count = 1;
    struct Case {
        unsigned index;
        const char16_t *name, *extension, *version;
    };
    // With one item, 1 is the first index past the end, and 0xFFFFFFFF is what -1 turns into as an
    // unsigned index.
    const Case cases[] = {
        {0, u"FlacDec", u"flac", u"1.0"}, {1, u"", u"", u""}, {0xFFFFFFFFu, u"", u"", u""}};
    for (const Case& c : cases) {
        EXPECT_EQ(list.GetName(c.index), CString(c.name)) << c.index;
        EXPECT_EQ(list.GetExtension(c.index), CString(c.extension)) << c.index;
        EXPECT_EQ(list.GetVersion(c.index), CString(c.version)) << c.index;
    }
}

} // namespace
