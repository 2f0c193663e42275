/*
 * Runs CRendererDevice against ALSA's file plugin, so what the device plays lands in a raw file
 * that can be checked word by word. The device's thread calls FillHalf, which stamps each sample
 * with its switch, frame and channel; the test waits on the host's condition, stops the device and
 * decodes the file. A second test puts its own write and wait functions between the device and the
 * PCM to imitate a sink that stops taking data. Callbacks and hooks find their state through
 * global pointers, set before the device starts and cleared after it is destroyed.
 */
#include "platform/wasapirenderer/RendererDevice.h"

#include "support/TestFiles.h"

#include <future>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The host side of the callback loop: each switch fills its half with a pattern that names the
// switch and the channel, and the test waits for a number of switches.
struct Host {
    std::mutex lock;
    std::condition_variable signal;
    int switches = 0;        // guarded by lock
    bool inCallback = false; // guarded by lock
    // Outputs 0 and 1; CreateBuffers fills in the two half pointers. FillHalf reads these and
    // frames without the lock, so both must be settled before Start.
    AsioBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    int32_t frames = 0;
};
// The callback has no parameter for its host, so one host is current at a time.
Host* g_host = nullptr;

// The lock is dropped while the samples are written, so a test can see inCallback set if Stop
// returns too early. A sample is switch << 16 | frame << 1 | channel: switch 2, frame 5, channel 1
// gives 131072 + 10 + 1 = 131083. Frame numbers must stay below 32768 to keep clear of the switch
// bits; 256 frames reach 510.
void FillHalf(int32_t half, AsioBool) {
    std::unique_lock<std::mutex> guard(g_host->lock);
    g_host->inCallback = true;
    const int n = g_host->switches;
    guard.unlock();
    for (int c = 0; c < 2; ++c) {
        auto* samples = static_cast<int32_t*>(g_host->infos[c].buffers[half]);
        for (int32_t f = 0; f < g_host->frames; ++f)
            samples[f] = (n << 16) | (f << 1) | c;
    }
    guard.lock();
    g_host->inCallback = false;
    // Counted after the half is filled, so a waiter that sees n switches knows n halves are
    // complete.
    ++g_host->switches;
    g_host->signal.notify_all();
}

TEST(RendererDeviceTest, EachSwitchIsWrittenInterleavedInOrder) {
    testing_support::TempDir dir;
    const std::string raw = dir.path() + "/out.raw";
    Host host;
    host.frames = 256;
    g_host = &host;
    {
        CRendererDevice device;
        device.Select("file:FILE=" + raw + ",FORMAT=raw", 1);
        AsioDriverInfo info{};
        ASSERT_EQ(device.Init(&info), ASE_OK) << info.errorMessage;
        int32_t inputs = -1, outputs = -1;
        ASSERT_EQ(device.GetChannels(&inputs, &outputs), ASE_OK);
        EXPECT_EQ(inputs, 0);
        EXPECT_EQ(outputs, 2);
        ASSERT_EQ(device.CanSampleRate(44100.0), ASE_OK);
        // Rates with a fraction are refused, not rounded.
        EXPECT_NE(device.CanSampleRate(44100.5), ASE_OK);
        ASSERT_EQ(device.SetSampleRate(44100.0), ASE_OK);
        AsioChannelInfo channel{};
        channel.channel = 1;
        ASSERT_EQ(device.GetChannelInfo(&channel), ASE_OK);
        EXPECT_EQ(channel.type, ASIOSTInt32LSB);

        AsioIoFormat dsd;
        dsd.formatType = kASIODSDFormat;
        EXPECT_NE(device.Future(kAsioCanDoIoFormat, &dsd), ASE_SUCCESS) << "PCM only";
        AsioIoFormat pcm;
        pcm.formatType = kASIOPCMFormat;
        EXPECT_EQ(device.Future(kAsioSetIoFormat, &pcm), ASE_SUCCESS);

        AsioCallbacks callbacks;
        callbacks.bufferSwitch = FillHalf;
        ASSERT_EQ(device.CreateBuffers(host.infos, 2, host.frames, &callbacks), ASE_OK);
        // Separate memory for the two halves, so filling one cannot overwrite the other.
        ASSERT_NE(host.infos[0].buffers[0], host.infos[0].buffers[1]);
        ASSERT_EQ(device.Start(), ASE_OK);
        {
            std::unique_lock<std::mutex> lock(host.lock);
            // Eight switches use each half several times. The time limit turns a device that never
            // calls back into a failure instead of a hang.
            ASSERT_TRUE(host.signal.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return host.switches >= 8; }));
        }
        ASSERT_EQ(device.Stop(), ASE_OK);
        int afterStop = 0;
        {
            std::lock_guard<std::mutex> guard(host.lock);
            EXPECT_FALSE(host.inCallback) << "Stop returned inside a callback";
            // The count is taken once Stop has returned and compared again after Exit, so a late
            // callback from either call shows up.
            afterStop = host.switches;
        }
        AsioSamples position;
        AsioTimeStamp stamp;
        ASSERT_EQ(device.GetSamplePosition(&position, &stamp), ASE_OK);
        // The position counts frames and may lag behind the callbacks but not pass them: after 8
        // switches it is at most 2048.
        EXPECT_LE(AsioSamplesToU64(position), static_cast<uint64_t>(afterStop) * 256);
        EXPECT_EQ(device.Exit(), ASE_OK);
        std::lock_guard<std::mutex> guard(host.lock);
        EXPECT_EQ(host.switches, afterStop);
    }
    // The block above has destroyed the device by now, so no callback can need the pointer and the
    // file is closed before it is read.
    g_host = nullptr;

    // Whatever reached the device is whole switches' worth of frames, in switch order.
    const auto bytes = testing_support::ReadFileBytes(raw);
    ASSERT_FALSE(bytes.empty());
    // A frame is two channels of four bytes, 8 bytes in all.
    ASSERT_EQ(bytes.size() % 8, 0u);
    const auto* words = reinterpret_cast<const int32_t*>(bytes.data());
    const size_t frames = bytes.size() / 8;
    for (size_t k = 0; k < frames; ++k) {
        for (int c = 0; c < 2; ++c) {
            // Rebuilds FillHalf's value from the position in the file. Frame 600 is switch 2,
            // frame 88, so channel 1 must hold 131072 + 176 + 1 = 131249; a lost, repeated or
            // swapped half breaks the match.
            const int32_t want = static_cast<int32_t>(((k / 256) << 16) | ((k % 256) << 1) | c);
            ASSERT_EQ(words[k * 2 + c], want) << "frame " << k << " channel " << c;
        }
    }
}

// A sink that takes a budget of frames through the real PCM and then stops taking data, as a
// suspended sound server does to a non-blocking PCM: writes answer -EAGAIN and waits time out, or,
// when gone, the wait reports the device missing. Released, it passes everything on again.
struct StallingSink {
    // Frames the sink will still take; at zero or below it stalls unless released.
    std::atomic<int64_t> budget{0};
    std::atomic<bool> gone{false};
    std::atomic<bool> released{false};
    // Counts waits begun while stalled, which tells the test that the device's thread has reached
    // the sink's refusal.
    std::atomic<int> stalledWaits{0};
    std::mutex lock; // with changed: a stalled wait and the release
    std::condition_variable changed;

    // The flag is atomic, but it is set under the lock so that a wait between testing it and going
    // to sleep cannot miss the notification.
    void Release() {
        {
            std::lock_guard<std::mutex> guard(lock);
            released = true;
        }
        changed.notify_all();
    }
};
StallingSink* g_sink = nullptr;

bool Stalled() {
    return !g_sink->released.load() && g_sink->budget.load() <= 0;
}

// The count is cut to the budget, so the sink never takes more than it was given: with 100 frames
// left, a write of 256 passes 100 on and the next one gets -EAGAIN. Errors from the real PCM go
// back unchanged and cost no budget.
snd_pcm_sframes_t StallingWrite(snd_pcm_t* pcm, const void* frames, snd_pcm_uframes_t count) {
    if (Stalled())
        return -EAGAIN;
    if (!g_sink->released.load())
        count = std::min<snd_pcm_uframes_t>(count, snd_pcm_uframes_t(g_sink->budget.load()));
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm, frames, count);
    if (n > 0)
        g_sink->budget.fetch_sub(n);
    return n;
}

int StallingWait(snd_pcm_t* pcm, int timeoutMs) {
    if (!Stalled())
        return snd_pcm_wait(pcm, timeoutMs);
    std::unique_lock<std::mutex> guard(g_sink->lock);
    // Counted and announced under the lock the test waits with, before this thread sleeps, so the
    // test sees the wait while it is still in progress.
    g_sink->stalledWaits.fetch_add(1);
    g_sink->changed.notify_all();
    if (g_sink->gone.load())
        return -ENODEV;
    // An unbounded wait holds until the test releases the sink (never longer than 30 s).
    const auto limit = std::chrono::milliseconds(timeoutMs < 0 ? 30000 : std::min(timeoutMs, 1000));
    g_sink->changed.wait_for(guard, limit, [] { return g_sink->released.load(); });
    // Zero is snd_pcm_wait's answer for a time-out. It is given after a release too; the next
    // write then finds the sink open.
    return 0;
}

// A sink that stops taking data ends the callbacks without holding the device: Stop and Exit
// return at once, after the last callback, and what the sink took is whole switches in order.
TEST(RendererDeviceTest, ASinkThatStopsTakingDataEndsTheCallbacksAndStopsAtOnce) {
    constexpr int32_t kFrames = 256;
    struct Case {
        const char* name;
        int periods; // taken before the sink stops
        bool gone;
    } cases[] = {
        {"takes nothing", 0, false},
        {"stops after three periods", 3, false},
        {"gone after two periods", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        const std::string raw = dir.path() + "/out.raw";
        Host host;
        host.frames = kFrames;
        g_host = &host;
        StallingSink sink;
        // Whole periods, so the sink stalls on a switch boundary: three periods are 768 frames,
        // switches 0 to 2 pass and switch 3 is refused.
        sink.budget = int64_t(c.periods) * kFrames;
        sink.gone = c.gone;
        g_sink = &sink;
        {
            CRendererDevice device;
            device.Select("file:FILE=" + raw + ",FORMAT=raw", 1);
            RendererPcmIo io;
            io.write = StallingWrite;
            io.wait = StallingWait;
            // The hooks go in before Init, so they are in place for the first write.
            device.SetPcmIo(io);
            AsioDriverInfo info{};
            ASSERT_EQ(device.Init(&info), ASE_OK) << info.errorMessage;
            ASSERT_EQ(device.SetSampleRate(44100.0), ASE_OK);
            AsioCallbacks callbacks;
            callbacks.bufferSwitch = FillHalf;
            ASSERT_EQ(device.CreateBuffers(host.infos, 2, kFrames, &callbacks), ASE_OK);
            ASSERT_EQ(device.Start(), ASE_OK);
            // One switch per period taken, plus the one whose write the sink refuses.
            const int expected = c.periods + 1;
            {
                std::unique_lock<std::mutex> lock(host.lock);
                ASSERT_TRUE(host.signal.wait_for(lock, std::chrono::seconds(10),
                                                 [&] { return host.switches >= expected; }));
            }
            // A missing device may end the thread at its first wait. A merely stalled one must
            // keep waiting, and three waits show it did not give up after a time-out.
            const int waits = c.gone ? 1 : 3;
            {
                std::unique_lock<std::mutex> guard(sink.lock);
                // The result is not looked at here; the check below fails with the actual count if
                // the time ran out.
                sink.changed.wait_for(guard, std::chrono::seconds(10),
                                      [&] { return sink.stalledWaits.load() >= waits; });
            }
            EXPECT_GE(sink.stalledWaits.load(), waits) << "the thread waits on the sink";

            // Stop from another thread, so a stop that never returns fails instead of hanging.
            std::promise<void> stopped;
            std::future<void> stoppedFuture = stopped.get_future();
            std::thread stopper([&] {
                device.Stop();
                stopped.set_value();
            });
            EXPECT_EQ(stoppedFuture.wait_for(std::chrono::seconds(5)), std::future_status::ready)
                << "Stop waits on a sink that takes nothing";
            // Released only after Stop has been timed, since an open sink would hide a Stop that
            // waits for it. It must come before join, so that a blocked Stop can finish and the
            // thread can end.
            sink.Release();
            stopper.join();
            {
                std::lock_guard<std::mutex> guard(host.lock);
                EXPECT_FALSE(host.inCallback);
                EXPECT_EQ(host.switches, expected) << "no switch after the sink stopped";
            }
            EXPECT_EQ(device.Exit(), ASE_OK);
        }
        g_host = nullptr;
        g_sink = nullptr;

        const auto bytes = testing_support::ReadFileBytes(raw);
        // Exactly the budget: three periods give 3 * 256 * 8 = 6144 bytes, none gives an empty
        // file. The sink was open again before Exit, so this also shows that the refused switch
        // was not written late.
        ASSERT_EQ(bytes.size(), size_t(c.periods) * kFrames * 8) << "what the sink took";
        const auto* words = reinterpret_cast<const int32_t*>(bytes.data());
        // Compares the second channel's word of each frame: frame 300 is switch 1, frame 44, so
        // 65536 + 88 + 1 = 65625.
        for (size_t k = 0; k < bytes.size() / 8; ++k)
            ASSERT_EQ(words[k * 2 + 1], int32_t(((k / kFrames) << 16) | ((k % kFrames) << 1) | 1))
                << "frame " << k;
    }
}

// Walks the states in order: nothing selected, initialised without buffers, then bad buffer
// requests. Stop on a device that never started succeeds.
TEST(RendererDeviceTest, CallsOutOfOrderAreRefused) {
    CRendererDevice device;
    AsioDriverInfo info{};
    EXPECT_EQ(device.Init(&info), ASE_NotPresent) << "nothing selected";
    int32_t inputs = 0, outputs = 0;
    EXPECT_EQ(device.GetChannels(&inputs, &outputs), ASE_NotPresent);
    EXPECT_EQ(device.Start(), ASE_InvalidMode);
    EXPECT_EQ(device.Stop(), ASE_OK);

    // ALSA's null PCM discards what it is given, so this part needs no hardware.
    device.Select("null", 1);
    ASSERT_EQ(device.Init(&info), ASE_OK);
    EXPECT_EQ(device.Start(), ASE_InvalidMode) << "no buffers yet";
    AsioCallbacks callbacks;
    // No host is set in this test. That holds because each CreateBuffers below is refused and no
    // Start succeeds, so FillHalf is never called.
    callbacks.bufferSwitch = FillHalf;
    // An input channel, on a device that has outputs only.
    AsioBufferInfo input[1] = {{1, 0, {}}};
    EXPECT_EQ(device.CreateBuffers(input, 1, 256, &callbacks), ASE_InvalidParameter);
    // Channel 2 is one past the last output.
    AsioBufferInfo third[1] = {{0, 2, {}}};
    EXPECT_EQ(device.CreateBuffers(third, 1, 256, &callbacks), ASE_InvalidParameter);
    AsioBufferInfo left[1] = {{0, 0, {}}};
    // Here the 16 frames are at fault; the next call uses 256, the size the other tests create
    // buffers with, and fails for its missing callbacks.
    EXPECT_EQ(device.CreateBuffers(left, 1, 16, &callbacks), ASE_InvalidParameter);
    EXPECT_EQ(device.CreateBuffers(left, 1, 256, nullptr), ASE_InvalidParameter);

    CRendererDevice missing;
    missing.Select("no_such_pcm_anywhere", 1);
    EXPECT_EQ(missing.Init(&info), ASE_NotPresent);
    // The message names the PCM that could not be opened.
    EXPECT_NE(std::string(info.errorMessage).find("no_such_pcm_anywhere"), std::string::npos);
}

} // namespace
