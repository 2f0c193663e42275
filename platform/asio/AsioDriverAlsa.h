#pragma once
// The ALSA driver: an ALSA PCM (a card's "hw:" device, or a declared PCM) behind the driver
// interface, bit-perfect.
//
// - The PCM is opened by init, non-blocking and with ALSA's automatic conversions off (no
//   resampling, channel or format conversion, no soft volume), so the words the host writes
//   reach the device unchanged. A device that is busy, missing or refuses us makes init false,
//   and getErrorMessage names the device and the reason.
// - Rates are exact: canSampleRate accepts only a rate the device runs at as it is.
// - PCM: the sample type is the ALSA format chosen for the rate (S32_LE as ASIOSTInt32LSB,
//   S24_3LE as ASIOSTInt24LSB, S16_LE as ASIOSTInt16LSB, ...). DSD over PCM is PCM to it.
// - Native DSD: future (kAsioSetIoFormat, DSD) switches to ALSA's DSD formats (DSD_U32_BE
//   preferred, then DSD_U32_LE, DSD_U16_BE, DSD_U16_LE, DSD_U8); the host writes
//   ASIOSTDSDInt8MSB1 and rates and buffer sizes count DSD bits per channel; the driver packs the
//   bytes into the format's words.
// - One half-buffer is one ALSA period. Between start and stop the driver's own thread (with
//   real-time priority when the system allows it, silently without otherwise) calls the host's
//   buffer switch for a half, writes that half to ALSA and goes on with the other half. An
//   underrun is recovered and counted (XrunCount); a device that has gone, or that stops taking
//   data for longer than a few buffers, ends the callbacks, leaves its reason in getErrorMessage
//   and asks the host for a reset (kAsioResetRequest) when the host takes that message.
// - stop lets the device play what the host has filled, then returns after the last callback.
//
// Threads: the IAsioDriver calls come from the host one at a time (AsioDriver.h); the callback
// thread exists only between start and stop and owns the PCM's writes meanwhile.

#include "platform/asio/AlsaConfig.h"
#include "platform/asio/AlsaFormat.h"
#include "platform/asio/AsioBuffers.h"
#include "platform/asio/AsioDriverBase.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CAsioDriverAlsa final : public CAsioDriverBase {
public:
    struct Setup {
        std::shared_ptr<const CAlsaConfig> config; // null: the system's ALSA configuration
        bool realtimePriority = true;              // ask for real-time scheduling
    };

    CAsioDriverAlsa(std::string name, std::string pcmName, Setup setup);
    ~CAsioDriverAlsa() override;
    CAsioDriverAlsa(const CAsioDriverAlsa&) = delete;
    CAsioDriverAlsa& operator=(const CAsioDriverAlsa&) = delete;

    bool init(void* sysRef) override;
    AsioError start() override;
    AsioError stop() override;
    AsioError getChannels(int32_t* inputs, int32_t* outputs) override;
    AsioError getLatencies(int32_t* input, int32_t* output) override;
    AsioError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                            int32_t* granularity) override;
    AsioError canSampleRate(AsioSampleRate rate) override;
    AsioError getSampleRate(AsioSampleRate* rate) override;
    AsioError setSampleRate(AsioSampleRate rate) override;
    AsioError getChannelInfo(AsioChannelInfo* info) override;
    AsioError createBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                            const AsioCallbacks* callbacks) override;
    AsioError disposeBuffers() override;
    AsioError future(int32_t selector, void* param) override;
    AsioError outputReady() override;

    // Underruns recovered since init; any thread.
    uint64_t XrunCount() const { return m_xruns.load(std::memory_order_relaxed); }
    // The ALSA format in use for the current rate and I/O format, if the device has one.
    std::optional<alsa_format::Row> Format() const { return m_format; }

    // Words for why ALSA refused: "the device is in use by another program", ...
    static std::string ReasonText(int alsaError);
    // The channel count offered for a device that takes min..max channels: stereo when it can,
    // else the nearest count it takes.
    static int32_t ChooseChannels(unsigned min, unsigned max);

private:
    bool Supports(const alsa_format::Row& row, unsigned alsaRate) const;
    bool SupportsKind(bool dsd) const;
    std::optional<alsa_format::Row> ChooseFormat(double rate, AsioIoFormatType ioFormat) const;
    // ASIO samples per ALSA frame: 1 for PCM, the DSD bits a frame carries per channel.
    int32_t SamplesPerFrame() const;
    bool ApplySoftwareParams(unsigned long availMin);
    void Run();
    bool WritePeriod();
    // snd_pcm_wait for room in the ring: above 0 room, 0 none within the stall time (or a stop
    // came while none), below 0 ALSA's error.
    int WaitForRoom();
    void Drain();

    // Set at construction.
    const std::string m_pcmName;
    const Setup m_setup;

    // Host thread only; the callback thread reads them while it runs, when they do not change.
    snd_pcm_t* m_pcm = nullptr; // owned; opened by init
    int32_t m_channels = 0;     // channels offered and opened
    double m_rate = 44100.0;
    AsioIoFormatType m_ioFormat = kASIOPCMFormat;
    std::optional<alsa_format::Row> m_format; // for m_rate and m_ioFormat
    CAsioBuffers m_buffers;
    unsigned long m_periodFrames = 0; // ALSA frames per period, once set up
    unsigned long m_bufferFrames = 0; // ALSA frames in the ring
    int m_stallTimeoutMs = 1000;
    bool m_running = false;
    std::thread m_thread;

    // Callback thread only while it runs.
    std::vector<uint8_t> m_period;        // one interleaved ALSA period
    std::vector<const uint8_t*> m_halves; // per channel, the half being packed

    std::atomic<bool> m_stopRequested{false};
    std::atomic<uint64_t> m_xruns{0};
};
