/*
 * Tests how the settings record is loaded from and saved to a config.ini file in a temporary
 * folder. Most tests write a file or fill in a record, pass it through an ini backend, then check
 * either a freshly loaded record or the file's raw text. The file on disk is the state that links
 * these steps, so a load sees only what an earlier write or save left there. Other tests cover
 * failed reads and saves, copied records, a record with no backend, and the default location of
 * the file.
 */
#include "playback/settings/AppConfigData.h"
#include "playback/settings/AppConfigDataAppProfileBackend.h"
#include "playback/settings/AppConfigDataIniFileBackend.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using IniBackend = CAppConfigDataIniFileBackend<CAppConfigDataAppProfileBackend>;

// Builds the string from the byte range, so zero bytes and bytes that are not UTF-8 reach the
// comparisons unchanged.
std::string ReadText(const std::string& path) {
    auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A record stored in config.ini of its own folder.
class SettingsFile : public ::testing::Test {
protected:
    // Only names the file. Nothing exists there until a test writes it or a save creates it.
    std::string path() const { return m_dir.path() + "/config.ini"; }
    // Each call makes a new backend on the same path, so a record from Loaded() shares no backend
    // object with the record that was saved.
    std::shared_ptr<IniBackend> Backend() const {
        return std::make_shared<IniBackend>(CString::FromNativePath(path()));
    }
    // A record loaded from the file as it is now.
    CAppConfigData Loaded(bool* ok = nullptr) const {
        CAppConfigData c;
        c.SetBackend(Backend());
        // Comes before Load because a failed load may leave the values as they were; see
        // SettingsWithoutBackend.
        c.ResetToDefaults();
        bool r = c.Load();
        // Tests that expect a failed load pass ok; the others look only at the values.
        if (ok)
            *ok = r;
        return c;
    }
    void WriteFile(std::string_view text) const { m_dir.Write("config.ini", text); }

    // GoogleTest builds a new fixture for each test, so every test and every parameter case starts
    // with its own folder.
    TempDir m_dir;
};

struct ItemText {
    const char* section;
    const char* key;
    std::string text; // as saved for the default value
};

// Every item, its section and its default as saved.
const std::vector<ItemText> kDefaults = {
    {"Window", "X", "0"},
    {"Window", "Y", "0"},
    {"Window", "Width", "0"},
    {"Window", "Height", "0"},
    {"Config", "Device", ""},
    {"Config", "Mp3Gapless", "false"},
    {"Config", "ThrGapless", "-45"},
    {"Config", "DecodeMode", "0"},
    {"Config", "RamMode", "0"},
    {"Config", "RepeatMode", "0"},
    {"Config", "ShuffleMode", "0"},
    {"Playlist", "File", ""},
    {"Playlist", "WidthPlaying", "0"},
    {"Playlist", "WidthArtist", "0"},
    {"Playlist", "WidthTitle", "0"},
    {"Playlist", "WidthDuration", "0"},
};

// The record is saved as constructed, without ResetToDefaults, so this also shows that
// construction sets the defaults. No file exists beforehand; Save has to create it.
TEST_F(SettingsFile, DefaultsAreSavedAsTheirTextsInTheirSections) {
    CAppConfigData c;
    c.SetBackend(Backend());
    ASSERT_TRUE(c.Save());
    CProfileFile profile;
    ASSERT_EQ(profile.ReadFile(CString::FromNativePath(path())), CProfileFile::ReadResult::Read);
    for (const ItemText& item : kDefaults) {
        CString text;
        // The key must be present even when its text is empty, as with Device and File, so a save
        // may not leave out empty items.
        ASSERT_TRUE(
            profile.GetString(CString::FromUtf8(item.section), CString::FromUtf8(item.key), &text))
            << item.key;
        EXPECT_EQ(text.ToUtf8(), item.text) << item.key;
    }
    // Lookups by key cannot show the layout. This pins the order of the keys, the bare "=" without
    // blanks and the plain line feeds.
    EXPECT_EQ(ReadText(path()).find("[Config]\nDevice=\nMp3Gapless=false\nThrGapless=-45\n") !=
                  std::string::npos,
              true)
        << ReadText(path());
}

TEST_F(SettingsFile, EveryItemRoundTrips) {
    CAppConfigData c;
    c.SetBackend(Backend());
    // Every value set here differs from its default, so an item lost on the way would come back as
    // the default and fail below.
    c.windowX.value = -20;
    c.windowY.value = 30;
    c.windowWidth.value = 1024;
    c.windowHeight.value = 768;
    // A plain value loses its outer blanks on load, as the CrLfAndBom case shows, so saving has to
    // protect these.
    c.device.value = CString(u"  WASAPI: Ünïcode \"DAC\" "); // blanks at both ends, quotes
    c.mp3Gapless.value = true;
    c.thrGapless.value = -60;
    c.decodeMode.value = 1;
    c.ramMode.value = 1;
    c.repeatMode.value = 2;
    c.shuffleMode.value = 1;
    // A path that is not UTF-8, with a line break and a backslash in it.
    c.playlistFile.value = CString::FromNativePath("/music/\xff\xfe list\n2\\x.ppl");
    c.widthPlaying.value = 40;
    c.widthArtist.value = 150;
    c.widthTitle.value = 300;
    c.widthDuration.value = 90;
    ASSERT_TRUE(c.Save());

    bool ok = false;
    CAppConfigData d = Loaded(&ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.windowX.value, -20);
    EXPECT_EQ(d.windowY.value, 30);
    EXPECT_EQ(d.windowWidth.value, 1024);
    EXPECT_EQ(d.windowHeight.value, 768);
    EXPECT_EQ(d.device.value, c.device.value);
    EXPECT_TRUE(d.mp3Gapless.value);
    EXPECT_EQ(d.thrGapless.value, -60);
    EXPECT_EQ(d.decodeMode.value, 1);
    EXPECT_EQ(d.ramMode.value, 1);
    EXPECT_EQ(d.repeatMode.value, 2);
    EXPECT_EQ(d.shuffleMode.value, 1);
    // Compared with the saved value itself: the invalid bytes, the line break and the backslash
    // must all survive a file made of lines.
    EXPECT_EQ(d.playlistFile.value, c.playlistFile.value);
    EXPECT_EQ(d.widthPlaying.value, 40);
    EXPECT_EQ(d.widthArtist.value, 150);
    EXPECT_EQ(d.widthTitle.value, 300);
    EXPECT_EQ(d.widthDuration.value, 90);

    // Saving false writes the text, never 0.
    d.mp3Gapless.value = false;
    ASSERT_TRUE(d.Save());
    EXPECT_NE(ReadText(path()).find("Mp3Gapless=false\n"), std::string::npos);
}

struct LoadCase {
    const char* name;
    const char* file;
    // 0 or 1, matched against the loaded bool.
    int mp3Gapless; // expected
    int thrGapless;
    int decodeMode;
    int repeatMode;
    int widthTitle;
    const char* device;
};

// Takes the folder and helpers from SettingsFile and adds the case as a parameter.
class SettingsLoad : public SettingsFile, public ::testing::WithParamInterface<LoadCase> {};

// Load's own result is not checked here, only the values that the record ends up with.
TEST_P(SettingsLoad, TakesTheFileOrTheDefaults) {
    const LoadCase& c = GetParam();
    WriteFile(c.file);
    CAppConfigData d = Loaded();
    EXPECT_EQ(d.mp3Gapless.value ? 1 : 0, c.mp3Gapless);
    EXPECT_EQ(d.thrGapless.value, c.thrGapless);
    EXPECT_EQ(d.decodeMode.value, c.decodeMode);
    EXPECT_EQ(d.repeatMode.value, c.repeatMode);
    EXPECT_EQ(d.widthTitle.value, c.widthTitle);
    EXPECT_EQ(d.device.value.ToUtf8(), c.device);
}

// The numbers follow LoadCase's order, and 0, -45, 0, 0, 0, "" means all defaults. Only lower-case
// "true" turns Mp3Gapless on. DecodeMode accepts 1 but falls back to 0 for 2 or -1, while
// RepeatMode=7 and WidthTitle=-5 are kept as read. Text that is not wholly a number, such as 1x,
// or is too big for an int, such as 99999999999, gives the default. Among duplicates the first
// wins, even when the section appears twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"Empty", "", 0, -45, 0, 0, 0, ""},
        LoadCase{"LowerTrue", "[Config]\nMp3Gapless=true\nThrGapless=-60\n", 1, -60, 0, 0, 0, ""},
        LoadCase{"CapitalTrue", "[Config]\nMp3Gapless=True\n", 0, -45, 0, 0, 0, ""},
        LoadCase{"NamesIgnoreCase", "[config]\nDEVICE=My DAC\nmp3gapless=true\n", 1, -45, 0, 0, 0,
                 "My DAC"},
        LoadCase{"CrLfAndBom", "\xEF\xBB\xBF[Config]\r\nDevice = Dac \r\nRepeatMode=2\r\n", 0, -45,
                 0, 2, 0, "Dac"},
        LoadCase{"DecodeModeOne", "[Config]\nDecodeMode=1\n", 0, -45, 1, 0, 0, ""},
        LoadCase{"DecodeModeTwo", "[Config]\nDecodeMode=2\n", 0, -45, 0, 0, 0, ""},
        LoadCase{"DecodeModeNegative", "[Config]\nDecodeMode=-1\n", 0, -45, 0, 0, 0, ""},
        LoadCase{"OutOfRangeKept", "[Config]\nRepeatMode=7\n[Playlist]\nWidthTitle=-5\n", 0, -45, 0,
                 7, -5, ""},
        LoadCase{"NotANumber",
                 "[Config]\nThrGapless=loud\nDecodeMode=1x\n[Playlist]\n"
                 "WidthTitle=99999999999\n",
                 0, -45, 0, 0, 0, ""},
        LoadCase{"KeyInOtherSection", "[Window]\nDevice=Wrong\n[Config]\n", 0, -45, 0, 0, 0, ""},
        LoadCase{"FirstOfDuplicates", "[Config]\nDevice=A\nDevice=B\n[Config]\nDevice=C\n", 0, -45,
                 0, 0, 0, "A"},
        LoadCase{"Garbage", "\x01\x02\xff=\n[\n=x\n[Config\nDevice\n\0\0", 0, -45, 0, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Saving edits the existing text rather than writing a new file: foreign lines stay byte for byte,
// and the two ids go whatever the case of their names.
TEST_F(SettingsFile, SaveKeepsWhatIsNotOursAndDropsTheUsbIds) {
    const std::string before = "\xEF\xBB\xBF; my notes\n"
                               "[Config]\n"
                               "VenderId=1234\n"
                               "Device=Old\n"
                               "Extra=kept \xff bytes\n"
                               "productid=5678\n"
                               "garbage line without equals\n"
                               "[Mine]\n"
                               "Key=Value\n";
    WriteFile(before);
    CAppConfigData c = Loaded();
    EXPECT_EQ(c.device.value, CString(u"Old"));
    c.device.value = u"New";
    ASSERT_TRUE(c.Save());
    const std::string after = ReadText(path());
    // rfind with position 0 can match only at the start, so this checks that the byte order mark
    // and the note still come first.
    EXPECT_EQ(after.rfind("\xEF\xBB\xBF; my notes\n", 0), 0u) << after;
    EXPECT_EQ(after.find("VenderId"), std::string::npos) << after;
    EXPECT_EQ(after.find("productid"), std::string::npos) << after;
    EXPECT_NE(after.find("Device=New\n"), std::string::npos) << after;
    EXPECT_NE(after.find("Extra=kept \xff bytes\n"), std::string::npos) << after;
    EXPECT_NE(after.find("garbage line without equals\n"), std::string::npos) << after;
    EXPECT_NE(after.find("[Mine]\nKey=Value\n"), std::string::npos) << after;
    // The file had no [Window] section, so the save must add it.
    EXPECT_NE(after.find("[Window]\nX=0\n"), std::string::npos) << after;
}

TEST_F(SettingsFile, AFileThatCannotBeReadGivesDefaultsAndIsNeverReplaced) {
    // A folder where the file should be: it cannot be read, and a save must not take its place.
    ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
    // Starts as true, so the check below proves that the load reported a failure.
    bool ok = true;
    CAppConfigData c = Loaded(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(c.thrGapless.value, -45);
    c.device.value = u"X";
    EXPECT_FALSE(c.Save());
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsFile, AFailedSaveLeavesTheOldFile) {
    const std::string before = "[Config]\nDevice=Kept\nThrGapless=-50\n";
    WriteFile(before);
    // Marked read-only: loaded, but never rewritten.
    ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
    CAppConfigData c = Loaded();
    EXPECT_EQ(c.device.value, CString(u"Kept"));
    EXPECT_EQ(c.thrGapless.value, -50);
    c.device.value = u"Changed";
    EXPECT_FALSE(c.Save());
    EXPECT_EQ(ReadText(path()), before);

    // Larger than a settings file can be: not read, so not rewritten either.
    ASSERT_EQ(::chmod(path().c_str(), 0644), 0);
    // The 36 bytes of valid settings in front push the size past kMaxFileBytes by exactly that
    // much.
    std::string huge = before + std::string(CProfileFile::kMaxFileBytes, ';');
    WriteFile(huge);
    bool ok = true;
    CAppConfigData d = Loaded(&ok);
    EXPECT_FALSE(ok);
    // Not "Kept", although the file begins with valid settings: nothing is taken from a file over
    // the limit.
    EXPECT_EQ(d.device.value, CString());
    EXPECT_FALSE(d.Save());
    EXPECT_EQ(ReadText(path()).size(), huge.size());
}

TEST_F(SettingsFile, CopiesShareTheBackendAndKeepTheirKeys) {
    CAppConfigData a;
    a.SetBackend(Backend());
    a.device.value = u"From A";
    a.thrGapless.value = -70;
    CAppConfigData b;
    b = a;
    EXPECT_EQ(b.device.value, CString(u"From A"));
    // Key and default must still be right after assignment, since saving and resetting b depend on
    // them.
    EXPECT_EQ(b.thrGapless.key, CString(u"ThrGapless"));
    EXPECT_EQ(b.thrGapless.defaultValue, -45);
    b.device.value = u"From B";
    ASSERT_TRUE(b.Save()); // through a's backend
    // Read through a new backend, so the value must really have reached the file.
    EXPECT_EQ(Loaded().device.value, CString(u"From B"));
    b.ResetToDefaults();
    EXPECT_EQ(b.thrGapless.value, -45);
    // Only the backend is shared; resetting b leaves a's values alone.
    EXPECT_EQ(a.thrGapless.value, -70);
}

TEST(SettingsWithoutBackend, LoadKeepsDefaultsAndSaveStoresNothing) {
    CAppConfigData c;
    c.device.value = u"Set";
    // Without a backend Load fails and leaves the values untouched; it does not reset them.
    EXPECT_FALSE(c.Load());
    EXPECT_EQ(c.device.value, CString(u"Set"));
    EXPECT_FALSE(c.Save());
    c.ResetToDefaults();
    EXPECT_EQ(c.device.value, CString());
}

TEST(SettingsFolder, ConfigIniLivesInTheProductFolderMadePrivate) {
    TempDir home;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the string that getenv returned. Afterwards old
    // serves only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    // Also creates the folder: nothing else in this test does, yet stat finds it below.
    const CString path = DefaultConfigIniPath();
    // The environment belongs to the whole process, so it is put back before the first check. A
    // variable that was unset is removed rather than left empty.
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    const std::string folder = home.path() + "/Ostrand Corporation/Velmora Audio Player";
    EXPECT_EQ(path.ToNativePath(), folder + "/config.ini");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: full access for the owner, none
    // for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace
