#pragma once
// The file-writing driver: a real driver behind the driver interface that sends its output to
// files instead of a converter. It offers the sample types, rates and DSD its options name,
// paces its buffer switches in real time, as fast as the host fills them, or one at a time on
// Step, can be told to fail or stall, and keeps a record of every start and every buffer the
// host gave it:
// - in its folder, per start, out-NNNN.raw (the words as the host wrote them, the channels
//   interleaved sample by sample, byte by byte for DSD) and out-NNNN.txt (format, rate, sample
//   type, channels, buffer size and, after stop, the number of buffers);
// - in memory when keepInMemory is set (Record).
// A record that cannot be written ends the callbacks as a vanished device does (with a reason in
// getErrorMessage and a reset request to the host).
//
// Threads: the IAsioDriver calls come from the host one at a time (AsioDriver.h). Between start
// and stop a callback thread of the driver's own calls the host's buffer switch; it owns the
// open record files. Step, Stall, Record, SwitchCount and WaitForSwitches may be called from
// any thread. stop returns only after the last callback has returned.

#include "platform/asio/AsioBuffers.h"
#include "platform/asio/AsioDriverBase.h"
#include "platform/asio/AsioFileDriverOptions.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CAsioDriverFile final : public CAsioDriverBase {
public:
    // One start as the driver saw it.
    struct StartRecord {
        int number = 0; // 1 for the first start of this driver object
        AsioIoFormatType ioFormat = kASIOPCMFormat;
        double rate = 0;
        AsioSampleType sampleType = ASIOSTInt32LSB;
        int32_t bufferFrames = 0;
        std::vector<int32_t> channels;          // the channels that had buffers, ascending
        std::vector<std::vector<uint8_t>> data; // per channel: every half the host filled
        uint64_t buffers = 0;                   // buffer switches made
        std::string rawPath, textPath;          // the files written, empty without a folder
    };

    CAsioDriverFile(std::string name, AsioFileDriverOptions options);
    ~CAsioDriverFile() override;
    CAsioDriverFile(const CAsioDriverFile&) = delete;
    CAsioDriverFile& operator=(const CAsioDriverFile&) = delete;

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

    // Step pace: has the callback thread make one buffer switch and waits until it returned.
    // False when the driver is not running, has stalled or ended, or timeout passed first.
    bool Step(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // From now on no further callback is made until stop (as a driver that hangs).
    void Stall();
    // Buffer switches made since the current (or last) start.
    uint64_t SwitchCount() const;
    // Waits until the current start has made count switches; false when it stalled or ended
    // before, or timeout passed.
    bool WaitForSwitches(uint64_t count, std::chrono::milliseconds timeout) const;
    // Every start so far; the data only with keepInMemory.
    std::vector<StartRecord> Record() const;

private:
    AsioSampleType CurrentType() const;
    bool RateOffered(double rate, AsioIoFormatType format) const;
    int32_t BufferFrames() const;
    bool OpenRecordFiles(StartRecord* record);
    void WriteText(const StartRecord& record, bool final);
    void Run();
    // Appends the half to pending (when a record file is open) and to the in-memory record.
    void RecordHalf(int index, std::vector<uint8_t>* pending);
    // Writes pending to the record file and empties it; false (and the error set) on failure.
    bool FlushRecord(std::vector<uint8_t>* pending);

    // Set at construction; read by every thread.
    const AsioFileDriverOptions m_options;

    // Host thread only (never touched while the callback thread runs, except where noted).
    double m_rate = 44100.0; // read by the callback thread while it runs
    AsioIoFormatType m_ioFormat = kASIOPCMFormat;
    CAsioBuffers m_buffers; // halves written by the callback thread's host
    int32_t m_failStartsLeft = 0;
    bool m_running = false;
    std::thread m_thread;
    int m_rawFd = -1;                     // owned by the callback thread while it runs
    std::vector<const uint8_t*> m_halves; // RecordHalf's: each channel's half, in order
    StartRecord m_current;                // header of the running start

    mutable std::mutex m_mutex;           // guards the members below
    mutable std::condition_variable m_cv; // any change of them
    bool m_stopRequested = false;
    bool m_stalled = false;
    bool m_threadEnded = true;
    uint64_t m_stepsRequested = 0;
    uint64_t m_switches = 0;
    std::vector<StartRecord> m_record;
};
