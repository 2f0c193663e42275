/*
 * Connects an ASIO driver's plain callback functions to one host object and records what passes
 * through them. CreateBuffers hands the driver the static callbacks, which reach the object
 * through s_current and lead to Handle for each switch. Handle fills and copies the halves on the
 * driver's thread, then raises a counter under the mutex that the waiting test watches. The
 * recorded vectors have no lock, so the driver has to be stopped before they are read.
 */
#include "FakeHost.h"

#include "platform/asio/AsioSampleFormat.h"

#include <gtest/gtest.h>

#include <cstring>

FakeHost* FakeHost::s_current = nullptr;

FakeHost::FakeHost(bool timeInfo) : m_timeInfo(timeInfo) {
    s_current = this;
}

// A callback after this would go through a null pointer, so the driver must be stopped first.
FakeHost::~FakeHost() {
    s_current = nullptr;
}

AsioError FakeHost::CreateBuffers(IAsioDriver* driver, int count, int32_t frames) {
    m_driver = driver;
    m_count = count;
    for (int i = 0; i < count; ++i)
        infos[i] = AsioBufferInfo{0, i, {nullptr, nullptr}};
    // Static so that the table outlives this call, as the driver may keep the pointer.
    static const AsioCallbacks callbacks{OnSwitch, nullptr, OnMessage, OnSwitchTimeInfo};
    AsioError e = driver->createBuffers(infos, count, frames, &callbacks);
    if (e != ASE_OK)
        return e;
    AsioChannelInfo info;
    info.channel = 0;
    driver->getChannelInfo(&info);
    m_halfBytes = asio_format::HalfBufferBytes(info.type, frames);
    m_written.assign(static_cast<size_t>(count), {});
    return ASE_OK;
}

void FakeHost::OnSwitch(int32_t index, AsioBool) {
    s_current->Handle(index, nullptr);
}

AsioTime* FakeHost::OnSwitchTimeInfo(AsioTime* time, int32_t index, AsioBool) {
    s_current->Handle(index, time);
    return nullptr;
}

int32_t FakeHost::OnMessage(int32_t selector, int32_t value, void*, double*) {
    FakeHost* h = s_current;
    if (selector == kAsioSelectorSupported)
        return value == kAsioSupportsTimeInfo || value == kAsioResetRequest;
    if (selector == kAsioSupportsTimeInfo)
        return h->m_timeInfo ? 1 : 0;
    if (selector == kAsioResetRequest) {
        {
            std::lock_guard<std::mutex> lock(h->m_mutex);
            h->m_resetRequested = true;
        }
        h->m_cv.notify_all();
        return 1;
    }
    return 0;
}

void FakeHost::Handle(int index, const AsioTime* time) {
    // exchange returns the previous value, so a second callback arriving before the first has
    // finished is caught here.
    EXPECT_FALSE(m_inCallback.exchange(true)) << "two callbacks at once";
    EXPECT_EQ(m_timeInfo, time != nullptr);
    // Taken before this index is appended, so the first switch is number 0.
    uint64_t n = m_indexes.size();
    if (time) {
        m_positions.push_back(AsioSamplesToU64(time->timeInfo.samplePosition));
    } else {
        AsioSamples pos;
        AsioTimeStamp stamp;
        if (m_driver->getSamplePosition(&pos, &stamp) == ASE_OK)
            m_positions.push_back(AsioSamplesToU64(pos));
    }
    m_indexes.push_back(index);
    for (int b = 0; b < m_count; ++b) {
        auto* half = static_cast<uint8_t*>(infos[b].buffers[index]);
        if (m_fill)
            m_fill(n, b, half, m_halfBytes);
        else
            for (size_t i = 0; i < m_halfBytes; ++i)
                half[i] = Pattern(n, b, i);
        m_written[static_cast<size_t>(b)].insert(m_written[static_cast<size_t>(b)].end(), half,
                                                 half + m_halfBytes);
    }
    if (m_driver->outputReady() == ASE_OK)
        ++m_outputReadyCalls;
    m_inCallback.store(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted after the halves are filled and copied, so a test woken at n knows that n
        // switches were completed.
        ++m_switches;
    }
    m_cv.notify_all();
}

bool FakeHost::WaitForSwitches(uint64_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_switches >= n; });
}

bool FakeHost::WaitForResetRequest() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_resetRequested; });
}

uint64_t FakeHost::Switches() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_switches;
}
