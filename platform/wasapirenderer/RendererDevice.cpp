/*
 * Plays a host's double buffers through ALSA behind ASIO-style calls. The calls build on each
 * other: Select names the PCM, Init opens it, CreateBuffers configures it and hands out the
 * half-buffers, and Start launches the thread that executes Run. Run lets the host fill one half,
 * interleaves it, writes it to the PCM and turns to the other half. Teardown goes the opposite
 * way, with Exit calling DisposeBuffers, which calls Stop, so the thread is dealt with before what
 * it uses. A null m_pcm means no device is open, and a zero m_bufferSize means no buffers exist.
 */
#include "platform/wasapirenderer/RendererDevice.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// The steady clock never jumps when the system time is set, and both the callback time and the
// position stamp come from it, so the two can be compared.
uint64_t NowNanoseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void CopyText(char* to, size_t size, const char* text) {
    // strncpy writes no terminator when the text has size - 1 characters or more, so the last byte
    // is set by hand. Longer text is cut; size must be at least 1.
    std::strncpy(to, text, size - 1);
    to[size - 1] = 0;
}

bool IsPlayableRate(double rate) {
    // ALSA takes rates as whole numbers, so 44100.5 is refused. NaN fails the comparisons and
    // infinity the upper bound, which keeps the later casts to unsigned in range.
    return rate >= 8000.0 && rate <= 768000.0 && rate == std::floor(rate);
}

} // namespace

CRendererDevice::~CRendererDevice() {
    Exit();
}

void CRendererDevice::Select(const std::string& pcmName, int32_t flags) {
    // Choosing the same PCM again keeps it open with its buffers and changes only the flags.
    if (pcmName != m_pcmName)
        Exit();
    m_pcmName = pcmName;
    m_flags = flags;
}

int32_t CRendererDevice::Init(AsioDriverInfo* info) {
    if (!info)
        return ASE_InvalidParameter;
    info->driverVersion = 1;
    CopyText(info->name, sizeof info->name, "wasapirenderer");
    if (m_pcmName.empty()) {
        CopyText(info->errorMessage, sizeof info->errorMessage, "No device selected");
        return ASE_NotPresent;
    }
    // A second Init on an open device keeps the handle and reports success. With SND_PCM_NONBLOCK
    // a busy device fails at once instead of making the host wait.
    if (!m_pcm) {
        const int err =
            snd_pcm_open(&m_pcm, m_pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (err < 0) {
            m_pcm = nullptr;
            const std::string why = m_pcmName + ": " + snd_strerror(err);
            CopyText(info->errorMessage, sizeof info->errorMessage, why.c_str());
            return ASE_NotPresent;
        }
    }
    CopyText(info->errorMessage, sizeof info->errorMessage, "No ASIO Driver Error");
    return ASE_OK;
}

int32_t CRendererDevice::Exit() {
    // The buffers go first because this stops the callback thread, which must not be using the PCM
    // when it is closed.
    DisposeBuffers();
    if (m_pcm) {
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
    return ASE_OK;
}

int32_t CRendererDevice::Start() {
    if (!m_pcm || m_bufferSize == 0 || !m_callbacks)
        return ASE_InvalidMode;
    // A thread that ended by itself, after an error in Run, stays joinable, so Start has no effect
    // until Stop has joined it.
    if (m_thread.joinable())
        return ASE_OK;
    // Stop leaves the PCM dropped, and ALSA accepts no frames again until it is prepared.
    const int err = snd_pcm_prepare(m_pcm);
    if (err < 0)
        return ASE_HWMalfunction;
    // These are reset before the thread exists, so its first callback sees position 0 and no
    // leftover stop request.
    m_position.store(0);
    m_stamp.store(NowNanoseconds());
    m_stopRequested.store(false);
    m_thread = std::thread([this] {
        // An exception that escapes a thread function ends the whole process through
        // std::terminate, so none may leave this lambda.
        try {
            Run();
        } catch (...) {
            // The host's callback failed: the callbacks end, the host's watchdog sees it.
        }
    });
    return ASE_OK;
}

int32_t CRendererDevice::Stop() {
    if (!m_thread.joinable())
        return ASE_OK;
    m_stopRequested.store(true);
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // Asked from inside a callback: the loop ends after it; joining here would wait on itself.
        m_thread.detach();
        return ASE_OK;
    }
    // The flag is set before the join, or the loop would never end. The drop comes after it, when
    // the thread no longer touches the PCM, and discards queued frames so that sound ends without
    // playing out the ring.
    m_thread.join();
    if (m_pcm)
        snd_pcm_drop(m_pcm);
    return ASE_OK;
}

int32_t CRendererDevice::GetChannels(int32_t* inputs, int32_t* outputs) const {
    if (!m_pcm)
        return ASE_NotPresent;
    // Null output pointers are allowed here and in the next two queries; the caller gets only the
    // values it asks for.
    if (inputs)
        *inputs = 0;
    if (outputs)
        *outputs = kChannels;
    return ASE_OK;
}

int32_t CRendererDevice::GetLatencies(int32_t* input, int32_t* output) const {
    if (!m_pcm)
        return ASE_NotPresent;
    if (input)
        *input = 0;
    if (output)
        *output = m_bufferSize ? m_bufferSize : kPreferredBufferSize;
    return ASE_OK;
}

int32_t CRendererDevice::GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                       int32_t* granularity) const {
    if (!m_pcm)
        return ASE_NotPresent;
    if (minSize)
        *minSize = kMinBufferSize;
    if (maxSize)
        *maxSize = kMaxBufferSize;
    if (preferred)
        *preferred = kPreferredBufferSize;
    if (granularity)
        *granularity = -1; // powers of two
    return ASE_OK;
}

int32_t CRendererDevice::CanSampleRate(double rate) const {
    if (!m_pcm)
        return ASE_NotPresent;
    if (!IsPlayableRate(rate))
        return ASE_NoClock;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    // This starts from everything the device can do, not from its current setup, so the answer
    // does not depend on the rate in use. The parameter block lives on the stack and needs no
    // freeing.
    if (snd_pcm_hw_params_any(m_pcm, params) < 0)
        return ASE_HWMalfunction;
    return snd_pcm_hw_params_test_rate(m_pcm, params, static_cast<unsigned>(rate), 0) == 0
               ? ASE_OK
               : ASE_NoClock;
}

int32_t CRendererDevice::GetSampleRate(double* rate) const {
    if (!rate)
        return ASE_InvalidParameter;
    *rate = m_rate;
    return ASE_OK;
}

int32_t CRendererDevice::SetSampleRate(double rate) {
    // The callback thread reads m_rate and uses the PCM, so neither may change while it exists.
    if (m_thread.joinable())
        return ASE_InvalidMode;
    const int32_t can = CanSampleRate(rate);
    if (can != ASE_OK)
        return can;
    // ConfigurePcm takes the rate from m_rate, so it must be stored first. Without buffers the PCM
    // is left alone, and CreateBuffers applies the rate later.
    m_rate = rate;
    if (m_bufferSize && !ConfigurePcm(m_bufferSize))
        return ASE_HWMalfunction;
    return ASE_OK;
}

int32_t CRendererDevice::GetSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) const {
    if (!position || !stamp)
        return ASE_InvalidParameter;
    if (!m_pcm)
        return ASE_NotPresent;
    *position = AsioSamplesFromU64(m_position.load());
    *stamp = AsioSamplesFromU64(m_stamp.load());
    return ASE_OK;
}

int32_t CRendererDevice::GetChannelInfo(AsioChannelInfo* info) const {
    if (!info)
        return ASE_InvalidParameter;
    if (info->isInput || info->channel < 0 || info->channel >= kChannels)
        return ASE_InvalidParameter;
    // The outer vector is empty once buffers are disposed, so it is tested before being indexed.
    // Both halves are allocated together, so looking at the first is enough.
    info->isActive =
        !m_halves[0].empty() && !m_halves[0][static_cast<size_t>(info->channel)].empty();
    info->channelGroup = 0;
    info->type = ASIOSTInt32LSB;
    CopyText(info->name, sizeof info->name, info->channel == 0 ? "Left" : "Right");
    return ASE_OK;
}

bool CRendererDevice::ConfigurePcm(int32_t bufferSize) {
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(bufferSize);
    // Four periods of queue give the host time to refill: 1024 frames make a ring of 4096, about
    // 93 ms at 44100 Hz.
    snd_pcm_uframes_t ring = period * 4;
    int dir = 0;
    // Each step narrows the parameter set left by the one before, and the last call installs it;
    // the first failure ends the chain. Rate, format and channel count must match exactly, while
    // period and ring may settle on nearby sizes.
    return snd_pcm_hw_params_any(m_pcm, params) >= 0 &&
           snd_pcm_hw_params_set_access(m_pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
           snd_pcm_hw_params_set_format(m_pcm, params, SND_PCM_FORMAT_S32_LE) >= 0 &&
           snd_pcm_hw_params_set_channels(m_pcm, params, kChannels) >= 0 &&
           snd_pcm_hw_params_set_rate(m_pcm, params, static_cast<unsigned>(m_rate), 0) >= 0 &&
           snd_pcm_hw_params_set_period_size_near(m_pcm, params, &period, &dir) >= 0 &&
           snd_pcm_hw_params_set_buffer_size_near(m_pcm, params, &ring) >= 0 &&
           snd_pcm_hw_params(m_pcm, params) >= 0;
}

int32_t CRendererDevice::CreateBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                       const AsioCallbacks* callbacks) {
    if (!m_pcm)
        return ASE_NotPresent;
    if (!infos || count <= 0 || count > kChannels || !callbacks || !callbacks->bufferSwitch ||
        bufferSize < kMinBufferSize || bufferSize > kMaxBufferSize)
        return ASE_InvalidParameter;
    // All arguments are checked before DisposeBuffers, so a rejected call leaves the existing
    // buffers working.
    for (int32_t i = 0; i < count; ++i) {
        if (infos[i].isInput || infos[i].channelNum < 0 || infos[i].channelNum >= kChannels)
            return ASE_InvalidParameter;
    }
    DisposeBuffers();
    if (!ConfigurePcm(bufferSize))
        return ASE_HWMalfunction;
    // Each device channel gets a slot, but only requested ones get samples. An empty slot is how
    // Run and GetChannelInfo recognise a channel the host did not ask for.
    for (auto& halves : m_halves)
        halves.assign(kChannels, {});
    for (int32_t i = 0; i < count; ++i) {
        const size_t channel = static_cast<size_t>(infos[i].channelNum);
        for (int half = 0; half < 2; ++half) {
            m_halves[half][channel].assign(static_cast<size_t>(bufferSize), 0);
            infos[i].buffers[half] = m_halves[half][channel].data();
        }
    }
    m_bufferSize = bufferSize;
    m_callbacks = callbacks;
    // The host must say both that it knows the selector and that it wants time information;
    // otherwise Run uses the plain bufferSwitch.
    m_timeInfo = callbacks->asioMessage && callbacks->bufferSwitchTimeInfo &&
                 callbacks->asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr,
                                        nullptr) == 1 &&
                 callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
    return ASE_OK;
}

int32_t CRendererDevice::DisposeBuffers() {
    // The thread reads the halves and the callbacks, so it is stopped before they are cleared.
    Stop();
    for (auto& halves : m_halves)
        halves.clear();
    m_bufferSize = 0;
    m_callbacks = nullptr;
    return ASE_OK;
}

int32_t CRendererDevice::Future(int32_t selector, void* param) const {
    // The selector is checked before the parameter, so an unknown one answers ASE_NotPresent even
    // with a null pointer. Success is ASE_SUCCESS here, where the other methods return ASE_OK.
    if (selector != kAsioCanDoIoFormat && selector != kAsioGetIoFormat &&
        selector != kAsioSetIoFormat)
        return ASE_NotPresent;
    auto* format = static_cast<AsioIoFormat*>(param);
    if (!format)
        return ASE_InvalidParameter;
    if (selector == kAsioGetIoFormat) {
        format->formatType = kASIOPCMFormat;
        return ASE_SUCCESS;
    }
    // PCM only: the shared device cannot carry native DSD.
    return format->formatType == kASIOPCMFormat ? ASE_SUCCESS : ASE_NotPresent;
}

void CRendererDevice::Run() {
    const size_t frames = static_cast<size_t>(m_bufferSize);
    std::vector<int32_t> interleaved(frames * kChannels, 0);
    int half = 0;
    while (!m_stopRequested.load()) {
        if (m_timeInfo) {
            AsioTime time;
            time.timeInfo.samplePosition = AsioSamplesFromU64(m_position.load());
            time.timeInfo.systemTime = AsioSamplesFromU64(NowNanoseconds());
            time.timeInfo.sampleRate = m_rate;
            time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
            m_callbacks->bufferSwitchTimeInfo(&time, half, 1);
        } else {
            m_callbacks->bufferSwitch(half, 1);
        }
        // A Stop made inside the callback ends the loop here, before the half just filled is
        // written.
        if (m_stopRequested.load())
            break;
        // Sample f of channel c lands at f * 2 + c, so frame 3 of the right channel goes to index
        // 7. Channels without a buffer become silence.
        for (size_t c = 0; c < kChannels; ++c) {
            const std::vector<int32_t>& samples = m_halves[half][c];
            for (size_t f = 0; f < frames; ++f)
                interleaved[f * kChannels + c] = samples.empty() ? 0 : samples[f];
        }
        size_t written = 0;
        bool readyButFull = false;
        // The PCM may take part of a half. If 300 of 1024 frames go in, the next write starts at
        // sample 600 with 724 frames left.
        while (written < frames && !m_stopRequested.load()) {
            const snd_pcm_sframes_t n =
                m_io.write(m_pcm, interleaved.data() + written * kChannels, frames - written);
            int err = 0;
            if (n > 0) {
                written += static_cast<size_t>(n);
                readyButFull = false;
                continue;
            }
            if (n == 0 || n == -EAGAIN) {
                // Full: wait for room, a slice at a time, so a stop is seen even when the sink
                // never takes data again. A PCM that says ready but takes nothing is not spun on.
                if (readyButFull)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // A time-out returns 0 and goes round the loop again, which tests the stop flag
                // before the next write.
                const int ready = m_io.wait(m_pcm, kWaitSliceMs);
                readyButFull = ready > 0;
                if (ready >= 0)
                    continue;
                err = ready;
            } else {
                // An underrun arrives as -EPIPE. Since written is untouched, the loop goes on with
                // the rest of the same half after recovery.
                err = static_cast<int>(n);
            }
            // An underrun is recovered; a device that is gone ends the callbacks, so the host's
            // watchdog notices.
            if (snd_pcm_recover(m_pcm, err, 1) < 0)
                return;
        }
        // The position moves by whole halves, so three halves of 1024 frames bring it to 3072.
        m_position.fetch_add(frames);
        m_stamp.store(NowNanoseconds());
        half ^= 1;
    }
}
