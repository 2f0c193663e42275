#pragma once
// Fake installed drivers for the host layer's tests: a driver whose callback thread calls the
// host's buffer switch until stop, and a list of them with drivers that can fail to be made or
// to initialise. Counters say how many objects exist, so a test sees what was released.

#include "platform/asio/AsioDriver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Atomic because test threads and callback threads may change them at once. starts and stops count
// only calls that really began or ended a thread, while inits also counts those that failed.
struct FakeDriverCounters {
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> inits{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> destroyedOnOwnThread{0}; // a driver's last reference went on its callback
    // Two separate loads, so the result is exact only while no driver is being made or destroyed.
    int Alive() const { return created.load() - destroyed.load(); }
};

// Holds a driver's getSamplePosition (called from its callback thread) until the test opens it,
// so a test can release the driver while a callback is inside the host layer.
class PositionGate {
public:
    // m_open never goes back to false, so once the gate is open later calls pass straight through.
    // This wait has no time limit: a test that uses a gate must open it, or the callback thread
    // and the stop() that joins it both hang.
    void Enter() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_entered = true;
        m_signal.notify_all();
        m_signal.wait(lock, [this] { return m_open; });
    }
    void NoteStop() { Note(m_stopAsked); }
    void NoteReleased() { Note(m_released); }
    bool WaitEntered() {
        return WaitFor([this] { return m_entered; });
    }
    // Opens once the driver was told to stop or the layer let go of it.
    bool OpenAfterStopOrRelease() {
        // The flags are never cleared, so nothing is lost between this wait and taking the lock
        // again. The gate opens even after a timeout, so a failing test does not leave the
        // callback blocked; the false result reports it.
        const bool seen = WaitFor([this] { return m_stopAsked || m_released; });
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_signal.notify_all();
        return seen;
    }

private:
    void Note(bool& flag) {
        // Setting the flag under the lock keeps a waiter from missing it between testing its
        // predicate and going to sleep.
        std::lock_guard<std::mutex> guard(m_lock);
        flag = true;
        m_signal.notify_all();
    }
    template <class P> bool WaitFor(P predicate) {
        std::unique_lock<std::mutex> lock(m_lock);
        // Returns the predicate's last value, so false means that ten seconds passed without it
        // coming true.
        return m_signal.wait_for(lock, std::chrono::seconds(10), predicate);
    }
    std::mutex m_lock;
    std::condition_variable m_signal;
    bool m_entered = false, m_open = false, m_stopAsked = false, m_released = false;
};

struct FakeDriverSpec {
    std::string name;
    bool createOk = true;
    bool initOk = true;
    int32_t outputs = 2;
    std::shared_ptr<PositionGate> gate = nullptr; // optional
    // Cleared when the device is unplugged: init (also on an initialised driver) fails.
    std::shared_ptr<std::atomic<bool>> present = nullptr; // optional
};

class FakeAsioDriver : public IAsioDriver {
public:
    FakeAsioDriver(FakeDriverSpec spec, std::shared_ptr<FakeDriverCounters> counters)
        : m_spec(std::move(spec)), m_counters(std::move(counters)) {
        ++m_counters->created;
    }
    ~FakeAsioDriver() override {
        if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
            // Joining here would wait on itself; counted as the fault it is.
            ++m_counters->destroyedOnOwnThread;
            m_stop = true;
            m_thread.detach();
        } else {
            // The thread must be joined before the members go, because its loop reads them and
            // destroying a joinable std::thread ends the program. On this path destroyed is
            // counted only after the join.
            stop();
        }
        ++m_counters->destroyed;
    }

    bool init(void*) override {
        ++m_counters->inits;
        return m_spec.initOk && (!m_spec.present || m_spec.present->load());
    }
    void getDriverName(char name[32]) override {
        std::strncpy(name, m_spec.name.c_str(), 31);
        name[31] = 0;
    }
    int32_t getDriverVersion() override { return 7; }
    void getErrorMessage(char message[124]) override {
        std::strcpy(message, "fake device is gone");
    }
    AsioError start() override {
        std::lock_guard<std::mutex> guard(m_control);
        if (!m_callbacks)
            return ASE_InvalidMode;
        if (m_thread.joinable())
            return ASE_OK;
        ++m_counters->starts;
        m_stop = false;
        m_thread = std::thread([this] {
            int32_t half = 0;
            while (!m_stop.load()) {
                m_callbacks->bufferSwitch(half, 1);
                m_position += 64;
                half ^= 1;
                std::this_thread::yield();
            }
        });
        return ASE_OK;
    }
    AsioError stop() override {
        std::lock_guard<std::mutex> guard(m_control);
        if (m_thread.joinable()) {
            ++m_counters->stops;
            m_stop = true;
            if (m_spec.gate)
                m_spec.gate->NoteStop();
            m_thread.join();
        }
        return ASE_OK;
    }
    AsioError getChannels(int32_t* inputs, int32_t* outputs) override {
        *inputs = 0;
        *outputs = m_spec.outputs;
        return ASE_OK;
    }
    AsioError getLatencies(int32_t* input, int32_t* output) override {
        *input = 0;
        *output = 256;
        return ASE_OK;
    }
    AsioError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                            int32_t* granularity) override {
        *minSize = 64;
        *maxSize = 2048;
        *preferred = 256;
        *granularity = -1;
        return ASE_OK;
    }
    AsioError canSampleRate(AsioSampleRate rate) override {
        return rate == 44100.0 ? ASE_OK : ASE_NoClock;
    }
    AsioError getSampleRate(AsioSampleRate* rate) override {
        *rate = 44100.0;
        return ASE_OK;
    }
    AsioError setSampleRate(AsioSampleRate rate) override { return canSampleRate(rate); }
    AsioError getSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) override {
        if (m_spec.gate)
            m_spec.gate->Enter();
        *position = AsioSamplesFromU64(m_position.load());
        *stamp = AsioSamplesFromU64(1);
        return ASE_OK;
    }
    AsioError getChannelInfo(AsioChannelInfo* info) override {
        info->type = ASIOSTInt32LSB;
        info->channelGroup = 0;
        std::strcpy(info->name, "fake out");
        return ASE_OK;
    }
    AsioError createBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                            const AsioCallbacks* callbacks) override {
        std::lock_guard<std::mutex> guard(m_control);
        if (m_thread.joinable())
            return ASE_InvalidMode;
        m_buffers.assign(static_cast<size_t>(count) * 2,
                         std::vector<int32_t>(static_cast<size_t>(bufferSize)));
        for (int32_t i = 0; i < count; ++i) {
            infos[i].buffers[0] = m_buffers[static_cast<size_t>(i) * 2].data();
            infos[i].buffers[1] = m_buffers[static_cast<size_t>(i) * 2 + 1].data();
        }
        m_callbacks = callbacks;
        return ASE_OK;
    }
    AsioError disposeBuffers() override {
        stop();
        std::lock_guard<std::mutex> guard(m_control);
        m_buffers.clear();
        m_callbacks = nullptr;
        return ASE_OK;
    }
    AsioError future(int32_t selector, void*) override {
        return selector == kAsioCanDoIoFormat ? ASE_SUCCESS : ASE_NotPresent;
    }
    AsioError outputReady() override { return ASE_OK; }

private:
    FakeDriverSpec m_spec;
    std::shared_ptr<FakeDriverCounters> m_counters;
    // Host calls may overlap in the tests that hammer the layer; start and stop stay ordered.
    std::mutex m_control;
    const AsioCallbacks* m_callbacks = nullptr; // guarded by m_control; read by the thread
    std::vector<std::vector<int32_t>> m_buffers;
    std::thread m_thread;
    // Atomic because the loop reads it without m_control, which stop() holds while it waits.
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_position{0};
};

class FakeAsioDriverList : public IAsioDriverList {
public:
    FakeAsioDriverList(std::vector<FakeDriverSpec> specs,
                       std::shared_ptr<FakeDriverCounters> counters)
        : m_specs(std::move(specs)), m_counters(std::move(counters)) {
        // Entries follow the order of the specs, so one index serves both vectors.
        for (const auto& spec : m_specs)
            m_entries.push_back(AsioDriverEntry{spec.name, "file", {}});
    }
    int Count() const override { return static_cast<int>(m_entries.size()); }
    const AsioDriverEntry* Entry(int index) const override {
        return index >= 0 && index < Count() ? &m_entries[static_cast<size_t>(index)] : nullptr;
    }
    std::unique_ptr<IAsioDriver> Create(int index) override {
        // Entry must be tested first: it rejects a negative or too large index before m_specs is
        // read with it.
        if (!Entry(index) || !m_specs[static_cast<size_t>(index)].createOk)
            return nullptr;
        // Each call makes a new driver with its own copy of the spec, but copies share the same
        // gate.
        return std::make_unique<FakeAsioDriver>(m_specs[static_cast<size_t>(index)], m_counters);
    }

private:
    std::vector<FakeDriverSpec> m_specs;
    std::vector<AsioDriverEntry> m_entries;
    std::shared_ptr<FakeDriverCounters> m_counters;
};
