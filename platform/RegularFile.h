// Opening and reading a file by name, regular files only. Header-only: the plug-ins use it too.
#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A descriptor open read-only on nativePath, or -1 (errno says why; ENXIO for a file that is
// not regular). Only a regular file opens: the open is non-blocking, so a FIFO or device named
// like a file the program reads cannot stall it, and the non-blocking mode is cleared once
// fstat has shown a regular file. stat (optional) gets its status.
inline int OpenRegularFileForReading(const char* nativePath, struct stat* stat = nullptr) {
    int fd = ::open(nativePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (stat)
        *stat = st;
    return fd;
}

enum class RegularFileRead { Read, Missing, NotRegular, TooLarge, Failed };

// Reads the whole of a regular file into bytes (cleared first), at most maxBytes of it; errno
// tells why for Failed. The size is checked while reading, since the file may grow meanwhile
// and the system's files (procfs, sysfs) report a size that is not what they hold.
inline RegularFileRead ReadRegularFile(const char* nativePath, size_t maxBytes,
                                       std::string* bytes) {
    bytes->clear();
    int fd = OpenRegularFileForReading(nativePath);
    if (fd < 0) {
        if (errno == ENOENT)
            return RegularFileRead::Missing;
        return errno == ENXIO ? RegularFileRead::NotRegular : RegularFileRead::Failed;
    }
    RegularFileRead result = RegularFileRead::Read;
    for (;;) {
        char buf[65536];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = RegularFileRead::Failed;
            break;
        }
        if (n == 0)
            break;
        if (bytes->size() + static_cast<size_t>(n) > maxBytes) {
            result = RegularFileRead::TooLarge;
            break;
        }
        bytes->append(buf, static_cast<size_t>(n));
    }
    const int error = errno;
    ::close(fd);
    errno = error; // a failed read's reason, for the caller's message
    if (result != RegularFileRead::Read)
        bytes->clear();
    return result;
}

// The reason a read failed, for messages.
inline const char* DescribeRegularFileRead(RegularFileRead result) {
    switch (result) {
    case RegularFileRead::Read:
        return "read";
    case RegularFileRead::Missing:
        return "no such file";
    case RegularFileRead::NotRegular:
        return "not a regular file";
    case RegularFileRead::TooLarge:
        return "too large";
    case RegularFileRead::Failed:
        break;
    }
    return "cannot be read";
}
