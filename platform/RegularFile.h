// Opening a user's file for reading, regular files only. Header-only: the plug-ins use it too.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A descriptor open read-only on nativePath, or -1. Only a regular file opens: the open is
// non-blocking, so a FIFO or device named like an audio file cannot stall it, and the
// non-blocking mode is cleared once fstat has shown a regular file. stat (optional) gets its
// status.
inline int OpenRegularFileForReading(const char* nativePath, struct stat* stat = nullptr) {
    int fd = ::open(nativePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (stat)
        *stat = st;
    return fd;
}
