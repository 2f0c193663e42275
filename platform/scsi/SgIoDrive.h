// A system optical drive driven with SG_IO on its device node. Made by CSystemCdDrives.
#pragma once

#include "platform/scsi/ScsiDrive.h"

class CSgIoDrive : public IScsiDrive {
public:
    // Takes ownership of fd, a block device opened read-only and non-blocking.
    explicit CSgIoDrive(int fd);
    ~CSgIoDrive() override;
    CSgIoDrive(const CSgIoDrive&) = delete;
    CSgIoDrive& operator=(const CSgIoDrive&) = delete;

    bool Execute(const uint8_t* command, size_t commandLength, void* buffer, uint32_t length,
                 uint32_t timeoutMs, scsi::CommandResult* result) override;
    // SET CD SPEED when the kernel lets it through a read-only node (it needs raw-I/O rights),
    // else the CD-ROM driver's speed selection, which counts in whole 176.4 kB/s steps.
    bool SetReadSpeed(uint32_t kilobytesPerSecond) override;

private:
    int m_fd;
};
