/*
 * Keeps a login-manager delay inhibitor in step with the audio output. Start subscribes and takes
 * the inhibitor. A sleep signal then starts a timer and emits sleepImminent, and OnPlaybackStopped
 * or the timeout, whichever comes first, releases the inhibitor; the signal after waking takes it
 * again. m_inhibitRequested links TakeInhibitor to its later reply, so a descriptor nobody wants
 * any more is not kept.
 */
#include "ui/SleepMonitor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int kLongestDelayMs = 1000;
} // namespace

CSleepMonitor::CSleepMonitor(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus), m_releaseTimer(new QTimer(this)) {
    m_releaseTimer->setSingleShot(true);
    connect(m_releaseTimer, &QTimer::timeout, this, &CSleepMonitor::ReleaseInhibitor);
}

CSleepMonitor::~CSleepMonitor() {
    Stop();
}

bool CSleepMonitor::Start() {
    if (m_started)
        return true;
    if (!m_bus.isConnected() || !m_bus.interface() ||
        !m_bus.interface()->isServiceRegistered(kService).value())
        return false;
    // Any sender's signal reaches the slot, which itself checks the sender is the owner.
    if (!m_bus.connect(QString(), kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                       SLOT(OnPrepareForSleep(QDBusMessage))))
        return false;
    // Set before the reply to Inhibit can be handled: the handler drops the descriptor while this
    // is false.
    m_started = true;
    TakeInhibitor();
    return true;
}

void CSleepMonitor::Stop() {
    if (!m_started)
        return;
    m_bus.disconnect(QString(), kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                     SLOT(OnPrepareForSleep(QDBusMessage)));
    m_started = false;
    m_releaseTimer->stop();
    ReleaseInhibitor();
}

void CSleepMonitor::OnPrepareForSleep(const QDBusMessage& message) {
    const QString owner = m_bus.interface()->serviceOwner(kService).value();
    if (owner.isEmpty() || message.service() != owner)
        return; // not the login manager: ignored
    const QList<QVariant> args = message.arguments();
    // The signal carries one bool: true before the sleep, false after waking.
    if (args.size() != 1 || args[0].typeId() != QMetaType::Bool)
        return;
    if (args[0].toBool()) {
        // Armed before the emit, because a directly connected slot may call OnPlaybackStopped at
        // once and must find a running timer to stop.
        m_releaseTimer->start(kLongestDelayMs);
        emit sleepImminent();
    } else {
        m_releaseTimer->stop();
        TakeInhibitor();
    }
}

void CSleepMonitor::OnPlaybackStopped() {
    m_releaseTimer->stop();
    ReleaseInhibitor();
}

void CSleepMonitor::TakeInhibitor() {
    // One inhibitor at a time: nothing is asked while one is held or a call is under way.
    if (HoldsInhibitor() || m_inhibitRequested)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Velmora Audio Player")
         << QStringLiteral("Stop the audio output before sleeping") << QStringLiteral("delay");
    // Asked without waiting: the UI thread never blocks on the bus.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    m_inhibitRequested = true;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        w->deleteLater();
        // ReleaseInhibitor may have cleared the flag while the call was under way. A descriptor
        // not stored here is closed with the reply, which ends that inhibitor.
        const bool wanted = m_inhibitRequested;
        m_inhibitRequested = false;
        // A sleep that began meanwhile, or a stop, no longer wants it.
        if (wanted && m_started && reply.isValid())
            m_inhibitor = reply.value();
    });
}

void CSleepMonitor::ReleaseInhibitor() {
    m_inhibitRequested = false;
    // Closing the descriptor is what lets the sleep go on. With none held this changes nothing, so
    // Stop, the timer and OnPlaybackStopped may all come here.
    m_inhibitor = QDBusUnixFileDescriptor();
}
