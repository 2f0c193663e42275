/*
 * Gives random access to a file through one buffered window. Request only records a range; Fill
 * serves it from the window or loads a new one starting at the requested offset, and Data then
 * points into that buffer. The pointer must be fetched again after another Fill, SetWindowSize,
 * Open or Close, and only as many bytes as Fill returned may be read. A changed window size calls
 * for a new Request and Fill.
 */
#include "musicdata/mp3/SmartFileReader.h"

#include "platform/PlatformFile.h"

#include <algorithm>
#include <new>
#include <vector>

struct CSmartFileReader::Impl {
    uint32_t windowSize = kDefaultWindow;
    CPlatformFile file;
    std::vector<uint8_t> window;
    uint64_t requestedOffset = 0;
    uint32_t requestedLength = 0;
    uint64_t windowOffset = 0;
    uint32_t windowLength = 0;
    uint32_t available = 0;
    uint64_t fileSize = 0;
    bool open = false;
    bool outOfMemory = false;
    const uint8_t* data = nullptr;
};

CSmartFileReader::CSmartFileReader() : m_impl(std::make_unique<Impl>()) {}

CSmartFileReader::~CSmartFileReader() {
    Close();
}

bool CSmartFileReader::Open(const CString& path) {
    Impl& d = *m_impl;
    std::vector<uint8_t> buffer;
    d.outOfMemory = false;
    try {
        // Allocated before Close, so running out of memory leaves the file opened earlier usable.
        buffer.assign(d.windowSize, 0);
    } catch (const std::bad_alloc&) {
        d.outOfMemory = true;
        return false;
    }
    Close();
    if (!d.file.Open(path))
        return false;
    const int64_t size = d.file.Size();
    if (size < 0) {
        d.file.Close();
        return false;
    }
    d.window.swap(buffer);
    d.fileSize = uint64_t(size);
    d.windowOffset = 0;
    d.windowLength = 0;
    d.requestedOffset = 0;
    d.requestedLength = 0;
    d.available = 0;
    d.data = nullptr;
    d.open = true;
    return true;
}

void CSmartFileReader::Close() {
    Impl& d = *m_impl;
    d.file.Close();
    d.fileSize = 0;
    d.requestedLength = 0;
    d.windowLength = 0;
    d.available = 0;
    d.open = false;
    d.data = nullptr;
    std::vector<uint8_t>().swap(d.window);
}

bool CSmartFileReader::Request(uint64_t offset, uint32_t length) {
    Impl& d = *m_impl;
    // The file is positioned when Fill has to read; a range inside the window costs nothing.
    if (!d.open || offset > uint64_t(INT64_MAX))
        return false;
    d.requestedOffset = offset;
    // A range longer than the window is cut, not refused, so callers must go by what Fill returns.
    d.requestedLength = std::min(length, d.windowSize);
    return true;
}

uint32_t CSmartFileReader::Fill() {
    Impl& d = *m_impl;
    // With 1 MiB loaded from offset 0, four bytes at 1048574 would end at 1048578, past the
    // window, so it is reloaded from 1048574.
    if (d.requestedOffset < d.windowOffset ||
        d.requestedOffset + d.requestedLength > d.windowOffset + d.windowLength) {
        uint32_t got = 0;
        if (d.open && d.window.size() >= d.windowSize &&
            d.file.Seek(int64_t(d.requestedOffset)) >= 0) {
            // Read may return less than asked, so only 0 or an error ends the loop early. Near the
            // end of the file the window stays short: at offset 8 of 10 bytes, a request for four
            // yields 2.
            while (got < d.windowSize) {
                const int64_t n = d.file.Read(d.window.data() + got, d.windowSize - got);
                if (n <= 0)
                    break;
                got += uint32_t(n);
            }
        }
        d.windowOffset = d.requestedOffset;
        d.windowLength = got;
        d.data = d.window.data();
        d.available = std::min(got, d.requestedLength);
    } else {
        d.data = d.window.data() + (d.requestedOffset - d.windowOffset);
        d.available = d.requestedLength;
    }
    return d.available;
}

bool CSmartFileReader::SetWindowSize(uint32_t size) {
    Impl& d = *m_impl;
    d.outOfMemory = false;
    try {
        d.window.resize(size, 0);
    } catch (const std::bad_alloc&) {
        d.outOfMemory = true;
        return false;
    }
    d.windowSize = size;
    // A shrunk window must not claim bytes it no longer holds.
    d.windowLength = std::min(d.windowLength, size);
    // Resizing may have moved the buffer, so the old pointer cannot be kept.
    d.data = nullptr;
    d.available = 0;
    return true;
}

uint64_t CSmartFileReader::FileSize() const {
    return m_impl->fileSize;
}
uint32_t CSmartFileReader::WindowSize() const {
    return m_impl->windowSize;
}
uint32_t CSmartFileReader::Available() const {
    return m_impl->available;
}
bool CSmartFileReader::OutOfMemory() const {
    return m_impl->outOfMemory;
}
const uint8_t* CSmartFileReader::Data() const {
    return m_impl->data;
}
