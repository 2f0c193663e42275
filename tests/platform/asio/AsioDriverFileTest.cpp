/*
 * Runs the file-writing ASIO driver under a fake host and checks that what the host put into its
 * half-buffers is what ends up on disk. The fixture builds drivers that write below a temporary
 * folder, and a test then creates buffers, starts, lets switches happen by Step or by waiting, and
 * stops. Results are read after stop, when the switch count no longer moves. The host's own copy
 * of the bytes, interleaved by a helper here, is the reference for the raw file, while the
 * driver's record and its text file are checked for rate, type and counts. Stalls, failed starts
 * and refused calls are covered as well.
 */
#include "FakeHost.h"
#include "support/TestFiles.h"

#include "platform/asio/AsioDriverFile.h"
#include "platform/asio/AsioSampleFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// A file that cannot be opened gives an empty string, so a missing text record shows up as a
// failed search in the caller.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The raw record as the driver promises it: the host's halves, channels interleaved unit by unit.
Bytes Interleave(const std::vector<std::vector<uint8_t>>& channels, size_t unit) {
    Bytes out;
    // The first channel sets the number of units, so the others must be at least as long. The
    // empty check keeps channels[0] from being read when there is none, and a partial unit at the
    // end is dropped.
    size_t units = channels.empty() ? 0 : channels[0].size() / unit;
    // With two channels of 6 bytes and unit 3, the output is bytes 0-2 of the first, 0-2 of the
    // second, then 3-5 of the first and 3-5 of the second.
    for (size_t u = 0; u < units; ++u)
        for (const auto& ch : channels)
            out.insert(out.end(), ch.begin() + u * unit, ch.begin() + (u + 1) * unit);
    return out;
}

class FileDriverTest : public testing::Test {
protected:
    // Takes the options by value so it can fill them in without changing the caller's copy. A
    // failed init is reported but the driver is still returned, because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    std::unique_ptr<CAsioDriverFile> Make(AsioFileDriverOptions o) {
        // Drivers made without a folder in the same test share this one, and their files are then
        // numbered on from those already there.
        if (o.folder.empty())
            o.folder = dir.path() + "/out";
        o.keepInMemory = true;
        auto d = std::make_unique<CAsioDriverFile>("File output", std::move(o));
        EXPECT_TRUE(d->init(nullptr));
        return d;
    }
    std::string Error(IAsioDriver& d) {
        // getErrorMessage is given no length, so the array itself must be large enough for the
        // message and its terminating zero.
        char text[124];
        d.getErrorMessage(text);
        return text;
    }
    // gtest builds a new fixture for each test, so a test starts with an empty folder; the
    // expected name out-0001.raw depends on that.
    TempDir dir;
};

// One way of running the driver. The name becomes part of the gtest test name, so it must be
// unique in the list and made of letters and digits.
struct PaceCase {
    const char* name;
    AsioFilePace pace;
    bool timeInfo;
};

// gtest finds this by argument-dependent lookup and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const PaceCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from FileDriverTest.
class FileDriverPaceTest : public FileDriverTest, public testing::WithParamInterface<PaceCase> {};

// Whatever the pace, the record holds exactly the halves the host filled, in order.
TEST_P(FileDriverPaceTest, RecordMatchesWhatTheHostWrote) {
    AsioFileDriverOptions o;
    o.pace = GetParam().pace;
    // With a single rate listed, the record is expected to show 48000 although setSampleRate is
    // never called.
    o.rates = {48000};
    o.bufferFrames = 48; // 1 ms a half in real time
    o.sampleType = ASIOSTInt24LSB;
    auto d = Make(o);
    FakeHost host(GetParam().timeInfo);
    ASSERT_EQ(host.CreateBuffers(d.get(), 2, 48), ASE_OK);
    ASSERT_EQ(d->start(), ASE_OK);
    // Under Step the test causes the switches itself, so the count is exact. The other paces run
    // on until stop, so the test can only wait for at least five.
    if (GetParam().pace == AsioFilePace::Step) {
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(d->Step());
    } else {
        ASSERT_TRUE(host.WaitForSwitches(5));
    }
    ASSERT_EQ(d->stop(), ASE_OK);
    EXPECT_FALSE(host.InCallback());
    // Read after stop, since further switches may come between the wait and the stop.
    uint64_t n = host.Switches();
    if (GetParam().pace == AsioFilePace::Step) {
        EXPECT_EQ(n, 5u);
    }
    ASSERT_GE(n, 5u);

    // Halves alternate from 0; positions count frames.
    for (size_t i = 0; i < host.Indexes().size(); ++i) {
        // The third switch, i = 2, must have index 0 and position 96.
        EXPECT_EQ(host.Indexes()[i], static_cast<int>(i % 2));
        EXPECT_EQ(host.Positions()[i], i * 48);
    }
    auto record = d->Record();
    ASSERT_EQ(record.size(), 1u);
    const auto& r = record[0];
    EXPECT_EQ(r.buffers, n);
    EXPECT_EQ(r.rate, 48000.0);
    EXPECT_EQ(r.sampleType, ASIOSTInt24LSB);
    EXPECT_EQ(r.channels, (std::vector<int32_t>{0, 1}));
    ASSERT_EQ(r.data.size(), 2u);
    EXPECT_EQ(r.data[0], host.Written()[0]);
    EXPECT_EQ(r.data[1], host.Written()[1]);
    // 48 frames of 3 bytes make 144 bytes a half, so five switches give 720 bytes a channel.
    EXPECT_EQ(r.data[0].size(), n * 48 * 3);

    EXPECT_EQ(ReadFileBytes(r.rawPath), Interleave(host.Written(), 3));
    EXPECT_EQ(r.rawPath, dir.path() + "/out/out-0001.raw");
    std::string text = ReadText(r.textPath);
    EXPECT_NE(text.find("io format: PCM\n"), std::string::npos) << text;
    EXPECT_NE(text.find("sample rate: 48000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("sample type: Int24LSB (17)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("channels: 0 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("interleave bytes: 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("buffers: " + std::to_string(n) + "\n"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Paces, FileDriverPaceTest,
                         testing::Values(PaceCase{"Fast", AsioFilePace::Fast, false},
                                         PaceCase{"Step", AsioFilePace::Step, true},
                                         PaceCase{"RealTime", AsioFilePace::RealTime, false},
                                         PaceCase{"FastTimeInfo", AsioFilePace::Fast, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The raw record interleaves unit by unit for every unit width and channel count, also when the
// host makes buffers for fewer channels than are offered.
TEST_F(FileDriverTest, RawRecordInterleavesEveryWidth) {
    // offered is the driver's channel count, buffers the number the host creates buffers for, and
    // unit the bytes of one sample. Where buffers is smaller, the record must hold only the
    // channels in use.
    struct Case {
        AsioSampleType type;
        int offered;
        int buffers;
        size_t unit;
    };
    const Case cases[] = {
        {ASIOSTInt16LSB, 1, 1, 2},   {ASIOSTInt16MSB, 2, 2, 2}, {ASIOSTInt24LSB, 3, 3, 3},
        {ASIOSTInt32LSB, 2, 2, 4},   {ASIOSTInt32LSB, 8, 5, 4}, {ASIOSTFloat64LSB, 2, 2, 8},
        {ASIOSTFloat64LSB, 4, 3, 8}, {ASIOSTInt24LSB, 8, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(asio_format::SampleTypeName(c.type)) + " x" +
                     std::to_string(c.buffers) + " of " + std::to_string(c.offered));
        AsioFileDriverOptions o;
        // The address difference is the index of the case, so the folders are w0, w1 and so on. It
        // works only because c is a reference into the array.
        o.folder = dir.path() + "/w" + std::to_string(&c - cases);
        o.channels = c.offered;
        o.sampleType = c.type;
        o.pace = AsioFilePace::Step;
        auto d = Make(o);
        FakeHost host;
        ASSERT_EQ(host.CreateBuffers(d.get(), c.buffers, 64), ASE_OK);
        ASSERT_EQ(d->start(), ASE_OK);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(d->Step());
        ASSERT_EQ(d->stop(), ASE_OK);
        auto r = d->Record().at(0);
        ASSERT_EQ(r.data.size(), static_cast<size_t>(c.buffers));
        // Three steps of 64 frames: 576 bytes a channel for a 3-byte type, 1536 for an 8-byte one.
        EXPECT_EQ(r.data[0].size(), 3u * 64 * c.unit);
        EXPECT_EQ(ReadFileBytes(r.rawPath), Interleave(host.Written(), c.unit));
    }
}

// Native DSD on request: offered only when asked for, one byte a channel in the record.
TEST_F(FileDriverTest, DsdOnRequest) {
    AsioIoFormat f;
    f.formatType = kASIODSDFormat;
    {
        // The inner scope destroys this driver before the DSD one is made on the same folder.
        auto pcmOnly = Make({});
        EXPECT_EQ(pcmOnly->future(kAsioCanDoIoFormat, &f), ASE_NotPresent);
        EXPECT_EQ(pcmOnly->future(kAsioSetIoFormat, &f), ASE_NotPresent);
    }
    AsioFileDriverOptions o;
    o.dsd = true;
    o.dsdRates = {2822400, 5644800};
    o.pace = AsioFilePace::Step;
    auto d = Make(o);
    EXPECT_EQ(d->future(kAsioCanDoIoFormat, &f), ASE_SUCCESS);
    EXPECT_EQ(d->future(kAsioSetIoFormat, &f), ASE_SUCCESS);
    AsioIoFormat got;
    EXPECT_EQ(d->future(kAsioGetIoFormat, &got), ASE_SUCCESS);
    EXPECT_EQ(got.formatType, kASIODSDFormat);
    EXPECT_EQ(d->canSampleRate(2822400), ASE_OK);
    // Once the DSD format is set, the DSD rates apply and an ordinary PCM rate is refused.
    EXPECT_NE(d->canSampleRate(44100), ASE_OK);
    // The second listed rate is chosen so that the check on the record can tell a rate that was
    // set from the first in the list.
    EXPECT_EQ(d->setSampleRate(5644800), ASE_OK);
    AsioChannelInfo info;
    info.channel = 1;
    ASSERT_EQ(d->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.type, ASIOSTDSDInt8MSB1);

    FakeHost host;
    // DSD frames are single bits, so 100 frames are 12.5 bytes a channel. 256 frames are 32 bytes,
    // or eight words, and are accepted on the same driver after the refusal.
    EXPECT_EQ(host.CreateBuffers(d.get(), 2, 100), ASE_InvalidMode) << "not whole 32-bit words";
    ASSERT_EQ(host.CreateBuffers(d.get(), 2, 256), ASE_OK);
    EXPECT_EQ(host.HalfBytes(), 32u);
    ASSERT_EQ(d->start(), ASE_OK);
    ASSERT_TRUE(d->Step());
    ASSERT_TRUE(d->Step());
    ASSERT_EQ(d->stop(), ASE_OK);
    auto r = d->Record().at(0);
    EXPECT_EQ(r.ioFormat, kASIODSDFormat);
    EXPECT_EQ(r.rate, 5644800.0);
    EXPECT_EQ(ReadFileBytes(r.rawPath), Interleave(host.Written(), 1));
    EXPECT_NE(ReadText(r.textPath).find("io format: DSD\n"), std::string::npos);
}

// Every sample type is offered with the half-buffer size its width gives.
TEST_F(FileDriverTest, OffersEverySampleType) {
    // halfBytes is 64 times the width of the container, not of the significant bits:
    // ASIOSTInt32LSB24 holds 24 bits in 4 bytes, hence 256.
    struct Case {
        AsioSampleType type;
        size_t halfBytes; // of 64 frames
    } cases[] = {
        {ASIOSTInt16LSB, 128},   {ASIOSTInt24LSB, 192},   {ASIOSTInt32LSB, 256},
        {ASIOSTFloat32LSB, 256}, {ASIOSTFloat64LSB, 512}, {ASIOSTInt32LSB24, 256},
        {ASIOSTInt16MSB, 128},   {ASIOSTInt24MSB, 192},   {ASIOSTFloat64MSB, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(asio_format::SampleTypeName(c.type)));
        AsioFileDriverOptions o;
        o.sampleType = c.type;
        o.pace = AsioFilePace::Step;
        auto d = Make(o);
        FakeHost host;
        ASSERT_EQ(host.CreateBuffers(d.get(), 1, 64), ASE_OK);
        EXPECT_EQ(host.HalfBytes(), c.halfBytes);
        ASSERT_EQ(d->start(), ASE_OK);
        ASSERT_TRUE(d->Step());
        d->stop();
        auto r = d->Record().back();
        // With one channel there is nothing to interleave, so the file must equal the half-buffer
        // as written, also for the big-endian types.
        EXPECT_EQ(ReadFileBytes(r.rawPath), host.Written()[0]);
    }
}

// A stalled driver makes no further callback; Step says so at once.
TEST_F(FileDriverTest, StallStopsCallbacks) {
    AsioFileDriverOptions o;
    o.pace = AsioFilePace::Step;
    o.stallAfter = 2;
    auto d = Make(o);
    FakeHost host;
    ASSERT_EQ(host.CreateBuffers(d.get(), 2, 32), ASE_OK);
    ASSERT_EQ(d->start(), ASE_OK);
    EXPECT_TRUE(d->Step());
    EXPECT_TRUE(d->Step());
    EXPECT_FALSE(d->Step());
    // Asks for a third switch, which cannot come after the stall; ten seconds is only the upper
    // limit of the wait.
    EXPECT_FALSE(d->WaitForSwitches(3, std::chrono::seconds(10)));
    EXPECT_EQ(d->stop(), ASE_OK);
    EXPECT_EQ(host.Switches(), 2u);
    EXPECT_EQ(d->Record().at(0).buffers, 2u);
}

TEST_F(FileDriverTest, StallOnRequestInRealTime) {
    AsioFileDriverOptions o;
    o.rates = {48000};
    o.bufferFrames = 48;
    auto d = Make(o);
    FakeHost host;
    ASSERT_EQ(host.CreateBuffers(d.get(), 2, 48), ASE_OK);
    ASSERT_EQ(d->start(), ASE_OK);
    ASSERT_TRUE(host.WaitForSwitches(2));
    d->Stall();
    // Read after Stall, yet a switch already under way may not be counted. The wait therefore asks
    // for two more: if before is 7, an eighth switch is allowed and a ninth is a failure.
    uint64_t before = d->SwitchCount();
    EXPECT_FALSE(d->WaitForSwitches(before + 2, std::chrono::seconds(10)));
    d->stop();
    EXPECT_LE(host.Switches(), before + 1); // at most the one under way when it stalled
}

TEST_F(FileDriverTest, FailAtStartAndInit) {
    AsioFileDriverOptions o;
    // A positive number fails that many starts and then lets them succeed; -1 further down fails
    // both starts tried.
    o.failStarts = 1;
    o.pace = AsioFilePace::Step;
    auto d = Make(o);
    FakeHost host;
    ASSERT_EQ(host.CreateBuffers(d.get(), 2, 32), ASE_OK);
    EXPECT_EQ(d->start(), ASE_HWMalfunction);
    EXPECT_NE(Error(*d).find("File output"), std::string::npos) << Error(*d);
    // A failed start leaves no record, and the buffers stay valid, so the next start needs no new
    // CreateBuffers.
    EXPECT_TRUE(d->Record().empty());
    EXPECT_EQ(d->start(), ASE_OK);
    EXPECT_TRUE(d->Step());
    d->stop();
    EXPECT_EQ(host.Switches(), 1u);

    AsioFileDriverOptions always;
    always.failStarts = -1;
    auto never = Make(always);
    FakeHost host2;
    ASSERT_EQ(host2.CreateBuffers(never.get(), 1, 32), ASE_OK);
    EXPECT_EQ(never->start(), ASE_HWMalfunction);
    EXPECT_EQ(never->start(), ASE_HWMalfunction);

    AsioFileDriverOptions noInit;
    noInit.failInit = true;
    // Built directly, because Make expects init to succeed.
    CAsioDriverFile failing("Broken", noInit);
    EXPECT_FALSE(failing.init(nullptr));
    EXPECT_NE(Error(failing).find("Broken"), std::string::npos);

    AsioFileDriverOptions blocked;
    // The parent of this folder is an ordinary file, so the folder cannot be created and init has
    // to fail, naming the path.
    blocked.folder = dir.Write("a-file", "x") + "/out";
    CAsioDriverFile noFolder("Blocked", blocked);
    EXPECT_FALSE(noFolder.init(nullptr));
    EXPECT_NE(Error(noFolder).find(blocked.folder), std::string::npos) << Error(noFolder);
}

// Each start is a record of its own; earlier records in the folder are kept.
TEST_F(FileDriverTest, EachStartGetsTheNextRecordNumber) {
    dir.Write("out/out-0007.raw", "old");
    AsioFileDriverOptions o;
    o.pace = AsioFilePace::Step;
    auto d = Make(o);
    FakeHost host;
    ASSERT_EQ(host.CreateBuffers(d.get(), 2, 32), ASE_OK);
    // The buffers are created once and serve both runs, as stop does not dispose of them.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(d->start(), ASE_OK);
        ASSERT_TRUE(d->Step());
        ASSERT_EQ(d->stop(), ASE_OK);
    }
    auto record = d->Record();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].rawPath, dir.path() + "/out/out-0008.raw");
    EXPECT_EQ(record[1].rawPath, dir.path() + "/out/out-0009.raw");
    // number counts this driver's own starts from 1, while the number in the file name follows the
    // highest one found in the folder.
    EXPECT_EQ(record[1].number, 2);
    EXPECT_EQ(ReadFileBytes(dir.path() + "/out/out-0007.raw"), (Bytes{'o', 'l', 'd'}));
}

// stop returns only after the last callback; ThreadSanitizer checks the host's data as well.
TEST_F(FileDriverTest, StopReturnsAfterTheLastCallback) {
    AsioFileDriverOptions o;
    o.pace = AsioFilePace::Fast;
    auto d = Make(o);
    FakeHost host;
    ASSERT_EQ(host.CreateBuffers(d.get(), 2, 64), ASE_OK);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(d->start(), ASE_OK);
        ASSERT_TRUE(d->WaitForSwitches(3, std::chrono::seconds(10)));
        ASSERT_EQ(d->stop(), ASE_OK);
        EXPECT_FALSE(host.InCallback());
    }
    // Summing over the three records shows that no switch is lost or counted twice across
    // restarts.
    size_t total = 0;
    for (const auto& r : d->Record())
        total += r.buffers;
    EXPECT_EQ(total, host.Switches());
    EXPECT_EQ(host.Written()[0].size(), total * 64 * 4);
    EXPECT_EQ(d->disposeBuffers(), ASE_OK);
    // The first call has already removed the buffers, so a second one is refused.
    EXPECT_EQ(d->disposeBuffers(), ASE_InvalidMode);
}

TEST_F(FileDriverTest, RatesAndOutputReady) {
    AsioFileDriverOptions o;
    o.rates = {44100, 96000};
    o.outputReady = true;
    o.pace = AsioFilePace::Step;
    auto d = Make(o);
    EXPECT_EQ(d->canSampleRate(44100), ASE_OK);
    EXPECT_EQ(d->canSampleRate(96000), ASE_OK);
    EXPECT_EQ(d->canSampleRate(48000), ASE_NoClock);
    // Rates are compared exactly; half a hertz away from a listed rate is not rounded to it.
    EXPECT_EQ(d->canSampleRate(44100.5), ASE_NoClock);
    EXPECT_EQ(d->setSampleRate(48000), ASE_NoClock);
    EXPECT_EQ(d->setSampleRate(96000), ASE_OK);
    int32_t mn, mx, pref, gran;
    ASSERT_EQ(d->getBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
    // The rate has to be set before the size is asked for, as the expected value belongs to 96
    // kHz: 2048 / 96000 is 21.3 ms.
    EXPECT_EQ(pref, 2048); // about 20 ms at 96 kHz
    FakeHost host;
    ASSERT_EQ(host.CreateBuffers(d.get(), 2, pref), ASE_OK);
    // 44100 is in the list, so this refusal comes from the existing buffers and not from the rate.
    EXPECT_EQ(d->setSampleRate(44100), ASE_InvalidMode) << "not while buffers exist";
    ASSERT_EQ(d->start(), ASE_OK);
    ASSERT_TRUE(d->Step());
    d->stop();
    EXPECT_TRUE(host.OutputReadyCalled());

    auto plain = Make({});
    EXPECT_EQ(plain->outputReady(), ASE_NotPresent);
}

} // namespace
