#pragma once
// The double buffers a driver hands to the host, and the call into the host's buffer switch.
//
// Threads: Create and Dispose run on the host's calling thread while the driver is not running;
// Switch and the reads of a half run on the driver's callback thread while it runs. The driver
// owning this object keeps the two apart (its callback thread exists only between start and
// stop), so nothing here is locked.

#include "platform/asio/AsioTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CAsioBuffers {
public:
    // Makes two zeroed halves of frames samples of type for every info and fills its pointers.
    // Every info must be an output with a channel number below channelCount, each channel at
    // most once. ASE_InvalidParameter for bad arguments, ASE_InvalidMode for an input or a size
    // the type cannot hold, ASE_NoMemory when the halves cannot be had; nothing is kept then.
    // The callbacks are copied. Whether the host gets the time-info switch is asked here, once.
    AsioError Create(AsioBufferInfo* infos, int32_t count, int32_t frames, AsioSampleType type,
                     int32_t channelCount, const AsioCallbacks* callbacks);
    void Dispose();

    bool Created() const { return m_frames > 0; }
    int32_t Frames() const { return m_frames; }
    AsioSampleType Type() const { return m_type; }
    size_t HalfBytes() const { return m_halfBytes; }
    // The channels that have buffers, in ascending channel order.
    const std::vector<int32_t>& Channels() const { return m_channels; }
    // Half index (0 or 1) of a channel, or null when the host made no buffer for it.
    const uint8_t* Half(int32_t channel, int index) const;

    // Calls the host's buffer switch for half index; position and time describe the first
    // sample of that half (frames since start, steady-clock nanoseconds).
    void Switch(int index, uint64_t samplePosition, uint64_t systemTimeNs, double rate);
    // Tells the host the device needs a reset (it has gone), when the host takes that message.
    void RequestReset();

private:
    struct Channel {
        int32_t number = 0;
        std::vector<uint8_t> halves; // half 0, then half 1
    };
    std::vector<Channel> m_buffers; // in the host's info order
    std::vector<int32_t> m_channels;
    std::vector<int> m_bufferOfChannel; // channel number -> index in m_buffers, -1 none
    AsioCallbacks m_callbacks;
    bool m_timeInfo = false;
    int32_t m_frames = 0;
    AsioSampleType m_type = ASIOSTInt32LSB;
    size_t m_halfBytes = 0;
    AsioTime m_time;
};
