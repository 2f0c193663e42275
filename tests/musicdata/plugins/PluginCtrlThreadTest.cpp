// The About box reloads the plug-ins on the user-interface thread while the playback thread
// opens and releases plug-in sources; run under ThreadSanitizer as well.
#include "TestPlugins.h"
#include "musicdata/plugins/MusicDataPlugin.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace test_plugins;
using testing_support::TempDir;

TEST(PluginCtrlThreads, ReloadWhileSourcesOpenAndRelease) {
    TempDir dir;
    const std::string folder = dir.path() + "/Plugin";
    // Two files with one extension list: every reload swaps the entry's module.
    Install("conforming", "counter", folder, "a.ppi");
    Install("conforming", "counter_b", folder, "b.ppi");
    Install("faulty", "shared", folder, "shared.ppi");
    const CString track = Path(dir.Write("t.cnt", std::string_view("frames=20000\n")));
    const CString sharedTrack = Path(dir.Write("t.shc", std::string_view("frames=20000\n")));

    CPluginCtrl host(Path(folder));
    ASSERT_EQ(0, host.LoadPlugins());
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};

    auto player = [&](const CString& path) {
        while (!done.load()) {
            CMusicDataPlugin source(&host, path);
            OpenParams params;
            params.path = path;
            if (source.Open(&params) != 0)
                continue; // between an unload and a load no plug-in takes the file
            int multi = 0;
            source.IsMultiInstance(&multi);
            if (source.SetPlayRange(0, 10, 0) != 0)
                continue;
            void* block = nullptr;
            ReadState state;
            if (source.ReadNext(&block, &state) == 0) {
                EXPECT_EQ(-1, FirstBadFrame(static_cast<const uint8_t*>(block), state.bytes, 4, 0));
                source.FreeBuffer(block);
                ++reads;
            }
        }
    };
    std::thread playback(player, track);
    std::thread decoder(player, sharedTrack);
    // Reload until the players have read through many reloads (bounded, in case they cannot).
    for (int i = 0; i < 40 || (reads.load() < 100 && i < 20000); ++i) {
        EXPECT_EQ(0, host.LoadPlugins());
        (void)host.GetPluginDescriptions();
        if (i % 10 == 9)
            host.UnloadAll();
        std::this_thread::yield();
    }
    host.LoadPlugins();
    done = true;
    playback.join();
    decoder.join();
    EXPECT_EQ(0, host.GetLiveInstanceCount());
    EXPECT_EQ(2, host.GetPluginCount());
    host.UnloadAll();
    EXPECT_FALSE(IsLoaded(folder + "/a.ppi"));
    EXPECT_FALSE(IsLoaded(folder + "/b.ppi"));
    EXPECT_FALSE(IsLoaded(folder + "/shared.ppi"));
}

} // namespace
