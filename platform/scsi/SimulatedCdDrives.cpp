/*
 * Keeps simulated drives by device path and opens handles on them.
 */
#include "platform/scsi/SimulatedCdDrives.h"

#include <cerrno>

void CSimulatedCdDrives::Add(const std::string& devicePath,
                             std::shared_ptr<CSimulatedCdDrive> drive) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Adding a path again replaces its drive; handles on the old one keep that alive.
    m_drives[devicePath] = std::move(drive);
}

std::vector<std::string> CSimulatedCdDrives::ListDrives() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> paths;
    for (const auto& entry : m_drives)
        paths.push_back(entry.first);
    return paths;
}

int CSimulatedCdDrives::Open(const std::string& devicePath, std::unique_ptr<IScsiDrive>* out) {
    out->reset();
    std::shared_ptr<CSimulatedCdDrive> drive;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_drives.find(devicePath);
        if (found == m_drives.end())
            return -ENODEV;
        // The copied pointer keeps the drive alive once m_lock is released, so the drive's own
        // lock is not taken inside it.
        drive = found->second;
    }
    if (drive->OpenRefused())
        return -EACCES;
    *out = drive->OpenHandle();
    return 0;
}
