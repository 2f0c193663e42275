#pragma once
// What every built-in driver answers the same way: its name and version, the text of its last
// error, and the sample position its callback thread publishes at each buffer switch.
//
// Threads: SetError, StartClock and AdvanceClock may be called from any thread (the callback
// thread advances the clock); the answers read what was last published.

#include "platform/asio/AsioDriver.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CAsioDriverBase : public IAsioDriver {
public:
    void getDriverName(char name[32]) final;
    int32_t getDriverVersion() final;
    void getErrorMessage(char message[124]) final;
    // ASE_SPNotAdvancing until the first start.
    AsioError getSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) final;

protected:
    explicit CAsioDriverBase(std::string name);

    void SetError(const std::string& text);
    // Position 0 at the moment of the start.
    void StartClock();
    // The frames played before the half that is switched now.
    void AdvanceClock(uint64_t position, uint64_t timeNs);

    static uint64_t NowNs();

    const std::string m_name;

private:
    std::atomic<bool> m_started{false};
    std::atomic<uint64_t> m_position{0};
    std::atomic<uint64_t> m_timeNs{0};

    mutable std::mutex m_errorMutex; // guards m_error
    std::string m_error;
};
