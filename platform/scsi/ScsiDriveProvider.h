// Where optical drives come from: the system's own (CSystemCdDrives) or, in tests, simulated
// ones. A drive is named by its device node, such as "/dev/sr0".
#pragma once

#include "platform/scsi/ScsiDrive.h"

#include <memory>
#include <string>
#include <vector>

class IScsiDriveProvider {
public:
    virtual ~IScsiDriveProvider() = default;

    // Device paths of the optical drives present now, in natural order (sr2 before sr10).
    virtual std::vector<std::string> ListDrives() = 0;

    // Opens a listed drive for pass-through. Any path that is not exactly one of ListDrives()
    // is refused, so a path from a playlist file can never open another device. 0 and *out
    // set, or a negative errno with *out empty. Safe to call from any thread.
    virtual int Open(const std::string& devicePath, std::unique_ptr<IScsiDrive>* out) = 0;
};

namespace scsi {

// The provider the program uses: the system's drives unless a test has set its own.
IScsiDriveProvider& DriveProvider();
// Puts a provider in place of the system's (null restores it) and returns the one before, or
// null when that was the system's. The provider must outlive its use; set it while no drive
// is being opened.
IScsiDriveProvider* SetDriveProviderForTests(IScsiDriveProvider* provider);

} // namespace scsi
