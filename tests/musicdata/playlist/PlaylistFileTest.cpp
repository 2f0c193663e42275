/*
 * Saves playlists and reads them back, checking the exact bytes, the line parser and the probing
 * of each entry. WritePlaylistEntries writes plain records and WritePlaylistFile a whole model.
 * ReadPlaylistFile parses each line, reopens the file it names and drops entries it cannot open,
 * so the tests that read entries back need real files in a temporary folder. MP3 and plug-in files
 * are opened through a SourceMakers value, which a test fills with small fakes, builds from a
 * plug-in host, or leaves empty.
 */
#include "musicdata/playlist/PlaylistFile.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/mp3/MusicDataMP3.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "musicdata/plugins/PluginCtrl.h"
#include "platform/SingleLock.h"

#include "TestPlugins.h"
#include "fixtures/WavWriter.h"
#include "platform/Utf.h"
#include "support/RequireTool.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

CString U8(const std::string& s) {
    return CString::FromUtf8(s);
}

class PlaylistFileTest : public ::testing::Test {
protected:
    TempDir dir;

    // A real WAV file (the reader reopens every entry), as a record of it.
    TrackInfo Entry(const std::string& name, const CString& title, const CString& artist) {
        fixtures::WavSpec spec;
        std::string path = dir.Write(name, fixtures::MakeWav(spec, fixtures::PatternPcm(176400)));
        TrackInfo t;
        // The native conversion has to carry names that are not valid UTF-8, since one entry below
        // has the bytes FF FE in its file name and must still be found again.
        t.path = CString::FromNativePath(path);
        t.sourceType = SOURCE_WAV;
        t.title = title;
        t.artist = artist;
        t.lengthFrames = 75;
        t.startFrame = 0;
        t.endFrame = 74;
        return t;
    }
    std::string Text(const std::string& name) {
        // The bytes are taken raw, with byte order mark and CR LF, so that a comparison sees
        // exactly what was written.
        Bytes b = testing_support::ReadFileBytes(dir.path() + "/" + name);
        return std::string(b.begin(), b.end());
    }
    CString In(const std::string& name) { return CString::FromNativePath(dir.path() + "/" + name); }
};

TEST_F(PlaylistFileTest, RoundTripsTextsThatNeedQuoting) {
    std::vector<TrackInfo> entries = {
        Entry("a.wav", u"He said \"hi\"", u"Artist, with comma"),
        Entry("b.wav", u"\"", u""),
        Entry("c.wav", u"\"\"", u"\"quoted\""),
        Entry("d, \"odd\" name.wav", u"", u""),
        Entry("\xE6\x97\xA5\xE6\x9C\xAC.wav",
              U8("\xE4\xB8\x8A\xE3\x82\x92\xE5\x90\x91\xE3\x81\x84\xE3\x81\xA6"),
              U8("\xF0\x9F\x8E\xB5 \xF0\xA0\x80\x8B")), // non-BMP: U+1F3B5, U+2000B
        Entry("not-utf8-\xFF\xFE.wav", u"t", u"a"),
    };
    // The file is a WAV and no plug-in maker is given, yet the entry comes back. The stored type
    // is therefore kept without deciding how the file is probed.
    entries[1].sourceType = SOURCE_PLUGIN; // the type stored is the one read back
    // Both ends count, so frames 10 to 70 make a length of 61.
    entries[2].startFrame = 10;
    entries[2].endFrame = 70;
    entries[2].lengthFrames = 61;
    ASSERT_EQ(WritePlaylistEntries(In("list.ppl"), entries), 1);

    // Starts with one blank record, so the size check below also shows that reading replaces the
    // contents instead of adding to them.
    std::vector<TrackInfo> back{TrackInfo()};
    ASSERT_EQ(ReadPlaylistFile(In("list.ppl"), &back, SourceMakers()), 1);
    ASSERT_EQ(back.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const TrackInfo& w = entries[i];
        const TrackInfo& r = back[i];
        EXPECT_EQ(r.path, w.path);
        EXPECT_EQ(r.sourceType, w.sourceType);
        EXPECT_EQ(r.title, w.title);
        EXPECT_EQ(r.artist, w.artist);
        EXPECT_EQ(r.lengthFrames, w.lengthFrames);
        EXPECT_EQ(r.startFrame, w.startFrame);
        EXPECT_EQ(r.endFrame, w.endFrame);
        EXPECT_EQ(r.displayName, w.path.Mid(w.path.ReverseFind(u'/') + 1));
        EXPECT_EQ(r.formatText, CString(u"WAV")); // from reopening the file
        EXPECT_EQ(r.format.nSamplesPerSec, 44100u);
        EXPECT_EQ(r.unplayable, 0);
    }
}

TEST_F(PlaylistFileTest, WritesTheFormatExactly) {
    TrackInfo t = Entry("a.wav", u"Say \"x\", y", u"");
    t.sourceType = SOURCE_MP3;
    t.lengthFrames = 226;
    t.startFrame = 0;
    t.endFrame = -1;
    ASSERT_EQ(WritePlaylistEntries(In("one.ppl"), {t, t}), 1);
    // Text fields are quoted even when empty, with inner quotes doubled, while numbers stand bare,
    // including an end of -1. Each line ends in CR LF, the last one too, and the UTF-8 byte order
    // mark comes once at the start.
    std::string line = "\"" + dir.path() + "/a.wav\",3,\"Say \"\"x\"\", y\",\"\",226,0,-1\r\n";
    EXPECT_EQ(Text("one.ppl"), "\xEF\xBB\xBF" + line + line);

    ASSERT_EQ(WritePlaylistEntries(In("empty.ppl"), {}), 1);
    // An empty list still writes the mark, and reading it back succeeds with no entries.
    EXPECT_EQ(Text("empty.ppl"), "\xEF\xBB\xBF");
    std::vector<TrackInfo> back;
    EXPECT_EQ(ReadPlaylistFile(In("empty.ppl"), &back, SourceMakers()), 1);
    EXPECT_TRUE(back.empty());
}

TEST_F(PlaylistFileTest, LineBreaksInsideTextsDoNotBreakTheLine) {
    std::vector<TrackInfo> entries = {Entry("a.wav", u"two\r\nlines", u"x\ny"),
                                      Entry("b.wav", u"next", u"")};
    ASSERT_EQ(WritePlaylistEntries(In("l.ppl"), entries), 1);
    std::vector<TrackInfo> back;
    ASSERT_EQ(ReadPlaylistFile(In("l.ppl"), &back, SourceMakers()), 1);
    ASSERT_EQ(back.size(), 2u);
    // CR and LF each become one blank, so CR LF leaves two and the lone LF in the artist leaves
    // one. The second entry shows that no line was split.
    EXPECT_EQ(back[0].title, CString(u"two  lines"));
    EXPECT_EQ(back[0].artist, CString(u"x y"));
    EXPECT_EQ(back[1].title, CString(u"next"));
}

TEST(PlaylistLine, SplitsAndRefusesDamagedLines) {
    // Rows for refused lines stop after ok. Their expected values keep the defaults and are not
    // compared.
    struct Case {
        const char* name;
        const char16_t* line;
        bool ok;
        const char16_t* path = u"";
        const char16_t* title = u"";
        int length = 0;
    } const cases[] = {
        {"plain", u"\"/m/a.wav\",2,\"T\",\"A\",75,0,74", true, u"/m/a.wav", u"T", 75},
        {"line ends removed", u"\"/m/a.wav\",2,\"T\",\"A\",75,0,74\r\n\r", true, u"/m/a.wav", u"T",
         75},
        {"comma and quotes inside", u"\"/m/a,b.wav\",2,\"x \"\"y\"\", z\",\"\",1,0,0", true,
         u"/m/a,b.wav", u"x \"y\", z", 1},
        {"numbers after blanks and sign", u"\"/m/a.wav\",  +2,\"T\",\"A\", 75x,0,74", true,
         u"/m/a.wav", u"T", 75},
        {"broken last field still counts", u"\"/m/a.wav\",2,\"T\",\"A\",75,0,74\"9", true,
         u"/m/a.wav", u"T", 75},
        {"six fields", u"\"/m/a.wav\",2,\"T\",\"A\",75,0", false},
        {"eight fields", u"\"/m/a.wav\",2,\"T\",\"A\",75,0,74,1", false},
        {"stray quote in a plain field", u"\"/m/a.wav\",2\",\"T\",\"A\",75,0,74", false},
        {"text after a closing quote", u"\"/m/a.wav\"x,2,\"T\",\"A\",75,0,74", false},
        {"empty field does not count", u"\"/m/a.wav\",2,,\"A\",75,0,74", false},
        {"source type out of range", u"\"/m/a.wav\",9,\"T\",\"A\",75,0,74", false},
        {"negative length", u"\"/m/a.wav\",2,\"T\",\"A\",-5,0,74", false},
        {"end before start", u"\"/m/a.wav\",2,\"T\",\"A\",75,50,10", false},
        {"empty path", u"\"\",2,\"T\",\"A\",75,0,74", false},
        {"empty line", u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackInfo t;
        // A line needs exactly seven fields, and an unquoted empty one does not count. A stray
        // quote refuses the line in the second field but not in the last. Numbers may follow
        // blanks or a plus sign and end at the first other character, so 75x reads as 75.
        EXPECT_EQ(ParsePlaylistLine(c.line, &t), c.ok);
        if (c.ok) {
            EXPECT_EQ(t.path, CString(c.path));
            EXPECT_EQ(t.title, CString(c.title));
            EXPECT_EQ(t.lengthFrames, c.length);
        }
    }
    // Doubles each quote but adds no outer ones, so the three quotes here become six.
    EXPECT_EQ(QuoteForPlaylist(u"a\"b\"\""), CString(u"a\"\"b\"\"\"\""));
}

TEST_F(PlaylistFileTest, ReadsEveryEncodingAndSkipsWhatItCannotUse) {
    TrackInfo a = Entry("a.wav", u"A", u"");
    TrackInfo b = Entry("b.wav", u"B", u"");
    std::string la = "\"" + a.path.ToUtf8() + "\",2,\"A\",\"\",75,0,74";
    std::string lb = "\"" + b.path.ToUtf8() + "\",2,\"B\",\"\",75,0,74";
    std::string gone = "\"" + dir.path() + "/gone.wav\",2,\"G\",\"\",75,0,74";
    std::string cd = "\"/dev/sr0\",1,\"CD Track 01\",\"\",100,0,99";
    std::string fifoPath = dir.path() + "/pipe.wav";
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // reader must pass over it without such an open, or the test would hang.
    ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
    std::string fifo = "\"" + fifoPath + "\",2,\"P\",\"\",75,0,74";
    // Only the first and last of these lines can be used. The bad ones between them must not end
    // the read, and B's line must count although no line end follows it here.
    std::string body = la + "\n" + "garbage line\n" + gone + "\n" + cd + "\n" + fifo + "\n\n" + lb;

    auto utf16le = [](const std::string& utf8) {
        std::string out = "\xFF\xFE";
        // Each unit goes out low byte first, after the FF FE mark. Appending single chars keeps
        // the zero high bytes of ASCII letters in the string.
        for (char16_t u : utf::Utf8ToUtf16(utf8)) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        }
        return out;
    };
    std::string crlf;
    for (char c : body)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::pair<const char*, std::string> files[] = {
        {"bare LF, no mark", body},
        {"CR LF and a mark", "\xEF\xBB\xBF" + crlf + "\r\n"},
        {"UTF-16LE with a mark", utf16le(crlf)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        dir.Write("in.ppl", std::string_view(bytes));
        std::vector<TrackInfo> back;
        ASSERT_EQ(ReadPlaylistFile(In("in.ppl"), &back, SourceMakers()), 1);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_EQ(back[0].title, CString(u"A"));
        EXPECT_EQ(back[1].title, CString(u"B"));
    }
    std::vector<TrackInfo> out;
    EXPECT_EQ(ReadPlaylistFile(In("missing.ppl"), &out, SourceMakers()), 0);
    EXPECT_EQ(ReadPlaylistFile(In("in.ppl"), nullptr, SourceMakers()), 0);
}

TEST_F(PlaylistFileTest, LongPathsAreKept) {
    // With slashes and suffix this is 606 characters even before the folder's own path, while each
    // single name stays under the 255 bytes that common file systems allow.
    std::string deep =
        std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + ".wav";
    TrackInfo t = Entry(deep, u"long", u"");
    ASSERT_GT(t.path.GetLength(), 600);
    ASSERT_EQ(WritePlaylistEntries(In("long.ppl"), {t}), 1);
    std::vector<TrackInfo> back;
    ASSERT_EQ(ReadPlaylistFile(In("long.ppl"), &back, SourceMakers()), 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].path, t.path);
}

TEST_F(PlaylistFileTest, ProbesMp3AndPlugInFilesThroughTheMakers) {
    // The contents are not real audio, so the formats checked below can come only from the probes.
    dir.Write("s.mp3", std::string_view("mp3"));
    dir.Write("f.flac", std::string_view("flac"));
    // Opens only when a maker has given it a text. A maker that does not recognise the path thus
    // causes a failed open, and the entry would be dropped.
    struct Probe : CMusicData {
        CString text;
        int Open(const OpenParams*) override { return text.IsEmpty() ? ERR_DECODE_FAILED : 0; }
        int GetTrackInfo(int, TrackInfo* out) override {
            out->formatText = text;
            out->format.nSamplesPerSec = 48000;
            out->lengthFrames = 999; // a probe gives only the format
            return 0;
        }
    };
    int quickOpens = 0;
    SourceMakers makers;
    makers.mp3 = [&](bool quick) {
        // Only quick calls are counted, so the later check for 1 shows that the MP3 entry was
        // asked for as a quick open, and just once.
        quickOpens += quick ? 1 : 0;
        auto p = std::make_unique<Probe>();
        p->text = u"MP3";
        return p;
    };
    makers.plugin = [&](const CString& path) {
        auto p = std::make_unique<Probe>();
        if (path.Right(5) == CString(u".flac"))
            p->text = u"FLAC";
        return p;
    };
    std::string text = "\xEF\xBB\xBF\"" + dir.path() + "/s.mp3\",3,\"\",\"\",10,0,9\r\n\"" +
                       dir.path() + "/f.flac\",4,\"\",\"\",20,0,19\r\n";
    dir.Write("p.ppl", std::string_view(text));
    std::vector<TrackInfo> back;
    ASSERT_EQ(ReadPlaylistFile(In("p.ppl"), &back, makers), 1);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(quickOpens, 1);
    EXPECT_EQ(back[0].formatText, CString(u"MP3"));
    EXPECT_EQ(back[0].lengthFrames, 10);
    EXPECT_EQ(back[1].formatText, CString(u"FLAC"));
    EXPECT_EQ(back[1].format.nSamplesPerSec, 48000u);
    EXPECT_EQ(back[1].lengthFrames, 20);
    // Without makers those entries cannot be probed and are dropped.
    EXPECT_EQ(ReadPlaylistFile(In("p.ppl"), &back, SourceMakers()), 1);
    // The two entries of the earlier read are gone as well: the list is replaced even when no
    // entry survives.
    EXPECT_TRUE(back.empty());
}

TEST_F(PlaylistFileTest, AFailedSaveLeavesTheOldFileAndSaysSo) {
    std::vector<TrackInfo> small = {Entry("a.wav", u"old", u"")};
    ASSERT_EQ(WritePlaylistEntries(In("keep.ppl"), small), 1);
    const std::string before = Text("keep.ppl");

    // Two thousand lines are far more than 4096 bytes, so the save has to fail partway.
    std::vector<TrackInfo> big(2000, small[0]);
    // In a child, so the file-size limit does not touch the test: every write past 4 KiB fails.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child, so the writer gets an error that it has to report.
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // _exit skips destructors and exit handlers, so the child neither deletes the parent's
        // temporary folder nor runs on into other tests. Exit code 0 means that the save returned
        // 0 as expected.
        _exit(WritePlaylistEntries(In("keep.ppl"), big) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save reported success";
    EXPECT_EQ(Text("keep.ppl"), before);

    EXPECT_EQ(WritePlaylistEntries(In("no/such/folder/x.ppl"), small), 0);
    // Nothing but the old file is left in the folder.
    int files = 0;
    // Searching backwards from position 0 tests for a prefix only, so a leftover named keep.ppl
    // plus some suffix would be counted too.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.path().filename().string().rfind("keep.ppl", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 1);
}

} // namespace

namespace {

TEST(PlaylistFileModel, SavingClearsTheModifiedFlagOnlyWhenItWorked) {
    TempDir dir;
    fixtures::WavSpec spec;
    std::string wav = dir.Write("a.wav", fixtures::MakeWav(spec, fixtures::PatternPcm(1764)));
    CPlaylistCtrlImpl model;
    TrackInfo t;
    t.path = CString::FromNativePath(wav);
    t.sourceType = SOURCE_WAV;
    t.title = u"first";
    t.lengthFrames = 1;
    model.Append(t);
    t.title = u"second";
    model.Append(t);
    ASSERT_EQ(model.IsModified(), 1);

    EXPECT_EQ(WritePlaylistFile(CString::FromNativePath(dir.path() + "/no/folder/x.ppl"), &model),
              0);
    // A failed save must leave the flag set, or unsaved changes would look saved.
    EXPECT_EQ(model.IsModified(), 1);
    EXPECT_EQ(WritePlaylistFile(CString::FromNativePath(dir.path() + "/x.ppl"), nullptr), 0);

    const CString path = CString::FromNativePath(dir.path() + "/x.ppl");
    {
        // The inner block gives the lock back before the save. Pinning entry 1 makes "second" play
        // first, so a writer that followed play order would swap the two titles checked below.
        CSingleLock hold(model.Lock(), true);
        model.BuildOrder(1, 1); // the file keeps list order, not play order
    }
    ASSERT_EQ(WritePlaylistFile(path, &model), 1);
    EXPECT_EQ(model.IsModified(), 0);
    std::vector<TrackInfo> back;
    ASSERT_EQ(ReadPlaylistFile(path, &back, SourceMakers()), 1);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].title, CString(u"first"));
    EXPECT_EQ(back[1].title, CString(u"second"));
}

TEST(PlaylistFileModel, PluginEntriesAreProbedThroughTheHost) {
    TempDir dir;
    // The plug-in has to be in the folder before LoadPlugins is called on it.
    test_plugins::Install("conforming", "counter", dir.path() + "/Plugin", "counter.ppi");
    CPluginCtrl host(test_plugins::Path(dir.path() + "/Plugin"));
    ASSERT_EQ(host.LoadPlugins(), 0);
    // The three files give three outcomes: x.cnt opens, y.cnt makes its plug-in fail the open, and
    // z.xyz has no plug-in. Only the first entry survives, and the read as a whole still returns
    // 1.
    std::string cnt = dir.Write("x.cnt", std::string_view("frames=44100\nrate=44100\nblock=4\n"));
    std::string bad = dir.Write("y.cnt", std::string_view("fail_open=1\n"));
    std::string unknown = dir.Write("z.xyz", std::string_view("no plug-in"));
    std::vector<TrackInfo> entries(3);
    entries[0].path = test_plugins::Path(cnt);
    entries[1].path = test_plugins::Path(bad);
    entries[2].path = test_plugins::Path(unknown);
    for (auto& e : entries) {
        e.sourceType = SOURCE_PLUGIN;
        e.lengthFrames = 75;
        e.endFrame = 74;
    }
    const CString path = test_plugins::Path(dir.path() + "/p.ppl");
    ASSERT_EQ(WritePlaylistEntries(path, entries), 1);
    std::vector<TrackInfo> back;
    ASSERT_EQ(ReadPlaylistFile(path, &back, SourceMakersFor(&host)), 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].path, test_plugins::Path(cnt));
    EXPECT_EQ(back[0].formatText, CString(u"CNT, CTR"));
    EXPECT_EQ(back[0].format.nSamplesPerSec, 44100u);
    EXPECT_EQ(host.GetLiveInstanceCount(), 0); // every probe gave its object back
}

} // namespace

namespace {

TEST(PlaylistFileModel, Mp3EntriesAreProbedByAQuickOpen) {
    // The MP3 is made on the spot, so a machine without these tools skips the test instead of
    // failing it.
    if (!testing_support::HaveProgram("sox") || !testing_support::HaveProgram("lame"))
        SKIP_WITHOUT_TOOL("sox and lame make the fixture");
    TempDir dir;
    // One second of mono at 48000 Hz, unlike the 44100 Hz of the WAV fixtures, so a matching
    // format below must have been read from this file.
    ASSERT_TRUE(testing_support::RunCommand("cd '" + dir.path() +
                                            "' && sox -V1 -n -r 48000 -c 1 -b 16 t.wav synth 1 sine "
                                            "440 && lame --quiet t.wav a.mp3"));
    // LoadPlugins is not called on this host, so the MP3 has to be handled without a plug-in.
    CPluginCtrl host(test_plugins::Path(dir.path() + "/Plugin"));
    auto source = CreateMusicData(test_plugins::Path(dir.path() + "/a.mp3"), &host);
    // The cast checks the concrete class, and a null source would fail here too.
    EXPECT_NE(dynamic_cast<CMusicDataMP3*>(source.get()), nullptr);

    TrackInfo t;
    t.path = test_plugins::Path(dir.path() + "/a.mp3");
    t.sourceType = SOURCE_MP3;
    t.title = u"tone";
    t.lengthFrames = 75;
    t.endFrame = 74;
    const CString path = test_plugins::Path(dir.path() + "/m.ppl");
    ASSERT_EQ(WritePlaylistEntries(path, {t}), 1);
    std::vector<TrackInfo> back;
    ASSERT_EQ(ReadPlaylistFile(path, &back, SourceMakersFor(&host)), 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].formatText, CString(u"MP3"));
    EXPECT_EQ(back[0].format.nSamplesPerSec, 48000u);
    EXPECT_EQ(back[0].format.nChannels, 1);
    EXPECT_EQ(back[0].lengthFrames, 75); // as stored: the probe only learns the format
    EXPECT_EQ(back[0].title, CString(u"tone"));
}

} // namespace
