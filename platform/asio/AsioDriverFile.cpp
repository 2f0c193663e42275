/*
 * Plays the part of a sound device without one: a thread calls the host's buffer switch and
 * records each filled half to a raw file, to memory, or both. start opens the record files, resets
 * the shared counters and launches Run; stop wakes the thread, joins it, closes the raw file and
 * completes the text file beside it. Run paces itself by the clock, by Step requests, or not at
 * all. m_mutex guards the flags, the counters and m_record, and m_cv announces their changes both
 * to the thread and to callers waiting in Step or WaitForSwitches.
 */
#include "platform/asio/AsioDriverFile.h"

#include "platform/asio/AsioSampleFormat.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the folder and any missing parent; errno is kept on failure.
bool MakeFolders(const std::string& path) {
    // Makes one prefix per slash, parents first: "/a/b" gives "/a", then "/a/b". Starting at 1
    // keeps a leading slash from giving an empty name.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also what mkdir reports for a plain file of that name, so the final path is
    // checked to be a folder.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The number after the highest out-NNNN.raw in the folder, so earlier records stay.
int NextRecordNumber(const std::string& folder) {
    int highest = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            unsigned n = 0;
            int used = 0;
            // The %n count stays 0 unless ".raw" matched too, and the terminator check then
            // refuses a longer name such as "out-0001.raw.bak". Nine digits at most keep the
            // number within an int.
            if (std::sscanf(e->d_name, "out-%9u.raw%n", &n, &used) == 1 &&
                e->d_name[used] == '\0' && static_cast<int>(n) > highest)
                highest = static_cast<int>(n);
        }
        ::closedir(dir);
    }
    // A folder that is empty or cannot be opened gives 1.
    return highest + 1;
}

constexpr uint64_t kRecordBatchHalves = 8;

// Copies one unit of T from each channel in turn; a fixed T and channel count let the compiler
// turn the loop into plain loads and stores instead of a library call per unit.
template <typename T, size_t N>
void InterleaveFixed(const uint8_t* const* in, size_t units, uint8_t* out) {
    for (size_t u = 0; u < units; ++u)
        for (size_t c = 0; c < N; ++c) {
            // Goes through memcpy because the byte buffers need not be aligned for T.
            T v;
            std::memcpy(&v, in[c] + u * sizeof(T), sizeof(T));
            std::memcpy(out, &v, sizeof(T));
            out += sizeof(T);
        }
}

template <typename T>
void InterleaveUnits(const uint8_t* const* in, size_t count, size_t units, uint8_t* out) {
    // A single channel is already in the record's layout, so one copy does.
    if (count == 1) {
        std::memcpy(out, in[0], units * sizeof(T));
        return;
    }
    if (count == 2)
        return InterleaveFixed<T, 2>(in, units, out);
    for (size_t u = 0; u < units; ++u)
        for (size_t c = 0; c < count; ++c) {
            std::memcpy(out, in[c] + u * sizeof(T), sizeof(T));
            out += sizeof(T);
        }
}

// Channels interleaved unit by unit: the record's layout.
void Interleave(const uint8_t* const* in, size_t count, size_t unit, size_t units, uint8_t* out) {
    // Three bytes with no padding, so sizeof(T) steps exactly one 24-bit sample.
    struct U24 {
        uint8_t b[3];
    };
    // With unit 3 and two channels, the output is three bytes of the first channel, three of the
    // second, then the next three of the first. The listed sizes use copies of a fixed size; any
    // other goes through the slower loop below.
    switch (unit) {
    case 1:
        return InterleaveUnits<uint8_t>(in, count, units, out);
    case 2:
        return InterleaveUnits<uint16_t>(in, count, units, out);
    case 3:
        return InterleaveUnits<U24>(in, count, units, out);
    case 4:
        return InterleaveUnits<uint32_t>(in, count, units, out);
    case 8:
        return InterleaveUnits<uint64_t>(in, count, units, out);
    default:
        for (size_t u = 0; u < units; ++u)
            for (size_t c = 0; c < count; ++c) {
                std::memcpy(out, in[c] + u * unit, unit);
                out += unit;
            }
    }
}

// write may take only part of the data, so the rest is offered again. A signal before any byte was
// written (EINTR) is no failure.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// 17 significant digits are enough to read the same double back; a whole rate stays short, as in
// "44100".
std::string RateText(double rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", rate);
    return text;
}

} // namespace

CAsioDriverFile::CAsioDriverFile(std::string name, AsioFileDriverOptions options)
    : CAsioDriverBase(std::move(name)), m_options(std::move(options)) {
    // Counted down by start, so that m_options keeps what was configured.
    m_failStartsLeft = m_options.failStarts;
    // A configured list need not hold the initial rate; the first listed rate then replaces it.
    // Without a list any valid rate is offered and the initial one stays.
    if (!m_options.rates.empty() && !RateOffered(m_rate, kASIOPCMFormat))
        m_rate = m_options.rates.front();
}

CAsioDriverFile::~CAsioDriverFile() {
    // The thread uses the buffers and must be joined before they go; destroying a std::thread that
    // is still joinable would end the process.
    stop();
    m_buffers.Dispose();
}

bool CAsioDriverFile::init(void*) {
    if (m_options.failInit) {
        SetError(m_name + ": set to fail when opened (failinit)");
        return false;
    }
    // Without a folder nothing is written, so there is nothing to check. The || stops at the first
    // call that fails, which leaves errno describing that one.
    if (!m_options.folder.empty() &&
        (!MakeFolders(m_options.folder) || ::access(m_options.folder.c_str(), W_OK) != 0)) {
        // The reason goes before the path: the message is cut at 123 bytes, and a long folder
        // must not push the reason out.
        SetError(m_name + ": cannot write to the output folder (" + std::strerror(errno) +
                 "): " + m_options.folder);
        return false;
    }
    return true;
}

// The type for buffers yet to be created. Code that handles existing buffers asks m_buffers.Type()
// instead.
AsioSampleType CAsioDriverFile::CurrentType() const {
    return m_ioFormat == kASIODSDFormat ? m_options.dsdSampleType : m_options.sampleType;
}

bool CAsioDriverFile::RateOffered(double rate, AsioIoFormatType format) const {
    // Written as !(rate > 0) so that NaN is refused as well; isfinite then refuses infinity.
    if (!(rate > 0) || !std::isfinite(rate))
        return false;
    const std::vector<double>& list =
        format == kASIODSDFormat ? m_options.dsdRates : m_options.rates;
    // An empty list means no restriction. Otherwise the match is exact: with only 44100 listed,
    // 44100.5 is refused.
    if (list.empty())
        return true;
    for (double r : list)
        if (r == rate)
            return true;
    return false;
}

int32_t CAsioDriverFile::BufferFrames() const {
    return m_options.bufferFrames > 0 ? m_options.bufferFrames
                                      : asio_format::DefaultBufferFrames(m_rate);
}

AsioError CAsioDriverFile::getChannels(int32_t* inputs, int32_t* outputs) {
    if (!inputs || !outputs)
        return ASE_InvalidParameter;
    *inputs = 0;
    *outputs = m_options.channels;
    return ASE_OK;
}

AsioError CAsioDriverFile::getLatencies(int32_t* input, int32_t* output) {
    if (!input || !output)
        return ASE_InvalidParameter;
    *input = 0;
    *output = m_buffers.Created() ? m_buffers.Frames() : BufferFrames();
    return ASE_OK;
}

AsioError CAsioDriverFile::getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                         int32_t* granularity) {
    if (!minSize || !maxSize || !preferred || !granularity)
        return ASE_InvalidParameter;
    // One size is offered, so minimum, maximum and preferred agree and the granularity is 0.
    int32_t frames = BufferFrames();
    *minSize = *maxSize = *preferred = frames;
    *granularity = 0;
    return ASE_OK;
}

AsioError CAsioDriverFile::canSampleRate(AsioSampleRate rate) {
    return RateOffered(rate, m_ioFormat) ? ASE_OK : ASE_NoClock;
}

AsioError CAsioDriverFile::getSampleRate(AsioSampleRate* rate) {
    if (!rate)
        return ASE_InvalidParameter;
    *rate = m_rate;
    return ASE_OK;
}

AsioError CAsioDriverFile::setSampleRate(AsioSampleRate rate) {
    // An unoffered rate is refused whatever the state. With buffers in place, naming the current
    // rate again still succeeds.
    if (!RateOffered(rate, m_ioFormat))
        return ASE_NoClock;
    // The callback thread reads the rate while buffers exist.
    if (m_running || m_buffers.Created())
        return rate == m_rate ? ASE_OK : ASE_InvalidMode;
    m_rate = rate;
    return ASE_OK;
}

AsioError CAsioDriverFile::getChannelInfo(AsioChannelInfo* info) {
    if (!info || info->isInput || info->channel < 0 || info->channel >= m_options.channels)
        return ASE_InvalidParameter;
    // A channel is active when the buffers hold a half for it.
    info->isActive = m_buffers.Half(info->channel, 0) ? 1 : 0;
    info->channelGroup = 0;
    info->type = CurrentType();
    asio_format::CopyText("File out " + std::to_string(info->channel + 1), info->name,
                          sizeof info->name);
    return ASE_OK;
}

AsioError CAsioDriverFile::createBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                         const AsioCallbacks* callbacks) {
    if (m_running)
        return ASE_InvalidMode;
    // The sample type is fixed here for the life of the buffers; future refuses to change the I/O
    // format while they exist, so the two cannot drift apart.
    return m_buffers.Create(infos, count, bufferSize, CurrentType(), m_options.channels, callbacks);
}

AsioError CAsioDriverFile::disposeBuffers() {
    // Joins the thread before the memory it reads is released.
    stop();
    if (!m_buffers.Created())
        return ASE_InvalidMode;
    m_buffers.Dispose();
    return ASE_OK;
}

AsioError CAsioDriverFile::future(int32_t selector, void* param) {
    if (selector != kAsioCanDoIoFormat && selector != kAsioSetIoFormat &&
        selector != kAsioGetIoFormat)
        return ASE_NotPresent;
    auto* format = static_cast<AsioIoFormat*>(param);
    if (!format)
        return ASE_InvalidParameter;
    if (selector == kAsioGetIoFormat) {
        format->formatType = m_ioFormat;
        return ASE_SUCCESS;
    }
    bool offered = format->formatType == kASIOPCMFormat ||
                   (format->formatType == kASIODSDFormat && m_options.dsd);
    if (!offered)
        return ASE_NotPresent;
    // Asking what is possible, or setting the format already in use, changes nothing and so
    // succeeds even while running.
    if (selector == kAsioCanDoIoFormat || format->formatType == m_ioFormat)
        return ASE_SUCCESS;
    if (m_running || m_buffers.Created())
        return ASE_InvalidMode;
    m_ioFormat = format->formatType;
    // The rate of the old format may be missing from the new format's list. With 2822400 first in
    // the DSD list and 44100 not in it, a switch from PCM at 44100 moves the rate to 2822400.
    if (!RateOffered(m_rate, m_ioFormat)) {
        const std::vector<double>& list =
            m_ioFormat == kASIODSDFormat ? m_options.dsdRates : m_options.rates;
        m_rate =
            !list.empty() ? list.front() : (m_ioFormat == kASIODSDFormat ? 2822400.0 : 44100.0);
    }
    return ASE_SUCCESS;
}

AsioError CAsioDriverFile::outputReady() {
    return m_options.outputReady ? ASE_OK : ASE_NotPresent;
}

AsioError CAsioDriverFile::start() {
    if (!m_buffers.Created())
        return ASE_InvalidMode;
    if (m_running)
        return ASE_OK;
    // A positive count is used up: 2 makes two starts fail and the third go on. A negative count
    // is never lowered, so each start fails.
    if (m_failStartsLeft != 0) {
        if (m_failStartsLeft > 0)
            --m_failStartsLeft;
        SetError(m_name + ": set to fail when started (failstarts)");
        return ASE_HWMalfunction;
    }
    StartRecord record;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Numbers count from 1 and only starts that get past the record files are kept, so a
        // failed start does not use one up.
        record.number = static_cast<int>(m_record.size()) + 1;
    }
    record.ioFormat = m_ioFormat;
    record.rate = m_rate;
    record.sampleType = m_buffers.Type();
    record.bufferFrames = m_buffers.Frames();
    record.channels = m_buffers.Channels();
    if (!m_options.folder.empty() && !OpenRecordFiles(&record))
        return ASE_HWMalfunction;
    // One byte vector per active channel, which RecordHalf appends to.
    if (m_options.keepInMemory)
        record.data.resize(record.channels.size());
    // A copy of the description without samples, so that stop can write the text file without
    // copying the whole recording.
    m_current = record;
    m_current.data.clear();
    {
        // Reset before the thread exists; a stop request or stall left from the previous run would
        // otherwise end the new one at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_record.push_back(std::move(record));
        m_stopRequested = false;
        m_stalled = false;
        m_threadEnded = false;
        m_stepsRequested = 0;
        m_switches = 0;
    }
    // Must come before the thread: StartClock sets the position to 0 and could otherwise overwrite
    // what the first switch published.
    StartClock();
    m_running = true;
    m_thread = std::thread([this] {
        // An exception that leaves a thread's function ends the process. m_running stays true
        // here, so the host's stop still joins the thread and closes the file.
        try {
            Run();
        } catch (...) {
            // The host's callback failed: the callbacks end as when the driver stalls.
            try {
                SetError(m_name + ": the output thread failed");
            } catch (...) {
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stalled = true;
            m_threadEnded = true;
            m_cv.notify_all();
        }
    });
    return ASE_OK;
}

AsioError CAsioDriverFile::stop() {
    if (!m_running)
        return ASE_OK;
    {
        // Set under the mutex so that the thread cannot miss it between testing its wait condition
        // and going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopRequested = true;
    }
    m_cv.notify_all();
    // Run flushes its pending halves before it returns, so the file may be closed only after this.
    m_thread.join();
    m_running = false;
    if (m_rawFd >= 0) {
        ::close(m_rawFd);
        m_rawFd = -1;
    }
    StartRecord header;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The last element is this run's record, since start adds no other while m_running is set.
        // The switch count is final now that the thread has ended.
        m_record.back().buffers = m_switches;
        header = m_current;
        header.buffers = m_switches;
    }
    if (!header.textPath.empty())
        WriteText(header, true);
    return ASE_OK;
}

bool CAsioDriverFile::OpenRecordFiles(StartRecord* record) {
    // O_EXCL refuses a name that someone else took after the folder was scanned; the next attempt
    // scans again and gets a higher number.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char base[32];
        // At least four digits: 12 gives "out-0012", while 12345 keeps all five.
        std::snprintf(base, sizeof base, "out-%04d", NextRecordNumber(m_options.folder));
        std::string raw = m_options.folder + "/" + base + ".raw";
        int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            SetError(m_name + ": cannot write " + raw + " (" + std::strerror(errno) + ")");
            return false;
        }
        m_rawFd = fd;
        record->rawPath = raw;
        record->textPath = m_options.folder + "/" + base + ".txt";
        // Written at the start without the buffer count, so a run that never reaches stop still
        // has its description.
        WriteText(*record, false);
        return true;
    }
    SetError(m_name + ": cannot find a free record name in " + m_options.folder);
    return false;
}

void CAsioDriverFile::WriteText(const StartRecord& r, bool final) {
    std::string text;
    text += "driver: " + m_name + "\n";
    text += "start: " + std::to_string(r.number) + "\n";
    text += std::string("io format: ") + (r.ioFormat == kASIODSDFormat ? "DSD" : "PCM") + "\n";
    text += "sample rate: " + RateText(r.rate) + "\n";
    text += "sample type: " + std::string(asio_format::SampleTypeName(r.sampleType)) + " (" +
            std::to_string(r.sampleType) + ")\n";
    text += "channels:";
    for (int32_t c : r.channels)
        text += " " + std::to_string(c);
    text += "\n";
    text +=
        "interleave bytes: " + std::to_string(asio_format::InterleaveBytes(r.sampleType)) + "\n";
    text += "buffer frames: " + std::to_string(r.bufferFrames) + "\n";
    if (final)
        text += "buffers: " + std::to_string(r.buffers) + "\n";
    // O_TRUNC lets the call from stop replace the text written at the start.
    int fd = ::open(r.textPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ::close(fd);
}

// Called right after the host has filled the half and before the other is switched. The file gets
// interleaved units, memory gets each channel on its own. A half of 2048 bytes on two channels
// adds 4096 bytes to pending.
void CAsioDriverFile::RecordHalf(int index, std::vector<uint8_t>* pending) {
    const std::vector<int32_t>& channels = m_buffers.Channels();
    size_t half = m_buffers.HalfBytes();
    if (m_rawFd >= 0) {
        size_t unit = static_cast<size_t>(asio_format::InterleaveBytes(m_buffers.Type()));
        const size_t start = pending->size();
        pending->resize(start + half * channels.size());
        // Taken after the resize, which may move the vector's storage.
        uint8_t* const dest = pending->data() + start;
        m_halves.resize(channels.size());
        for (size_t c = 0; c < channels.size(); ++c)
            m_halves[c] = m_buffers.Half(channels[c], index);
        Interleave(m_halves.data(), m_halves.size(), unit, half / unit, dest);
    }
    if (m_options.keepInMemory) {
        // Record may be copying m_record from another thread, and growing the vectors can move
        // their storage.
        std::lock_guard<std::mutex> lock(m_mutex);
        StartRecord& r = m_record.back();
        for (size_t i = 0; i < channels.size(); ++i) {
            const uint8_t* h = m_buffers.Half(channels[i], index);
            r.data[i].insert(r.data[i].end(), h, h + half);
        }
    }
}

bool CAsioDriverFile::FlushRecord(std::vector<uint8_t>* pending) {
    // Without an open file RecordHalf leaves pending empty, so this return also keeps WriteAll
    // from being called with no descriptor.
    if (pending->empty())
        return true;
    const bool written = WriteAll(m_rawFd, pending->data(), pending->size());
    // Cleared after a failure too, so that the flush at the end of Run does not write the same
    // bytes again.
    pending->clear();
    if (!written)
        SetError(m_name + ": cannot write the record (" + std::strerror(errno) + ")");
    return written;
}

void CAsioDriverFile::Run() {
    // The playing time of one half: 512 frames at 44100 last about 11.6 ms.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(m_buffers.Frames() / m_rate));
    auto deadline = std::chrono::steady_clock::now();
    std::vector<uint8_t> pending; // interleaved halves not yet written
    // Real time, the record is written every few halves: each write() to the file costs about
    // as much as the wake-up itself. The first half goes out at once, so a start shows at once.
    const uint64_t batch = m_options.pace == AsioFilePace::RealTime ? kRecordBatchHalves : 1;
    // What is recorded is written too when the host's callback throws.
    struct FlushAtEnd {
        CAsioDriverFile* driver;
        std::vector<uint8_t>* pending;
        ~FlushAtEnd() {
            try {
                driver->FlushRecord(pending);
            } catch (...) {
            }
        }
    } flushAtEnd{this, &pending};
    uint64_t position = 0;
    uint64_t made = 0; // halves recorded in this run
    int index = 0;
    for (bool first = true;; first = false) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A negative stallAfter turns this off; 0 stalls before the first switch.
            if (m_options.stallAfter >= 0 &&
                m_switches >= static_cast<uint64_t>(m_options.stallAfter))
                m_stalled = true;
            // A stalled thread makes no more callbacks but stays parked until stop. The lock is
            // released around the flush so that a slow disk does not block callers that read the
            // counters.
            if (m_stalled) {
                lock.unlock();
                FlushRecord(&pending);
                lock.lock();
                m_cv.notify_all();
                m_cv.wait(lock, [this] { return m_stopRequested; });
                break;
            }
            if (m_stopRequested) {
                lock.unlock();
                FlushRecord(&pending);
                break;
            }
            if (m_options.pace == AsioFilePace::RealTime && !first) {
                // Advanced from the previous deadline and not from now, so the time a callback
                // takes does not add up as drift. After a delay the wait returns at once until the
                // thread has caught up.
                deadline += period;
                if (m_cv.wait_until(lock, deadline,
                                    [this] { return m_stopRequested || m_stalled; }))
                    continue; // the loop top ends the run or parks it
            } else if (m_options.pace == AsioFilePace::Step) {
                // Sleeps until Step has asked for a switch beyond those made; a stop or stall also
                // wakes it and is handled at the loop top.
                m_cv.wait(lock, [this] {
                    return m_stopRequested || m_stalled || m_stepsRequested > m_switches;
                });
                if (m_stopRequested || m_stalled)
                    continue;
            }
        }
        // One reading serves both the clock and the callback, so getSamplePosition called inside
        // the callback agrees with the time it was given.
        const uint64_t now = NowNs();
        AdvanceClock(position, now);
        // Called without m_mutex, so a slow host does not block SwitchCount or Record.
        m_buffers.Switch(index, position, now, m_rate);
        RecordHalf(index, &pending);
        ++made;
        // With a batch of 8, the writes follow halves 1, 8, 16, 24 and so on; with a batch of 1,
        // each half is written.
        const bool written = made == 1 || made % batch == 0 ? FlushRecord(&pending) : true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counted after the half is recorded, so a caller that sees the new count finds that
            // half in the memory record.
            ++m_switches;
            if (!written)
                m_stalled = true; // a record that cannot be written ends the callbacks
        }
        m_cv.notify_all();
        // The host is told after the lock is released; the loop top then parks the thread.
        if (!written)
            m_buffers.RequestReset();
        position += static_cast<uint64_t>(m_buffers.Frames());
        // Alternates between halves 0 and 1.
        index ^= 1;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tells waiters that no further switch will come, so they return before their timeout.
        m_threadEnded = true;
    }
    m_cv.notify_all();
}

bool CAsioDriverFile::Step(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_threadEnded || m_stalled || m_stopRequested)
        return false;
    // A step that timed out leaves its request standing. If its switch has still not come, the
    // next call computes the same target and does not ask for a second one.
    uint64_t target = m_switches + 1;
    m_stepsRequested = target;
    m_cv.notify_all();
    // The count is tested again after the wait because a stall or the thread's end also finishes
    // it; neither counts as a step made.
    return m_cv.wait_for(lock, timeout, [&] {
        return m_switches >= target || m_stalled || m_threadEnded;
    }) && m_switches >= target;
}

void CAsioDriverFile::Stall() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Takes effect the next time the thread looks at the flag, so a callback in progress is
        // completed. The next start clears it.
        m_stalled = true;
    }
    m_cv.notify_all();
}

uint64_t CAsioDriverFile::SwitchCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_switches;
}

bool CAsioDriverFile::WaitForSwitches(uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A count already reached gives true even when the driver has stalled or ended since.
    return m_cv.wait_for(lock, timeout, [&] {
        return m_switches >= count || m_stalled || m_threadEnded;
    }) && m_switches >= count;
}

std::vector<CAsioDriverFile::StartRecord> CAsioDriverFile::Record() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copies all recorded samples under the lock, so the thread waits meanwhile if it needs the
    // mutex. The buffer count of a run is filled in by stop.
    return m_record;
}
