// A host for driver tests: creates buffers on a driver, fills every half it is handed with a
// pattern that names the switch, channel and byte, and keeps what it wrote. The driver's
// callbacks are plain functions, so one host is current at a time.
#pragma once

#include "platform/asio/AsioDriver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class FakeHost {
public:
    // fill(switchNo, bufferIndex, half, bytes): writes one half; the default is Pattern.
    using Fill = std::function<void(uint64_t, int, uint8_t*, size_t)>;

    explicit FakeHost(bool timeInfo = false);
    ~FakeHost();

    // getChannelInfo's type of channel 0 decides the half size; channels 0..count-1.
    AsioError CreateBuffers(IAsioDriver* driver, int count, int32_t frames);
    void SetFill(Fill fill) { m_fill = std::move(fill); }

    static uint8_t Pattern(uint64_t switchNo, int buffer, size_t byte) {
        return static_cast<uint8_t>(switchNo * 131 + static_cast<uint64_t>(buffer) * 37 + byte * 7 +
                                    1);
    }

    // Waits until at least n switches happened; false after 10 s.
    bool WaitForSwitches(uint64_t n);
    // Waits until the driver asked for a reset; false after 10 s.
    bool WaitForResetRequest();

    // Read after the driver has stopped.
    uint64_t Switches() const;
    bool InCallback() const { return m_inCallback.load(); }
    const std::vector<std::vector<uint8_t>>& Written() const { return m_written; }
    const std::vector<int>& Indexes() const { return m_indexes; }
    const std::vector<uint64_t>& Positions() const { return m_positions; }
    size_t HalfBytes() const { return m_halfBytes; }
    bool OutputReadyCalled() const { return m_outputReadyCalls > 0; }

    AsioBufferInfo infos[8];

private:
    static void OnSwitch(int32_t index, AsioBool direct);
    static AsioTime* OnSwitchTimeInfo(AsioTime* time, int32_t index, AsioBool direct);
    static int32_t OnMessage(int32_t selector, int32_t value, void* message, double* opt);
    void Handle(int index, const AsioTime* time);

    static FakeHost* s_current;
    bool m_timeInfo;
    IAsioDriver* m_driver = nullptr;
    int m_count = 0;
    size_t m_halfBytes = 0;
    Fill m_fill;
    // Written by the driver's callback thread only; read by the test after stop.
    std::vector<std::vector<uint8_t>> m_written;
    std::vector<int> m_indexes;
    std::vector<uint64_t> m_positions;
    int m_outputReadyCalls = 0;
    std::atomic<bool> m_inCallback{false};

    mutable std::mutex m_mutex; // guards the two below
    std::condition_variable m_cv;
    uint64_t m_switches = 0;
    bool m_resetRequested = false;
};
