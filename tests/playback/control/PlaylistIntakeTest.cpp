/*
 * Follows music files on their way into the playlist: extension lists become the accepted types
 * and the open filter, records become row texts, and paths or playlist files become entries at a
 * given row. The text helpers are called directly. The other tests use the PlayerControl fixture,
 * whose model, rows, view record and posted messages hang together, so many of them end by
 * comparing the displayed list with the model. The plug-in tests load from the directory set at
 * build time.
 */
#include "PlayerControlFixture.h"
#include "support/RequireTool.h"

#include "musicdata/playlist/PlaylistFile.h"
#include "musicdata/plugins/PluginCtrl.h"

#include <algorithm>

namespace {

using control_test::PlayerControl;

// Commas and spaces separate anywhere and leave no empty tokens, so " , " gives none. A bar splits
// once: "A|B|C" becomes "A" and "B|C".
TEST(ExtensionList, OneTokeniserForEveryList) {
    struct Case {
        const char16_t* list;
        std::vector<CString> tokens;
    } cases[] = {
        {u"FLAC", {u"FLAC"}},
        {u"DFF, DSF", {u"DFF", u"DSF"}},
        {u"A|B|C", {u"A", u"B|C"}},
        {u"A,B C", {u"A", u"B", u"C"}},
        {u"", {}},
        {u" , ", {}},
        {u"M4A,", {u"M4A"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitExtensionList(c.list), c.tokens) << CString(c.list).ToUtf8();
    // Without a plug-in host the three built-in types remain, in this order; plug-in types are
    // appended after them.
    EXPECT_EQ(BuildAudioExtensions(nullptr), (std::vector<CString>{u"wav", u"mp3", u"cue"}));
}

TEST(RowTexts, DurationsAndCuts) {
    struct Case {
        int frames;
        uint64_t dataBytes; // of 44.1 kHz 16-bit stereo; 0 when unknown
        const char* text;
    } cases[] = {
        {0, 0, "?"},
        {75 * 75, 0, "1 : 15"},
        {4463, 10495800, "1 : 00"}, // 59.5 s exactly
        {3600 * 75, 0, "1 : 00 : 00"},
        {3725 * 75, 0, "1 : 02 : 05"},
        {37, 0, "0 : 00"},
        {38, 0, "0 : 01"},
    };
    for (const Case& c : cases) {
        TrackInfo t;
        t.format.nSamplesPerSec = 44100;
        t.format.nBlockAlign = 4;
        t.dataBytes = c.dataBytes;
        t.lengthFrames = c.frames;
        // The end frame is inclusive, hence one less than the length, and -1 for an empty track.
        t.endFrame = c.frames - 1;
        EXPECT_EQ(FormatRowDuration(t).ToUtf8(), c.text) << c.frames;
    }
    const CString longText(u'a', 300);
    EXPECT_EQ(CutRowText(longText).GetLength(), kMaxRowText);
    // A pair whose halves would straddle the cut stays out whole.
    CString pair = CString(u'a', kMaxRowText - 1) + u"\U0001F3B5" + u"b";
    EXPECT_EQ(CutRowText(pair), CString(u'a', kMaxRowText - 1));
    // Here the two halves of the pair take the units kMaxRowText - 2 and kMaxRowText - 1. The pair
    // ends exactly at the cut and stays; only the b is dropped.
    CString fits = CString(u'a', kMaxRowText - 2) + u"\U0001F3B5" + u"b";
    EXPECT_EQ(CutRowText(fits), CString(u'a', kMaxRowText - 2) + u"\U0001F3B5");
}

// Each kind is a label and its patterns with a bar after each, and one more bar closes the filter.
// The first kind joins the patterns of all the others.
TEST(OpenFilter, BuiltInKindsThenEachType) {
    EXPECT_EQ(BuildOpenFilter(nullptr).ToUtf8(),
              "All Music File|*.wav;*.mp3;*.cue;|WAVE File|*.wav;|MP3 File|*.mp3;|Cue "
              "Sheet|*.cue;||");
}

TEST_F(PlayerControl, ColumnsAndRowTexts) {
    ASSERT_EQ(rows.GetColumnCount(), 4);
    CPlaylistRowStore::Column col;
    ASSERT_TRUE(rows.GetColumn(3, &col));
    EXPECT_EQ(col.heading, CString(u"Duration"));
    EXPECT_EQ(col.format, LVCFMT_CENTER);
    EXPECT_EQ(col.width, 90);
    EXPECT_EQ(rows.GetMinColumnWidth(), 100);
    EXPECT_EQ(rows.GetDragMode(), 1);
    EXPECT_TRUE(rows.IsFileDropEnabled());

    // A decomposed title shows composed; a title longer than a row is cut there only.
    const std::string decomposed = "Cafe\xCC\x81";
    const std::string longArtist(400, 'x');
    // Both files go in at row 0, so the second pushes the first down: below, row 0 is untitled.wav
    // and row 1 is a.wav.
    ASSERT_EQ(AddFileAt(Wav("a.wav", 2.0, decomposed, longArtist), 0), 1);
    ASSERT_EQ(AddFileAt(Wav("untitled.wav", 1.0), 0), 1);
    // The e and the combining accent U+0301 come back as the single character U+00E9. The two
    // leading spaces are part of the row text.
    EXPECT_EQ(rows.GetItemText(1, 2).ToUtf8(), "  Caf\xC3\xA9");
    // The limit applies to the artist alone and the two spaces come on top of it.
    EXPECT_EQ(rows.GetItemText(1, 1).GetLength(), 2 + kMaxRowText);
    // Without a title tag the file name stands in for the title.
    EXPECT_EQ(rows.GetItemText(0, 2).ToUtf8(), "  untitled.wav");
    EXPECT_EQ(rows.GetItemText(0, 3).ToUtf8(), "0 : 01");
    EXPECT_EQ(rows.GetItemImage(0), 0);
    TrackInfo t;
    model->GetEntry(1, &t);
    // The cut is made for the row only; the model keeps all 400 characters.
    EXPECT_EQ(t.artist.GetLength(), 400);
    EXPECT_EQ(model->IsModified(), 1);
    EXPECT_EQ(AddFileAt(Path("missing.wav"), 0), 0);
    EXPECT_TRUE(ListMatchesModel());
}

// Each case drops its paths between two existing rows, so both the place and the order of the new
// rows can be checked.
TEST_F(PlayerControl, DroppedPathsTable) {
    Wav("drop/b10.wav", 1.0);
    Wav("drop/b9.wav", 1.0);
    dir.Write("drop/notes.txt", "not music");
    dir.Write("album/album.cue", "FILE \"album.wav\" WAVE\n"
                                 "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:00\n");
    Wav("album/album.wav", 2.0);
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> titles; // of the rows added
    } cases[] = {
        {"NaturalOrderWhateverTheDropOrder",
         {"drop/b10.wav", "drop/b9.wav"},
         {"b9.wav", "b10.wav"}},
        {"FolderWithCueAndItsAudio", {"album"}, {"One", "Two", "album.wav"}},
        {"UnknownExtension", {"drop/notes.txt"}, {}},
        {"GivenTwiceAddedTwice", {"drop/b9.wav", "drop/b9.wav"}, {"b9.wav", "b9.wav"}},
        {"Missing", {"nothing-here.wav"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPlaylist(ctx());
        AddEntries(2);
        std::vector<CString> paths;
        for (const std::string& p : c.paths)
            paths.push_back(Path(p));
        EXPECT_EQ(AddPaths(paths, 1), static_cast<int>(c.titles.size()));
        std::vector<std::string> titles = RowTitles();
        // Must hold before the next line, which leaves out the first and last row to get at the
        // dropped ones.
        ASSERT_EQ(titles.size(), 2 + c.titles.size());
        EXPECT_EQ(std::vector<std::string>(titles.begin() + 1, titles.end() - 1), c.titles);
        // The report happens even when nothing was added.
        EXPECT_EQ(PostedNumbers(),
                  (std::vector<uint32_t>{WM_APP_PLAYLIST_CHANGED, WM_APP_UPDATE_POSITION}));
        EXPECT_EQ(view.playlistChanges, (std::vector<int>{0, 0}));
        EXPECT_TRUE(ListMatchesModel());
    }
}

TEST_F(PlayerControl, AppendedDropAndPlaylistFiles) {
    AddEntries(5);
    // Position -1 appends: after T0 to T4 the new row has index 5.
    EXPECT_EQ(AddPaths({Wav("new.wav", 1.0)}, -1), 1);
    EXPECT_EQ(RowTitles()[5], "new.wav");

    // A playlist file dropped at a row goes in there, marked modified.
    std::vector<TrackInfo> entries(2);
    model->GetEntry(0, &entries[0]);
    model->GetEntry(1, &entries[1]);
    ASSERT_EQ(WritePlaylistEntries(Path("two.ppl"), entries), 1);
    // The additions above may have set the flag. Clearing it makes the later check show what the
    // playlist file alone does.
    model->SetModified(0);
    // Going in at row 2, the file's T0 and T1 land between the list's own T1 and T2, and the
    // return value counts entries, not files.
    EXPECT_EQ(AddPaths({Path("two.ppl")}, 2), 2);
    EXPECT_EQ(RowTitles(),
              (std::vector<std::string>{"T0", "T1", "T0", "T1", "T2", "T3", "T4", "new.wav"}));
    EXPECT_EQ(model->IsModified(), 1);
    EXPECT_TRUE(ListMatchesModel());
}

TEST_F(PlayerControl, LoadedPlaylistIsShuffledWithNothingPinnedAndUnmodified) {
    AddEntries(6);
    std::vector<TrackInfo> entries(6);
    for (int i = 0; i < 6; ++i)
        model->GetEntry(i, &entries[i]);
    ASSERT_EQ(WritePlaylistEntries(Path("six.ppl"), entries), 1);
    ClearPlaylist(ctx());
    {
        // The order is built under the model's lock, and the block releases it before the load.
        // The list is empty at this point, so just the shuffle mode can carry over and the load
        // has to shuffle the six entries itself.
        CSingleLock lock(model->Lock(), true);
        model->BuildOrder(1, -1);
    }
    EXPECT_EQ(LoadPlaylistFile(Path("six.ppl")), 1);
    EXPECT_EQ(model->GetCount(), 6);
    std::vector<int> order = model->GetOrder();
    // Sorting a copy shows that every index occurs exactly once; the order itself must differ from
    // that sorted row.
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_NE(order, sorted);
    EXPECT_EQ(model->IsModified(), 0);
    EXPECT_TRUE(ListMatchesModel());
    // A load that fails returns 0 and leaves the six entries in place.
    EXPECT_EQ(LoadPlaylistFile(Path("none.ppl")), 0);
    EXPECT_EQ(model->GetCount(), 6);
}

} // namespace

namespace {

TEST(OpenFilter, EachPluginByItsExtensionList) {
    CPluginCtrl host(CString::FromNativePath(VELMORA_PLUGIN_DIR));
    host.LoadPlugins();
    // With no plug-in there is nothing to compare, so the test is skipped and does not pass
    // emptily.
    if (host.GetPluginCount() == 0)
        SKIP_WITHOUT_SETUP("no plug-in built in " << VELMORA_PLUGIN_DIR);
    const CString filter = BuildOpenFilter(&host);
    const std::vector<CString> audio = BuildAudioExtensions(&host);
    // Marks where the combined first kind ends. Find returns the first match, so a pattern found
    // before this point belongs to that kind.
    const int allEnd = filter.Find(u"|WAVE File|");
    ASSERT_GT(allEnd, 0);
    // Plug-in tokens begin after the built-in wav, mp3 and cue.
    size_t next = 3;
    for (const PluginDescription& plugin : host.GetPluginDescriptions()) {
        // The label is the plug-in's extension list as it stands: "DFF, DSF" gives "|DFF,
        // DSF|*.DFF;*.DSF;".
        CString entry = u"|" + plugin.extensions + u"|";
        for (const CString& token : SplitExtensionList(plugin.extensions)) {
            entry += u"*." + token + u";";
            EXPECT_LT(filter.Find(u"*." + token + u";"), allEnd) << token.ToUtf8();
            ASSERT_LT(next, audio.size());
            EXPECT_EQ(audio[next++], token);
        }
        // The added bar makes sure that no further pattern follows the last token.
        EXPECT_GE(filter.Find(entry + u"|"), 0) << filter.ToUtf8();
    }
    // Every extension has been accounted for: three built in, the rest from the plug-ins, in their
    // order.
    EXPECT_EQ(next, audio.size());
    EXPECT_EQ(filter.Right(2), CString(u"||"));
}

} // namespace

namespace {

TEST_F(PlayerControl, PluginReloadRebuildsTheAcceptedExtensions) {
    ctx().pluginHost = std::make_shared<CPluginCtrl>(CString::FromNativePath(VELMORA_PLUGIN_DIR));
    // A marker that no rebuild would produce, so it shows whether the list was replaced. The
    // refused reload must leave it there.
    ctx().audioExtensions = {u"stale"};
    ctx().initialised = false;
    EXPECT_EQ(ReloadPlugins(), -1);
    EXPECT_EQ(ctx().audioExtensions, (std::vector<CString>{u"stale"}));
    ctx().initialised = true;
    EXPECT_EQ(ReloadPlugins(), 0);
    EXPECT_EQ(ctx().audioExtensions, BuildAudioExtensions(ctx().pluginHost.get()));
    ctx().pluginHost->UnloadAll();
    ctx().pluginHost.reset();
    // The player is initialised here, so this -1 is due to the missing host.
    EXPECT_EQ(ReloadPlugins(), -1);
}

} // namespace
