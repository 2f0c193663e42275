/*
 * Checks how the plug-in host picks files from a folder, loads them, matches a track to a plug-in,
 * and hands plug-in objects out and takes them back. The loading tests put modules into a
 * temporary folder with Install, run LoadPlugins, and compare what the host reports with two
 * outside probes: IsLoaded for a module and LiveObjects for the objects it has alive. Entries
 * follow the file-name order, so the names given to the installed files decide the indexes the
 * tests expect. An object taken from FindPluginForFile or MakeInstanceForEntry goes back through
 * ReleasePluginInstance, and that pairing decides when a module may leave the process.
 */
#include "musicdata/plugins/PluginCtrl.h"
#include "TestPlugins.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileSystem.h"
#include "support/ScopedOverride.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace test_plugins;
using testing_support::TempDir;

// Cuts each path to its file name so that expectations do not depend on the temporary folder. The
// order is kept, so a comparison also checks the sorting.
std::vector<std::string> Names(const std::vector<CString>& paths) {
    std::vector<std::string> names;
    for (const CString& p : paths)
        names.push_back(std::filesystem::path(p.ToNativePath()).filename().string());
    return names;
}

TEST(PluginCtrl, ListsOnlyLowerCasePpiFiles) {
    TempDir dir;
    // Near misses around the two wanted names: upper case, a longer extension, and a name that is
    // nothing but the extension.
    for (const char* name : {"a.ppi", "B.PPI", "c.ppix", ".ppi", "d.PPI", "e.ppi"})
        dir.Write(name, std::string_view("x"));
    // A folder whose name matches must be left out too, since only files can be loaded.
    std::filesystem::create_directory(dir.path() + "/folder.ppi");
    EXPECT_EQ((std::vector<std::string>{"a.ppi", "e.ppi"}),
              Names(ListPluginFiles(Path(dir.path()))));
    // A folder given with its trailing slash must not get a second one: the first entry has to
    // equal the folder plus "/a.ppi" exactly.
    const std::vector<CString> withSlash = ListPluginFiles(Path(dir.path() + "/"));
    ASSERT_EQ(2u, withSlash.size());
    EXPECT_EQ(Path(dir.path() + "/a.ppi"), withSlash[0]);
    // An empty path and a folder that does not exist both give an empty list, not an error.
    EXPECT_TRUE(ListPluginFiles(CString()).empty());
    EXPECT_TRUE(ListPluginFiles(Path(dir.path() + "/missing")).empty());
}

// Ten files go into the folder and four entries come out. The five faulty modules and the text
// file are passed over one by one, and LoadPlugins still returns 0.
TEST(PluginCtrl, LoadsGoodPluginsAndSkipsFaultyOnes) {
    TempDir dir;
    const std::string folder = dir.path() + "/Plugin";
    Install("conforming", "counter", folder, "counter.ppi");
    Install("conforming", "counter_other", folder, "other.ppi");
    // These two come from the faulty set but are expected to load: their oddity lies in how they
    // answer about sharing an object, which the find tests below look at.
    Install("faulty", "shared", folder, "shared.ppi");
    Install("faulty", "multifail", folder, "multifail.ppi");
    // Install returns the path of the placed file, kept here so that IsLoaded can be asked about
    // it after the load.
    std::vector<std::string> skipped;
    for (const char* bad : {"nullmake", "refuse", "norelease", "namefails", "extfails"})
        skipped.push_back(Install("faulty", bad, folder, std::string(bad) + ".ppi"));
    dir.Write("Plugin/text.ppi", std::string_view("not a library"));

    CPluginCtrl host(Path(folder));
    ASSERT_EQ(0, host.LoadPlugins());
    const std::vector<PluginDescription> list = host.GetPluginDescriptions();
    ASSERT_EQ(4u, list.size());
    // Sorted by file name: counter, multifail, other, shared.
    EXPECT_EQ(CString(u"Counter Plugin"), list[0].name);
    EXPECT_EQ(CString(u"CNT, CTR"), list[0].extensions);
    EXPECT_EQ(CString(u"1.0"), list[0].version);
    EXPECT_EQ(CString(u"MFL"), list[1].extensions);
    EXPECT_EQ(CString(u"OCN"), list[2].extensions);
    EXPECT_EQ(CString(u"SHC"), list[3].extensions);
    for (const std::string& path : skipped)
        EXPECT_FALSE(IsLoaded(path)) << path << " must not stay loaded";
    // Probing objects of per-file plug-ins are gone; the shared one stays.
    EXPECT_EQ(0, LiveObjects(folder + "/counter.ppi"));
    EXPECT_EQ(0, LiveObjects(folder + "/multifail.ppi"));
    EXPECT_EQ(1, LiveObjects(folder + "/shared.ppi"));
}

// A plug-in cut short (a half-finished install or copy) or built for another machine is left
// out like any other broken plug-in; loading it must not crash the host.
TEST(PluginCtrl, DamagedLibraryFilesAreLeftOut) {
    TempDir dir;
    const std::string folder = dir.path() + "/Plugin";
    // The name sorts before b_damaged.ppi, so the good plug-in is entry 0 in every round.
    const std::string good = Install("conforming", "counter", folder, "a_good.ppi");
    const testing_support::Bytes image = testing_support::ReadFileBytes(good);
    // The cuts below take up to 4096 bytes from the image; with a shorter image the end iterator
    // in cut would run past the data.
    ASSERT_GT(image.size(), 4096u);
    const auto cut = [&](size_t length) {
        return testing_support::Bytes(image.begin(), image.begin() + length);
    };
    // Works on a copy, so each case differs from the good image in one byte only.
    const auto patched = [&](size_t offset, uint8_t value) {
        testing_support::Bytes b = image;
        b[offset] = value;
        return b;
    };
    struct Case {
        const char* name;
        testing_support::Bytes bytes;
    };
    // The patched offsets are fields of the ELF header: byte 4 is the class (1 for 32-bit, 2 for
    // 64-bit), byte 5 the byte order, byte 16 the start of the file type, where 2 is an executable
    // and 3 a shared object, and byte 18 the start of the machine number. Flipping its lowest bit
    // gives another machine wherever the test runs, for example 62 (x86-64) becomes 63.
    const Case cases[] = {
        {"zero length", {}},
        {"cut inside the ELF header", cut(40)},
        {"cut inside the program headers", cut(100)},
        {"cut at 1000 bytes", cut(1000)},
        {"cut at 4096 bytes", cut(4096)},
        {"cut at 60 %", cut(image.size() * 6 / 10)},
        {"cut one byte short", cut(image.size() - 1)},
        {"another machine", patched(18, static_cast<uint8_t>(image[18] ^ 0x01))},
        {"another class", patched(4, image[4] == 2 ? 1 : 2)},
        {"another byte order", patched(5, image[5] == 1 ? 2 : 1)},
        {"not a shared library", patched(16, 2)},
    };
    // Each round overwrites the same damaged file and builds a new host, so no entry from an
    // earlier round can hide a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/b_damaged.ppi";
        ASSERT_TRUE(testing_support::WriteFileBytes(path, c.bytes));
        std::string why;
        EXPECT_FALSE(CDynamicLibrary::CheckImage(path, &why));
        EXPECT_FALSE(why.empty());
        CPluginCtrl host(Path(folder));
        ASSERT_EQ(0, host.LoadPlugins());
        const std::vector<PluginDescription> list = host.GetPluginDescriptions();
        ASSERT_EQ(1u, list.size());
        EXPECT_EQ(CString(u"Counter Plugin"), list[0].name);
        EXPECT_FALSE(IsLoaded(path));
    }
    // The undamaged image has to pass the same check; otherwise a CheckImage that refuses
    // everything would satisfy the loop above.
    std::string why;
    EXPECT_TRUE(CDynamicLibrary::CheckImage(good, &why)) << why;
}

// Both counter and counter_b list "CNT, CTR", so three files make two entries. The later file,
// b.ppi, takes over entry 0 in place, and a.ppi is unloaded because nothing uses it any more.
TEST(PluginCtrl, SameExtensionListReplacesInPlace) {
    TempDir dir;
    const std::string a = Install("conforming", "counter", dir.path(), "a.ppi");
    const std::string b = Install("conforming", "counter_b", dir.path(), "b.ppi");
    const std::string c = Install("conforming", "counter_other", dir.path(), "c.ppi");
    CPluginCtrl host(Path(dir.path()));
    ASSERT_EQ(0, host.LoadPlugins());
    ASSERT_EQ(2, host.GetPluginCount());
    PluginDescription d;
    ASSERT_TRUE(host.GetPluginDescription(0, &d));
    EXPECT_EQ(CString(u"Counter Plugin B"), d.name);
    EXPECT_EQ(CString(u"2.0"), d.version);
    EXPECT_EQ(CString(u"CNT, CTR"), d.extensions) << "the first file's text stays";
    EXPECT_FALSE(IsLoaded(a));
    EXPECT_TRUE(IsLoaded(b));
    // Index 2 is one past the last entry and is refused.
    EXPECT_FALSE(host.GetPluginDescription(2, &d));

    // Loading again keeps the same entries and modules, each held once.
    ASSERT_EQ(0, host.LoadPlugins());
    EXPECT_EQ(2, host.GetPluginCount());
    EXPECT_TRUE(IsLoaded(b));
    EXPECT_TRUE(IsLoaded(c));
    // No object is out at this point, so the modules leave at once; ObjectsOutliveReloadAndUnload
    // covers the other case.
    host.UnloadAll();
    EXPECT_EQ(0, host.GetPluginCount());
    EXPECT_FALSE(IsLoaded(b));
    EXPECT_FALSE(IsLoaded(c));
}

TEST(PluginCtrl, ProgramFolderPluginSubfolder) {
    TempDir dir;
    Install("conforming", "counter", dir.path() + "/Plugin", "counter.ppi");
    // The host is built before the module folder is overridden, so the plug-in is found only if
    // the folder is worked out when LoadPlugins runs, not in the constructor.
    CPluginCtrl host;
    {
        const auto folder = testing_support::ScopedModuleFolder(Path(dir.path()));
        EXPECT_EQ(0, host.LoadPlugins());
    }
    EXPECT_EQ(1, host.GetPluginCount());
}

// Gives each test a loaded host with four entries in file-name order: counter 0, multifail 1,
// other 2, shared 3.
class PluginCtrlFind : public ::testing::Test {
protected:
    void SetUp() override {
        Install("conforming", "counter", m_dir.path(), "counter.ppi");
        Install("conforming", "counter_other", m_dir.path(), "other.ppi");
        Install("faulty", "shared", m_dir.path(), "shared.ppi");
        Install("faulty", "multifail", m_dir.path(), "multifail.ppi");
        ASSERT_EQ(0, m_host.LoadPlugins());
    }
    // Asks the object itself for its name, which also proves that it can still be called. Passing
    // 99 for a buffer of 100 zeroed characters keeps the last one as terminator; a null object or
    // a failed call gives "?".
    CString Name(CPlayerPluginIF* p) {
        char16_t text[100] = {};
        return p && p->GetPluginName(text, 99) == 0 ? CString(text) : CString(u"?");
    }
    // Must stay declared before m_host, whose initializer reads its path. Destruction runs in
    // reverse, so the host goes first.
    TempDir m_dir;
    CPluginCtrl m_host{Path(m_dir.path())};
};

// The paths need not exist, as the lookup goes by name alone. A dot in a folder name does not
// count, and the extension "cnt, ctr" must fail although it equals the whole list when case is
// ignored: the match is against single tokens.
TEST_F(PluginCtrlFind, MatchesExtensionTokensCaseInsensitively) {
    const struct {
        const char16_t* path;
        const char16_t* plugin; // null: no plug-in
    } cases[] = {
        {u"/music/x.Cnt", u"Counter Plugin"}, {u"/music/y.ctr", u"Counter Plugin"},
        {u"/music/z.OCN", u"Other Counter"},  {u"/music/none", nullptr},
        {u"/music/dir.cnt/file", nullptr},    {u"/music/q.xyz", nullptr},
        {u"/music/trailing.", nullptr},       {u"/music/x.cnt, ctr", nullptr},
        {u"/music/s.shc", u"Shared Counter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.path).ToUtf8());
        CPlayerPluginIF* p = m_host.FindPluginForFile(c.path);
        if (!c.plugin) {
            EXPECT_EQ(nullptr, p);
            continue;
        }
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(CString(c.plugin), Name(p));
        EXPECT_EQ(0, m_host.ReleasePluginInstance(p));
    }
    // Every object was given back, and the lookups that found nothing must not have been counted.
    EXPECT_EQ(0, m_host.GetLiveInstanceCount());
}

TEST_F(PluginCtrlFind, PerFileObjectsAreIndependent) {
    const std::string module = m_dir.path() + "/counter.ppi";
    CPlayerPluginIF* a = m_host.FindPluginForFile(u"/m/a.cnt");
    CPlayerPluginIF* b = m_host.FindPluginForFile(u"/m/b.cnt");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    // Exactly the two objects handed out: the one made for probing during the load is already
    // gone.
    EXPECT_EQ(2, LiveObjects(module));
    m_host.ReleasePluginInstance(a);
    EXPECT_EQ(1, LiveObjects(module));
    // Releasing a must not disturb b, which still answers.
    EXPECT_EQ(CString(u"Counter Plugin"), Name(b));
    m_host.ReleasePluginInstance(b);
    EXPECT_EQ(0, LiveObjects(module));

    // A failing IsMultiInstance answer counts as one object per file.
    CPlayerPluginIF* m1 = m_host.FindPluginForFile(u"/m/a.mfl");
    CPlayerPluginIF* m2 = m_host.FindPluginForFile(u"/m/b.mfl");
    EXPECT_NE(m1, m2);
    m_host.ReleasePluginInstance(m1);
    m_host.ReleasePluginInstance(m2);
    EXPECT_EQ(0, LiveObjects(m_dir.path() + "/multifail.ppi"));
}

// A plug-in with one shared object gives the same pointer for every file. Releases only return the
// loan: the object itself stays alive with its plug-in, so the count is 1 before and after.
TEST_F(PluginCtrlFind, SharedObjectStaysWithItsPlugin) {
    const std::string module = m_dir.path() + "/shared.ppi";
    CPlayerPluginIF* a = m_host.FindPluginForFile(u"/m/a.shc");
    CPlayerPluginIF* b = m_host.FindPluginForFile(u"/m/b.shc");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    m_host.ReleasePluginInstance(a);
    m_host.ReleasePluginInstance(b);
    EXPECT_EQ(1, LiveObjects(module));
    EXPECT_EQ(CString(u"Shared Counter"), Name(a));
    // Null and objects the host did not hand out are left alone.
    EXPECT_EQ(0, m_host.ReleasePluginInstance(nullptr));
    // One release more than was handed out; it must not destroy the shared object.
    m_host.ReleasePluginInstance(a);
    EXPECT_EQ(1, LiveObjects(module));
}

// Index 2 is other.ppi in file-name order. With four entries, 4 is one past the end, and both it
// and -1 give null.
TEST_F(PluginCtrlFind, ByIndex) {
    CPlayerPluginIF* p = m_host.MakeInstanceForEntry(2);
    EXPECT_EQ(CString(u"Other Counter"), Name(p));
    m_host.ReleasePluginInstance(p);
    EXPECT_EQ(nullptr, m_host.MakeInstanceForEntry(4));
    EXPECT_EQ(nullptr, m_host.MakeInstanceForEntry(-1));
}

// A reload or an unload must not pull the code from under an object still out, and the object
// goes back through the module that made it.
TEST(PluginCtrl, ObjectsOutliveReloadAndUnload) {
    TempDir dir;
    const std::string a = Install("conforming", "counter", dir.path(), "a.ppi");
    CPluginCtrl host(Path(dir.path()));
    ASSERT_EQ(0, host.LoadPlugins());
    CPlayerPluginIF* fromA = host.FindPluginForFile(u"/m/x.cnt");
    ASSERT_NE(nullptr, fromA);

    // Added only after the first load, with the same extension list as a.ppi, so the reload swaps
    // the module behind entry 0 while fromA is still out.
    const std::string b = Install("conforming", "counter_b", dir.path(), "b.ppi");
    ASSERT_EQ(0, host.LoadPlugins()); // b replaces a's entry
    PluginDescription d;
    ASSERT_TRUE(host.GetPluginDescription(0, &d));
    EXPECT_EQ(CString(u"Counter Plugin B"), d.name);
    EXPECT_TRUE(IsLoaded(a)) << "a still backs a live object";
    char16_t text[100] = {};
    // Runs code inside a.ppi after its entry is gone; this would crash if the module had been
    // unmapped.
    EXPECT_EQ(0, fromA->GetPluginName(text, 99));
    EXPECT_EQ(CString(u"Counter Plugin"), CString(text));

    CPlayerPluginIF* fromB = host.FindPluginForFile(u"/m/y.cnt");
    ASSERT_NE(nullptr, fromB);
    // Empties the list, but each module has an object out and has to stay until that object is
    // released.
    host.UnloadAll();
    EXPECT_TRUE(IsLoaded(b));
    EXPECT_EQ(1, LiveObjects(a));
    EXPECT_EQ(1, LiveObjects(b));

    // The last object of a.ppi goes back, and only then does its module leave.
    host.ReleasePluginInstance(fromA);
    EXPECT_FALSE(IsLoaded(a));
    EXPECT_EQ(1, LiveObjects(b)) << "a's object was not destroyed by b";
    host.ReleasePluginInstance(fromB);
    EXPECT_FALSE(IsLoaded(b));
    EXPECT_EQ(nullptr, host.FindPluginForFile(u"/m/z.cnt"));
}

} // namespace
