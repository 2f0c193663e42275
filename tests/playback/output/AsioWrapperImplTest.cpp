/*
 * Drives CAsioWrapperImpl against stub and real builds of wasapirenderer.so and checks how it
 * loads the library, binds the entries by name, and enumerates and selects devices through them.
 * The fixture points the module folder at one build and creates a wrapper, while a Stub opens the
 * same file to script the library's answers and read back what it was asked. The two share the
 * library's own globals, so the order of resets and unloads matters. The search path test runs a
 * child process, because the loader takes LD_LIBRARY_PATH from the environment at process start.
 */
#include "playback/output/AsioWrapperImpl.h"

#include "platform/FileSystem.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const std::string kStubDir = VELMORA_RENDERER_STUB_DIR;

// Each variant has its own folder around the same file name, because the wrapper is pointed at a
// folder and not at a file.
std::string StubPath(const std::string& variant) {
    return kStubDir + "/" + variant + "/wasapirenderer.so";
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The entries by name, in the order of the library's interface.
std::vector<std::pair<const char*, const void*>> EntryTable(const WasapiRendererEntries& e) {
    // Casting to const void* lets entries with different signatures share one table. POSIX systems
    // allow this conversion, as dlsym depends on it.
    auto p = [](auto fn) { return reinterpret_cast<const void*>(fn); };
    return {{"Init", p(e.Init)},
            {"Exit", p(e.Exit)},
            {"Start", p(e.Start)},
            {"Stop", p(e.Stop)},
            {"GetChannels", p(e.GetChannels)},
            {"GetLatencies", p(e.GetLatencies)},
            {"GetBufferSize", p(e.GetBufferSize)},
            {"CanSampleRate", p(e.CanSampleRate)},
            {"GetSampleRate", p(e.GetSampleRate)},
            {"SetSampleRate", p(e.SetSampleRate)},
            {"GetClockSources", p(e.GetClockSources)},
            {"SetClockSource", p(e.SetClockSource)},
            {"GetSamplePosition", p(e.GetSamplePosition)},
            {"GetChannelInfo", p(e.GetChannelInfo)},
            {"CreateBuffers", p(e.CreateBuffers)},
            {"DisposeBuffers", p(e.DisposeBuffers)},
            {"ControlPanel", p(e.ControlPanel)},
            {"Future", p(e.Future)},
            {"OutputReady", p(e.OutputReady)},
            {"EnumerateWASAPIDevices", p(e.EnumerateWASAPIDevices)},
            {"SelectWASAPIDevice", p(e.SelectWASAPIDevice)},
            {"GetSelectedFlags", p(e.GetSelectedFlags)}};
}

// The stub's controls in the copy of it the wrapper loaded.
class Stub {
public:
    // Opening a file that is already loaded returns the same mapping with one more reference,
    // which is why calls made here affect the library the wrapper uses. The reset clears what an
    // earlier test may have left while the library stayed mapped.
    explicit Stub(const std::string& variant)
        : m_handle(::dlopen(StubPath(variant).c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (m_handle)
            Get<void (*)()>("StubReset")();
    }
    // This drops only the stub's own reference. A wrapper that is still alive keeps the library
    // mapped.
    ~Stub() {
        if (m_handle)
            ::dlclose(m_handle);
    }
    // The result is null when the library did not open or lacks the symbol, and callers invoke it
    // without a check. Tests therefore assert IsOpen() before they use any control.
    template <class Fn> Fn Get(const char* name) const {
        return reinterpret_cast<Fn>(m_handle ? ::dlsym(m_handle, name) : nullptr);
    }
    void Add(const char16_t* name, const char16_t* id) const {
        Get<void (*)(const char16_t*, const char16_t*)>("StubAddDevice")(name, id);
    }
    std::u16string SelectedName() const { return Get<const char16_t* (*)()>("StubSelectedName")(); }
    int32_t SelectedFlags() const { return Get<int32_t (*)()>("StubSelectedFlags")(); }
    bool IsOpen() const { return m_handle != nullptr; }

private:
    void* m_handle;
};

class AsioWrapperImplTest : public ::testing::Test {
protected:
    // The folder set by WrapperFrom outlives the wrapper, so it is cleared here. gtest runs
    // TearDown even after a failed ASSERT, so the next test does not inherit it.
    void TearDown() override { fs_layer::SetModuleFolderForTests(u""); }
    // The folder has to be set before the wrapper is constructed, since the tests expect
    // IsLoaded() to be settled as soon as the constructor returns.
    std::unique_ptr<CAsioWrapperImpl> WrapperFrom(const std::string& folder) {
        fs_layer::SetModuleFolderForTests(CString::FromNativePath(folder));
        return std::make_unique<CAsioWrapperImpl>();
    }
};

TEST_F(AsioWrapperImplTest, WithoutTheLibraryEveryEntryIsNull) {
    testing_support::TempDir empty;
    auto wrapper = WrapperFrom(empty.path());
    EXPECT_FALSE(wrapper->IsLoaded());
    for (const auto& [name, entry] : EntryTable(wrapper->Entries()))
        EXPECT_EQ(entry, nullptr) << name;
    // The vector starts with three rows so that finding it empty proves the call clears old
    // content, even when there is no library to ask.
    std::vector<WasapiDeviceInfo> rows(3);
    EXPECT_EQ(EnumerateWasapiDevices(*wrapper, rows), 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(SelectWasapiDevice(u"WASAPI: Any", *wrapper), 0);
}

TEST_F(AsioWrapperImplTest, EntriesBindByName) {
    // The partial build exports only these five names. Each other entry must stay null without
    // making the load as a whole fail.
    const std::vector<std::string> partialHas = {"Init", "Exit", "GetChannels",
                                                 "EnumerateWASAPIDevices", "SelectWASAPIDevice"};
    struct Case {
        std::string folder;
        bool all; // else only partialHas
    };
    const Case cases[] = {{kStubDir + "/full", true},
                          {kStubDir + "/partial", false},
                          {VELMORA_BIN_DIR, true}}; // the real library
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto wrapper = WrapperFrom(c.folder);
        ASSERT_TRUE(wrapper->IsLoaded());
        for (const auto& [name, entry] : EntryTable(wrapper->Entries())) {
            // The list holds std::string, so find compares the text of the name and not the
            // address of the literal.
            const bool expected =
                c.all || std::find(partialHas.begin(), partialHas.end(), name) != partialHas.end();
            EXPECT_EQ(entry != nullptr, expected) << name;
        }
    }
}

TEST_F(AsioWrapperImplTest, TheRealLibraryShowsOnlyItsExports) {
    const std::string path = std::string(VELMORA_BIN_DIR) + "/wasapirenderer.so";
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    // This lookup shows that the handle works, so the null results below mean hidden symbols and
    // not a bad handle.
    EXPECT_NE(::dlsym(handle, "SelectWASAPIDevice"), nullptr);
    // Mangled names encode the class, method and parameter types. If one of these methods is
    // renamed or its signature changes, its string must follow, or the lookup returns null for the
    // wrong reason.
    EXPECT_EQ(::dlsym(handle, "_ZN18CRendererEndpoints4ListERKNSt7__cxx1112basic_stringIcSt11"
                              "char_traitsIcESaIcEEE"),
              nullptr);
    EXPECT_EQ(::dlsym(handle, "_ZN15CRendererDevice4StopEv"), nullptr);
    ::dlclose(handle);
}

TEST_F(AsioWrapperImplTest, EnumerationIsBoundedAndTerminated) {
    auto wrapper = WrapperFrom(kStubDir + "/full");
    Stub stub("full");
    ASSERT_TRUE(stub.IsOpen());
    auto addRows = [&](int n) {
        for (int i = 0; i < n; ++i)
            stub.Add(u"Row", u"ALSA\\CARD_x");
    };
    // With 70 devices and a reported count of 500, 64 rows must come back: neither the count nor
    // the device total may exceed the capacity. A count of -7 still succeeds but gives no rows,
    // while a failure answer gives none even though three devices exist.
    struct Case {
        const char* label;
        int rows;
        std::optional<int32_t> reported; // else the rows filled
        int32_t answer;
        int expectedResult;
        size_t expectedRows;
    };
    const Case cases[] = {
        {"three rows", 3, std::nullopt, 1, 1, 3},
        {"more than the capacity", 70, std::nullopt, 1, 1, 64},
        {"a count beyond the rows", 70, 500, 1, 1, 64},
        {"a negative count", 3, -7, 1, 1, 0},
        {"a failure answer", 3, std::nullopt, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The wrapper and library stay loaded across the cases, so each one starts from a reset
        // instead of the rows of the case before.
        stub.Get<void (*)()>("StubReset")();
        addRows(c.rows);
        if (c.reported)
            stub.Get<void (*)(int32_t)>("StubSetReportedCount")(*c.reported);
        stub.Get<void (*)(int32_t)>("StubSetEnumerateAnswer")(c.answer);
        std::vector<WasapiDeviceInfo> rows;
        EXPECT_EQ(EnumerateWasapiDevices(*wrapper, rows), c.expectedResult);
        EXPECT_EQ(rows.size(), c.expectedRows);
    }
    stub.Get<void (*)()>("StubReset")();
    stub.Get<void (*)(char16_t)>("StubAddUnterminatedDevice")(u'x');
    std::vector<WasapiDeviceInfo> rows;
    ASSERT_EQ(EnumerateWasapiDevices(*wrapper, rows), 1);
    ASSERT_EQ(rows.size(), 1u);
    // A length of 255 means a terminator stands at index 255 although the stub supplied none.
    // Without it, building the string would read past the field.
    EXPECT_EQ(std::u16string(rows[0].name).size(), 255u);
    EXPECT_EQ(std::u16string(rows[0].id).size(), 255u);
}

TEST_F(AsioWrapperImplTest, SelectionStripsThePrefixAndSetsTheFlags) {
    auto wrapper = WrapperFrom(kStubDir + "/full");
    Stub stub("full");
    ASSERT_TRUE(stub.IsOpen());
    // The flags follow from these ids, not from the names. Keep DAC and Short DAC carry the same
    // vendor and product, but only the first has an '&' after them, so only it gets 0x10001.
    stub.Add(u"Plain DAC", u"USB\\VID_1234&PID_ABCD&CARD_Plain");
    stub.Add(u"Keep DAC", u"USB\\VID_0000&PID_0002&CARD_Keep");
    stub.Add(u"Keep DAC Two", u"USB\\VID_0000&PID_0005&MI_00\\7");
    stub.Add(u"Lower DAC", u"USB\\VID_f1e2&PID_0a01&CARD_Lower");
    stub.Add(u"Onboard", u"HDAUDIO\\VID_0000&PID_0002&x");
    stub.Add(u"Short DAC", u"USB\\VID_0000&PID_0002");
    stub.Add(u"WASAPI: Odd", u"ALSA\\CARD_Odd");
    struct Case {
        const char16_t* given;
        int answer;
        const char16_t* selected; // what the library is asked for
        int32_t flags;
    };
    const Case cases[] = {
        {u"WASAPI: Plain DAC", 1, u"Plain DAC", 0x1},
        {u"Plain DAC", 1, u"Plain DAC", 0x1},
        {u"WASAPI: Keep DAC", 1, u"Keep DAC", 0x10001},
        {u"Keep DAC Two", 1, u"Keep DAC Two", 0x10001},
        {u"Lower DAC", 1, u"Lower DAC", 0x1},
        {u"Onboard", 1, u"Onboard", 0x1},
        {u"Short DAC", 1, u"Short DAC", 0x1},             // no '&' after the ids
        {u"WASAPI: WASAPI: Odd", 1, u"WASAPI: Odd", 0x1}, // the prefix goes once
        {u"plain dac", 0, u"", 0},                        // names compare exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CString(c.given).ToUtf8());
        // The count must rise by one even for the unknown name "plain dac", which shows that the
        // request still reaches the library.
        const int before = stub.Get<int32_t (*)()>("StubSelectCalls")();
        EXPECT_EQ(SelectWasapiDevice(c.given, *wrapper), c.answer);
        EXPECT_EQ(stub.Get<int32_t (*)()>("StubSelectCalls")(), before + 1);
        if (c.answer) {
            EXPECT_EQ(stub.SelectedName(), std::u16string(c.selected));
            EXPECT_EQ(stub.SelectedFlags(), c.flags);
        }
    }
    EXPECT_EQ(SelectWasapiDevice(u"", *wrapper), 0);
}

TEST_F(AsioWrapperImplTest, UnloadingReleasesADeviceTheRendererStillServes) {
    // The stub is opened before any wrapper and outlives them all. Its reference keeps the library
    // mapped after a wrapper unloads, so the exit counter can still be read.
    Stub stub("full");
    ASSERT_TRUE(stub.IsOpen());
    auto exits = [&] { return stub.Get<int32_t (*)()>("StubExitCalls")(); };
    WrapperFrom(kStubDir + "/full").reset();
    EXPECT_EQ(exits(), 0) << "nothing was selected";
    auto serving = WrapperFrom(kStubDir + "/full");
    // This mark alone makes the difference: the wrapper above was destroyed without it and Exit
    // was not called, while here destruction must call it exactly once.
    serving->SetRendererInUse(1);
    serving.reset();
    EXPECT_EQ(exits(), 1) << "its thread must end before the library is unmapped";
}

TEST(AsioWrapperImplDecoy, ALibraryOnTheSearchPathIsNeverLoaded) {
    const std::string decoyDir = kStubDir + "/decoy";
    // If the decoy were absent, the missing marker at the end would prove nothing.
    ASSERT_TRUE(FileExists(decoyDir + "/wasapirenderer.so"));
    testing_support::TempDir scratch;
    const std::string marker = scratch.path() + "/decoy-loaded";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind with position 0 tests for a prefix. The inherited variable is dropped so that the
        // child sees a single LD_LIBRARY_PATH, the decoy's.
        if (entry.rfind("LD_LIBRARY_PATH=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("LD_LIBRARY_PATH=" + decoyDir);
    env.push_back("VELMORA_DECOY_MARKER=" + marker);
    // These pointers refer into the strings of env, so env must be complete by now. Adding to it
    // later could move the strings and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The child (tests/playback/output/stubs/DecoyChild.cpp) runs the binding's checks.
    std::string exe = VELMORA_DECOY_CHILD;
    std::vector<char*> argv = {exe.data(), nullptr};

    // The child starts in the decoy's folder, so a relative lookup would find it there too.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, decoyDir.c_str());
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, so 0 is the success
    // value.
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit code is meaningful only after a normal exit. A child killed by a signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed";
    EXPECT_FALSE(FileExists(marker)) << "the decoy library was loaded";
}

TEST(AsioWrapperImplFlags, DeviceIdsSelectTheKeepOpenFlag) {
    // The match is anchored at the start, as the XUSB row shows, and needs the '&' after the
    // product id. Of the products tried with vendor 0000, 0002 and 0005 give 0x10001 and 0003 does
    // not.
    const std::pair<const char16_t*, int32_t> cases[] = {
        {u"USB\\VID_0000&PID_0002&MI_00", 0x10001},
        {u"USB\\VID_0000&PID_0005&", 0x10001},
        {u"USB\\VID_0000&PID_0003&MI_00", 0x1},
        {u"USB\\VID_f1e2&PID_0a01&MI_00", 0x1},
        {u"USB\\VID_0000&PID_0002", 0x1},
        {u"XUSB\\VID_0000&PID_0002&", 0x1},
        {u"", 0x1},
    };
    for (const auto& [id, flags] : cases)
        EXPECT_EQ(CAsioWrapperImpl::SelectionFlagsForDeviceId(id), flags) << CString(id).ToUtf8();
}

} // namespace
