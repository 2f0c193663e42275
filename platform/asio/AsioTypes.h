#pragma once
// The vocabulary of the ASIO-shaped driver interface: result codes, sample types, message and
// future selectors and the records that cross between host and driver. The numeric values are
// those the published ASIO interface defines, so drivers, the engine and the device profiles
// agree on them; every integer has a fixed width (a Linux long is 64 bits).

#include <cstdint>

using AsioError = int32_t;
using AsioBool = int32_t;
using AsioSampleRate = double;

// Result codes.
inline constexpr AsioError ASE_OK = 0;
inline constexpr AsioError ASE_SUCCESS = 0x3F4847A0; // success answer of the future selectors
inline constexpr AsioError ASE_NotPresent = -1000;
inline constexpr AsioError ASE_HWMalfunction = -999;
inline constexpr AsioError ASE_InvalidParameter = -998;
inline constexpr AsioError ASE_InvalidMode = -997;
inline constexpr AsioError ASE_SPNotAdvancing = -996;
inline constexpr AsioError ASE_NoClock = -995;
inline constexpr AsioError ASE_NoMemory = -994;

// Sample types a driver reports per channel.
using AsioSampleType = int32_t;
inline constexpr AsioSampleType ASIOSTInt16MSB = 0;
inline constexpr AsioSampleType ASIOSTInt24MSB = 1;
inline constexpr AsioSampleType ASIOSTInt32MSB = 2;
inline constexpr AsioSampleType ASIOSTFloat32MSB = 3;
inline constexpr AsioSampleType ASIOSTFloat64MSB = 4;
inline constexpr AsioSampleType ASIOSTInt32MSB16 = 8;
inline constexpr AsioSampleType ASIOSTInt32MSB18 = 9;
inline constexpr AsioSampleType ASIOSTInt32MSB20 = 10;
inline constexpr AsioSampleType ASIOSTInt32MSB24 = 11;
inline constexpr AsioSampleType ASIOSTInt16LSB = 16;
inline constexpr AsioSampleType ASIOSTInt24LSB = 17;
inline constexpr AsioSampleType ASIOSTInt32LSB = 18;
inline constexpr AsioSampleType ASIOSTFloat32LSB = 19;
inline constexpr AsioSampleType ASIOSTFloat64LSB = 20;
inline constexpr AsioSampleType ASIOSTInt32LSB16 = 24;
inline constexpr AsioSampleType ASIOSTInt32LSB18 = 25;
inline constexpr AsioSampleType ASIOSTInt32LSB20 = 26;
inline constexpr AsioSampleType ASIOSTInt32LSB24 = 27;
inline constexpr AsioSampleType ASIOSTDSDInt8LSB1 = 32; // 8 DSD samples a byte, first in bit 0
inline constexpr AsioSampleType ASIOSTDSDInt8MSB1 = 33; // 8 DSD samples a byte, first in bit 7
inline constexpr AsioSampleType ASIOSTDSDInt8NER8 = 40; // one DSD sample a byte, 0 or 1

// Selectors of the host's asioMessage callback.
inline constexpr int32_t kAsioSelectorSupported = 1;
inline constexpr int32_t kAsioEngineVersion = 2;
inline constexpr int32_t kAsioResetRequest = 3;
inline constexpr int32_t kAsioBufferSizeChange = 4;
inline constexpr int32_t kAsioResyncRequest = 5;
inline constexpr int32_t kAsioLatenciesChanged = 6;
inline constexpr int32_t kAsioSupportsTimeInfo = 7;
inline constexpr int32_t kAsioSupportsTimeCode = 8;
inline constexpr int32_t kAsioSupportsInputMonitor = 10;
inline constexpr int32_t kAsioOverload = 12;

// Selectors of the driver's future call that switch between PCM and DSD.
inline constexpr int32_t kAsioCanDoIoFormat = 0x23112004;
inline constexpr int32_t kAsioGetIoFormat = 0x23111983;
inline constexpr int32_t kAsioSetIoFormat = 0x23111961;

using AsioIoFormatType = int32_t;
inline constexpr AsioIoFormatType kASIOFormatInvalid = -1;
inline constexpr AsioIoFormatType kASIOPCMFormat = 0;
inline constexpr AsioIoFormatType kASIODSDFormat = 1;

struct AsioIoFormat {
    AsioIoFormatType formatType = kASIOFormatInvalid;
    char future[512 - sizeof(AsioIoFormatType)] = {};
};

// Filled by init: the driver's name and version, or its error text.
struct AsioDriverInfo {
    int32_t asioVersion = 0;
    int32_t driverVersion = 0;
    char name[32] = {};
    char errorMessage[124] = {};
    void* sysRef = nullptr;
};

// One per channel the host asks for; createBuffers fills both halves' pointers.
struct AsioBufferInfo {
    AsioBool isInput = 0;
    int32_t channelNum = 0;
    void* buffers[2] = {nullptr, nullptr};
};

struct AsioChannelInfo {
    int32_t channel = 0;
    AsioBool isInput = 0;
    AsioBool isActive = 0;
    int32_t channelGroup = 0;
    AsioSampleType type = 0;
    char name[32] = {};
};

// A 64-bit sample position or time stamp.
struct AsioSamples {
    uint32_t hi = 0;
    uint32_t lo = 0;
};
using AsioTimeStamp = AsioSamples;

inline uint64_t AsioSamplesToU64(const AsioSamples& s) {
    return (static_cast<uint64_t>(s.hi) << 32) | s.lo;
}
inline AsioSamples AsioSamplesFromU64(uint64_t v) {
    return AsioSamples{static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)};
}

inline constexpr uint32_t kSystemTimeValid = 1;
inline constexpr uint32_t kSamplePositionValid = 1 << 1;
inline constexpr uint32_t kSampleRateValid = 1 << 2;

struct AsioTimeInfo {
    double speed = 0;
    AsioTimeStamp systemTime;
    AsioSamples samplePosition;
    AsioSampleRate sampleRate = 0;
    uint32_t flags = 0;
    char reserved[12] = {};
};

struct AsioTimeCode {
    double speed = 0;
    AsioSamples timeCodeSamples;
    uint32_t flags = 0;
    char future[64] = {};
};

struct AsioTime {
    int32_t reserved[4] = {};
    AsioTimeInfo timeInfo;
    AsioTimeCode timeCode;
};

// The host's callbacks. The driver calls them on its own callback thread; bufferSwitch and
// bufferSwitchTimeInfo must not block.
struct AsioCallbacks {
    void (*bufferSwitch)(int32_t doubleBufferIndex, AsioBool directProcess) = nullptr;
    void (*sampleRateDidChange)(AsioSampleRate rate) = nullptr;
    int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt) = nullptr;
    AsioTime* (*bufferSwitchTimeInfo)(AsioTime* params, int32_t doubleBufferIndex,
                                      AsioBool directProcess) = nullptr;
};
