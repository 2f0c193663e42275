/*
 * Alternates between trying the lock and offering the paths to its holder until one of them
 * settles the role or the time runs out. The lock comes first in each round, so a start that meets
 * an ending instance can take its place.
 */
#include "ui/app/InstanceRole.h"

#include "ui/app/InstanceReceiver.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

InstanceRole DecideInstanceRole(CInstanceLock* lock, const QString& runtimeDir,
                                const QStringList& paths, int waitMs,
                                const CInstanceReceiver::PeerCheck& listenerCheck) {
    if (runtimeDir.isEmpty())
        return InstanceRole::First;
    const QString lockPath = InstanceLockPath(runtimeDir);
    const QString socketPath = InstanceSocketPath(runtimeDir);
    QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (lock->TryAcquire(lockPath))
            return InstanceRole::First;
        // Once a whole frame has gone out it is never sent again: a slow instance would take it
        // twice.
        const int left = int(std::max<qint64>(deadline.remainingTime(), 1000));
        switch (SendHandOver(socketPath, paths, 1000, left, listenerCheck)) {
        case HandOverResult::Taken:
            return InstanceRole::HandedOver;
        case HandOverResult::Foreign:
            return InstanceRole::Foreign;
        case HandOverResult::Unanswered:
            return InstanceRole::NoAnswer;
        case HandOverResult::NotTaken:
            break;
        }
        // Tested after the attempt, so even a waitMs of 0 tries the lock and the hand-over once.
        if (deadline.hasExpired())
            return InstanceRole::NoAnswer;
        QThread::msleep(100);
    }
}
