// The About box reloads the plug-ins on the user-interface thread while the playback thread
// opens and releases plug-in sources; run under ThreadSanitizer as well.
#include "TestPlugins.h"
#include "musicdata/plugins/MusicDataPlugin.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace test_plugins;
using testing_support::TempDir;

// Whether the source's plug-in lists the file's extension: a lookup racing a reload must never
// get another plug-in's object.
bool ServesExtension(CMusicDataPlugin& source, const std::u16string& extension) {
    const FileTypeInfo* type = source.GetFileTypeInfo();
    if (!type || !type->extensions)
        return false;
    return CString(type->extensions).MakeUpper().Find(CString(extension).MakeUpper()) >= 0;
}

// Reads one chunk of a counter file; what went wrong, or empty.
std::string PlayOnce(CPluginCtrl& host, const CString& path, const std::u16string& extension,
                     bool* opened) {
    CMusicDataPlugin source(&host, path);
    OpenParams params;
    params.path = path;
    *opened = source.Open(&params) == 0;
    if (!*opened)
        return "no plug-in took the file";
    if (!ServesExtension(source, extension))
        return "another plug-in's object";
    int multi = 0;
    source.IsMultiInstance(&multi);
    if (source.SetPlayRange(0, 10, 0) != 0)
        return "range refused";
    void* block = nullptr;
    ReadState state;
    if (source.ReadNext(&block, &state) != 0)
        return "read failed";
    const bool good = state.bytes > 0 &&
                      FirstBadFrame(static_cast<const uint8_t*>(block), state.bytes, 4, 0) == -1;
    source.FreeBuffer(block);
    return good ? std::string() : std::string("wrong data");
}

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

    auto player = [&](const CString& path, const std::u16string& extension) {
        while (!done.load()) {
            bool opened = false;
            const std::string fault = PlayOnce(host, path, extension, &opened);
            if (!opened)
                continue; // between an unload and a load no plug-in takes the file
            EXPECT_EQ("", fault);
            if (fault.empty())
                ++reads;
        }
    };
    std::thread playback(player, track, u"cnt");
    std::thread decoder(player, sharedTrack, u"shc");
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
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(0, host.GetLiveInstanceCount());
    EXPECT_EQ(2, host.GetPluginCount());
    host.UnloadAll();
    EXPECT_FALSE(IsLoaded(folder + "/a.ppi"));
    EXPECT_FALSE(IsLoaded(folder + "/b.ppi"));
    EXPECT_FALSE(IsLoaded(folder + "/shared.ppi"));
}

// A reload is LoadPlugins again. Every lookup during it finds a plug-in, the right one, and
// every read succeeds; nothing waits for a window in which the list is empty or half built.
TEST(PluginCtrlThreads, ReloadNeverLeavesAFileWithoutItsPlugin) {
    TempDir dir;
    const std::string folder = dir.path() + "/Plugin";
    Install("conforming", "counter", folder, "a.ppi");
    Install("conforming", "counter_b", folder, "b.ppi");
    Install("conforming", "counter_other", folder, "c.ppi");
    Install("faulty", "shared", folder, "shared.ppi");
    const CString track = Path(dir.Write("t.cnt", std::string_view("frames=20000\n")));
    const CString other = Path(dir.Write("t.ocn", std::string_view("frames=20000\n")));
    const CString sharedTrack = Path(dir.Write("t.shc", std::string_view("frames=20000\n")));

    CPluginCtrl host(Path(folder));
    ASSERT_EQ(0, host.LoadPlugins());
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    auto player = [&](const CString& path, const std::u16string& extension) {
        while (!done.load()) {
            bool opened = false;
            const std::string fault = PlayOnce(host, path, extension, &opened);
            EXPECT_EQ("", fault);
            if (!fault.empty())
                return;
            ++reads;
        }
    };
    std::thread first(player, track, u"cnt");
    std::thread second(player, other, u"ocn");
    std::thread third(player, sharedTrack, u"shc");
    for (int i = 0; i < 40 || (reads.load() < 300 && i < 20000); ++i) {
        EXPECT_EQ(0, host.LoadPlugins());
        EXPECT_EQ(3, host.GetPluginCount());
    }
    done = true;
    first.join();
    second.join();
    third.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(0, host.GetLiveInstanceCount());
    host.UnloadAll();
    for (const char* name : {"/a.ppi", "/b.ppi", "/c.ppi", "/shared.ppi"})
        EXPECT_FALSE(IsLoaded(folder + name)) << name;
}

} // namespace
