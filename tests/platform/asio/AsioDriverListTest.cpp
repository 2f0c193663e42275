/*
 * Builds CAsioDriverList from made-up cards and conf files in temporary folders, then checks which
 * entries come out, in what order and under what names. A declaration passes through the conf
 * parser into an entry with a type and an options list; Create turns that entry into a driver, and
 * the file driver's options are parsed from the same list. Problems arrive as lines in the
 * fixture's reports, which tests compare with the files they wrote. One test goes the whole way,
 * playing through a created file driver and reading back what it left on disk. No sound hardware
 * is needed.
 */
#include "FakeHost.h"
#include "support/TestFiles.h"

#include "platform/asio/AsioDriverAlsa.h"
#include "platform/asio/AsioDriverConf.h"
#include "platform/asio/AsioDriverFile.h"
#include "platform/asio/AsioDriverList.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testing_support::TempDir;

// The two folders stand for the system's and the user's declarations. Googletest builds a new
// fixture for each test, so folders and reports start empty.
class DriverListTest : public testing::Test {
protected:
    // The cards are captured by value, so the source outlives the argument, but report captures
    // the fixture, so a list built from it must stay within the test. Without an argument the
    // machine has no cards.
    AsioDriverListSources Sources(std::vector<AlsaCardInfo> cards = {}) {
        AsioDriverListSources s;
        s.confFolders = {system.path(), user.path()};
        s.cards = [cards] { return cards; };
        s.report = [this](const std::string& line) { reports.push_back(line); };
        return s;
    }
    std::vector<std::string> Names(const CAsioDriverList& list) {
        std::vector<std::string> names;
        for (int i = 0; i < list.Count(); ++i)
            names.push_back(list.Entry(i)->name);
        return names;
    }
    TempDir system, user;
    std::vector<std::string> reports;
};

// Cards 1 and 2 share a long name but differ in id and device, so the second gets " (2)". The pcm
// option is built from the id and device, not the card number or the shown name: {2, "DAC_1", ...,
// 1} gives hw:CARD=DAC_1,DEV=1.
TEST_F(DriverListTest, OneAlsaDriverPerCardNamedAsAlsaNamesIt) {
    CAsioDriverList list(Sources({{0, "PCH", "HDA Intel PCH", 0},
                                  {1, "DAC", "USB Audio DAC", 0},
                                  {2, "DAC_1", "USB Audio DAC", 1}}));
    EXPECT_EQ(Names(list),
              (std::vector<std::string>{"HDA Intel PCH", "USB Audio DAC", "USB Audio DAC (2)"}));
    const AsioDriverEntry* e = list.Entry(2);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, "alsa");
    ASSERT_EQ(e->options.size(), 1u);
    EXPECT_EQ(e->options[0], (std::pair<std::string, std::string>{"pcm", "hw:CARD=DAC_1,DEV=1"}));
    // Valid indexes here are 0 to 2; one past the end and a negative index both give null.
    EXPECT_EQ(list.Entry(3), nullptr);
    EXPECT_EQ(list.Entry(-1), nullptr);
    EXPECT_TRUE(reports.empty());
}

// Cards first, then the system's declarations, then the user's, each folder in name order;
// names are kept in full, UTF-8, and a name met again gets a suffix.
TEST_F(DriverListTest, DeclaredDriversFollowTheCards) {
    const std::string longName =
        "Ein sehr langer Gerätename für die Ausgabe in Dateien, Wohnzimmer";
    // b.conf is written before a.conf, yet "Shared DAC" must come first, so file names decide the
    // order and not creation. The name in b.conf equals the card's, and the card came earlier, so
    // the declaration takes the suffix.
    system.Write("b.conf", "name=USB Audio DAC\ntype=alsa\npcm=hw:CARD=DAC,DEV=0\n");
    system.Write("a.conf", "# the DAC through the mixer\nname = Shared DAC\ntype = alsa\n"
                           "pcm = default:CARD=DAC\n");
    // Mixed-case keys and CRLF line ends must be accepted: the expected name and folder carry no
    // trailing carriage return, and "TYPE" still sets the type.
    user.Write("x.conf", "Name=" + longName + "\r\nTYPE=file\r\nfolder=/tmp/velmora-out\r\n");
    // Neither a file without the .conf ending nor a hidden one counts as a declaration. Both hold
    // well-formed text, so the file name alone keeps them out, and without a report.
    user.Write("notes.txt", "name=Ignored\ntype=file\nfolder=/tmp\n");
    user.Write(".hidden.conf", "name=Hidden\ntype=file\nfolder=/tmp\n");
    CAsioDriverList list(Sources({{1, "DAC", "USB Audio DAC", 0}}));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"USB Audio DAC", "Shared DAC",
                                                     "USB Audio DAC (2)", longName}));
    EXPECT_GT(longName.size(), 32u);
    // Only the declared drivers say so; the card's driver was found on the machine.
    EXPECT_FALSE(list.Entry(0)->declared);
    EXPECT_TRUE(list.Entry(1)->declared);
    EXPECT_TRUE(list.Entry(3)->declared);
    EXPECT_EQ(list.Entry(3)->type, "file");
    // Name and type move into the entry's own fields; what remains in options is the part meant
    // for the driver.
    EXPECT_EQ(list.Entry(3)->options,
              (std::vector<std::pair<std::string, std::string>>{{"folder", "/tmp/velmora-out"}}));
    EXPECT_TRUE(reports.empty());
}

// A malformed declaration is left out with a line naming its file; the others stay.
TEST_F(DriverListTest, MalformedDeclarationsAreSkipped) {
    // The numbered file names sort in table order, which lets reports[i] be matched with cases[i];
    // a new case must keep that order. Case 17 is all comment after its two valid lines, so its
    // size is what gets it refused. Case 19 would need 32 channels * 8 bytes * 16777216 frames =
    // 4294967296 bytes for one half, one more than 32 bits can hold.
    struct Case {
        const char* file;
        std::string text;
        const char* why;
    } cases[] = {
        {"01.conf", "name=A\ntype=alsa\npcm\n", "no '='"},
        {"02.conf", "type=alsa\npcm=hw:0\n", "no name"},
        {"03.conf", "name=\ntype=alsa\npcm=hw:0\n", "empty name"},
        {"04.conf", "name=B\ntype=plugin\n", "unknown type"},
        {"05.conf", "name=C\ntype=/usr/lib/libdriver.so\n", "unknown type"},
        {"06.conf", "name=D\ntype=file\nlibrary=/tmp/x.so\n", "unknown key"},
        {"07.conf", "name=E\ntype=alsa\n", "pcm"},
        {"08.conf", "name=F\nname=G\ntype=file\n", "twice"},
        {"09.conf", "name=\xC3\x28\ntype=file\n", "UTF-8"},
        {"10.conf", "name=H\ntype=file\nchannels=0\n", "channels"},
        {"11.conf", "name=I\ntype=file\nfolder=relative/path\n", "folder"},
        {"12.conf", "name=J\ntype=file\npace=slow\n", "pace"},
        {"13.conf", "name=K\ntype=file\nrates=44100,,48000\n", "rates"},
        {"14.conf", "name=L\ntype=alsa\npcm=hw:0\nfolder=/tmp\n", "pcm"},
        {"15.conf", "=x\nname=M\ntype=file\n", "without a key"},
        {"16.conf", "name=N\ntype=file\nsampletype=DSDInt8MSB1\n", "sampletype"},
        {"17.conf", std::string("name=O\ntype=file\n") + std::string(70000, '#'), "larger"},
        {"18.conf", "", "needs a folder"},
        {"19.conf", "name=Q\ntype=file\nchannels=32\nsampletype=Float64LSB\nbuffersize=16777216\n",
         "more than the 65536 frames"},
        {"20.conf", "name=R\ntype=file\nbuffersize=65537\n", "more than the 65536 frames"},
        {"21.conf", "name=S\ntype=file\nbuffersize=99999999999\n", "bad value"},
        {"22.conf", "name=T\ntype=file\nbuffersize=0\n", "bad value"},
    };
    // The empty text of 18.conf marks a file written separately below: pace=fast with no folder.
    for (const Case& c : cases)
        if (!c.text.empty())
            user.Write(c.file, c.text);
    user.Write("18.conf", "name=P\ntype=file\npace=fast\n");
    // Sorts after the malformed files, so it is listed only if none of them ends the scan.
    user.Write("99.conf", "name=Good\ntype=file\nfolder=/tmp/out\n");
    CAsioDriverList list(Sources());
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Good"}));
    // One line per bad file, no more: a second report for the same file would shift the pairs
    // compared below. Fatal, because the loop indexes reports by case.
    ASSERT_EQ(reports.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_NE(reports[i].find(user.path() + "/" + cases[i].file), std::string::npos)
            << reports[i];
        EXPECT_NE(reports[i].find(cases[i].why), std::string::npos) << reports[i];
    }
}

TEST_F(DriverListTest, WithoutAReporterProblemsGoToStderr) {
    user.Write("bad.conf", "garbage\n");
    AsioDriverListSources s = Sources();
    s.report = nullptr;
    // Capture starts before the list is built, because the constructor reads the folders and
    // reports.
    testing::internal::CaptureStderr();
    CAsioDriverList list(s);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_NE(err.find("bad.conf"), std::string::npos) << err;
}

TEST_F(DriverListTest, CreatesTheDeclaredType) {
    // The output folder lies inside the fixture's temporary folder, and pace=step leaves the
    // timing of switches to the test.
    user.Write("f.conf", "name=Files\ntype=file\nfolder=" + user.path() +
                             "/out\nchannels=4\nsampletype=Int16LSB\npace=step\n");
    CAsioDriverList list(Sources({{0, "DAC", "USB Audio DAC", 0}}));
    ASSERT_EQ(list.Count(), 2);
    auto alsa = list.Create(0);
    // Checks the type only; init is not called on the ALSA driver, so the invented card need not
    // exist.
    EXPECT_TRUE(dynamic_cast<CAsioDriverAlsa*>(alsa.get()));
    auto file = list.Create(1);
    ASSERT_TRUE(dynamic_cast<CAsioDriverFile*>(file.get()));
    ASSERT_TRUE(file->init(nullptr));
    int32_t in, out;
    ASSERT_EQ(file->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(out, 4);
    AsioChannelInfo info;
    // The last of the four declared channels, so this also shows that channels=4 reached the
    // driver.
    info.channel = 3;
    ASSERT_EQ(file->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.type, ASIOSTInt16LSB);
    char name[32];
    file->getDriverName(name);
    EXPECT_STREQ(name, "Files");
    EXPECT_EQ(list.Create(2), nullptr);

    // Played to, it leaves the words it was given in its folder, as the README says.
    FakeHost host;
    ASSERT_EQ(host.CreateBuffers(file.get(), 4, 16), ASE_OK);
    ASSERT_EQ(file->start(), ASE_OK);
    // The cast is checked by the dynamic_cast above. Each Step makes one buffer switch, so two
    // steps give the "buffers: 2" expected in the record.
    auto* steps = static_cast<CAsioDriverFile*>(file.get());
    ASSERT_TRUE(steps->Step());
    ASSERT_TRUE(steps->Step());
    ASSERT_EQ(file->stop(), ASE_OK);
    // The host keeps one byte run per channel while the file is interleaved, so two-byte samples
    // are taken from each channel in turn: bytes 0 to 7 of the file are the first sample of
    // channels 0 to 3.
    testing_support::Bytes expected;
    for (size_t i = 0; i < host.Written()[0].size(); i += 2)
        for (const auto& ch : host.Written())
            expected.insert(expected.end(), ch.begin() + i, ch.begin() + i + 2);
    EXPECT_EQ(testing_support::ReadFileBytes(user.path() + "/out/out-0001.raw"), expected);
    // 2 switches * 16 frames * 2 bytes * 4 channels = 256 bytes. Without this, two empty results
    // would compare equal.
    EXPECT_EQ(expected.size(), 2u * 16 * 2 * 4);
    auto text = testing_support::ReadFileBytes(user.path() + "/out/out-0001.txt");
    std::string record(text.begin(), text.end());
    EXPECT_NE(record.find("driver: Files\n"), std::string::npos) << record;
    EXPECT_NE(record.find("sample type: Int16LSB (16)\n"), std::string::npos) << record;
    EXPECT_NE(record.find("channels: 0 1 2 3\n"), std::string::npos) << record;
    EXPECT_NE(record.find("buffers: 2\n"), std::string::npos) << record;
}

// The machine's declarations: the system folder, then the user's under the settings folder.
TEST(DriverListSources, SystemFolders) {
    TempDir config;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer getenv returned. The old value goes back
    // right after System() has run, before the checks, so other tests in the process see their own
    // environment.
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    AsioDriverListSources s = AsioDriverListSources::System();
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(s.confFolders,
              (std::vector<std::string>{
                  "/etc/velmora/asio-drivers.d",
                  config.path() + "/Ostrand Corporation/Velmora Audio Player/asio-drivers.d"}));
    EXPECT_TRUE(s.cards);
    EXPECT_TRUE(s.alsa.realtimePriority);
    EXPECT_FALSE(s.alsa.config);
}

TEST(DriverConf, ParsesFileOptions) {
    AsioDriverEntry e;
    std::string why;
    // The text goes through both stages: Parse splits it into entry and options, then
    // ParseAsioFileDriverOptions gives the options their types. "all" becomes -1 failing starts,
    // and the space after the comma in rates is accepted.
    ASSERT_TRUE(asio_driver_conf::Parse("name=F\ntype=file\nfolder=/x\ndsd=yes\n"
                                        "dsdsampletype=DSDInt8NER8\nrates=44100, 48000\n"
                                        "buffersize=512\nfailstarts=all\nstallafter=10\n"
                                        "outputready=true\n",
                                        &e, &why))
        << why;
    AsioFileDriverOptions o;
    ASSERT_TRUE(ParseAsioFileDriverOptions(e.options, &o, &why)) << why;
    EXPECT_EQ(o.folder, "/x");
    EXPECT_TRUE(o.dsd);
    EXPECT_EQ(o.dsdSampleType, ASIOSTDSDInt8NER8);
    EXPECT_EQ(o.rates, (std::vector<double>{44100, 48000}));
    EXPECT_EQ(o.bufferFrames, 512);
    EXPECT_EQ(o.failStarts, -1);
    EXPECT_EQ(o.stallAfter, 10);
    EXPECT_TRUE(o.outputReady);
    // The largest size accepted; 65537 is refused in the malformed cases above.
    ASSERT_TRUE(ParseAsioFileDriverOptions({{"buffersize", "65536"}}, &o, &why)) << why;
    EXPECT_EQ(o.bufferFrames, 65536);
}

} // namespace
