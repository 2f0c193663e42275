/*
 * Decides by a file lock which process is the running instance, and names the lock and socket
 * files inside a folder checked to be private.
 */
#include "ui/app/InstanceLock.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

CInstanceLock::~CInstanceLock() {
    Release();
}

bool CInstanceLock::TryAcquire(const QString& lockPath) {
    // Already holding a lock counts as success, whatever path is passed now.
    if (m_fd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(lockPath);
    // The lock belongs to the open file, so O_CLOEXEC keeps a started program from inheriting it
    // and holding it after we end. O_NOFOLLOW refuses a symbolic link as the last path component.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void CInstanceLock::Release() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool IsPrivateRuntimeDir(const QString& dir, uid_t user) {
    if (dir.isEmpty() || !QFileInfo(dir).isAbsolute())
        return false;
    struct stat st {};
    // A folder others may write lets them put their own lock and socket where ours go.
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Mode 0750 fails, for example: its group bits leave 0050 after the mask.
    return st.st_uid == user && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString InstanceRuntimeDir() {
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!IsPrivateRuntimeDir(dir, ::geteuid()))
        return QString();
    return QDir::cleanPath(dir);
}

QString InstanceLockPath(const QString& runtimeDir) {
    return runtimeDir + QStringLiteral("/Velmora Audio Player.lock");
}

QString InstanceSocketPath(const QString& runtimeDir) {
    return runtimeDir + QStringLiteral("/Velmora Audio Player.socket");
}
