/*
 * Plays the host's double buffers through an ALSA PCM opened with ALSA's automatic conversions
 * off. init opens the PCM and picks a rate and format, future and setSampleRate change them,
 * createBuffers installs the hardware parameters, and start launches the thread that asks the host
 * for a half, packs it and writes it to ALSA's ring. Rate and format stay fixed while buffers
 * exist, because that thread reads them without a lock; a stop flag and a join end it. ALSA counts
 * frames and the host counts samples: equal for PCM, while one DSD frame holds 8, 16 or 32
 * samples.
 */
#include "platform/asio/AsioDriverAlsa.h"

#include "platform/asio/AsioSampleFormat.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {

// Nonblocking mode makes a busy device fail the open at once and a full ring answer -EAGAIN, which
// WritePeriod turns into a bounded wait. The other flags keep ALSA from converting rate, channels
// or format, so a parameter test tells what the device itself takes.
constexpr int kOpenMode = SND_PCM_NONBLOCK | SND_PCM_NO_AUTO_RESAMPLE | SND_PCM_NO_AUTO_CHANNELS |
                          SND_PCM_NO_AUTO_FORMAT | SND_PCM_NO_SOFTVOL;

// Real-time scheduling keeps the device fed under load; without the right to it the thread
// runs as any other.
void RaisePriority() {
    sched_param p{};
    p.sched_priority = std::min(70, sched_get_priority_max(SCHED_FIFO));
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0)
        return;
    // The first request was refused, so try again at what the user's real-time limit allows: with
    // a limit of 50 the priority becomes 50 instead of 70. If this fails too, the thread keeps its
    // normal scheduling.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        p.sched_priority = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, p.sched_priority));
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
    }
}

// Owns one ALSA hardware parameter set. It describes no device until snd_pcm_hw_params_any or a
// copy fills it. Copying the wrapper is forbidden because both copies would free the same pointer.
struct HwParams {
    HwParams() { snd_pcm_hw_params_malloc(&p); }
    ~HwParams() { snd_pcm_hw_params_free(p); }
    HwParams(const HwParams&) = delete;
    HwParams& operator=(const HwParams&) = delete;
    snd_pcm_hw_params_t* p = nullptr;
};

// Both tables are searched from the front and the first rate with a usable format wins, so the
// order is the preference: a device that takes 44100 starts there.
constexpr double kPcmRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
constexpr double kDsdRates[] = {2822400, 5644800, 11289600, 22579200, 3072000, 6144000};

} // namespace

CAsioDriverAlsa::CAsioDriverAlsa(std::string name, std::string pcmName, Setup setup)
    : CAsioDriverBase(std::move(name)), m_pcmName(std::move(pcmName)), m_setup(std::move(setup)) {}

// The thread uses both the buffers and the PCM, so it must be joined before either goes.
CAsioDriverAlsa::~CAsioDriverAlsa() {
    stop();
    m_buffers.Dispose();
    if (m_pcm)
        snd_pcm_close(m_pcm);
}

// Takes ALSA's negative error code, such as -EBUSY; the sign is turned for the switch, while
// snd_strerror wants the code as it came.
std::string CAsioDriverAlsa::ReasonText(int alsaError) {
    switch (-alsaError) {
    case EBUSY:
        return "the device is in use by another program";
    case ENOENT:
        return "there is no such device (not connected?)";
    case ENODEV:
    case ENXIO:
        return "the device has gone (unplugged?)";
    case EACCES:
    case EPERM:
        return "no permission to use the device";
    case EIO:
        return "the device does not respond";
    default:
        return snd_strerror(alsaError);
    }
}

// Stereo where the device allows it, otherwise the nearest count it has: a range of 1 to 8 gives
// 2, 4 to 8 gives 4, and 1 to 1 gives 1. An empty range gives 0, which init treats as failure.
int32_t CAsioDriverAlsa::ChooseChannels(unsigned min, unsigned max) {
    if (max < min || max == 0)
        return 0;
    return static_cast<int32_t>(std::clamp(2u, std::max(min, 1u), max));
}

bool CAsioDriverAlsa::init(void*) {
    if (m_pcm) {
        // Already open: only whether the card is still there (an unplugged card leaves its
        // PCM disconnected).
        const snd_pcm_state_t state = snd_pcm_state(m_pcm);
        // ALSA can pass a negative error code through the state's enum type, hence the test below
        // zero.
        if (state == SND_PCM_STATE_DISCONNECTED || static_cast<int>(state) < 0) {
            SetError(m_name + ": " + m_pcmName + " has gone");
            return false;
        }
        return true;
    }
    snd_pcm_t* pcm = nullptr;
    int err = m_setup.config
                  ? snd_pcm_open_lconf(&pcm, m_pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, kOpenMode,
                                       m_setup.config->Get())
                  : snd_pcm_open(&pcm, m_pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, kOpenMode);
    if (err < 0) {
        SetError(m_name + ": cannot open " + m_pcmName + ": " + ReasonText(err));
        return false;
    }
    // SupportsKind and ChooseFormat work on m_pcm, so it is set before the device has proved
    // usable. Each failure from here on must close it and set it back to null, or the next init
    // would take the device for already open.
    m_pcm = pcm;
    HwParams hw;
    unsigned cmin = 0, cmax = 0;
    err = snd_pcm_hw_params_any(m_pcm, hw.p);
    if (err >= 0)
        err = snd_pcm_hw_params_get_channels_min(hw.p, &cmin);
    if (err >= 0)
        err = snd_pcm_hw_params_get_channels_max(hw.p, &cmax);
    m_channels = err >= 0 ? ChooseChannels(cmin, cmax) : 0;
    if (m_channels <= 0 || (!SupportsKind(false) && !SupportsKind(true))) {
        SetError(m_name + ": " + m_pcmName + " offers no channels or sample format to play");
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        return false;
    }
    // Start at a common rate the device takes, so the driver always has a current rate.
    m_ioFormat = kASIOPCMFormat;
    m_format.reset();
    // m_format is overwritten on every try, so it is empty after the loop only if no listed rate
    // worked.
    for (double r : kPcmRates)
        if ((m_format = ChooseFormat(r, kASIOPCMFormat))) {
            m_rate = r;
            break;
        }
    // A device with none of the common rates gets its lowest one. If that has no PCM format
    // either, as on a device that plays only DSD, init still succeeds with m_format empty, and
    // createBuffers refuses until a format has been found.
    if (!m_format) {
        unsigned rmin = 0;
        int dir = 0;
        if (snd_pcm_hw_params_get_rate_min(hw.p, &rmin, &dir) >= 0 && rmin > 0) {
            m_rate = rmin;
            m_format = ChooseFormat(m_rate, kASIOPCMFormat);
        }
    }
    return true;
}

// Narrows a scratch parameter set step by step and fails at the first setting the device cannot
// combine with those before it. Nothing is installed on the PCM, so the current setup stays as it
// is. An alsaRate of 0 leaves the rate out of the question. m_pcm and m_channels must be set
// first.
bool CAsioDriverAlsa::Supports(const alsa_format::Row& row, unsigned alsaRate) const {
    HwParams hw;
    return snd_pcm_hw_params_any(m_pcm, hw.p) >= 0 &&
           snd_pcm_hw_params_set_rate_resample(m_pcm, hw.p, 0) >= 0 &&
           snd_pcm_hw_params_set_access(m_pcm, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
           snd_pcm_hw_params_set_channels(m_pcm, hw.p, static_cast<unsigned>(m_channels)) >= 0 &&
           snd_pcm_hw_params_set_format(m_pcm, hw.p, row.format) >= 0 &&
           (alsaRate == 0 || snd_pcm_hw_params_test_rate(m_pcm, hw.p, alsaRate, 0) >= 0);
}

bool CAsioDriverAlsa::SupportsKind(bool dsd) const {
    for (const alsa_format::Row& row : dsd ? alsa_format::DsdRows() : alsa_format::PcmRows())
        if (Supports(row, 0))
            return true;
    return false;
}

std::optional<alsa_format::Row> CAsioDriverAlsa::ChooseFormat(double rate,
                                                              AsioIoFormatType ioFormat) const {
    if (!m_pcm)
        return std::nullopt;
    auto rows = ioFormat == kASIODSDFormat ? alsa_format::DsdRows() : alsa_format::PcmRows();
    return alsa_format::Choose(rows, [&](snd_pcm_format_t f) {
        const alsa_format::Row* row = alsa_format::Find(f);
        unsigned alsaRate = alsa_format::AlsaRate(*row, rate);
        // AlsaRate gives 0 for a rate the format cannot carry. That must be caught here, because
        // Supports would read 0 as "any rate" and accept the row.
        return alsaRate != 0 && Supports(*row, alsaRate);
    });
}

// Samples per channel in one ALSA frame. A DSD format with 4 bytes per channel holds 4 * 8 = 32
// one-bit samples; PCM, or no format yet, gives 1.
int32_t CAsioDriverAlsa::SamplesPerFrame() const {
    return m_format && m_format->dsd ? m_format->unitBytes * 8 : 1;
}

AsioError CAsioDriverAlsa::getChannels(int32_t* inputs, int32_t* outputs) {
    if (!inputs || !outputs)
        return ASE_InvalidParameter;
    *inputs = 0;
    *outputs = 0;
    if (!m_pcm)
        return ASE_NotPresent;
    *outputs = m_channels;
    return ASE_OK;
}

AsioError CAsioDriverAlsa::getLatencies(int32_t* input, int32_t* output) {
    if (!input || !output)
        return ASE_InvalidParameter;
    *input = 0;
    *output = 0;
    if (!m_pcm)
        return ASE_NotPresent;
    // With buffers the latency is the whole ring, turned from ALSA frames into samples: 2048
    // frames of 4-byte DSD are 65536 samples. Without them it is two halves of the preferred size,
    // or 0 when getBufferSize fails, since that zeroes its results before asking the device.
    if (m_bufferFrames > 0) {
        *output =
            static_cast<int32_t>(m_bufferFrames * static_cast<unsigned long>(SamplesPerFrame()));
    } else {
        int32_t a, b, preferred, g;
        getBufferSize(&a, &b, &preferred, &g);
        *output = preferred * 2;
    }
    return ASE_OK;
}

AsioError CAsioDriverAlsa::getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                         int32_t* granularity) {
    if (!minSize || !maxSize || !preferred || !granularity)
        return ASE_InvalidParameter;
    *minSize = *maxSize = *preferred = *granularity = 0;
    if (!m_pcm)
        return ASE_NotPresent;
    if (!m_format) {
        // No format at this rate yet (a device that plays only DSD, asked before the switch):
        // the size the rate would give; createBuffers decides.
        *minSize = *maxSize = *preferred = asio_format::DefaultBufferFrames(m_rate);
        return ASE_OK;
    }
    const int32_t k = SamplesPerFrame();
    // The default size is in samples and ALSA's period in frames, so it is divided by k here and
    // the result is multiplied by k again at the end.
    auto want = static_cast<snd_pcm_uframes_t>(asio_format::DefaultBufferFrames(m_rate) / k);
    HwParams hw;
    unsigned alsaRate = alsa_format::AlsaRate(*m_format, m_rate);
    int dir = 0;
    if (snd_pcm_hw_params_any(m_pcm, hw.p) < 0 ||
        snd_pcm_hw_params_set_access(m_pcm, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_channels(m_pcm, hw.p, static_cast<unsigned>(m_channels)) < 0 ||
        snd_pcm_hw_params_set_format(m_pcm, hw.p, m_format->format) < 0 ||
        snd_pcm_hw_params_set_rate(m_pcm, hw.p, alsaRate, 0) < 0)
        return ASE_HWMalfunction;
    HwParams base; // before the period is fixed, to try others on
    snd_pcm_hw_params_copy(base.p, hw.p);
    // Replaces want with the period the device really gives and fixes it in hw. Other periods can
    // therefore only be tested on base.
    if (snd_pcm_hw_params_set_period_size_near(m_pcm, hw.p, &want, &dir) < 0)
        return ASE_HWMalfunction;
    // A one-bit DSD half-buffer must hold whole 32-bit words: take the nearest period that does.
    if (m_format->dsd && (want * static_cast<snd_pcm_uframes_t>(k)) % 32 != 0) {
        // k is 8 or 16 here, since a 32-sample frame always passes the test above. With k = 8 the
        // step is 4 frames: a period of 1022 holds 8176 samples, not a multiple of 32, so 1020 is
        // tried first and then 1024.
        const auto step = static_cast<snd_pcm_uframes_t>(32 / k);
        snd_pcm_uframes_t down = want / step * step, up = down + step;
        if (down > 0 && snd_pcm_hw_params_test_period_size(m_pcm, base.p, down, 0) >= 0)
            want = down;
        else if (snd_pcm_hw_params_test_period_size(m_pcm, base.p, up, 0) >= 0)
            want = up;
        else
            return ASE_HWMalfunction;
    }
    const int32_t frames = static_cast<int32_t>(want) * k;
    *minSize = *maxSize = *preferred = frames;
    return ASE_OK;
}

AsioError CAsioDriverAlsa::canSampleRate(AsioSampleRate rate) {
    if (!m_pcm)
        return ASE_NotPresent;
    // The answer depends on the current io format: a DSD rate is judged against the DSD formats
    // only after future has switched to them.
    return ChooseFormat(rate, m_ioFormat) ? ASE_OK : ASE_NoClock;
}

AsioError CAsioDriverAlsa::getSampleRate(AsioSampleRate* rate) {
    if (!rate)
        return ASE_InvalidParameter;
    if (!m_pcm)
        return ASE_NotPresent;
    *rate = m_rate;
    return ASE_OK;
}

AsioError CAsioDriverAlsa::setSampleRate(AsioSampleRate rate) {
    if (!m_pcm)
        return ASE_NotPresent;
    std::optional<alsa_format::Row> format = ChooseFormat(rate, m_ioFormat);
    if (!format)
        return ASE_NoClock;
    // The callback thread reads the rate and format while buffers exist.
    if (m_running || m_buffers.Created())
        return rate == m_rate ? ASE_OK : ASE_InvalidMode;
    // These two change together: the ALSA rate is worked out from the pair, and a format chosen
    // for one rate may not be offered at another.
    m_rate = rate;
    m_format = format;
    return ASE_OK;
}

AsioError CAsioDriverAlsa::getChannelInfo(AsioChannelInfo* info) {
    if (!info)
        return ASE_InvalidParameter;
    if (!m_pcm)
        return ASE_NotPresent;
    if (info->isInput || info->channel < 0 || info->channel >= m_channels || !m_format)
        return ASE_InvalidParameter;
    // A channel counts as active when the host made a buffer for it, which shows as a non-null
    // half.
    info->isActive = m_buffers.Half(info->channel, 0) ? 1 : 0;
    info->channelGroup = 0;
    info->type = m_format->type;
    asio_format::CopyText("Output " + std::to_string(info->channel + 1), info->name,
                          sizeof info->name);
    return ASE_OK;
}

// The start threshold lets the stream start by itself once the ring is full, and the stop
// threshold ends it when the ring runs empty. availMin is the free space in frames at which
// snd_pcm_wait wakes: one period while playing, the whole ring while draining.
bool CAsioDriverAlsa::ApplySoftwareParams(unsigned long availMin) {
    snd_pcm_sw_params_t* sw = nullptr;
    if (snd_pcm_sw_params_malloc(&sw) < 0)
        return false;
    bool ok = snd_pcm_sw_params_current(m_pcm, sw) >= 0 &&
              snd_pcm_sw_params_set_start_threshold(m_pcm, sw, m_bufferFrames) >= 0 &&
              snd_pcm_sw_params_set_stop_threshold(m_pcm, sw, m_bufferFrames) >= 0 &&
              snd_pcm_sw_params_set_avail_min(m_pcm, sw, availMin) >= 0 &&
              snd_pcm_sw_params(m_pcm, sw) >= 0;
    snd_pcm_sw_params_free(sw);
    return ok;
}

AsioError CAsioDriverAlsa::createBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                         const AsioCallbacks* callbacks) {
    if (!m_pcm)
        return ASE_NotPresent;
    if (m_running)
        return ASE_InvalidMode;
    if (!m_format) {
        SetError(m_name + ": " + m_pcmName + " cannot play at this rate");
        return ASE_InvalidMode;
    }
    m_buffers.Dispose();
    // Releases the previous hardware setup so a new one can be installed. The zeroed sizes make
    // start refuse if anything below fails before they are set again.
    snd_pcm_hw_free(m_pcm);
    m_periodFrames = m_bufferFrames = 0;
    const int32_t k = SamplesPerFrame();
    // The size is in samples and must fill whole ALSA frames: with 32 samples per frame, 32768
    // gives a period of 1024, while 32760 is refused.
    if (bufferSize <= 0 || bufferSize % k != 0)
        return ASE_InvalidMode;
    AsioError result =
        m_buffers.Create(infos, count, bufferSize, m_format->type, m_channels, callbacks);
    if (result != ASE_OK)
        return result;
    auto period = static_cast<snd_pcm_uframes_t>(bufferSize / k);
    snd_pcm_uframes_t ring = period * 2;
    HwParams hw;
    unsigned alsaRate = alsa_format::AlsaRate(*m_format, m_rate);
    int err = snd_pcm_hw_params_any(m_pcm, hw.p);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate_resample(m_pcm, hw.p, 0);
    if (err >= 0)
        err = snd_pcm_hw_params_set_access(m_pcm, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0)
        err = snd_pcm_hw_params_set_format(m_pcm, hw.p, m_format->format);
    if (err >= 0)
        err = snd_pcm_hw_params_set_channels(m_pcm, hw.p, static_cast<unsigned>(m_channels));
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate(m_pcm, hw.p, alsaRate, 0);
    // The period must match exactly, because one host half is written as one period. The ring may
    // differ from two periods, so the size ALSA settled on is what m_bufferFrames keeps.
    if (err >= 0)
        err = snd_pcm_hw_params_set_period_size(m_pcm, hw.p, period, 0);
    if (err >= 0)
        err = snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw.p, &ring);
    if (err >= 0)
        err = snd_pcm_hw_params(m_pcm, hw.p);
    if (err < 0) {
        m_buffers.Dispose();
        SetError(m_name + ": " + m_pcmName + " refuses the format: " + ReasonText(err));
        return ASE_InvalidMode;
    }
    m_periodFrames = period;
    m_bufferFrames = ring;
    const size_t frameBytes = static_cast<size_t>(m_channels * m_format->unitBytes);
    // Both work arrays get their full size here, so the output thread does not have to allocate
    // while it plays.
    try {
        m_period.assign(period * frameBytes, 0);
        m_halves.assign(static_cast<size_t>(m_channels), nullptr);
    } catch (const std::bad_alloc&) {
        m_buffers.Dispose();
        snd_pcm_hw_free(m_pcm);
        return ASE_NoMemory;
    }
    // A device that takes nothing for several buffers has stopped, whatever ALSA says.
    double ringMs = 1000.0 * static_cast<double>(ring) / alsaRate;
    // For example, a ring of 16384 frames at 44100 lasts about 371.5 ms, which gives 1486 ms; a
    // ring of 2048 frames gives only 186 ms and is raised to 1000.
    m_stallTimeoutMs = static_cast<int>(std::max(1000.0, 4 * ringMs));
    return ASE_OK;
}

AsioError CAsioDriverAlsa::disposeBuffers() {
    // The thread must be gone before its buffers are freed. With no buffers the call still stops,
    // then answers ASE_InvalidMode.
    stop();
    if (!m_buffers.Created())
        return ASE_InvalidMode;
    m_buffers.Dispose();
    if (m_pcm)
        snd_pcm_hw_free(m_pcm);
    m_periodFrames = m_bufferFrames = 0;
    return ASE_OK;
}

AsioError CAsioDriverAlsa::future(int32_t selector, void* param) {
    if (selector != kAsioCanDoIoFormat && selector != kAsioSetIoFormat &&
        selector != kAsioGetIoFormat)
        return ASE_NotPresent;
    auto* format = static_cast<AsioIoFormat*>(param);
    if (!format)
        return ASE_InvalidParameter;
    if (!m_pcm)
        return ASE_NotPresent;
    if (selector == kAsioGetIoFormat) {
        format->formatType = m_ioFormat;
        return ASE_SUCCESS;
    }
    AsioIoFormatType type = format->formatType;
    if ((type != kASIOPCMFormat && type != kASIODSDFormat) || !SupportsKind(type == kASIODSDFormat))
        return ASE_NotPresent;
    // Asking for the format already in use succeeds even while buffers exist; a real change needs
    // them disposed first.
    if (selector == kAsioCanDoIoFormat || type == m_ioFormat)
        return ASE_SUCCESS;
    if (m_running || m_buffers.Created())
        return ASE_InvalidMode;
    m_ioFormat = type;
    // The current rate is kept if the new kind can play it; otherwise the first listed rate that
    // works replaces it. If none does, the switch still succeeds with m_format empty, and
    // createBuffers refuses until setSampleRate finds one.
    m_format = ChooseFormat(m_rate, m_ioFormat);
    if (!m_format) {
        for (double r : type == kASIODSDFormat ? std::span<const double>(kDsdRates)
                                               : std::span<const double>(kPcmRates))
            if ((m_format = ChooseFormat(r, m_ioFormat))) {
                m_rate = r;
                break;
            }
    }
    return ASE_SUCCESS;
}

AsioError CAsioDriverAlsa::outputReady() {
    // Each half goes to ALSA as soon as the switch returns; the call would change nothing.
    return ASE_NotPresent;
}

AsioError CAsioDriverAlsa::start() {
    if (!m_pcm)
        return ASE_NotPresent;
    if (!m_buffers.Created() || m_periodFrames == 0)
        return ASE_InvalidMode;
    if (m_running)
        return ASE_OK;
    // Drop discards what an earlier run left, and prepare makes the PCM ready for writing. The
    // software parameters must be set on every start, because Drain leaves the wake-up level at
    // the whole ring.
    snd_pcm_drop(m_pcm);
    int err = snd_pcm_prepare(m_pcm);
    if (err >= 0 && !ApplySoftwareParams(m_periodFrames))
        err = -EINVAL;
    if (err < 0) {
        SetError(m_name + ": cannot start " + m_pcmName + ": " + ReasonText(err));
        return ASE_HWMalfunction;
    }
    // The flag and the clock must be reset before the thread exists, since Run uses both from its
    // first pass.
    m_stopRequested.store(false);
    StartClock();
    m_running = true;
    m_thread = std::thread([this] {
        // An exception leaving a thread function would end the whole program. Building the error
        // text can throw as well, hence the inner try.
        try {
            Run();
        } catch (...) {
            // The host's callback failed: the callbacks end, the host's watchdog sees it.
            try {
                SetError(m_name + ": the output thread failed");
            } catch (...) {
            }
        }
    });
    return ASE_OK;
}

// Lets the pass in progress finish and the ring play out, so it can take about as long as the
// queued audio. m_running stays true when the thread ends by itself, so the join still happens. It
// must not be called from a host callback: the thread would then wait for itself.
AsioError CAsioDriverAlsa::stop() {
    if (!m_running)
        return ASE_OK;
    m_stopRequested.store(true);
    m_thread.join();
    m_running = false;
    return ASE_OK;
}

void CAsioDriverAlsa::Run() {
    if (m_setup.realtimePriority)
        RaisePriority();
    const alsa_format::Row row = *m_format;
    // Channels without a host buffer get this byte. For DSD it must have as many ones as zeros, as
    // 0x69 has (01101001), because a run of zero bits is a full-scale level there, not silence.
    const uint8_t fill = row.dsd ? 0x69 : 0x00;
    const size_t half = m_buffers.HalfBytes();
    uint64_t position = 0;
    int index = 0;
    bool failed = false;
    while (!m_stopRequested.load()) {
        uint64_t now = NowNs();
        AdvanceClock(position, now);
        // The host fills the half during this call, so it is packed only after the call returns.
        // The clock and the host are given the same position and time.
        m_buffers.Switch(index, position, now, m_rate);
        for (int32_t c = 0; c < m_channels; ++c)
            m_halves[static_cast<size_t>(c)] = m_buffers.Half(c, index);
        alsa_format::PackPeriod(row, m_halves, half, fill, m_period.data());
        if (!WritePeriod()) {
            failed = true;
            break;
        }
        // Counts host samples, not ALSA frames: with halves of 1024 samples the positions are 0,
        // 1024, 2048.
        position += static_cast<uint64_t>(m_buffers.Frames());
        index ^= 1;
    }
    if (!failed)
        Drain();
    snd_pcm_drop(m_pcm);
    // A failure nobody asked for is reported to the host once the stream is at rest. When a stop
    // is already under way the host needs no reset.
    if (failed && !m_stopRequested.load())
        m_buffers.RequestReset();
}

// Writes the whole packed period, however many pieces ALSA takes it in. False means the stream
// cannot go on; an error text is set unless a stop ended the wait.
bool CAsioDriverAlsa::WritePeriod() {
    const size_t frameBytes = static_cast<size_t>(m_channels * m_format->unitBytes);
    const uint8_t* p = m_period.data();
    snd_pcm_uframes_t left = m_periodFrames;
    while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, p, left);
        if (n > 0) {
            // The pointer moves in bytes and the count in frames. With 8-byte frames, 600 of 1024
            // frames taken move p by 4800 bytes and leave 424.
            p += static_cast<size_t>(n) * frameBytes;
            left -= static_cast<snd_pcm_uframes_t>(n);
            continue;
        }
        if (n == 0 || n == -EAGAIN) {
            int w = WaitForRoom();
            if (w == 0) {
                // A stop while the device takes nothing needs no reason; otherwise it has hung.
                if (!m_stopRequested.load())
                    SetError(m_name + ": " + m_pcmName + " stopped taking data");
                return false;
            }
            if (w > 0)
                continue;
            // An error found while waiting goes through the same recovery as one from the write
            // itself.
            n = w;
        }
        // An underrun (-EPIPE) or a suspend (-ESTRPIPE) is counted and recovered. The write then
        // resumes with the frames still left, and the stream starts again once the ring has filled
        // to the start threshold.
        if (n == -EPIPE || n == -ESTRPIPE) {
            m_xruns.fetch_add(1, std::memory_order_relaxed);
            if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) >= 0)
                continue;
        }
        SetError(m_name + ": " + m_pcmName + " stopped: " + ReasonText(static_cast<int>(n)));
        return false;
    }
    return true;
}

// Above 0 means try the write again, below 0 is an ALSA error, and 0 means a stop was requested or
// the stall time ran out. The time is rounded up to whole slices: 1486 ms allows 15 waits of 100
// ms.
int CAsioDriverAlsa::WaitForRoom() {
    // In slices, so that a stop does not wait for the whole stall time of a hung device; a
    // working device has room within a period, long before a slice ends.
    constexpr int kSliceMs = 100;
    for (int waited = 0; waited < m_stallTimeoutMs; waited += kSliceMs) {
        int w = snd_pcm_wait(m_pcm, kSliceMs);
        if (w != 0)
            return w;
        // Looked at only after a slice without room, so on a working device a stop still lets the
        // current period be written in full.
        if (m_stopRequested.load())
            return 0;
    }
    return 0;
}

// Lets the halves already written play to the end before Run drops the stream. On an early return,
// whatever is still in the ring is cut off.
void CAsioDriverAlsa::Drain() {
    // Woken only once the ring is empty, not at every period on the way.
    if (!ApplySoftwareParams(m_bufferFrames))
        return;
    // A stop that comes before the ring was first filled finds the stream never started, for
    // example after a single half. It has to be started by hand or that audio would not be heard.
    if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(m_pcm) < 0)
        return;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_stallTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING)
            return; // played out (an empty ring stops the stream) or gone
        snd_pcm_sframes_t avail = snd_pcm_avail(m_pcm);
        // Free space equal to the ring size means nothing is left to play.
        if (avail < 0 || static_cast<snd_pcm_uframes_t>(avail) >= m_bufferFrames)
            return;
        if (snd_pcm_wait(m_pcm, 100) < 0)
            return;
    }
}
