// A file opened for reading: the stand-in for the file handles of the sources.
#pragma once

#include "platform/String.h"

#include <cstdint>

class CPlatformFile {
public:
    CPlatformFile() = default;
    ~CPlatformFile();
    CPlatformFile(const CPlatformFile&) = delete;
    CPlatformFile& operator=(const CPlatformFile&) = delete;

    // Opens read-only. Only regular files open: a FIFO or device named like an audio file must
    // not block or be read. Closes any file opened before.
    bool Open(const CString& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Reads up to count bytes; returns the bytes read (0 at the end of the file) or -1 on error.
    int64_t Read(void* buffer, uint64_t count);
    // Reads exactly count bytes; false on error or a short read.
    bool ReadExact(void* buffer, uint64_t count);
    // Moves to an absolute position; returns it, or -1 on failure.
    int64_t Seek(int64_t position);
    // Moves relative to the current position; returns the new position, or -1.
    int64_t SeekBy(int64_t delta);
    int64_t Tell() const;
    // Size in bytes, or -1.
    int64_t Size() const;

private:
    int m_fd = -1;
};
