// The system's optical drives: the block devices sr0, sr1, ... that sysfs lists, opened through
// their nodes in /dev with SG_IO.
#pragma once

#include "platform/scsi/ScsiDriveProvider.h"

#include <string>

class CSystemCdDrives : public IScsiDriveProvider {
public:
    // The roots are for tests; the program uses /sys and /dev.
    explicit CSystemCdDrives(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");

    std::vector<std::string> ListDrives() override;
    // Refuses (-ENODEV) a path that is not "/dev/srN" of a listed drive, and (-ENOTBLK) a node
    // that is not the block device sysfs names; opens read-only and non-blocking, so an empty
    // tray does not stall the open. Reading needs read access to the node (group cdrom).
    int Open(const std::string& devicePath, std::unique_ptr<IScsiDrive>* out) override;

private:
    std::string m_sysfsRoot;
    std::string m_devRoot;
};
