// Objects of FlacDec run side by side: one object held inside a file read (a gated file) keeps
// no other object from opening or decoding.
#include "FlacPluginHarness.h"
#include "FlacTestFixtures.h"
#include "support/RequireTool.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// Reads of one file, named by device and inode, wait at the gate until it opens. fread is
// replaced for this test program; libFLAC reads through it.
struct ReadGate {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false; // guarded by lock, as every member below
    bool open = false;
    bool reached = false;
    dev_t device = 0;
    ino_t inode = 0;

    void Arm(const std::string& path) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        std::lock_guard<std::mutex> g(lock);
        device = st.st_dev;
        inode = st.st_ino;
        armed = true;
        open = false;
        reached = false;
    }
    void Open() {
        std::lock_guard<std::mutex> g(lock);
        open = true;
        changed.notify_all();
    }
    bool WaitReached() {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(60), [&] { return reached; });
    }
    void Pass(FILE* f) {
        struct stat st {};
        if (!f || ::fstat(::fileno(f), &st) != 0)
            return;
        std::unique_lock<std::mutex> g(lock);
        if (!armed || st.st_dev != device || st.st_ino != inode)
            return;
        reached = true;
        changed.notify_all();
        changed.wait(g, [&] { return open; });
    }
};

ReadGate g_gate;

} // namespace

extern "C" size_t fread(void* buffer, size_t size, size_t count, FILE* file) {
    using Fn = size_t (*)(void*, size_t, size_t, FILE*);
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fread"));
    g_gate.Pass(file);
    return real(buffer, size, count, file);
}

namespace flactest {
namespace {

// Signals once a piece of work on another thread has finished.
class Done {
public:
    void Set() {
        std::lock_guard<std::mutex> g(m_lock);
        m_done = true;
        m_changed.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> g(m_lock);
        return m_changed.wait_for(g, std::chrono::seconds(60), [&] { return m_done; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;
};

TEST(FlacThreadTest, OpenAndDecodeGoOnWhileAnotherObjectWaitsInARead) {
    if (!HaveFlac())
        SKIP_WITHOUT_TOOL("flac is not installed");
    ASSERT_TRUE(PluginModule::Get().Loaded()) << PluginModule::Get().Error();
    const Made& held = MakeFixture("gate_held", {44100, 2, 16, 441000, 4096, 41});
    const Made& free = MakeFixture("gate_free", {48000, 2, 24, 96000, 4096, 42});

    Instance blocked;
    ASSERT_EQ(blocked.Open(held.path), 0);
    HostReader blockedHost(blocked.get());
    ASSERT_EQ(blockedHost.SetPlayRange(0, UINT64_MAX), 0);
    Bytes heldOut;
    // The first chunk positions the decoder; the next one goes on without a seek, so its reads
    // happen inside Decode.
    ASSERT_EQ(blockedHost.ReadNext(heldOut), 0);
    g_gate.Arm(held.path);
    int heldResult = 1;
    std::thread holder([&] { heldResult = blockedHost.ReadNext(heldOut); });
    ASSERT_TRUE(g_gate.WaitReached()) << "the decode never read its file";

    Done done;
    Bytes freeOut;
    int freeOpen = 1, freeRead = 1;
    std::thread other([&] {
        Instance dec;
        freeOpen = dec.Open(free.path);
        if (freeOpen == 0) {
            HostReader host(dec.get());
            host.SetPlayRange(0, UINT64_MAX);
            freeRead = host.ReadAll(freeOut);
        }
        done.Set();
    });
    const bool finished = done.Wait();
    g_gate.Open();
    holder.join();
    other.join();

    EXPECT_TRUE(finished) << "an open waited behind another object's read";
    EXPECT_EQ(freeOpen, 0);
    EXPECT_EQ(freeRead, kEndOfData);
    EXPECT_TRUE(SamePcm(free.pcm, freeOut, free.blockAlign));
    EXPECT_EQ(heldResult, 0);
    EXPECT_TRUE(SamePcm(Slice(held.pcm, held.blockAlign, 0, heldOut.size() / held.blockAlign),
                        heldOut, held.blockAlign));
    EXPECT_FALSE(heldOut.empty());
}

} // namespace
} // namespace flactest
