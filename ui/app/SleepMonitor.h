#pragma once
// Stops the output before the machine sleeps: listens for the login manager's PrepareForSleep
// (only from the bus name's current owner) and holds a delay inhibitor, so the sleep waits until
// the output has stopped, or one second at most. After waking the inhibitor is taken again.
// UI thread only; the probe that StartWhenReachable runs first has a thread of its own.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

class QDBusMessage;
class QTimer;

class CSleepMonitor : public QObject {
    Q_OBJECT
public:
    explicit CSleepMonitor(const QDBusConnection& bus, QObject* parent = nullptr);
    // For the system bus, reached only once it has answered (see StartWhenReachable).
    explicit CSleepMonitor(QObject* parent = nullptr);
    ~CSleepMonitor() override;

    // False, registering nothing, when there is no bus or no login manager on it. Waits for
    // the bus: for a bus given at construction, which has answered already.
    bool Start();
    // The system bus (DBUS_SYSTEM_BUS_ADDRESS, else the standard socket) is first asked to
    // authenticate us from a thread of its own, within a few seconds; only a bus that answers
    // is connected, and the login manager is asked for without waiting. started() or
    // unavailable() follows on this thread. A stopped or hung bus costs the sleep handling
    // only: the window's thread never waits for it, and the destructor ends the probe at once.
    void StartWhenReachable();
    void Stop();
    // The output has stopped after sleepImminent: let the machine sleep.
    void OnPlaybackStopped();
    bool HoldsInhibitor() const { return m_inhibitor.isValid(); }

signals:
    // The machine is about to sleep: stop the output, then call OnPlaybackStopped.
    void sleepImminent();
    // StartWhenReachable's outcome. unavailable's reason is for a line on stderr; it is empty
    // when the machine simply has no system bus or no login manager.
    void started();
    void unavailable(const QString& reason);

private slots:
    void OnPrepareForSleep(const QDBusMessage& message);

private:
    bool Register();
    void OnBusAnswered(const QString& failure);
    void TakeInhibitor();
    void ReleaseInhibitor();

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    QTimer* m_releaseTimer;
    bool m_started = false;
    bool m_inhibitRequested = false; // an Inhibit call is on its way
    // The probe's thread; m_cancel[1] written by the destructor ends its wait. The thread only
    // reads the address it was given and posts its answer to this object.
    std::thread m_probe;
    QString m_address;        // the system bus's address, as probed
    QString m_connectionName; // the connection made to it, closed with this object
    int m_cancel[2] = {-1, -1};
};
