#pragma once
// Which process is the running instance: the one that holds an exclusive lock on a file in the
// user's runtime folder. The kernel drops the lock when the process ends, however it ends, so a
// killed instance never blocks the next start.

#include <QString>

#include <sys/types.h>

class CInstanceLock {
public:
    CInstanceLock() = default;
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // True when this process now holds the lock (or already did). Never blocks.
    bool TryAcquire(const QString& lockPath);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Whether dir is an absolute path to a folder that user owns and no one else may read, write or
// enter (the runtime folder's rule: mode 0700).
bool IsPrivateRuntimeDir(const QString& dir, uid_t user);
// The user's runtime folder ($XDG_RUNTIME_DIR) when it is set and private to this user (see
// IsPrivateRuntimeDir); else empty, and the program runs alone.
QString InstanceRuntimeDir();
// The lock file and the socket of the instance rendezvous inside runtimeDir.
QString InstanceLockPath(const QString& runtimeDir);
QString InstanceSocketPath(const QString& runtimeDir);
