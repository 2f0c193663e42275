// A provider of simulated drives for tests, each under the device path it was added with,
// listed in path order.
#pragma once

#include "platform/scsi/ScsiDriveProvider.h"
#include "platform/scsi/SimulatedCdDrive.h"

#include <map>
#include <memory>
#include <mutex>

class CSimulatedCdDrives : public IScsiDriveProvider {
public:
    void Add(const std::string& devicePath, std::shared_ptr<CSimulatedCdDrive> drive);

    std::vector<std::string> ListDrives() override;
    // -ENODEV for a path never added, -EACCES when the drive refuses to open.
    int Open(const std::string& devicePath, std::unique_ptr<IScsiDrive>* out) override;

private:
    std::mutex m_lock; // guards m_drives
    std::map<std::string, std::shared_ptr<CSimulatedCdDrive>> m_drives;
};
