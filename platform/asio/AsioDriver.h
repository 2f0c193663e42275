#pragma once
// The ASIO-shaped driver interface: what the host layer calls on an output driver.
//
// Contract for every driver:
// - Calls come from the host's threads (playback thread, device probe) one at a time; the
//   driver calls the host's callbacks on a thread of its own.
// - createBuffers fills both half-buffer pointers of every info and keeps the callbacks; after
//   start the driver calls bufferSwitch (or bufferSwitchTimeInfo) once per half-buffer.
// - stop returns only after the last callback has returned; start after stop starts afresh.
// - disposeBuffers, and destroying the driver, stop it first and free its buffers.
// - Results are the codes of AsioTypes.h; a driver never throws.

#include "platform/asio/AsioTypes.h"

#include <memory>
#include <string>
#include <vector>

class IAsioDriver {
public:
    virtual ~IAsioDriver() = default;

    // false when the device cannot be opened; getErrorMessage then says why. On a driver that
    // is initialised already it opens nothing new and answers whether its device is still
    // there, without disturbing a running output (the host's probe of an open device).
    virtual bool init(void* sysRef) = 0;
    virtual void getDriverName(char name[32]) = 0;
    virtual int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char message[124]) = 0;
    virtual AsioError start() = 0;
    virtual AsioError stop() = 0;
    virtual AsioError getChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual AsioError getLatencies(int32_t* input, int32_t* output) = 0;
    virtual AsioError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                    int32_t* granularity) = 0;
    virtual AsioError canSampleRate(AsioSampleRate rate) = 0;
    virtual AsioError getSampleRate(AsioSampleRate* rate) = 0;
    virtual AsioError setSampleRate(AsioSampleRate rate) = 0;
    virtual AsioError getSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) = 0;
    virtual AsioError getChannelInfo(AsioChannelInfo* info) = 0;
    virtual AsioError createBuffers(AsioBufferInfo* infos, int32_t count, int32_t bufferSize,
                                    const AsioCallbacks* callbacks) = 0;
    virtual AsioError disposeBuffers() = 0;
    // kAsioCanDoIoFormat / kAsioGetIoFormat / kAsioSetIoFormat with an AsioIoFormat: ASE_SUCCESS
    // when done; ASE_NotPresent for a selector the driver does not know.
    virtual AsioError future(int32_t selector, void* param) = 0;
    virtual AsioError outputReady() = 0;
};

// One installed driver as the host's driver list shows it: the name is matched in full, UTF-8.
struct AsioDriverEntry {
    std::string name;
    std::string type;                                         // "alsa" or "file"
    std::vector<std::pair<std::string, std::string>> options; // the declared keys, in order
    // Declared in a configuration file (not a sound card found on the machine).
    bool declared = false;
};

// The installed drivers (the stand-in for the system's driver registry).
class IAsioDriverList {
public:
    virtual ~IAsioDriverList() = default;
    virtual int Count() const = 0;
    virtual const AsioDriverEntry* Entry(int index) const = 0;
    // A new driver object for entry index, or null when it cannot be made.
    virtual std::unique_ptr<IAsioDriver> Create(int index) = 0;
};
