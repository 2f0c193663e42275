/*
 * Holds the two halves of every channel the host asked for and calls the host to fill them. Create
 * validates the whole request and allocates into locals before it stores anything, then publishes
 * the half pointers and settles which switch callback to use. Afterwards the driver alternates
 * Switch and Half with the same index, until Dispose empties the object.
 */
#include "platform/asio/AsioBuffers.h"

#include "platform/asio/AsioSampleFormat.h"

#include <algorithm>
#include <new>

AsioError CAsioBuffers::Create(AsioBufferInfo* infos, int32_t count, int32_t frames,
                               AsioSampleType type, int32_t channelCount,
                               const AsioCallbacks* callbacks) {
    // Old buffers go first, so a failed call leaves the object empty and Created false.
    Dispose();
    if (!infos || count <= 0 || count > channelCount || frames <= 0 || !callbacks ||
        (!callbacks->bufferSwitch && !callbacks->bufferSwitchTimeInfo))
        return ASE_InvalidParameter;
    size_t halfBytes = asio_format::HalfBufferBytes(type, frames);
    // A one-bit DSD half must hold whole 32-bit words, as the host writes them.
    bool wholeWords = !asio_format::IsDsdType(type) || frames % 32 == 0;
    if (halfBytes == 0 || !wholeWords)
        return ASE_InvalidMode;
    // Doubles as the duplicate check: an entry that is already set means the channel was named
    // before. Infos for channels 1 and 0 give {1, 0} here, and m_channels then becomes {0, 1}.
    std::vector<int> ofChannel(static_cast<size_t>(channelCount), -1);
    for (int32_t i = 0; i < count; ++i) {
        if (infos[i].isInput)
            return ASE_InvalidMode;
        int32_t ch = infos[i].channelNum;
        if (ch < 0 || ch >= channelCount || ofChannel[static_cast<size_t>(ch)] >= 0)
            return ASE_InvalidParameter;
        ofChannel[static_cast<size_t>(ch)] = i;
    }
    // Built aside so that running out of memory midway leaves the members untouched.
    std::vector<Channel> buffers;
    try {
        buffers.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            buffers[static_cast<size_t>(i)].number = infos[i].channelNum;
            buffers[static_cast<size_t>(i)].halves.assign(halfBytes * 2, 0);
        }
    } catch (const std::bad_alloc&) {
        return ASE_NoMemory;
    }
    m_buffers = std::move(buffers);
    m_bufferOfChannel = std::move(ofChannel);
    m_channels.clear();
    for (int32_t ch = 0; ch < channelCount; ++ch)
        if (m_bufferOfChannel[static_cast<size_t>(ch)] >= 0)
            m_channels.push_back(ch);
    // The pointers stay valid because the vectors are not resized until the next Create or
    // Dispose.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* base = m_buffers[static_cast<size_t>(i)].halves.data();
        infos[i].buffers[0] = base;
        infos[i].buffers[1] = base + halfBytes;
    }
    m_callbacks = *callbacks;
    m_frames = frames;
    m_type = type;
    m_halfBytes = halfBytes;
    m_timeInfo = false;
    // A host with just the time-info switch gets that one. A host with both must say that it knows
    // the selector and then that it wants time info; without asioMessage the plain switch is used.
    if (m_callbacks.bufferSwitchTimeInfo) {
        if (!m_callbacks.bufferSwitch)
            m_timeInfo = true;
        else if (m_callbacks.asioMessage)
            m_timeInfo = m_callbacks.asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo,
                                                 nullptr, nullptr) == 1 &&
                         m_callbacks.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
    }
    return ASE_OK;
}

void CAsioBuffers::Dispose() {
    m_buffers.clear();
    m_channels.clear();
    m_bufferOfChannel.clear();
    m_callbacks = AsioCallbacks();
    m_frames = 0;
    m_halfBytes = 0;
}

// Any nonzero index means the second half.
const uint8_t* CAsioBuffers::Half(int32_t channel, int index) const {
    if (channel < 0 || static_cast<size_t>(channel) >= m_bufferOfChannel.size())
        return nullptr;
    int b = m_bufferOfChannel[static_cast<size_t>(channel)];
    if (b < 0)
        return nullptr;
    return m_buffers[static_cast<size_t>(b)].halves.data() + (index ? m_halfBytes : 0);
}

void CAsioBuffers::Switch(int index, uint64_t samplePosition, uint64_t systemTimeNs, double rate) {
    if (!m_timeInfo) {
        m_callbacks.bufferSwitch(index, 1);
        return;
    }
    // A member rather than a local, so the host's pointer outlives the call; the next switch
    // overwrites it.
    m_time = AsioTime();
    m_time.timeInfo.speed = 1.0;
    m_time.timeInfo.samplePosition = AsioSamplesFromU64(samplePosition);
    m_time.timeInfo.systemTime = AsioSamplesFromU64(systemTimeNs);
    m_time.timeInfo.sampleRate = rate;
    m_time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    m_callbacks.bufferSwitchTimeInfo(&m_time, index, 1);
}

// Asks first whether the host knows the message; does nothing once Dispose has cleared the
// callbacks.
void CAsioBuffers::RequestReset() {
    if (m_callbacks.asioMessage &&
        m_callbacks.asioMessage(kAsioSelectorSupported, kAsioResetRequest, nullptr, nullptr) == 1)
        m_callbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
}
