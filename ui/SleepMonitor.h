#pragma once
// Stops the output before the machine sleeps: listens for the login manager's PrepareForSleep
// (only from the bus name's current owner) and holds a delay inhibitor, so the sleep waits until
// the output has stopped, or one second at most. After waking the inhibitor is taken again.
// UI thread only.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

class QDBusMessage;
class QTimer;

class CSleepMonitor : public QObject {
    Q_OBJECT
public:
    explicit CSleepMonitor(const QDBusConnection& bus, QObject* parent = nullptr);
    ~CSleepMonitor() override;

    // False, registering nothing, when there is no bus or no login manager on it.
    bool Start();
    void Stop();
    // The output has stopped after sleepImminent: let the machine sleep.
    void OnPlaybackStopped();
    bool HoldsInhibitor() const { return m_inhibitor.isValid(); }

signals:
    // The machine is about to sleep: stop the output, then call OnPlaybackStopped.
    void sleepImminent();

private slots:
    void OnPrepareForSleep(const QDBusMessage& message);

private:
    void TakeInhibitor();
    void ReleaseInhibitor();

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    QTimer* m_releaseTimer;
    bool m_started = false;
    bool m_inhibitRequested = false; // an Inhibit call is on its way
};
