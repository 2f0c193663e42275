#pragma once
// One shared ALSA playback device driven like an ASIO driver: PCM only, 32-bit samples, one
// half-buffer per ALSA period, written by the device's own thread, which calls the host's buffer
// switch before each write.
//
// Threads: every member function but GetSamplePosition is called by one host thread at a time
// (the library's contract). The callback thread exists from Start to Stop; it reads the buffers,
// the callbacks and the PCM, which the host thread changes only while no callback thread runs,
// and writes only the atomics m_position and m_stamp. Stop joins it (returning after its last
// callback), except when called on that thread itself, which only asks it to end.
//
// The PCM is opened non-blocking and every wait on it is bounded, so a sink that stops taking
// data (a suspended sound server) never holds the thread: the callbacks simply stop, the host's
// watchdog notices, and its Stop and Exit return at once.

#include "platform/asio/AsioTypes.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// The two PCM calls the callback thread makes, so tests can stand in a sink that stops taking
// data. Both keep ALSA's contract for a non-blocking PCM: write gives frames taken or -errno
// (-EAGAIN when full), wait gives 1 when ready, 0 on time-out, or -errno.
struct RendererPcmIo {
    snd_pcm_sframes_t (*write)(snd_pcm_t* pcm, const void* frames,
                               snd_pcm_uframes_t count) = snd_pcm_writei;
    int (*wait)(snd_pcm_t* pcm, int timeoutMs) = snd_pcm_wait;
};

class CRendererDevice {
public:
    static constexpr int32_t kChannels = 2;
    static constexpr int32_t kMinBufferSize = 64;
    static constexpr int32_t kMaxBufferSize = 8192;
    static constexpr int32_t kPreferredBufferSize = 1024;
    // Longest single wait on the PCM: how soon a stop is seen while the sink takes nothing.
    static constexpr int kWaitSliceMs = 50;

    CRendererDevice() = default;
    ~CRendererDevice();
    CRendererDevice(const CRendererDevice&) = delete;
    CRendererDevice& operator=(const CRendererDevice&) = delete;

    // The ALSA device the next Init opens; releases a device that is open.
    void Select(const std::string& pcmName, int32_t flags);
    int32_t SelectedFlags() const { return m_flags; }
    bool HasSelection() const { return !m_pcmName.empty(); }

    int32_t Init(AsioDriverInfo* info);
    int32_t Exit();
    int32_t Start();
    int32_t Stop();
    int32_t GetChannels(int32_t* inputs, int32_t* outputs) const;
    int32_t GetLatencies(int32_t* input, int32_t* output) const;
    int32_t GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                          int32_t* granularity) const;
    int32_t CanSampleRate(double rate) const;
    int32_t GetSampleRate(double* rate) const;
    int32_t SetSampleRate(double rate);
    int32_t GetSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) const;
    int32_t GetChannelInfo(AsioChannelInfo* info) const;
    int32_t CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                          const AsioCallbacks* callbacks);
    int32_t DisposeBuffers();
    int32_t Future(int32_t selector, void* param) const;

    // Only while no callback thread runs.
    void SetPcmIo(const RendererPcmIo& io) { m_io = io; }

private:
    bool ConfigurePcm(int32_t bufferSize);
    void Run();

    // Host thread only (see the header comment for the callback thread's reads).
    std::string m_pcmName;
    int32_t m_flags = 0;
    snd_pcm_t* m_pcm = nullptr;
    double m_rate = 44100.0;
    int32_t m_bufferSize = 0;
    const AsioCallbacks* m_callbacks = nullptr;
    bool m_timeInfo = false;
    RendererPcmIo m_io;
    // Per device channel: both halves, bufferSize samples each, or empty when not asked for.
    std::vector<std::vector<int32_t>> m_halves[2];
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    // Written by the callback thread, read by any.
    std::atomic<uint64_t> m_position{0};
    std::atomic<uint64_t> m_stamp{0};
};
