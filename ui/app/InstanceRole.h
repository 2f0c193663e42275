#pragma once
// Whether this process runs the player or hands its paths to the one that does.

#include "ui/app/InstanceLock.h"
#include "ui/app/InstanceReceiver.h"

#include <QStringList>

enum class InstanceRole {
    First,      // this process holds the lock (or there is no runtime folder): run the player
    HandedOver, // the running instance took the paths: end
    NoAnswer,   // another instance holds the lock but did not answer in time: end; the paths
                // were not taken, or (when it was sent whole) the frame may be taken later
    Foreign,    // another user's program listens where the running instance should: nothing
                // was sent; run alone
};

// Takes the lock, or hands the paths (made absolute by the caller) to the instance that holds
// it. A start while the other instance is still starting or already shutting down keeps trying
// for up to waitMs: it hands over as soon as a receiver answers, and becomes the first instance
// as soon as the lock is free. A frame is sent whole at most once, and only to a listener that
// passes listenerCheck (SendHandOver). Blocks up to about waitMs.
InstanceRole DecideInstanceRole(
    CInstanceLock* lock, const QString& runtimeDir, const QStringList& paths, int waitMs = 10000,
    const CInstanceReceiver::PeerCheck& listenerCheck = &CInstanceReceiver::SameUserPeer);
