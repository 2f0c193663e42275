/*
 * Hands out the drive provider in use: the override when one is set, otherwise a system provider
 * built on the first call that needs it.
 */
#include "platform/scsi/ScsiDriveProvider.h"

#include "platform/scsi/SystemCdDrives.h"

#include <atomic>

namespace {

std::atomic<IScsiDriveProvider*> g_override{nullptr};

} // namespace

namespace scsi {

IScsiDriveProvider& DriveProvider() {
    if (IScsiDriveProvider* provider = g_override.load())
        return *provider;
    static CSystemCdDrives system;
    return system;
}

IScsiDriveProvider* SetDriveProviderForTests(IScsiDriveProvider* provider) {
    return g_override.exchange(provider);
}

} // namespace scsi
