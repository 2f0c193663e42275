/*
 * Runs the renderer's device through its ASIO-style calls against ALSA's file and null plugins, so
 * no sound card is needed. The first test plays numbered samples into a raw file: the device calls
 * FillHalf, which fills the halves and counts switches, while the test thread waits, stops the
 * device and then compares the file with the same formula. The second test makes calls too early
 * or with bad arguments and checks the error codes.
 */
#include "platform/wasapirenderer/RendererDevice.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// The host side of the callback loop: each switch fills its half with a pattern that names the
// switch and the channel, and the test waits for a number of switches.
struct Host {
    std::mutex lock;
    std::condition_variable signal;
    int switches = 0;        // guarded by lock
    bool inCallback = false; // guarded by lock
    AsioBufferInfo infos[2] = {{0, 0, {}}, {0, 1, {}}};
    // Set before Start and read without the lock during callbacks, so it must not change while the
    // device runs.
    int32_t frames = 0;
};
// bufferSwitch carries no user pointer, so the callback finds its host here; it has to stay set
// for as long as the device can call.
Host* g_host = nullptr;

void FillHalf(int32_t half, AsioBool) {
    std::unique_lock<std::mutex> guard(g_host->lock);
    g_host->inCallback = true;
    const int n = g_host->switches;
    // The lock is released while filling, so the test can observe inCallback in the middle of a
    // switch.
    guard.unlock();
    for (int c = 0; c < 2; ++c) {
        auto* samples = static_cast<int32_t*>(g_host->infos[c].buffers[half]);
        // The frame sits in bits 1 to 8, the channel in bit 0 and the switch from bit 16 up:
        // switch 3, frame 5, channel 1 gives 196608 + 10 + 1 = 196619.
        for (int32_t f = 0; f < g_host->frames; ++f)
            samples[f] = (n << 16) | (f << 1) | c;
    }
    guard.lock();
    g_host->inCallback = false;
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
        // The inner block destroys the device before g_host is cleared and the file is read.
        CRendererDevice device;
        device.Select("file:FILE=" + raw + ",FORMAT=raw", 1);
        AsioDriverInfo info{};
        ASSERT_EQ(device.Init(&info), ASE_OK) << info.errorMessage;
        int32_t inputs = -1, outputs = -1;
        ASSERT_EQ(device.GetChannels(&inputs, &outputs), ASE_OK);
        EXPECT_EQ(inputs, 0);
        EXPECT_EQ(outputs, 2);
        ASSERT_EQ(device.CanSampleRate(44100.0), ASE_OK);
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
        ASSERT_NE(host.infos[0].buffers[0], host.infos[0].buffers[1]);
        ASSERT_EQ(device.Start(), ASE_OK);
        {
            std::unique_lock<std::mutex> lock(host.lock);
            ASSERT_TRUE(host.signal.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return host.switches >= 8; }));
        }
        ASSERT_EQ(device.Stop(), ASE_OK);
        int afterStop = 0;
        {
            std::lock_guard<std::mutex> guard(host.lock);
            EXPECT_FALSE(host.inCallback) << "Stop returned inside a callback";
            afterStop = host.switches;
        }
        AsioSamples position;
        AsioTimeStamp stamp;
        ASSERT_EQ(device.GetSamplePosition(&position, &stamp), ASE_OK);
        // The position may lag behind the frames handed over but must not pass them: after 8
        // switches it is at most 2048.
        EXPECT_LE(AsioSamplesToU64(position), static_cast<uint64_t>(afterStop) * 256);
        EXPECT_EQ(device.Exit(), ASE_OK);
        std::lock_guard<std::mutex> guard(host.lock);
        EXPECT_EQ(host.switches, afterStop);
    }
    g_host = nullptr;

    // Whatever reached the device is whole switches' worth of frames, in switch order.
    const auto bytes = testing_support::ReadFileBytes(raw);
    ASSERT_FALSE(bytes.empty());
    // A frame is two channels of 4 bytes, so a remainder would mean a torn frame.
    ASSERT_EQ(bytes.size() % 8, 0u);
    const auto* words = reinterpret_cast<const int32_t*>(bytes.data());
    const size_t frames = bytes.size() / 8;
    for (size_t k = 0; k < frames; ++k) {
        for (int c = 0; c < 2; ++c) {
            // Frame 259 belongs to switch 1 as its frame 3, so channel 0 holds 65536 + 6 = 65542.
            // A lost, repeated or swapped half breaks the sequence.
            const int32_t want = static_cast<int32_t>(((k / 256) << 16) | ((k % 256) << 1) | c);
            ASSERT_EQ(words[k * 2 + c], want) << "frame " << k << " channel " << c;
        }
    }
}

TEST(RendererDeviceTest, CallsOutOfOrderAreRefused) {
    CRendererDevice device;
    AsioDriverInfo info{};
    EXPECT_EQ(device.Init(&info), ASE_NotPresent) << "nothing selected";
    int32_t inputs = 0, outputs = 0;
    EXPECT_EQ(device.GetChannels(&inputs, &outputs), ASE_NotPresent);
    EXPECT_EQ(device.Start(), ASE_InvalidMode);
    EXPECT_EQ(device.Stop(), ASE_OK);

    device.Select("null", 1);
    ASSERT_EQ(device.Init(&info), ASE_OK);
    EXPECT_EQ(device.Start(), ASE_InvalidMode) << "no buffers yet";
    AsioCallbacks callbacks;
    callbacks.bufferSwitch = FillHalf;
    // The first field marks an input, which this device does not offer; the next request asks for
    // channel 2, past the stereo pair.
    AsioBufferInfo input[1] = {{1, 0, {}}};
    EXPECT_EQ(device.CreateBuffers(input, 1, 256, &callbacks), ASE_InvalidParameter);
    AsioBufferInfo third[1] = {{0, 2, {}}};
    EXPECT_EQ(device.CreateBuffers(third, 1, 256, &callbacks), ASE_InvalidParameter);
    AsioBufferInfo left[1] = {{0, 0, {}}};
    EXPECT_EQ(device.CreateBuffers(left, 1, 16, &callbacks), ASE_InvalidParameter);
    EXPECT_EQ(device.CreateBuffers(left, 1, 256, nullptr), ASE_InvalidParameter);

    CRendererDevice missing;
    missing.Select("no_such_pcm_anywhere", 1);
    EXPECT_EQ(missing.Init(&info), ASE_NotPresent);
    EXPECT_NE(std::string(info.errorMessage).find("no_such_pcm_anywhere"), std::string::npos);
}

} // namespace
