/*
 * Checks the way from a file name to the object that reads it: the extension is cut from the path,
 * folders are walked into a list of paths that is then sorted, and a source is made for one path.
 * The folder tests share a fixture with a fresh temporary folder and fixed extension lists, and
 * compare full paths. The factory test passes in counting makers, so it needs no real audio and
 * opens nothing.
 */
#include "musicdata/FileTyping.h"
#include "musicdata/MusicDataCue.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/MusicDataWave.h"
#include "musicdata/TrackInfo.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::TempDir;

CString P(const std::string& utf8) {
    return CString::FromNativePath(utf8);
}

TEST(FileTyping, ExtensionsAndTypes) {
    struct Case {
        const char16_t* path;
        const char16_t* extension;
        int type;
    } const cases[] = {
        {u"/m/a.FLAC", u".FLAC", SOURCE_PLUGIN},
        {u"/m/b.WAV", u".WAV", SOURCE_WAV},
        {u"/m/c.wav", u".wav", SOURCE_WAV},
        {u"/m/d.Mp3", u".Mp3", SOURCE_MP3},
        {u"/m/noext", u"", SOURCE_PLUGIN},
        {u"/m.d/noext", u"", SOURCE_PLUGIN},
        {u"/m/two.dots.dsf", u".dsf", SOURCE_PLUGIN},
        {u"x.cue", u".cue", SOURCE_PLUGIN},
    };
    // The extension keeps its letter case, while the type ignores it. A dot in a folder name does
    // not count: "/m.d/noext" has no extension and falls to the plug-in type.
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.path).ToUtf8());
        EXPECT_EQ(GetExtension(c.path), CString(c.extension));
        EXPECT_EQ(FileTypeByExtension(c.path), c.type);
    }
    // A path far beyond the old 260-character limit still has its extension.
    CString longPath = CString(u"/") + CString(u'd', 600) + u"/" + CString(u'n', 300) + u".wav";
    // The path has 1 + 600 + 1 + 300 + 4 = 906 units, so a fixed buffer of the old size would cut
    // the extension off.
    EXPECT_EQ(GetExtension(longPath), CString(u".wav"));
    EXPECT_EQ(FileTypeByExtension(longPath), SOURCE_WAV);
}

TEST(FileTyping, MatchesExtensionLists) {
    TempDir dir;
    std::vector<CString> audio = {u"wav", u"mp3", u"cue", u"FLAC"};
    EXPECT_EQ(MatchesExtension(audio, u"/x/a.FLAC"), 1);
    EXPECT_EQ(MatchesExtension(audio, u"/x/a.flac"), 1);
    EXPECT_EQ(MatchesExtension(audio, u"/x/b.WAV"), 1);
    EXPECT_EQ(MatchesExtension(audio, u"/x/cover.jpg"), 0);
    EXPECT_EQ(MatchesExtension(audio, u"/x/noext"), 0);
    EXPECT_EQ(MatchesExtension(audio, u"/x/trailingdot."), 0);
    EXPECT_EQ(MatchesExtension({}, P(dir.path())), 1); // any existing folder
}

class CollectTest : public ::testing::Test {
protected:
    IntakeExtensions lists{{u"wav", u"mp3", u"cue", u"flac"}, {u"ppl"}};
    TempDir dir;
    std::string Touch(const std::string& name) { return dir.Write(name, std::string_view("x")); }
    // The walk promises no order of its own, so each result is sorted before it is compared.
    std::vector<CString> CollectSorted(const std::string& path) {
        std::vector<CString> out;
        CollectPaths(P(path), 0, lists, &out);
        SortPathsNatural(&out);
        return out;
    }
    CString In(const std::string& name) { return P(dir.path() + "/" + name); }
};

TEST_F(CollectTest, FolderInNaturalOrderOfFullPaths) {
    Touch("10.flac");
    Touch("9.flac");
    Touch("Disc 2/1.flac");
    Touch("Disc 10/1.flac");
    Touch("cover.jpg");
    Touch("list.PPL");
    Touch(".hidden.wav");
    Touch("sheet.cue");
    // Files and folders are mixed by full path, not grouped: "Disc 2" comes before "list.PPL".
    // Digits compare as numbers, so 9 precedes 10 and Disc 2 precedes Disc 10. "list.PPL" gets in
    // through the second extension list.
    std::vector<CString> want = {In(".hidden.wav"),   In("9.flac"),         In("10.flac"),
                                 In("Disc 2/1.flac"), In("Disc 10/1.flac"), In("list.PPL"),
                                 In("sheet.cue")};
    EXPECT_EQ(CollectSorted(dir.path()), want);
}

TEST_F(CollectTest, SingleFilesAndThingsThatAreNotCollected) {
    std::string wav = Touch("a.wav");
    EXPECT_EQ(CollectSorted(wav), std::vector<CString>{P(wav)});
    EXPECT_TRUE(CollectSorted(Touch("notes.txt")).empty());
    EXPECT_TRUE(CollectSorted(dir.path() + "/missing.wav").empty());
    std::string fifo = dir.path() + "/pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(CollectSorted(fifo).empty());
    std::string dangling = dir.path() + "/dangling.wav";
    ASSERT_EQ(::symlink("/nonexistent/x.wav", dangling.c_str()), 0);
    // The folder now also holds notes.txt, a FIFO and a dangling link. The last two end in .wav,
    // so the extension alone must not let them in.
    EXPECT_EQ(CollectSorted(dir.path()), std::vector<CString>{P(wav)});
}

TEST_F(CollectTest, LongPathsAreCollectedWhole) {
    // Each part stays below the usual 255-byte limit for one name; only the whole path is long.
    std::string name = std::string(200, 'a') + "/" + std::string(200, 'b') + "/track.wav";
    Touch(name);
    std::vector<CString> got = CollectSorted(dir.path());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], In(name));
    EXPECT_GT(got[0].GetLength(), 400);
}

TEST_F(CollectTest, SymlinkLoopEnds) {
    Touch("music/a.wav");
    Touch("music/sub/b.wav");
    std::string loop = dir.path() + "/music/sub/back";
    // "back" leads from music/sub up to music, and "self" leads to music itself. Each file must
    // still be listed once, under the path that does not pass through a link.
    ASSERT_EQ(::symlink("..", loop.c_str()), 0);
    std::string self = dir.path() + "/music/self";
    ASSERT_EQ(::symlink(".", self.c_str()), 0);
    std::vector<CString> want = {In("music/a.wav"), In("music/sub/b.wav")};
    EXPECT_EQ(CollectSorted(dir.path() + "/music"), want);
    // A link to a folder outside is followed.
    std::string outside = dir.path() + "/other";
    Touch("elsewhere/c.wav");
    ASSERT_EQ(::symlink((dir.path() + "/elsewhere").c_str(), outside.c_str()), 0);
    // The listed path keeps the name of the link, "other", not that of its target.
    EXPECT_EQ(CollectSorted(outside), std::vector<CString>{In("other/c.wav")});
}

TEST(SortPathsNatural, EqualNamesGetOneOrderWhateverTheInput) {
    // B.wav and b.wav differ only in case, and 01.wav and 1.wav are the same number, so a
    // tie-break must settle both pairs. Without it the reversed input could come out in another
    // order.
    std::vector<CString> a = {u"/m/B.wav", u"/m/b.wav", u"/m/01.wav", u"/m/1.wav", u"/m/a.wav"};
    std::vector<CString> b(a.rbegin(), a.rend());
    SortPathsNatural(&a);
    SortPathsNatural(&b);
    EXPECT_EQ(a, b);
    std::vector<CString> want = {u"/m/01.wav", u"/m/1.wav", u"/m/a.wav", u"/m/B.wav", u"/m/b.wav"};
    EXPECT_EQ(a, want);
}

TEST(CreateMusicData, PicksTheSourceByExtension) {
    int mp3Made = 0;
    int pluginMade = 0;
    CString pluginPath;
    SourceMakers makers;
    makers.mp3 = [&](bool quick) {
        EXPECT_FALSE(quick);
        ++mp3Made;
        return std::make_unique<CMusicData>();
    };
    makers.plugin = [&](const CString& path) {
        ++pluginMade;
        pluginPath = path;
        return std::make_unique<CMusicData>();
    };
    // FileTypeByExtension gives the plug-in type for .cue, so the factory has to pick out cue
    // sheets separately. The count of 1 after the .flac path shows that the plug-in maker was not
    // used here.
    auto cue = CreateMusicData(u"/m/x.CUE", makers);
    EXPECT_NE(dynamic_cast<CMusicDataCue*>(cue.get()), nullptr);
    auto wav = CreateMusicData(u"/m/x.Wav", makers);
    EXPECT_NE(dynamic_cast<CMusicDataWave*>(wav.get()), nullptr);
    EXPECT_NE(CreateMusicData(u"/m/x.mp3", makers), nullptr);
    EXPECT_EQ(mp3Made, 1);
    EXPECT_NE(CreateMusicData(u"/m/x.flac", makers), nullptr);
    EXPECT_EQ(pluginMade, 1);
    EXPECT_EQ(pluginPath, CString(u"/m/x.flac"));
    EXPECT_NE(CreateMusicData(u"/m/noext", makers), nullptr);
    EXPECT_EQ(pluginMade, 2);

    // Without the makers those kinds give no source; WAV and cue still do.
    SourceMakers none;
    EXPECT_EQ(CreateMusicData(u"/m/x.mp3", none), nullptr);
    EXPECT_EQ(CreateMusicData(u"/m/x.flac", none), nullptr);
    EXPECT_NE(CreateMusicData(u"/m/x.cue", none), nullptr);
    EXPECT_NE(CreateMusicData(u"/m/x.wav", none), nullptr);
}

} // namespace
