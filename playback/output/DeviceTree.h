#pragma once
// The machine's USB devices and sound cards as the kernel shows them, read from sysfs and procfs
// under one root ("/" on a real machine; a test or a machine without USB hardware points it at
// a folder that holds a simulated sys/ and proc/). Every read happens at the call, nothing is
// cached. Any thread; a call blocks only on reading those small files.
//
//   <root>/sys/bus/usb/devices/<name>/idVendor, idProduct   four hexadecimal digits each
//   <root>/proc/asound/card<N>/id                           the card's id, as ALSA names it
//   <root>/proc/asound/card<N>/usbid                        "vvvv:pppp" on a USB card only

#include <string>
#include <string_view>
#include <vector>

class CDeviceTree {
public:
    explicit CDeviceTree(std::string root = "/");

    const std::string& root() const { return m_root; }

    // The device path of every present USB device, "USB\VID_xxxx&PID_xxxx\<sysfs name>", sorted
    // by name. Interfaces and the host controllers' root hubs ("usbN") are not devices plugged
    // into the machine and are left out, as is an entry whose ids cannot be read.
    std::vector<std::u16string> EnumUsbDevicePaths() const;

    // The device-instance path of the card whose id (or index, all digits) is card:
    // "USB\VID_xxxx&PID_xxxx\card<N>" from its usbid. False for no such card, or a card that is
    // not a USB device (an onboard codec has no usbid).
    bool CardInstancePath(std::u16string_view card, std::u16string* path) const;

private:
    std::string m_root;
};
