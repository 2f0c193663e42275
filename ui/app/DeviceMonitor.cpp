/*
 * Turns udev events into two Qt signals. Start opens the monitor and ties its socket to a
 * notifier; OnReadable then copies each waiting event into a DeviceEvent, and HandleEvent decides
 * whether it matters. Stop undoes a full or a partial Start.
 */
#include "ui/app/DeviceMonitor.h"

#include <QSocketNotifier>

#include <libudev.h>

CDeviceMonitor::CDeviceMonitor(QObject* parent) : QObject(parent) {}

CDeviceMonitor::~CDeviceMonitor() {
    Stop();
}

bool CDeviceMonitor::Start() {
    // A second Start keeps the running monitor.
    if (m_monitor)
        return true;
    m_udev = udev_new();
    if (!m_udev)
        return false;
    // The "udev" source delivers events after the udev rules have run, so properties such as
    // ID_CDROM are already filled in.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "sound", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        // Releases whatever was opened before the failing step, so Start can be tried again.
        Stop();
        return false;
    }
    const int fd = udev_monitor_get_fd(m_monitor);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CDeviceMonitor::OnReadable);
    return true;
}

void CDeviceMonitor::Stop() {
    // The notifier watches a descriptor that belongs to the monitor, so it must go before the
    // monitor closes it.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
}

void CDeviceMonitor::OnReadable() {
    // The socket is non-blocking: take every event that is there.
    while (m_monitor) {
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (!device)
            break;
        DeviceEvent event;
        // udev returns null for a missing value, which becomes an empty string here.
        auto text = [](const char* s) { return s ? QString::fromUtf8(s) : QString(); };
        event.subsystem = text(udev_device_get_subsystem(device));
        event.action = text(udev_device_get_action(device));
        event.devnode = text(udev_device_get_devnode(device));
        for (udev_list_entry* e = udev_device_get_properties_list_entry(device); e;
             e = udev_list_entry_get_next(e))
            event.properties.insert(text(udev_list_entry_get_name(e)),
                                    text(udev_list_entry_get_value(e)));
        // The event holds its own copies of the texts, so the device can be released before the
        // event is handled.
        udev_device_unref(device);
        HandleEvent(event);
    }
}

void CDeviceMonitor::HandleEvent(const DeviceEvent& event) {
    if (event.subsystem == QStringLiteral("sound")) {
        emit soundDevicesChanged();
        return;
    }
    if (event.subsystem != QStringLiteral("block") || event.devnode.isEmpty())
        return;
    // An optical drive reports a change without ID_CDROM_MEDIA once its disc is gone.
    const bool isOptical =
        event.properties.value(QStringLiteral("ID_CDROM")) == QStringLiteral("1");
    if (!isOptical)
        return;
    // A missing property reads as empty and so counts as no medium: a "change" on /dev/sr0 without
    // it reports the disc gone, while one with "1" reports nothing.
    const bool noMedium =
        event.properties.value(QStringLiteral("ID_CDROM_MEDIA")) != QStringLiteral("1");
    if (event.action == QStringLiteral("remove") ||
        (event.action == QStringLiteral("change") && noMedium))
        emit discRemoved(event.devnode);
}
