/*
 * Checks that a cue sheet becomes a list of tracks, each naming an audio file and an inclusive
 * range of CD frames, 75 to the second. The first tests cover times and line splitting alone; the
 * fixture then writes sheets and WAV files to a temporary folder, opens the sheet and compares the
 * records. Where real data exists, the range is also played through the matching source and
 * compared byte by byte. Fake sources stand in for MP3 and plug-in files to count opens, and the
 * last tests use a real plug-in host, MP3 and FLAC.
 */
#include "musicdata/MusicDataCue.h"
#include "musicdata/MusicDataFactory.h"
#include "musicdata/MusicDataWave.h"
#include "musicdata/plugins/MusicDataPlugin.h"
#include "musicdata/plugins/PluginCtrl.h"

#include "TestPlugins.h"
#include "fixtures/WavWriter.h"
#include "platform/TextCodec.h"
#include "platform/Utf.h"
#include "support/RequireTool.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// 7500 Hz mono 8-bit: exactly 100 bytes per CD frame, so a range maps to bytes directly.
constexpr uint32_t kBytesPerCdFrame = 100;

// A second has 75 CD frames, so 7500 one-byte samples give 7500 / 75 = 100 bytes for each. The
// three values and kBytesPerCdFrame must change together.
fixtures::WavSpec SmallSpec() {
    fixtures::WavSpec s;
    s.channels = 1;
    s.sampleRate = 7500;
    s.bitsPerSample = 8;
    return s;
}

TEST(CueTime, SplitsAtColons) {
    struct Case {
        const char16_t* text;
        int frames;
    } const cases[] = {
        {u"00:00:00", 0},   {u"03:58:00", 17850},     {u"04:00:00", 18000},
        {u"00:01:74", 149}, {u"120:00:00", 540000}, // more than 99 minutes
        {u"1:2:3", 4653},   {u"00:60:00", -1},        {u"00:00:75", -1},
        {u"00:00", -1},     {u"00:00:00:00", -1},     {u"aa:bb:cc", -1},
        {u"00:0x:00", -1},  {u"-1:00:00", -1},        {u"::", -1},
        {u"", -1},          {u"999999999:00:00", -1}, // too many frames for the record
    };
    // Frames are (minutes * 60 + seconds) * 75 + frames: 03:58:00 is 238 * 75 = 17850, and 1:2:3
    // is 62 * 75 + 3 = 4653. Seconds stop at 59 and frames at 74, but minutes have no such limit
    // until the total outgrows an int.
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.text).ToUtf8());
        EXPECT_EQ(ParseCueTime(c.text), c.frames);
    }
}

TEST(CueTokens, BlanksQuotesAndLimits) {
    struct Case {
        const char16_t* line;
        std::vector<CString> tokens;
    } const cases[] = {
        {u"TRACK 01 AUDIO", {u"TRACK", u"01", u"AUDIO"}},
        {u"  TITLE \"Hello, World\"", {u"TITLE", u"Hello, World"}},
        {u"TITLE Hello World", {u"TITLE", u"Hello", u"World"}},
        {u"\tINDEX\t01 00:00:00\r\n", {u"INDEX", u"01", u"00:00:00"}},
        {u"PERFORMER 'It''s'", {u"PERFORMER", u"It", u"s"}},
        {u"TITLE \"open to the end", {u"TITLE", u"open to the end"}},
        {u"TITLE \"\"", {u"TITLE", u""}},
        {u"a b c d e f g h i j k", {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i"}},
        {u"FILE x.wav WAVE\rTRACK", {u"FILE", u"x.wav", u"WAVE"}},
        {u"", {}},
        {u"   ", {}},
    };
    // A quote of either kind ends the token it opened, so 'It''s' gives two tokens, It and s. An
    // open quote runs to the end of the line, an empty pair still counts as a token, and a
    // carriage return ends the line. Nine tokens are kept at most: of the eleven letters a to k, j
    // and k are dropped.
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.line).ToUtf8());
        // The old entry must be gone afterwards, also for an empty line, which shows that the list
        // is replaced and not appended to.
        std::vector<CString> tokens{u"stale"};
        EXPECT_EQ(TokenizeCueLine(c.line, &tokens), static_cast<int>(c.tokens.size()));
        EXPECT_EQ(tokens, c.tokens);
    }
}

enum class Enc { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom, ShiftJis };

// Turns the UTF-8 text of a test into the bytes a sheet would have on disk. Only the forms with a
// mark begin with one; plain UTF-8 and Shift-JIS carry no hint of their encoding.
std::string Encode(const std::string& utf8, Enc enc) {
    std::u16string wide = utf::Utf8ToUtf16(utf8);
    std::string out;
    switch (enc) {
    case Enc::Utf8:
        return utf8;
    case Enc::Utf8Bom:
        return "\xEF\xBB\xBF" + utf8;
    case Enc::ShiftJis:
        return textcodec::WideToMultiByte(textcodec::CP_JAPANESE, wide);
    case Enc::Utf16LeBom:
    case Enc::Utf16BeBom: {
        bool be = enc == Enc::Utf16BeBom;
        out = be ? "\xFE\xFF" : "\xFF\xFE";
        // Bytes are added one by one because the high byte of plain ASCII is zero and would end a
        // C string. U+4E0A becomes 0A 4E in little-endian order and 4E 0A in big-endian order.
        for (char16_t u : wide) {
            char hi = static_cast<char>(u >> 8);
            char lo = static_cast<char>(u & 0xFF);
            out += be ? hi : lo;
            out += be ? lo : hi;
        }
        return out;
    }
    }
    return out;
}

// Start and end are CD frames, both inclusive. An empty title means that the title is not
// compared, but an empty artist is compared and demands a record without one.
struct WantTrack {
    std::string file; // relative to the temp folder
    int start;
    int end;
    std::string title = "";
    std::string artist = "";
};

class CueTest : public ::testing::Test {
protected:
    TempDir dir;
    std::map<std::string, Bytes> pcm; // by file, for checking what a range reads

    // Keeps the PCM without its WAV header, so offset 0 of the stored bytes is CD frame 0. A file
    // of 500 frames holds 50000 bytes.
    void Wav(const std::string& name, int cdFrames, uint32_t seed = 1) {
        Bytes data = fixtures::PatternPcm(static_cast<size_t>(cdFrames) * kBytesPerCdFrame, seed);
        dir.Write(name, fixtures::MakeWav(SmallSpec(), data));
        pcm[name] = data;
    }
    std::string Sheet(const std::string& text, Enc enc = Enc::Utf8,
                      const std::string& name = "x.cue") {
        // The view is built from a std::string and so carries its length; UTF-16 sheets contain
        // zero bytes and would otherwise be cut short. The temporary string lives until Write
        // returns.
        return dir.Write(name, std::string_view(Encode(text, enc)));
    }
    int Open(CMusicDataCue* cue, const std::string& path) {
        OpenParams p;
        p.path = CString::FromNativePath(path);
        return cue->Open(&p);
    }
    std::vector<TrackInfo> Tracks(CMusicDataCue* cue) {
        // Starting at -1 makes an unwritten count visible and keeps the loop from running. The
        // checks are EXPECT because ASSERT can only be used in functions that return void.
        int n = -1;
        EXPECT_EQ(cue->GetTrackCount(&n), 0);
        std::vector<TrackInfo> out;
        for (int i = 0; i < n; ++i) {
            TrackInfo t;
            EXPECT_EQ(cue->GetTrackInfo(i, &t), 0);
            out.push_back(t);
        }
        return out;
    }
    // What playback of the record reads, through the WAV source, against the file's PCM.
    void ExpectPcmOfRange(const TrackInfo& t, const std::string& file) {
        CMusicDataWave wav;
        OpenParams p;
        p.path = t.path;
        ASSERT_EQ(wav.Open(&p), 0);
        // The range goes in exactly as the record gives it, with both ends included. Any code but
        // end of data stops the check below, so a read error cannot pass for a short track.
        ASSERT_EQ(wav.SetPlayRange(t.startFrame, t.endFrame, 0), 0);
        Bytes got;
        for (;;) {
            void* block = nullptr;
            ReadState st;
            int r = wav.ReadNext(&block, &st);
            if (r == ERR_END_OF_DATA)
                break;
            ASSERT_EQ(r, 0);
            auto* b = static_cast<uint8_t*>(block);
            // The bytes are copied before FreeBuffer, since the block belongs to the source and
            // must not be used afterwards.
            got.insert(got.end(), b, b + st.bytes);
            wav.FreeBuffer(block);
        }
        const Bytes& src = pcm.at(file);
        // The end frame is inclusive, so the slice ends one frame later: 0 to 17849 covers 17850 *
        // 100 = 1785000 bytes.
        Bytes want(src.begin() + t.startFrame * kBytesPerCdFrame,
                   src.begin() + (t.endFrame + 1) * kBytesPerCdFrame);
        // Sizes are compared apart from contents, so a wrong length shows as two numbers. The
        // contents go through EXPECT_TRUE to keep a mismatch from printing both buffers.
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "PCM of " << t.path.ToUtf8();
    }
    void Expect(CMusicDataCue* cue, const std::vector<WantTrack>& want, bool checkPcm = true) {
        std::vector<TrackInfo> got = Tracks(cue);
        // This must be an ASSERT, because the loop below indexes the result by the expected count.
        // It leaves only this helper, and the calling test goes on.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("track " + std::to_string(i + 1));
            const TrackInfo& t = got[i];
            EXPECT_EQ(t.path.ToNativePath(), dir.path() + "/" + want[i].file);
            EXPECT_EQ(t.startFrame, want[i].start);
            EXPECT_EQ(t.endFrame, want[i].end);
            EXPECT_EQ(t.lengthFrames, want[i].end - want[i].start + 1);
            if (!want[i].title.empty()) {
                EXPECT_EQ(t.title.ToUtf8(), want[i].title);
            }
            EXPECT_EQ(t.artist.ToUtf8(), want[i].artist);
            // Only files written by Wav have an entry in pcm. Tracks of fake MP3 or plug-in files
            // skip this block, as there is no PCM to compare them with.
            if (checkPcm && pcm.count(want[i].file)) {
                EXPECT_EQ(t.sourceType, SOURCE_WAV);
                EXPECT_EQ(t.formatText, CString(u"WAV"));
                EXPECT_EQ(t.dataBytes, pcm[want[i].file].size());
                EXPECT_EQ(t.format.nSamplesPerSec, 7500u);
                // For "sub/a.wav" the last slash is at 3, so the name starts at 4. Without a slash
                // rfind gives npos, and npos + 1 wraps to 0, which takes the whole name.
                EXPECT_EQ(t.displayName.ToNativePath(),
                          want[i].file.substr(want[i].file.rfind('/') + 1));
                ExpectPcmOfRange(t, want[i].file);
            }
        }
    }
};

// The PERFORMER before the first TRACK serves each track that names none of its own, so "First"
// gets it and "Second" has "Guest". The pregap starts at 238 * 75 = 17850 and the second track at
// 240 * 75 = 18000.
const char* kOneFile = R"(REM GENRE Pop
PERFORMER "Sakamoto Kyu"
TITLE "The Album"
FILE "a.wav" WAVE
  TRACK 01 AUDIO
    TITLE "First"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Second"
    PERFORMER "Guest"
    INDEX 00 03:58:00
    INDEX 01 04:00:00
)";

TEST_F(CueTest, OneFileTracksEndBeforeTheNextPregap) {
    Wav("a.wav", 30000);
    CMusicDataCue cue{SourceMakers()};
    ASSERT_EQ(Open(&cue, Sheet(kOneFile)), 0);
    // Track 1 stops at 17849, one frame before INDEX 00, and frames 17850 to 17999 belong to
    // neither track. The last track has no successor and runs to the final frame of the file,
    // 30000 - 1.
    Expect(&cue, {{"a.wav", 0, 17849, "First", "Sakamoto Kyu"},
                  {"a.wav", 18000, 29999, "Second", "Guest"}});
}

struct LayoutCase {
    const char* name;
    // A count of 0 stands for a file that exists but holds no WAV data.
    std::map<std::string, int> files; // name -> CD frames
    const char* sheet;
    // A refused sheet has an error here and an empty track list: one bad line or file gives up the
    // whole sheet, not just its track.
    int result;
    std::vector<WantTrack> tracks;
};

TEST_F(CueTest, Layouts) {
    // A track ends before the next track's INDEX 00, or before its INDEX 01 if there is no pregap,
    // but only when that index lies in the same file. With a pregap in a.wav and INDEX 01 in
    // b.wav, the track before it runs to the end of a.wav, frame 999. In the case with 00:06:00
    // and 00:08:00, track 2 ends at 6 * 75 - 1 = 449 and track 3 starts at 600.
    const LayoutCase cases[] = {
        {"no pregap",
         {{"a.wav", 3000}},
         "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 "
         "00:10:00\n",
         0,
         {{"a.wav", 0, 749, "Track 01"}, {"a.wav", 750, 2999, "Track 02"}}},
        {"one file per track",
         {{"a.wav", 1000}, {"b.wav", 2000}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.wav WAVE\nTRACK 02 "
         "AUDIO\nINDEX 01 00:00:00\n",
         0,
         {{"a.wav", 0, 999}, {"b.wav", 0, 1999}}},
        {"gap at the end of the previous file",
         {{"a.wav", 1000}, {"b.wav", 2000}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 "
         "00:12:00\nFILE b.wav WAVE\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:20:00\n",
         0,
         {{"a.wav", 0, 999}, {"b.wav", 0, 1499}, {"b.wav", 1500, 1999}}},
        {"pregap at the start of its own file",
         {{"a.wav", 1000}, {"b.wav", 2000}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.wav WAVE\nTRACK 02 "
         "AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
         0,
         {{"a.wav", 0, 999}, {"b.wav", 150, 1999}}},
        {"pregap at 00:00:00 in the same file still ends the track",
         {{"a.wav", 1000}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 "
         "00:05:00\nTRACK 03 AUDIO\nINDEX 00 00:06:00\nINDEX 01 00:08:00\n",
         0,
         {{"a.wav", 0, 374}, {"a.wav", 375, 449}, {"a.wav", 600, 999}}},
        {"relative subfolder",
         {{"sub/a.wav", 500}},
         "FILE \"sub/a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:01:00\n",
         0,
         {{"sub/a.wav", 75, 499}}},
        {"Windows separators",
         {{"sub/deeper/a.wav", 500}},
         "FILE \"sub\\deeper\\a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         0,
         {{"sub/deeper/a.wav", 0, 499}}},
        {"a Linux name holding a backslash",
         {{"back\\slash.wav", 500}},
         "FILE \"back\\slash.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         0,
         {{"back\\slash.wav", 0, 499}}},
        {"a missing subfolder: the file beside the sheet",
         {{"a.wav", 500}},
         "FILE \"gone/a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         0,
         {{"a.wav", 0, 499}}},
        {"Windows drive path: the file beside the sheet",
         {{"a.wav", 500}},
         "FILE \"C:\\Rips\\Album\\a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         0,
         {{"a.wav", 0, 499}}},
        {"other letter case",
         {{"Sub/Track One.wav", 500}},
         "FILE \"sub/TRACK ONE.WAV\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         0,
         {{"Sub/Track One.wav", 0, 499}}},
        {"decomposed name on disk",
         {{"cafe\xCC\x81.wav", 500}},
         "FILE \"caf\xC3\xA9.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         0,
         {{"cafe\xCC\x81.wav", 0, 499}}},
        {"tabs, lower-case commands and unused commands",
         {{"a.wav", 500}},
         "CATALOG 0000000000000\r\nfile a.wav WAVE\r\n\ttrack 01 audio\r\n\t\tFLAGS "
         "DCP\r\n\t\tISRC "
         "X\r\n\t\tindex 01 00:00:00\r\n",
         0,
         {{"a.wav", 0, 499}}},
        {"INDEX 02 marks a point inside the track",
         {{"a.wav", 3000}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 02 00:05:00\nTRACK 02 "
         "AUDIO\nINDEX 01 00:10:00\nINDEX 03 00:20:00\n",
         0,
         {{"a.wav", 0, 749}, {"a.wav", 750, 2999}}},
        {"gaps in the numbering list no empty tracks",
         {{"a.wav", 3000}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 "
         "00:10:00\nTRACK 05 AUDIO\nINDEX 01 00:20:00\n",
         0,
         {{"a.wav", 0, 749, "Track 01"},
          {"a.wav", 750, 1499, "Track 02"},
          {"a.wav", 1500, 2999, "Track 05"}}},
        {"a track without INDEX 01 is left out",
         {{"a.wav", 3000}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE x\nTRACK 03 "
         "AUDIO\nINDEX 01 00:20:00\n",
         0,
         {{"a.wav", 0, 1499, "Track 01"}, {"a.wav", 1500, 2999, "Track 03"}}},
        {"TRACK before FILE, INDEX 01 after it",
         {{"a.wav", 500}},
         "TRACK 01 AUDIO\nFILE a.wav WAVE\nINDEX 01 00:00:00\n",
         0,
         {{"a.wav", 0, 499}}},
        {"track numbers outside 1..100 are not used",
         {{"a.wav", 3000}},
         "FILE a.wav WAVE\nTRACK 00 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 "
         "00:10:00\nTRACK 101 AUDIO\nTITLE x\nINDEX 01 00:20:00\n",
         0,
         {{"a.wav", 750, 2999, "Track 01"}}},
        {"an empty sheet", {}, "REM nothing\n\n", 0, {}},
        {"INDEX 01 before any FILE",
         {{"a.wav", 500}},
         "TRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE a.wav WAVE\n",
         ERR_DECODE_FAILED,
         {}},
        {"missing file",
         {{"a.wav", 500}},
         "FILE b.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         ERR_DECODE_FAILED,
         {}},
        {"data track",
         {{"a.wav", 500}},
         "FILE a.wav WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         ERR_DECODE_FAILED,
         {}},
        {"falling times",
         {{"a.wav", 3000}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n",
         ERR_DECODE_FAILED,
         {}},
        {"equal times",
         {{"a.wav", 3000}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:10:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n",
         ERR_DECODE_FAILED,
         {}},
        {"pregap after the next start",
         {{"a.wav", 3000}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 "
         "00:10:00\nINDEX 01 00:05:00\n",
         ERR_DECODE_FAILED,
         {}},
        {"start past the end of the file",
         {{"a.wav", 500}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n",
         ERR_DECODE_FAILED,
         {}},
        {"bad time",
         {{"a.wav", 500}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n",
         ERR_DECODE_FAILED,
         {}},
        {"INDEX 100",
         {{"a.wav", 500}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 100 00:00:00\n",
         ERR_DECODE_FAILED,
         {}},
        {"FILE with an unquoted name of two words",
         {{"a b.wav", 500}},
         "FILE a b.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         ERR_DECODE_FAILED,
         {}},
        {"TITLE without text",
         {{"a.wav", 500}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nTITLE\nINDEX 01 00:00:00\n",
         ERR_DECODE_FAILED,
         {}},
        {"file that is not WAVE",
         {{"a.wav", 0}},
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         ERR_DECODE_FAILED,
         {}},
    };
    // Entries that are ignored have no effect on their neighbours. TRACK 101 and its INDEX at
    // frame 1500 are skipped, so track 1 runs on to 2999; a track without INDEX 01 likewise does
    // not end the one before it. Starts must rise strictly, so equal times are refused, and a
    // start must lie inside its file: 00:10:00 is frame 750, beyond a file of 500.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, frames] : c.files) {
            // The seed mixes name length and frame count, so the files of one case differ: a.wav
            // with 1000 frames gets 1005 and b.wav with 2000 gets 2005. Reading the wrong file
            // then shows up in the PCM.
            if (frames > 0)
                Wav(name, frames, static_cast<uint32_t>(name.size() + frames));
            else
                dir.Write(name, std::string_view("not a wave file"));
        }
        CMusicDataCue cue{SourceMakers()};
        // This is an EXPECT so that a failing case still reaches the cleanup below and the
        // remaining cases run.
        EXPECT_EQ(Open(&cue, Sheet(c.sheet)), c.result);
        Expect(&cue, c.tracks);
        // Each case needs an empty folder. The lookup ignores letter case and falls back to the
        // sheet's own folder, so a file left over from an earlier case could satisfy a sheet that
        // should be refused.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        pcm.clear();
    }
}

TEST_F(CueTest, EveryEncodingGivesTheSameTexts) {
    Wav("a.wav", 3000);
    // U+4E0A has the byte 0x0A in UTF-16: the lines must be split on whole units.
    const std::string sheet = "PERFORMER \"\xE5\x9D\x82\xE6\x9C\xAC\xE4\xB9\x9D\"\r\n"
                              "FILE \"a.wav\" WAVE\r\n"
                              "  TRACK 01 AUDIO\r\n"
                              "    TITLE \"\xE4\xB8\x8A\xE3\x82\x92\xE5\x90\x91\xE3\x81\x84\xE3\x81"
                              "\xA6\xE6\xAD\xA9\xE3\x81\x93\xE3\x81\x86\"\r\n"
                              "    INDEX 01 00:00:00\r\n"
                              "  TRACK 02 AUDIO\r\n"
                              "    TITLE \"\xE4\xB8\x8A\xE4\xB8\x8A\"\r\n"
                              "    INDEX 01 00:20:00\r\n";
    const std::string title1 = "\xE4\xB8\x8A\xE3\x82\x92\xE5\x90\x91\xE3\x81\x84\xE3\x81\xA6\xE6"
                               "\xAD\xA9\xE3\x81\x93\xE3\x81\x86";
    const std::string artist = "\xE5\x9D\x82\xE6\x9C\xAC\xE4\xB9\x9D";
    // Two of the five have no mark, so the reader can tell UTF-8 from Shift-JIS only by the bytes
    // of the text itself.
    const std::pair<const char*, Enc> encodings[] = {{"UTF-8", Enc::Utf8},
                                                     {"UTF-8 with mark", Enc::Utf8Bom},
                                                     {"UTF-16LE", Enc::Utf16LeBom},
                                                     {"UTF-16BE", Enc::Utf16BeBom},
                                                     {"Shift-JIS", Enc::ShiftJis}};
    for (const auto& [name, enc] : encodings) {
        SCOPED_TRACE(name);
        CMusicDataCue cue{SourceMakers()};
        ASSERT_EQ(Open(&cue, Sheet(sheet, enc)), 0);
        // The PERFORMER line stands before the first TRACK, so both tracks carry it. The second
        // starts at 20 * 75 = 1500.
        Expect(&cue, {{"a.wav", 0, 1499, title1, artist},
                      {"a.wav", 1500, 2999, "\xE4\xB8\x8A\xE4\xB8\x8A", artist}});
    }
}

TEST_F(CueTest, TextsOfTheSheet) {
    Wav("a.wav", 3000);
    CMusicDataCue cue{SourceMakers()};
    // The album's TITLE must not become a track title: track 2 has none and is called "Track 02".
    // The PERFORMER line comes after the INDEX of track 1 and still belongs to that track, and
    // track 2 does not inherit it.
    ASSERT_EQ(Open(&cue, Sheet("TITLE Album\nFILE a.wav WAVE\nTRACK 01 AUDIO\nTITLE Hello World\n"
                               "INDEX 01 00:00:00\nPERFORMER \"Late\"\nTRACK 02 AUDIO\n"
                               "INDEX 01 00:10:00\n")),
              0);
    // Unquoted texts keep their first word; a PERFORMER after the first TRACK is the track's.
    Expect(&cue, {{"a.wav", 0, 749, "Hello", "Late"}, {"a.wav", 750, 2999, "Track 02", ""}});
}

TEST_F(CueTest, OtherKindsOfFileComeFromTheMakers) {
    // The contents do not matter, as the fakes never read them. The files have to exist, because a
    // sheet that names a missing file is refused before a source is opened.
    dir.Write("a.flac", std::string_view("flac bytes"));
    dir.Write("b.mp3", std::string_view("mp3 bytes"));
    // Answers with a prepared record for index 0 only, the way a source for a single file does.
    // The cue source takes length, type and format text from it.
    struct Fake : CMusicData {
        TrackInfo record;
        CString opened;
        int Open(const OpenParams* p) override {
            opened = p->path;
            return 0;
        }
        int GetTrackInfo(int index, TrackInfo* out) override {
            if (index != 0)
                return ERR_PARAMETER;
            *out = record;
            return 0;
        }
    };
    // Holds one path for each source the plug-in maker is asked for, so its size shows how often
    // a.flac was needed.
    std::vector<CString> opened;
    SourceMakers makers;
    makers.plugin = [&](const CString& path) {
        auto f = std::make_unique<Fake>();
        f->record.sourceType = SOURCE_PLUGIN;
        f->record.formatText = u"FLAC";
        f->record.lengthFrames = 600000; // more than 99 minutes
        f->record.dataBytes = 123;
        opened.push_back(path);
        return f;
    };
    makers.mp3 = [&](bool quick) {
        // The cue source has to ask for a full MP3 source, not a quick one.
        EXPECT_FALSE(quick);
        auto f = std::make_unique<Fake>();
        f->record.sourceType = SOURCE_MP3;
        f->record.formatText = u"MP3";
        f->record.lengthFrames = 1000;
        return f;
    };
    // The start at 120:00:00 is 120 * 4500 = 540000, so track 1 ends at 539999 and track 2 at
    // 599999, the last of the fake's 600000 frames. The MP3 track starts at 75 and ends at 999,
    // the last of 1000.
    const std::string sheet = "FILE a.flac WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                              "TRACK 02 AUDIO\nINDEX 01 120:00:00\n"
                              "FILE b.mp3 MP3\nTRACK 03 AUDIO\nINDEX 01 00:01:00\n";
    CMusicDataCue cue(makers);
    ASSERT_EQ(Open(&cue, Sheet(sheet)), 0);
    Expect(&cue, {{"a.flac", 0, 539999}, {"a.flac", 540000, 599999}, {"b.mp3", 75, 999}});
    std::vector<TrackInfo> t = Tracks(&cue);
    EXPECT_EQ(t[0].sourceType, SOURCE_PLUGIN);
    EXPECT_EQ(t[0].formatText, CString(u"FLAC"));
    EXPECT_EQ(t[1].dataBytes, 123u);
    EXPECT_EQ(t[2].sourceType, SOURCE_MP3);
    // Two tracks lie in a.flac, yet its source was made once; the record is shared between them.
    EXPECT_EQ(opened.size(), 1u);

    // Without the makers those files cannot be read, and the sheet is refused.
    CMusicDataCue bare{SourceMakers()};
    // A single unreadable file is enough to refuse the sheet, and the count must then be 0, not
    // the number of tracks parsed so far.
    EXPECT_EQ(Open(&bare, Sheet(sheet)), ERR_DECODE_FAILED);
    int n = -1;
    EXPECT_EQ(bare.GetTrackCount(&n), 0);
    EXPECT_EQ(n, 0);
}

// A sheet cannot make us open files without end: each file is opened once however many FILE
// lines and tracks name it, a file no track needs is not opened at all, and sheets with more
// FILE lines or tracks than a disc's are refused before anything is opened.
TEST_F(CueTest, TheWorkASheetCausesIsBounded) {
    // Writes each opened path into a list owned by the test case. The list is held by pointer, so
    // it must outlive the source.
    struct CountingMp3 : CMusicData {
        std::vector<CString>* opened;
        explicit CountingMp3(std::vector<CString>* o) : opened(o) {}
        int Open(const OpenParams* p) override {
            opened->push_back(p->path);
            return 0;
        }
        int GetTrackInfo(int index, TrackInfo* out) override {
            if (index != 0)
                return ERR_PARAMETER;
            out->sourceType = SOURCE_MP3;
            out->formatText = u"MP3";
            out->lengthFrames = 45000; // ten minutes
            return 0;
        }
    };
    auto repeat = [](int times, const std::function<std::string(int)>& line) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += line(i);
        return text;
    };
    // Splits seconds into minutes and seconds: 490 becomes 08:10:00. The text stays well below the
    // 64 bytes of the buffer.
    auto track = [](int number, int second) {
        char text[64];
        std::snprintf(text, sizeof text, "TRACK %02d AUDIO\nINDEX 01 %02d:%02d:00\n", number,
                      second / 60, second % 60);
        return std::string(text);
    };
    const std::string fileLine = "FILE a.mp3 MP3\n";
    std::vector<std::string> perTrackFiles;
    // Names run from f0.mp3 to f99.mp3, one for each of the 100 tracks of the case that gives
    // every track its own file.
    for (int i = 0; i < 100; ++i)
        perTrackFiles.push_back("f" + std::to_string(i) + ".mp3");
    // The expected list is compared with its order, so it also fixes when a file is opened: at its
    // first use by a track.
    struct Case {
        const char* name;
        std::string sheet;
        int result;
        int tracks;
        std::vector<std::string> opened; // files opened, in order
    } const cases[] = {
        {"58000 FILE lines of one file, no tracks",
         repeat(58000, [&](int) { return fileLine; }),
         ERR_DECODE_FAILED,
         0,
         {}},
        {"512 FILE lines, no tracks", repeat(512, [&](int) { return fileLine; }), 0, 0, {}},
        {"513 FILE lines", repeat(513, [&](int) { return fileLine; }), ERR_DECODE_FAILED, 0, {}},
        {"a FILE line before every track, all of one file",
         repeat(99, [&](int i) { return fileLine + track(i + 1, i * 5); }),
         0,
         99,
         {"a.mp3"}},
        {"a file per track",
         repeat(
             100,
             [&](int i) { return "FILE f" + std::to_string(i) + ".mp3 MP3\n" + track(i + 1, 0); }),
         0, 100, perTrackFiles},
        {"101 tracks",
         fileLine + repeat(101, [&](int i) { return track(1 + i % 99, i); }),
         ERR_DECODE_FAILED,
         0,
         {}},
        {"one file under two spellings",
         "FILE a.mp3 MP3\n" + track(1, 0) + "FILE A.MP3 MP3\n" + track(2, 10),
         0,
         2,
         {"a.mp3"}},
        {"files no track needs are not opened",
         "FILE b.mp3 MP3\nFILE a.mp3 MP3\n" + track(1, 0) + "FILE b.mp3 MP3\n",
         0,
         1,
         {"a.mp3"}},
        {"a missing file named by every track",
         "FILE gone.mp3 MP3\n" + repeat(50, [&](int i) { return track(i + 1, i); }),
         ERR_DECODE_FAILED,
         0,
         {}},
    };
    dir.Write("a.mp3", std::string_view("mp3 bytes"));
    dir.Write("b.mp3", std::string_view("mp3 bytes"));
    for (const std::string& name : perTrackFiles)
        dir.Write(name, std::string_view("mp3 bytes"));
    // The limits are tested on both sides: 512 FILE lines pass and 513 do not, 100 tracks pass and
    // 101 do not. The 58000 lines take 15 bytes each, 870000 in all, which is below the size the
    // reader refuses, so it is the line count that stops them. In the 101-track sheet the number
    // is 1 + i % 99, so each number stays in range. The last start in the 99-track case is 490 *
    // 75 = 36750, inside the fake's 45000 frames.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each case, declared before the maker that captures it by reference and
        // the cue source that uses that maker.
        std::vector<CString> opened;
        SourceMakers makers;
        makers.mp3 = [&opened](bool) { return std::make_unique<CountingMp3>(&opened); };
        CMusicDataCue cue(makers);
        EXPECT_EQ(Open(&cue, Sheet(c.sheet)), c.result);
        // Starts at -1 so that a refused sheet has to set the count to 0 itself.
        int n = -1;
        cue.GetTrackCount(&n);
        EXPECT_EQ(n, c.tracks);
        std::vector<std::string> want;
        for (const std::string& name : c.opened)
            want.push_back(dir.path() + "/" + name);
        std::vector<std::string> got;
        for (const CString& path : opened)
            got.push_back(path.ToNativePath());
        EXPECT_EQ(got, want);
    }
}

TEST_F(CueTest, FailuresOfTheSheetItself) {
    // One object takes all these failures in turn, so a failed Open must leave it able to report
    // the next one correctly.
    CMusicDataCue cue{SourceMakers()};
    EXPECT_EQ(Open(&cue, dir.path() + "/none.cue"), ERR_CANNOT_OPEN);
    EXPECT_EQ(Open(&cue, dir.path()), ERR_CANNOT_OPEN); // a folder
    std::string fifo = dir.path() + "/pipe.cue";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a plain
    // open would hang the test.
    EXPECT_EQ(Open(&cue, fifo), ERR_CANNOT_OPEN);
    // This is 1048577 bytes, one more than 1 MiB. Blanks alone would parse as an empty sheet, so
    // the refusal comes from the size.
    EXPECT_EQ(Open(&cue, Sheet(std::string((1 << 20) + 1, ' '))), ERR_FILE_TOO_LARGE);
    EXPECT_EQ(cue.Open(nullptr), ERR_PARAMETER);

    // A FIFO named like the audio file must not block the parse.
    std::string audioFifo = dir.path() + "/a.wav";
    ASSERT_EQ(::mkfifo(audioFifo.c_str(), 0600), 0);
    EXPECT_EQ(Open(&cue, Sheet("FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n")),
              ERR_DECODE_FAILED);
}

TEST_F(CueTest, RecordAccess) {
    Wav("a.wav", 500);
    CMusicDataCue cue{SourceMakers()};
    ASSERT_NE(cue.GetFileTypeInfo(), nullptr);
    EXPECT_EQ(CString(cue.GetFileTypeInfo()->extensions), CString(u"cue"));
    EXPECT_EQ(CString(cue.GetFileTypeInfo()->description), CString(u"Cue Sheet"));
    ASSERT_EQ(Open(&cue, Sheet("FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n")), 0);
    TrackInfo t;
    // The sheet gives neither album nor track number, so GetTrackInfo must leave what the caller
    // put there. It fills in a record and does not reset it first.
    t.album = u"kept";
    t.trackNumber = 7;
    EXPECT_EQ(cue.GetTrackInfo(1, &t), ERR_PARAMETER);
    EXPECT_EQ(cue.GetTrackInfo(-1, &t), ERR_PARAMETER);
    EXPECT_EQ(cue.GetTrackInfo(0, nullptr), ERR_PARAMETER);
    ASSERT_EQ(cue.GetTrackInfo(0, &t), 0);
    EXPECT_EQ(t.album, CString(u"kept"));
    EXPECT_EQ(t.trackNumber, 7);
    // The value is never followed; it is merely not null, so that the check below can see ReadNext
    // clear it.
    void* block = reinterpret_cast<void*>(1);
    ReadState st;
    EXPECT_EQ(cue.ReadNext(&block, &st), 0); // delivers nothing itself
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(st.bytes, 0u);
}

} // namespace

namespace {

// The real plug-in host and source, with the counter test plug-in: a cue track of a plug-in
// file reads exactly its range.
class CueWithPluginsTest : public ::testing::Test {
protected:
    // The plug-in has to be in the folder before LoadPlugins runs. The host member already exists
    // at this point but has only been given the path.
    void SetUp() override {
        test_plugins::Install("conforming", "counter", dir.path() + "/Plugin", "counter.ppi");
        ASSERT_EQ(host.LoadPlugins(), 0);
    }
    // Must stay above host: members are built in this order and host's initializer calls
    // dir.path(). They are destroyed in reverse, so the host goes before the folder its plug-ins
    // came from.
    TempDir dir;
    CPluginCtrl host{test_plugins::Path(dir.path() + "/Plugin")};
};

TEST_F(CueWithPluginsTest, TracksOfAPluginFileReadTheirRange) {
    // 441000 sample frames at 44100 Hz are ten seconds, or 441000 / 588 = 750 CD frames, so the
    // last track ends at 749.
    dir.Write("album.cnt", std::string_view("frames=441000\nrate=44100\nblock=4\n"));
    std::string sheet =
        dir.Write("album.cue", std::string_view("FILE \"album.cnt\" WAVE\n"
                                                "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                                "TRACK 02 AUDIO\nINDEX 00 00:03:00\n"
                                                "INDEX 01 00:04:00\n"));
    auto source = std::make_unique<CMusicDataCue>(&host);
    OpenParams p;
    p.path = test_plugins::Path(sheet);
    ASSERT_EQ(source->Open(&p), 0);
    int n = 0;
    ASSERT_EQ(source->GetTrackCount(&n), 0);
    ASSERT_EQ(n, 2);
    // The pregap at 00:03:00 is frame 225, which ends track 1 at 224; track 2 starts at 4 * 75 =
    // 300. The sheet calls the file WAVE, yet the record has the plug-in's type, so that word does
    // not choose the source.
    const int want[2][2] = {{0, 224}, {300, 749}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TrackInfo t;
        ASSERT_EQ(source->GetTrackInfo(i, &t), 0);
        EXPECT_EQ(t.sourceType, SOURCE_PLUGIN);
        EXPECT_EQ(t.formatText, CString(u"CNT, CTR"));
        EXPECT_EQ(t.startFrame, want[i][0]);
        EXPECT_EQ(t.endFrame, want[i][1]);
        EXPECT_EQ(t.lengthFrames, want[i][1] - want[i][0] + 1);

        // Playback opens the named file itself, by the record's type, limited to the range.
        auto player = CreateMusicData(t.path, &host);
        ASSERT_NE(dynamic_cast<CMusicDataPlugin*>(player.get()), nullptr);
        OpenParams q;
        q.path = t.path;
        ASSERT_EQ(player->Open(&q), 0);
        ASSERT_EQ(player->SetPlayRange(t.startFrame, t.endFrame, 0), 0);
        // One CD frame is 44100 / 75 = 588 sample frames, so track 2 starts at 300 * 588 = 176400.
        uint64_t frame = static_cast<uint64_t>(t.startFrame) * 588;
        for (;;) {
            void* block = nullptr;
            ReadState st;
            int r = player->ReadNext(&block, &st);
            if (r == ERR_END_OF_DATA)
                break;
            ASSERT_EQ(r, 0);
            // Each block is checked against the running position, so lost, repeated or shifted
            // frames show even if the total is right. Four is the block size set in album.cnt.
            EXPECT_EQ(test_plugins::FirstBadFrame(static_cast<uint8_t*>(block), st.bytes, 4, frame),
                      -1);
            frame += st.bytes / 4;
            player->FreeBuffer(block);
        }
        // The position must stop just past the inclusive end: for track 2 that is 750 * 588 =
        // 441000, the full length of the file.
        EXPECT_EQ(frame, static_cast<uint64_t>(t.endFrame + 1) * 588);
    }
}

} // namespace

namespace {

// Expects a source that is already open. A refused range gives no bytes, and any nonzero code ends
// the loop, so an error looks like the end of the data; callers therefore have to compare the size
// as well.
Bytes ReadRange(CMusicData* source, const TrackInfo& t) {
    Bytes out;
    if (source->SetPlayRange(t.startFrame, t.endFrame, 0) != 0)
        return out;
    for (;;) {
        void* block = nullptr;
        ReadState st;
        if (source->ReadNext(&block, &st) != 0)
            break;
        auto* b = static_cast<uint8_t*>(block);
        out.insert(out.end(), b, b + st.bytes);
        source->FreeBuffer(block);
    }
    return out;
}

// A real MP3 made by lame: the cue tracks split the decoded stream exactly, with nothing lost
// or doubled at the boundary.
TEST(CueWithMp3, TracksSplitTheDecodedStreamExactly) {
    if (!testing_support::HaveProgram("sox") || !testing_support::HaveProgram("lame"))
        SKIP_WITHOUT_TOOL("sox and lame make the fixture");
    TempDir dir;
    // The steps are joined with &&, so a failure of sox also fails the command and lame never runs
    // on a missing file.
    ASSERT_TRUE(testing_support::RunCommand("cd '" + dir.path() +
                                            "' && sox -V1 -n -r 44100 -c 2 -b 16 tone.wav synth 3 "
                                            "sine 440 && lame --quiet tone.wav a.mp3"));
    std::string sheet = dir.Write("a.cue", std::string_view("FILE \"a.mp3\" MP3\n"
                                                            "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                                            "TRACK 02 AUDIO\nINDEX 01 00:01:00\n"));
    // LoadPlugins is not called on this host, so the MP3 source has to work without any plug-in.
    CPluginCtrl host{test_plugins::Path(dir.path() + "/Plugin")};
    auto cue = CreateMusicData(test_plugins::Path(sheet), &host);
    ASSERT_NE(cue, nullptr);
    OpenParams p;
    p.path = test_plugins::Path(sheet);
    ASSERT_EQ(cue->Open(&p), 0);
    int n = 0;
    cue->GetTrackCount(&n);
    ASSERT_EQ(n, 2);
    TrackInfo t1, t2;
    ASSERT_EQ(cue->GetTrackInfo(0, &t1), 0);
    ASSERT_EQ(cue->GetTrackInfo(1, &t2), 0);
    EXPECT_EQ(t1.sourceType, SOURCE_MP3);
    EXPECT_EQ(t1.formatText, CString(u"MP3"));
    EXPECT_EQ(t1.startFrame, 0);
    // The second track starts at 00:01:00, which is frame 75, so the first ends at 74. Three
    // seconds are 225 frames, which puts the end of the second at 224 or later.
    EXPECT_EQ(t1.endFrame, 74);
    EXPECT_EQ(t2.startFrame, 75);
    EXPECT_GE(t2.endFrame, 224); // the encoder's padding is trimmed, so about three seconds

    // Makes a new source for each read, so that no decoder state carries over from one range to
    // the next. That is what makes the join between the tracks a real test of seeking.
    auto open = [&](const TrackInfo& t) {
        auto s = CreateMusicData(t.path, &host);
        OpenParams q;
        q.path = t.path;
        EXPECT_EQ(s->Open(&q), 0);
        return s;
    };
    // Both tracks name the same file, so the first record with the end of the second describes the
    // whole stream.
    TrackInfo whole = t1;
    whole.endFrame = t2.endFrame;
    // The temporary source lives to the end of the full expression, so it is still there while
    // ReadRange uses the bare pointer.
    Bytes all = ReadRange(open(whole).get(), whole);
    Bytes a = ReadRange(open(t1).get(), t1);
    Bytes b = ReadRange(open(t2).get(), t2);
    // One second of 16-bit stereo: 75 * 588 * 4 = 176400 bytes. An exact size here means the cut
    // falls on the CD frame and not on the edge of an MP3 frame.
    EXPECT_EQ(a.size(), 44100u * 4);
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a.size(), all.size());
    EXPECT_TRUE(a == all);
}

} // namespace

namespace {

// A disc image as rippers leave it: one FLAC file and a sheet, read through the real FLAC
// plug-in; every track's PCM is the encoder's source bytes of exactly its range.
TEST(CueWithFlac, TracksOfAnImageReadTheSourcePcm) {
    const std::string plugin = std::string(VELMORA_PLUGIN_DIR) + "/FlacDec.ppi";
    if (!std::filesystem::exists(plugin) || !testing_support::HaveProgram("flac"))
        SKIP_WITHOUT_TOOL("needs the FLAC plug-in and the flac tool");
    TempDir dir;
    fixtures::WavSpec spec; // 44100 Hz, 16-bit stereo: 2352 bytes per CD frame
    // 300 CD frames are four seconds, 705600 bytes. FLAC is lossless, so the decoded bytes can be
    // compared with these directly, unlike in the MP3 test.
    const Bytes pcm = fixtures::PatternPcm(300 * 2352, 5);
    dir.Write("src.wav", fixtures::MakeWav(spec, pcm));
    ASSERT_TRUE(testing_support::RunCommand("flac -s -o '" + dir.path() + "/image.flac' '" +
                                            dir.path() + "/src.wav'"));
    // The host gets a folder holding this one plug-in, so no other can claim the file.
    std::filesystem::create_directories(dir.path() + "/Plugin");
    std::filesystem::copy_file(plugin, dir.path() + "/Plugin/FlacDec.ppi");
    CPluginCtrl host{test_plugins::Path(dir.path() + "/Plugin")};
    ASSERT_EQ(host.LoadPlugins(), 0);
    std::string sheet = dir.Write("image.cue", std::string_view("FILE \"image.flac\" WAVE\n"
                                                                "  TRACK 01 AUDIO\n"
                                                                "    INDEX 01 00:00:00\n"
                                                                "  TRACK 02 AUDIO\n"
                                                                "    INDEX 00 00:01:50\n"
                                                                "    INDEX 01 00:02:00\n"));
    CMusicDataCue cue(&host);
    OpenParams p;
    p.path = test_plugins::Path(sheet);
    ASSERT_EQ(cue.Open(&p), 0);
    int n = 0;
    cue.GetTrackCount(&n);
    ASSERT_EQ(n, 2);
    // INDEX 00 at 00:01:50 is frame 75 + 50 = 125, so track 1 ends at 124. Track 2 starts at 150,
    // and the pregap of 25 frames between them is read by neither.
    const int want[2][2] = {{0, 124}, {150, 299}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TrackInfo t;
        ASSERT_EQ(cue.GetTrackInfo(i, &t), 0);
        EXPECT_EQ(t.sourceType, SOURCE_PLUGIN);
        EXPECT_EQ(t.startFrame, want[i][0]);
        EXPECT_EQ(t.endFrame, want[i][1]);
        // The 2352 bytes below are 588 sample frames of 4 bytes, so the slice is only right for
        // this block size.
        ASSERT_EQ(t.format.nBlockAlign, 4);
        auto player = CreateMusicData(t.path, &host);
        OpenParams q;
        q.path = t.path;
        ASSERT_EQ(player->Open(&q), 0);
        Bytes got = ReadRange(player.get(), t);
        // Track 2 covers bytes 150 * 2352 = 352800 up to 300 * 2352 = 705600, the very end of the
        // source data.
        Bytes expect(pcm.begin() + t.startFrame * 2352, pcm.begin() + (t.endFrame + 1) * 2352);
        EXPECT_EQ(got.size(), expect.size());
        EXPECT_TRUE(got == expect);
    }
}

} // namespace
