#pragma once
// Device arrival and removal from the kernel (udev): sound devices coming and going, and the disc
// leaving an optical drive. Events are read on the UI thread when the monitor's socket is ready.

#include <QMap>
#include <QObject>
#include <QString>

class QSocketNotifier;
struct udev;
struct udev_monitor;

struct DeviceEvent {
    QString subsystem; // "sound", "block", ...
    QString action;    // "add", "remove", "change"
    QString devnode;   // "/dev/sr0", or empty
    QMap<QString, QString> properties;
};

class CDeviceMonitor : public QObject {
    Q_OBJECT
public:
    explicit CDeviceMonitor(QObject* parent = nullptr);
    ~CDeviceMonitor() override;

    // Starts listening to udev; false (and nothing happens) when udev cannot be reached.
    bool Start();
    void Stop();

    // Acts on one event; Start feeds the real ones, tests their own.
    void HandleEvent(const DeviceEvent& event);

signals:
    void soundDevicesChanged();
    void discRemoved(const QString& devnode);

private:
    void OnReadable();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};
