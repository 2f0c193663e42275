// Random access to a file through one window of bytes: Request a range, Fill it, read it from
// Data(). The file is read again only when a range leaves the window. One thread at a time.
#pragma once

#include "platform/String.h"

#include <cstdint>
#include <memory>

class CSmartFileReader {
public:
    static constexpr uint32_t kDefaultWindow = 0x100000; // 1 MiB

    CSmartFileReader();
    virtual ~CSmartFileReader();
    CSmartFileReader(const CSmartFileReader&) = delete;
    CSmartFileReader& operator=(const CSmartFileReader&) = delete;

    // Opens a regular file and sizes a zero-filled window; false when it cannot be opened or
    // sized, or the window cannot be had.
    bool Open(const CString& path);
    // Closes the file and drops the window (the object stays usable for another Open).
    void Close();
    // Positions the file at offset and takes min(length, window size) as the current request;
    // false (and the previous request kept) when the position cannot be set.
    bool Request(uint64_t offset, uint32_t length);
    // Makes the current request available at Data(); returns the bytes there, fewer than asked
    // at the end of the file (a short count means missing data).
    uint32_t Fill();
    // Resizes the window (new bytes zero); false when the memory cannot be had.
    bool SetWindowSize(uint32_t size);

    uint64_t FileSize() const;
    uint32_t WindowSize() const;
    uint32_t Available() const;
    // The last Open or SetWindowSize failed because its window could not be had, not because
    // of the file.
    bool OutOfMemory() const;
    // Valid until the next Request, Fill or SetWindowSize.
    const uint8_t* Data() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
