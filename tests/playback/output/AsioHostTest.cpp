/*
 * Drives the process-wide Asio functions against fake drivers and a stub renderer library, and
 * checks which back end answers, what it returns and how long driver objects live. The fixture
 * installs a factory for the fake driver list, makes a wrapper that finds the renderer in a chosen
 * folder, and keeps shared counters. The tests load a device by name, then run init, buffers and
 * start as an engine would, some with a probe on a second thread. The layer's state outlives a
 * single test, so TearDown closes and resets it.
 */
#include "playback/output/AsioHost.h"
#include "playback/output/AsioWrapperImpl.h"

#include "FakeAsioDriver.h"
#include "platform/FileSystem.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <thread>

namespace {

const std::string kStubDir = VELMORA_RENDERER_STUB_DIR;

// The callbacks a driver thread runs: as the engine's buffer switch does, it asks for the
// position and reports the output ready, and counts the switches.
std::mutex g_switchLock;
std::condition_variable g_switchSignal;
uint64_t g_switches = 0; // guarded by g_switchLock

// Both layer calls come before g_switchLock is taken, so a position call held up in the driver
// does not block the tests that read the counter. A switch counts only once both calls have
// returned.
void CountingBufferSwitch(int32_t, AsioBool) {
    AsioSamples position;
    AsioTimeStamp stamp;
    AsioGetSamplePosition(&position, &stamp);
    AsioOutputReady();
    std::lock_guard<std::mutex> guard(g_switchLock);
    ++g_switches;
    g_switchSignal.notify_all();
}

// Callers hand this value to WaitForSwitchesAfter: with 12 read here the wait ends at 13, which
// proves that a callback finished after the reading.
uint64_t Switches() {
    std::lock_guard<std::mutex> guard(g_switchLock);
    return g_switches;
}

// Waits (at most 10 s) until the switch count passes `after`.
bool WaitForSwitchesAfter(uint64_t after) {
    // The predicate is tested before sleeping, so a switch that arrives between the caller's
    // reading and this lock is not lost.
    std::unique_lock<std::mutex> lock(g_switchLock);
    return g_switchSignal.wait_for(lock, std::chrono::seconds(10),
                                   [after] { return g_switches > after; });
}

// The device probe's sequence: exit, load, init, channels, exit.
bool ProbeDevice(const CString& name) {
    if (name.IsEmpty())
        return false;
    // Closes whatever is open, unless the engine flag protects it. The name check comes first, so
    // an empty name leaves the layer untouched.
    AsioExit();
    AsioDriverInfo info{};
    int32_t inputs = 0, outputs = 0;
    // The chain stops at the first failure, so init is asked only after a successful load. The
    // exit below runs either way and releases what a half-finished probe had loaded.
    const bool usable = AsioLoadDriver(name) && AsioInit(&info) == ASE_OK &&
                        AsioGetChannels(&inputs, &outputs) == ASE_OK && outputs > 0;
    AsioExit();
    return usable;
}

// The tests play the engine on their own thread and the probe on this one. The join makes it valid
// to capture `work` and `result` by reference and to read the result afterwards.
bool RunOnOtherThread(const std::function<bool()>& work) {
    bool result = false;
    std::thread t([&] { result = work(); });
    t.join();
    return result;
}

// The full stub's controls, reached in the loaded copy of the library.
class StubControls {
public:
    // Opening a library that is already loaded gives a handle to the same copy with the same
    // globals. Devices added through this handle are thus the ones the wrapper sees when it loads
    // that file, and the copy keeps its state while the handle is held.
    explicit StubControls(const std::string& variant)
        : m_handle(::dlopen((kStubDir + "/" + variant + "/wasapirenderer.so").c_str(),
                            RTLD_NOW | RTLD_LOCAL)) {}
    ~StubControls() {
        if (m_handle)
            ::dlclose(m_handle);
    }
    // Gives null without a handle or symbol. The methods below call the result directly, so they
    // need an open stub that exports their names.
    template <class Fn> Fn Get(const char* name) const {
        return reinterpret_cast<Fn>(m_handle ? ::dlsym(m_handle, name) : nullptr);
    }
    void Reset() const { Get<void (*)()>("StubReset")(); }
    void AddDevice(const char16_t* name, const char16_t* id) const {
        Get<void (*)(const char16_t*, const char16_t*)>("StubAddDevice")(name, id);
    }
    int32_t SelectCalls() const { return Get<int32_t (*)()>("StubSelectCalls")(); }
    bool IsOpen() const { return m_handle != nullptr; }

private:
    void* m_handle;
};

class AsioHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_counters = std::make_shared<FakeDriverCounters>();
        AsioCallbacks callbacks;
        callbacks.bufferSwitch = CountingBufferSwitch;
        AsioSetHostCallbacks(callbacks);
    }
    void TearDown() override {
        // The flag is cleared first because a failed ASSERT can leave a test with it still set,
        // and it can keep a device open. Exit and the list release must both precede the count at
        // the end, since a driver may be held as the current one or by its list record.
        AsioSetEngineOpen(false);
        AsioExit();
        AsioReleaseDriverList();
        SetAsioWrapper(nullptr);
        AsioSetDriverListFactory(nullptr);
        fs_layer::SetModuleFolderForTests(u"");
        EXPECT_EQ(m_counters->Alive(), 0) << "a driver object outlived the layer's release";
    }

    // Nothing is built here: the layer runs the factory when it needs the list, and m_listBuilds
    // shows how often. The lambda owns copies of the specs and shared pointers, so it does not
    // depend on the fixture object.
    void InstallDrivers(std::vector<FakeDriverSpec> specs) {
        auto counters = m_counters;
        auto builds = m_listBuilds;
        AsioSetDriverListFactory([specs, counters, builds] {
            ++*builds;
            return std::make_unique<FakeAsioDriverList>(specs, counters);
        });
    }
    // variant: a stub folder name, or empty for a folder without any library.
    void MakeWrapper(const std::string& variant) {
        // The folder is set before the wrapper is made, so it is already in effect whenever the
        // wrapper reads it. The empty folder gives a wrapper that has no renderer to turn to.
        fs_layer::SetModuleFolderForTests(CString::FromNativePath(
            variant.empty() ? m_emptyDir.path() : kStubDir + "/" + variant));
        SetAsioWrapper(std::make_shared<CAsioWrapperImpl>());
    }

    std::shared_ptr<FakeDriverCounters> m_counters;
    std::shared_ptr<int> m_listBuilds = std::make_shared<int>(0);
    testing_support::TempDir m_emptyDir;
};

// One row per host call, in an order a driver accepts them.
struct HostCall {
    const char* name;
    std::function<int()> call;
};

// The order matters: buffers are created before start, stop precedes dispose, and Exit is last
// because it releases the driver the other rows need. The expected lists in BackEndCase are
// matched to these rows by position.
std::vector<HostCall> HostCalls() {
    // Static, so that the CreateBuffers row can use it without a capture after this function has
    // returned.
    static AsioBufferInfo infos[2];
    return {
        {"Init",
         [] {
             AsioDriverInfo info{};
             return AsioInit(&info);
         }},
        {"GetChannels",
         [] {
             int32_t i, o;
             return AsioGetChannels(&i, &o);
         }},
        {"GetLatencies",
         [] {
             int32_t i, o;
             return AsioGetLatencies(&i, &o);
         }},
        {"GetBufferSize",
         [] {
             int32_t a, b, c, d;
             return AsioGetBufferSize(&a, &b, &c, &d);
         }},
        {"CanSampleRate", [] { return AsioCanSampleRate(44100.0); }},
        {"SetSampleRate", [] { return AsioSetSampleRate(44100.0); }},
        {"GetChannelInfo",
         [] {
             AsioChannelInfo c{};
             return AsioGetChannelInfo(&c);
         }},
        {"CreateBuffers",
         [] {
             infos[0] = AsioBufferInfo{0, 0, {}};
             infos[1] = AsioBufferInfo{0, 1, {}};
             return AsioCreateBuffers(infos, 2, 256);
         }},
        {"Start", [] { return AsioStart(); }},
        {"GetSamplePosition",
         [] {
             AsioSamples p;
             AsioTimeStamp t;
             return AsioGetSamplePosition(&p, &t);
         }},
        {"OutputReady", [] { return AsioOutputReady(); }},
        {"Future",
         [] {
             AsioIoFormat f;
             f.formatType = kASIOPCMFormat;
             return AsioFuture(kAsioCanDoIoFormat, &f);
         }},
        {"Stop", [] { return AsioStop(); }},
        {"DisposeBuffers", [] { return AsioDisposeBuffers(); }},
        {"GetSelectedFlags", [] { return AsioGetSelectedFlags(); }},
        {"IsRenderer", [] { return AsioIsRenderer(); }},
        {"Exit", [] { return AsioExit(); }},
    };
}

constexpr int NP = ASE_NotPresent;
constexpr int IM = ASE_InvalidMode;
constexpr int SU = ASE_SUCCESS;

struct BackEndCase {
    const char* label;
    std::string wrapper;       // "-" no wrapper; "" wrapper without library; else the stub folder
    const char* load;          // device to load first, or null
    std::vector<int> expected; // one per HostCall row
};

// Runs the same 17 calls against each back end. With the renderer in use, for example, the
// eleventh value is NP because it does not take OutputReady, the twelfth is SU for Future, and the
// two ones are the selected flags and IsRenderer. The partial library still answers Init and
// GetChannels, while the twelve calls after them give NP.
TEST_F(AsioHostTest, EachBackEndAnswersEveryCall) {
    const std::vector<BackEndCase> cases = {
        {"without wrapper",
         "-",
         nullptr,
         {IM, IM, IM, IM, IM, IM, IM, IM, IM, IM, IM, IM, IM, IM, 0, 0, IM}},
        {"no current driver",
         "",
         nullptr,
         {NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, 0, 0, 0}},
        {"ASIO driver", "full", "Fake DAC", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SU, 0, 0, 0, 0, 0}},
        {"ASIO driver, no renderer library",
         "",
         "Fake DAC",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SU, 0, 0, 0, 0, 0}},
        {"renderer in use",
         "full",
         "WASAPI: Stub DAC",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NP, SU, 0, 0, 1, 1, 0}},
        {"renderer lacking entries",
         "partial",
         "Stub DAC",
         {0, 0, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, NP, 0, 1, 0}},
    };
    const auto calls = HostCalls();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InstallDrivers({{"Fake DAC"}});
        // The two cases without a renderer library still open the full stub, so the setup below is
        // the same for each row. The layer cannot reach it there.
        StubControls stub(c.wrapper.empty() || c.wrapper == "-" ? "full" : c.wrapper);
        ASSERT_TRUE(stub.IsOpen());
        stub.Reset();
        stub.AddDevice(u"Stub DAC", u"USB\\VID_1234&PID_ABCD&CARD_Stub");
        if (c.wrapper != "-") {
            MakeWrapper(c.wrapper);
        }
        if (c.load) {
            ASSERT_TRUE(AsioLoadDriver(CString::FromUtf8(c.load)));
        }
        ASSERT_EQ(calls.size(), c.expected.size());
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].call(), c.expected[i]) << calls[i].name;
        // Without a wrapper even an installed driver cannot be loaded.
        if (c.wrapper == "-") {
            EXPECT_FALSE(AsioLoadDriver(u"Fake DAC"));
        }
        // TearDown runs once per test, not per row, so the driver, list and wrapper are dropped
        // here. The wrapper also goes before `stub` closes its handle at the end of the iteration.
        AsioExit();
        AsioReleaseDriverList();
        SetAsioWrapper(nullptr);
    }
}

TEST_F(AsioHostTest, NothingLoadedWritesTheDefaults) {
    MakeWrapper("");
    // The outputs start with values other than the defaults throughout this test, so a call that
    // returned NP without writing them would be noticed.
    int32_t inputs = 5, outputs = 5;
    EXPECT_EQ(AsioGetChannels(&inputs, &outputs), NP);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 0);
    int32_t sizes[4] = {1, 1, 1, 1};
    EXPECT_EQ(AsioGetBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), NP);
    // The OR is zero only if all four sizes are zero.
    EXPECT_EQ(sizes[0] | sizes[1] | sizes[2] | sizes[3], 0);
    AsioChannelInfo channel{};
    channel.type = ASIOSTInt16LSB;
    EXPECT_EQ(AsioGetChannelInfo(&channel), NP);
    EXPECT_EQ(channel.channelGroup, -1);
    EXPECT_EQ(channel.type, 0);
    EXPECT_STREQ(channel.name, "None");
    int32_t dummy = 0;
    AsioBufferInfo infos[2] = {{0, 0, {&dummy, &dummy}}, {0, 1, {&dummy, &dummy}}};
    EXPECT_EQ(AsioCreateBuffers(infos, 2, 256), NP);
    for (const auto& info : infos) {
        EXPECT_EQ(info.buffers[0], nullptr);
        EXPECT_EQ(info.buffers[1], nullptr);
    }
    AsioDriverInfo driver{};
    EXPECT_EQ(AsioInit(&driver), NP);
    EXPECT_STREQ(driver.name, "No ASIO Driver");
}

TEST_F(AsioHostTest, AnInstalledDriverWinsOverARendererDeviceOfTheSameName) {
    InstallDrivers({{"Shared DAC"}});
    StubControls stub("full");
    stub.Reset();
    stub.AddDevice(u"Shared DAC", u"USB\\VID_1234&PID_ABCD&CARD_x");
    MakeWrapper("full");
    EXPECT_TRUE(AsioLoadDriver(u"Shared DAC"));
    EXPECT_EQ(AsioIsRenderer(), 0);
    // Zero select calls show that the renderer was not even asked, not just that it lost.
    EXPECT_EQ(stub.SelectCalls(), 0);
    EXPECT_EQ(m_counters->Alive(), 1);
}

// The renderer flag and the current driver are separate: a renderer load sets the flag and keeps
// the driver, and the failed load clears the flag and keeps the driver too. Of the three objects
// created, two are for the first and second load of "Fake DAC" and one is for "Other DAC".
TEST_F(AsioHostTest, EachLoadChoosesItsBackEndAfresh) {
    InstallDrivers({{"Fake DAC"}, {"Other DAC"}});
    StubControls stub("full");
    stub.Reset();
    stub.AddDevice(u"Stub DAC", u"USB\\VID_1234&PID_ABCD&CARD_x");
    MakeWrapper("full");
    struct Step {
        const char16_t* load;
        bool loads;
        int isRenderer;
        int alive; // driver objects held
    };
    const Step steps[] = {
        {u"Fake DAC", true, 0, 1},
        {u"WASAPI: Stub DAC", true, 1, 1}, // the driver stays current behind the renderer
        {u"Fake DAC", true, 0, 1},         // the flag is cleared by every load
        {u"WASAPI: Stub DAC", true, 1, 1},
        {u"Nobody", false, 0, 1},
        {u"Other DAC", true, 0, 1}, // replaces the current driver
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(CString(step.load).ToUtf8());
        EXPECT_EQ(AsioLoadDriver(step.load), step.loads);
        EXPECT_EQ(AsioIsRenderer(), step.isRenderer);
        EXPECT_EQ(m_counters->Alive(), step.alive);
    }
    EXPECT_EQ(m_counters->created.load(), 3);
}

TEST_F(AsioHostTest, AnUnknownNameKeepsTheCurrentDriver) {
    InstallDrivers({{"Fake DAC", true, true, 6}});
    MakeWrapper("");
    ASSERT_TRUE(AsioLoadDriver(u"Fake DAC"));
    EXPECT_FALSE(AsioLoadDriver(u"Nobody's DAC"));
    // One creation and no destruction prove that the driver was left in place, not released and
    // made again as in the next test.
    EXPECT_EQ(m_counters->created.load(), 1);
    EXPECT_EQ(m_counters->destroyed.load(), 0);
    int32_t inputs = 0, outputs = 0;
    EXPECT_EQ(AsioGetChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(outputs, 6);
}

TEST_F(AsioHostTest, ADriverThatCannotBeMadeRestoresThePreviousOne) {
    // The second field false makes creation fail. The good driver is released before the broken
    // one is tried, so it has to be created a second time; the 4 outputs show that it is current
    // again.
    InstallDrivers({{"Good DAC", true, true, 4}, {"Broken DAC", false}});
    MakeWrapper("");
    ASSERT_TRUE(AsioLoadDriver(u"Good DAC"));
    EXPECT_FALSE(AsioLoadDriver(u"Broken DAC"));
    int32_t inputs = 0, outputs = 0;
    EXPECT_EQ(AsioGetChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(outputs, 4);
    EXPECT_EQ(m_counters->created.load(), 2); // made again after its release
    EXPECT_EQ(m_counters->Alive(), 1);
}

// Two names share their first 40 characters. A comparison cut off there would find "-first" when
// asked for "-second" and report 2 outputs instead of 3.
TEST_F(AsioHostTest, NamesAreMatchedInFullAndInUtf8) {
    const std::string longName(300, 'L');
    const std::string prefix(40, 'P');
    InstallDrivers({{longName, true, true, 1},
                    {prefix + "-first", true, true, 2},
                    {prefix + "-second", true, true, 3},
                    {"Ünïcødé DAC 音", true, true, 4}});
    StubControls stub("full");
    stub.Reset();
    MakeWrapper("full");
    struct Case {
        std::string name;
        bool loads;
        int32_t outputs; // of the driver it loads
    };
    const std::vector<Case> cases = {
        {longName, true, 1},
        {prefix + "-second", true, 3},
        {prefix + "-first", true, 2},
        {"Ünïcødé DAC 音", true, 4},
        {std::string(300, 'M'), false, 0}, // not installed: the renderer is asked, and refuses
        {prefix, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 48));
        // Without this exit a refused name would leave the previous row's driver current, and its
        // outputs would be read instead of 0.
        AsioExit();
        const int selectsBefore = stub.SelectCalls();
        EXPECT_EQ(AsioLoadDriver(CString::FromUtf8(c.name)), c.loads);
        int32_t inputs = 0, outputs = 0;
        AsioGetChannels(&inputs, &outputs);
        EXPECT_EQ(outputs, c.outputs);
        EXPECT_EQ(stub.SelectCalls() - selectsBefore, c.loads ? 0 : 1);
    }
}

TEST_F(AsioHostTest, AFailedInitDropsTheDriverAndExitReleasesIt) {
    // The third field false makes init fail while creation still succeeds.
    InstallDrivers({{"Gone DAC", true, false}});
    MakeWrapper("");
    ASSERT_TRUE(AsioLoadDriver(u"Gone DAC"));
    AsioDriverInfo info{};
    EXPECT_EQ(AsioInit(&info), NP);
    EXPECT_STREQ(info.errorMessage, "fake device is gone");
    EXPECT_STREQ(info.name, "No ASIO Driver");
    int32_t inputs = 0, outputs = 0;
    EXPECT_EQ(AsioGetChannels(&inputs, &outputs), NP);
    EXPECT_EQ(m_counters->Alive(), 1); // its record still holds it
    EXPECT_EQ(AsioExit(), ASE_OK);
    EXPECT_EQ(m_counters->Alive(), 0);
}

TEST_F(AsioHostTest, InitDescribesTheDriver) {
    InstallDrivers({{"Fake DAC"}});
    MakeWrapper("");
    ASSERT_TRUE(AsioLoadDriver(u"Fake DAC"));
    AsioDriverInfo info{};
    ASSERT_EQ(AsioInit(&info), ASE_OK);
    EXPECT_STREQ(info.name, "Fake DAC");
    EXPECT_STREQ(info.errorMessage, "No ASIO Driver Error");
    EXPECT_EQ(info.driverVersion, 7);
}

TEST_F(AsioHostTest, TheReleasedListIsBuiltAgainAtTheNextLoad) {
    InstallDrivers({{"Fake DAC"}});
    MakeWrapper("");
    ASSERT_TRUE(AsioLoadDriver(u"Fake DAC"));
    EXPECT_EQ(*m_listBuilds, 1);
    // Releasing the list also releases the driver loaded from it, hence NP from the next call.
    AsioReleaseDriverList();
    EXPECT_EQ(m_counters->Alive(), 0);
    int32_t inputs = 0, outputs = 0;
    EXPECT_EQ(AsioGetChannels(&inputs, &outputs), NP);
    ASSERT_TRUE(AsioLoadDriver(u"Fake DAC"));
    EXPECT_EQ(*m_listBuilds, 2);
}

// The engine flag is set before the load, and the probes run on other threads. Created ends at 2:
// the engine's driver and one private "Other DAC". The "Engine DAC" probe shares the open object
// and adds none.
TEST_F(AsioHostTest, TheProbeNeverClosesTheEnginesDevice) {
    InstallDrivers({{"Engine DAC", true, true, 2}, {"Other DAC", true, true, 8}});
    StubControls stub("full");
    stub.Reset();
    stub.AddDevice(u"Stub DAC", u"USB\\VID_1234&PID_ABCD&CARD_x");
    MakeWrapper("full");

    // The engine opens and starts its device.
    AsioSetEngineOpen(true);
    ASSERT_TRUE(AsioLoadDriver(u"Engine DAC"));
    AsioDriverInfo info{};
    ASSERT_EQ(AsioInit(&info), ASE_OK);
    AsioBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    ASSERT_EQ(AsioCreateBuffers(infos, 2, 256), ASE_OK);
    ASSERT_EQ(AsioStart(), ASE_OK);
    ASSERT_TRUE(WaitForSwitchesAfter(Switches()));

    struct Case {
        const char16_t* name;
        bool usable;
    };
    const Case cases[] = {
        {u"Engine DAC", true},        // shares the open device
        {u"Other DAC", true},         // a private instance for the probe
        {u"WASAPI: Stub DAC", false}, // the renderer would be taken from the engine
        {u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.name).ToUtf8());
        EXPECT_EQ(RunOnOtherThread([&] { return ProbeDevice(c.name); }), c.usable);
    }
    EXPECT_EQ(stub.SelectCalls(), 0);
    RunOnOtherThread([] {
        AsioReleaseDriverList();
        return true;
    });

    EXPECT_EQ(m_counters->stops.load(), 0);
    EXPECT_EQ(m_counters->Alive(), 1); // the probe's own instance is gone again
    EXPECT_EQ(m_counters->created.load(), 2);
    ASSERT_TRUE(WaitForSwitchesAfter(Switches())) << "the engine's device stopped";
    int32_t inputs = 0, outputs = 0;
    EXPECT_EQ(AsioGetChannels(&inputs, &outputs), ASE_OK);
    // Still 2, not the 8 of "Other DAC": the probe's private instance did not become the engine's
    // current driver.
    EXPECT_EQ(outputs, 2);

    EXPECT_EQ(AsioStop(), ASE_OK);
    // The same exit that spares the device when the probe calls it closes it here, on the thread
    // that opened it.
    EXPECT_EQ(AsioExit(), ASE_OK);
    AsioSetEngineOpen(false);
    EXPECT_EQ(m_counters->Alive(), 0);
}

// The engine's device is unplugged while it is open (paused or not): the probe that shares it
// asks the driver instead of answering from the open state, and still leaves it open.
TEST_F(AsioHostTest, TheProbeAsksTheEnginesDriverWhetherItsDeviceIsThere) {
    // The fake driver shares this flag, so storing false below unplugs the device without a call
    // to the layer.
    auto present = std::make_shared<std::atomic<bool>>(true);
    InstallDrivers({{"Engine DAC", true, true, 2, nullptr, present}});
    MakeWrapper("");
    AsioSetEngineOpen(true);
    ASSERT_TRUE(AsioLoadDriver(u"Engine DAC"));
    AsioDriverInfo info{};
    ASSERT_EQ(AsioInit(&info), ASE_OK);
    AsioBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    ASSERT_EQ(AsioCreateBuffers(infos, 2, 256), ASE_OK);
    ASSERT_EQ(AsioStart(), ASE_OK);
    EXPECT_TRUE(RunOnOtherThread([] { return ProbeDevice(u"Engine DAC"); }));
    present->store(false);
    EXPECT_FALSE(RunOnOtherThread([] { return ProbeDevice(u"Engine DAC"); }));
    EXPECT_EQ(m_counters->stops.load(), 0) << "the probe stopped the engine's device";
    EXPECT_EQ(m_counters->created.load(), 1);
    int32_t inputs = 0, outputs = 0;
    EXPECT_EQ(AsioGetChannels(&inputs, &outputs), ASE_OK) << "the engine lost its device";
    EXPECT_EQ(AsioStop(), ASE_OK);
    EXPECT_EQ(AsioExit(), ASE_OK);
    AsioSetEngineOpen(false);
}

// The probe's first exit destroys the loaded driver, its load creates the second object, and its
// last exit destroys that one as well.
TEST_F(AsioHostTest, WithoutTheEngineFlagTheProbeClosesWhatIsOpen) {
    InstallDrivers({{"Engine DAC"}});
    MakeWrapper("");
    ASSERT_TRUE(AsioLoadDriver(u"Engine DAC"));
    EXPECT_TRUE(RunOnOtherThread([] { return ProbeDevice(u"Engine DAC"); }));
    EXPECT_EQ(m_counters->Alive(), 0);
    EXPECT_EQ(m_counters->created.load(), 2);
}

// The probe runs again and again while the engine's device plays: the device keeps playing.
TEST_F(AsioHostTest, RepeatedProbesLeaveThePlayingDeviceAlone) {
    InstallDrivers({{"Engine DAC"}, {"Other DAC"}});
    MakeWrapper("");
    AsioSetEngineOpen(true);
    ASSERT_TRUE(AsioLoadDriver(u"Engine DAC"));
    AsioDriverInfo info{};
    ASSERT_EQ(AsioInit(&info), ASE_OK);
    AsioBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    ASSERT_EQ(AsioCreateBuffers(infos, 2, 256), ASE_OK);
    ASSERT_EQ(AsioStart(), ASE_OK);
    // Even rounds take a private "Other DAC" and odd rounds share the engine's driver. The other
    // thread meanwhile needs 20 fresh switches, so a device that stopped would fail a wait.
    std::thread prober([] {
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(ProbeDevice(i % 2 ? u"Engine DAC" : u"Other DAC"));
            AsioReleaseDriverList();
        }
    });
    std::thread callbacksSeen([] {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(WaitForSwitchesAfter(Switches()));
    });
    prober.join();
    callbacksSeen.join();
    EXPECT_EQ(m_counters->stops.load(), 0);
    EXPECT_EQ(AsioStop(), ASE_OK);
    EXPECT_EQ(AsioExit(), ASE_OK);
    AsioSetEngineOpen(false);
}

// A callback is inside the layer (in the driver's getSamplePosition) when the driver is
// released: the layer must stop the driver before letting go of it, or the callback's own
// reference would be the last and the driver would be destroyed on its callback thread.
TEST_F(AsioHostTest, AReleasedDriverIsNeverDestroyedOnItsCallbackThread) {
    auto gate = std::make_shared<PositionGate>();
    InstallDrivers({{"Gated DAC", true, true, 2, gate}});
    MakeWrapper("");
    ASSERT_TRUE(AsioLoadDriver(u"Gated DAC"));
    AsioDriverInfo info{};
    ASSERT_EQ(AsioInit(&info), ASE_OK);
    AsioBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    ASSERT_EQ(AsioCreateBuffers(infos, 2, 256), ASE_OK);
    ASSERT_EQ(AsioStart(), ASE_OK);
    ASSERT_TRUE(gate->WaitEntered());
    // Exit gets its own thread because the callback stays at the gate until this thread opens it;
    // an exit that waits for the callback would otherwise block the test. NoteReleased covers an
    // exit that returns without a stop, so the gate opens in that case too.
    std::thread exiter([&] {
        EXPECT_EQ(AsioExit(), ASE_OK);
        gate->NoteReleased();
    });
    EXPECT_TRUE(gate->OpenAfterStopOrRelease());
    exiter.join();
    EXPECT_EQ(m_counters->destroyedOnOwnThread.load(), 0);
    EXPECT_EQ(m_counters->Alive(), 0);
}

// The driver's callback thread asks for the position while two other threads load, start and
// release drivers: no call may reach a freed driver, and nothing may deadlock.
TEST_F(AsioHostTest, CallbacksRunSafelyWhileDriversComeAndGo) {
    InstallDrivers({{"A DAC"}, {"B DAC"}});
    MakeWrapper("");
    // The results after the load are ignored on purpose: without the engine flag the other
    // thread's probe may release the driver between any two of these calls.
    auto openAndStart = [](const char16_t* name) {
        if (!AsioLoadDriver(name))
            return;
        AsioDriverInfo info{};
        AsioInit(&info);
        AsioBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
        AsioCreateBuffers(infos, 2, 256);
        AsioStart();
    };
    openAndStart(u"A DAC");
    ASSERT_TRUE(WaitForSwitchesAfter(Switches()));

    constexpr int kRounds = 40;
    std::thread loader([&] {
        for (int i = 0; i < kRounds; ++i) {
            openAndStart(i % 2 ? u"A DAC" : u"B DAC");
            // The count is read under the lock the wait uses, so no switch slips in between. The
            // wait is limited to 200 ms and its result unused, because the prober may have closed
            // the device; 40 rounds wait 8 s at the most.
            std::unique_lock<std::mutex> lock(g_switchLock);
            const uint64_t seen = g_switches;
            g_switchSignal.wait_for(lock, std::chrono::milliseconds(200),
                                    [seen] { return g_switches > seen; });
        }
    });
    std::thread prober([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The names alternate the opposite way to the loader's. The position call after the
            // probe's exit often finds no driver of its own, and may meet one the loader is just
            // opening or replacing.
            ProbeDevice(i % 2 ? u"B DAC" : u"A DAC");
            AsioSamples position;
            AsioTimeStamp stamp;
            AsioGetSamplePosition(&position, &stamp);
        }
    });
    loader.join();
    prober.join();
    AsioExit();
    AsioReleaseDriverList();
    EXPECT_EQ(m_counters->Alive(), 0);
}

} // namespace
