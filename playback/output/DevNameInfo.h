#pragma once
// The output devices the player offers: the installed ASIO drivers and the renderer's USB
// endpoints (as "WASAPI: " + the endpoint's name), each with the values of the first matching
// row of the device profile table (DeviceProfileTable.h).
//
// A list is built from scratch by every user (the Preferences dialog, each output start, the
// feeder's lead-in) and is immutable afterwards; it is used on the thread that built it and
// never shared between threads. Building reads the driver list, the USB devices and the
// renderer's endpoints each time; nothing is cached and nothing is reported: a device that
// cannot be identified is simply not in the list.
//
// An ASIO driver is listed only while a USB device of its row is present (any USB device for
// the catch-all row), so without any USB device no driver is listed at all. A renderer endpoint
// is listed only when it belongs to a USB device with vendor and product ids.

#include "platform/String.h"
#include "platform/asio/AsioDriver.h"
#include "playback/output/DeviceEntry.h"
#include "playback/output/RenderEndpoints.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Where a list comes from. Each build makes its own driver list through driverList (separate
// from the one the host layer loads drivers from) and destroys it at the end of the build.
struct DeviceListSources {
    std::function<std::unique_ptr<IAsioDriverList>()> driverList; // empty or null: no drivers
    RenderEndpointProvider renderEndpoints;                       // empty: no endpoints
    std::string deviceRoot = "/";                                 // see CDeviceTree
};

// The sources of lists built with the default constructor. Set at start-up (and by tests);
// both calls may come from any thread.
void SetDeviceListSources(DeviceListSources sources);
DeviceListSources GetDeviceListSources();

class CDevNameInfo {
public:
    class Impl;

    // Builds the list from the process-wide sources.
    CDevNameInfo();
    explicit CDevNameInfo(const DeviceListSources& sources);
    ~CDevNameInfo();

    int GetCount() const;
    // The entry's name; empty for an index outside the list.
    CString GetName(int index) const;
    // The entry, or null for an index outside the list.
    const DeviceEntry* GetEntry(int index) const;
    // 1 when the device may be asked for rate (the device rate: the track's rate for PCM, twice
    // the word rate for DoP), 0 when its mask forbids it or the index is outside the list. The
    // PCM mask applies to PCM, the DoP mask to DSD over PCM (dsd and not native), none to
    // native DSD.
    int IsRateSupported(double rate, bool dsd, bool native, int index) const;

private:
    std::shared_ptr<Impl> m_impl;
};

// Releases the holder's shared reference, then the holder (made with new by its user).
void DeleteSharedHolder(CDevNameInfo* holder);
