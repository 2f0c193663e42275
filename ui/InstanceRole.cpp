/*
 * Settles whether this process runs as the first instance or passes its paths to one already
 * running, by trying the lock and the hand-over in turn until one works or the wait runs out.
 */
#include "ui/InstanceRole.h"

#include "ui/InstanceReceiver.h"

#include <QDeadlineTimer>
#include <QThread>

InstanceRole DecideInstanceRole(CInstanceLock* lock, const QString& runtimeDir,
                                const QStringList& paths, int waitMs) {
    if (runtimeDir.isEmpty())
        return InstanceRole::First;
    const QString lockPath = InstanceLockPath(runtimeDir);
    const QString socketPath = InstanceSocketPath(runtimeDir);
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (lock->TryAcquire(lockPath))
            return InstanceRole::First;
        if (SendHandOver(socketPath, paths, 1000))
            return InstanceRole::HandedOver;
        // Checked after both attempts, so even a wait of 0 tries each once.
        if (deadline.hasExpired())
            return InstanceRole::NoAnswer;
        QThread::msleep(100);
    }
}
