/*
 * Wraps one read-only descriptor for sequential reads and seeks. The position is the descriptor's
 * own offset, so each read continues where the last read or seek ended, and Size leaves it alone.
 * A negative descriptor means closed; reads, seeks and queries then return -1.
 */
#include "platform/PlatformFile.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CPlatformFile::~CPlatformFile() {
    Close();
}

bool CPlatformFile::Open(const CString& path) {
    // The old file is closed even if the new one then fails to open.
    Close();
    if (path.IsEmpty())
        return false;
    m_fd = OpenRegularFileForReading(path.ToNativePath().c_str());
    return m_fd >= 0;
}

void CPlatformFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int64_t CPlatformFile::Read(void* buffer, uint64_t count) {
    if (m_fd < 0 || (!buffer && count))
        return -1;
    auto* p = static_cast<char*>(buffer);
    uint64_t done = 0;
    while (done < count) {
        // One call asks for at most 1 GiB, so a 3 GiB read takes at least three calls.
        size_t chunk = static_cast<size_t>(count - done > (1u << 30) ? (1u << 30) : count - done);
        ssize_t n = ::read(m_fd, p + done, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes already stored count as a short read; the error is reported only when nothing
            // was read.
            return done ? static_cast<int64_t>(done) : -1;
        }
        if (n == 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool CPlatformFile::ReadExact(void* buffer, uint64_t count) {
    // On a closed file even a count of 0 gives false, since Read returns -1.
    return Read(buffer, count) == static_cast<int64_t>(count);
}

int64_t CPlatformFile::Seek(int64_t position) {
    if (m_fd < 0 || position < 0)
        return -1;
    // Seeking past the end succeeds; the next Read there returns 0.
    off_t r = ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t CPlatformFile::SeekBy(int64_t delta) {
    if (m_fd < 0)
        return -1;
    off_t r = ::lseek(m_fd, static_cast<off_t>(delta), SEEK_CUR);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t CPlatformFile::Tell() const {
    if (m_fd < 0)
        return -1;
    off_t r = ::lseek(m_fd, 0, SEEK_CUR);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t CPlatformFile::Size() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}
