/*
 * Answers the calls whose result does not depend on the device: name, version, last error and
 * sample position. StartClock resets the position and raises the started flag, AdvanceClock then
 * publishes new values, and getSamplePosition reads them without a lock. The error text is a
 * string, so a mutex guards it instead.
 */
#include "platform/asio/AsioDriverBase.h"

#include "platform/asio/AsioSampleFormat.h"

#include <chrono>
#include <utility>

CAsioDriverBase::CAsioDriverBase(std::string name) : m_name(std::move(name)) {}

void CAsioDriverBase::getDriverName(char name[32]) {
    asio_format::CopyText(m_name, name, 32);
}

int32_t CAsioDriverBase::getDriverVersion() {
    return 1;
}

void CAsioDriverBase::getErrorMessage(char message[124]) {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    asio_format::CopyText(m_error, message, 124);
}

void CAsioDriverBase::SetError(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_error = text;
}

AsioError CAsioDriverBase::getSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) {
    if (!position || !stamp)
        return ASE_InvalidParameter;
    // Nothing in this class lowers the flag, so after a stop the last published position is still
    // answered.
    if (!m_started.load(std::memory_order_acquire))
        return ASE_SPNotAdvancing;
    *position = AsioSamplesFromU64(m_position.load(std::memory_order_relaxed));
    *stamp = AsioSamplesFromU64(m_timeNs.load(std::memory_order_relaxed));
    return ASE_OK;
}

void CAsioDriverBase::StartClock() {
    m_position.store(0, std::memory_order_relaxed);
    m_timeNs.store(NowNs(), std::memory_order_relaxed);
    // Stored last, with release: a thread whose acquire load sees the flag also sees the zero
    // position and the start time.
    m_started.store(true, std::memory_order_release);
}

void CAsioDriverBase::AdvanceClock(uint64_t position, uint64_t timeNs) {
    m_position.store(position, std::memory_order_relaxed);
    m_timeNs.store(timeNs, std::memory_order_relaxed);
}

uint64_t CAsioDriverBase::NowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
