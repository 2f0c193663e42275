/*
 * Judges the answers to SCSI commands and asks a drive whether it is ready. TestUnitReady sends
 * its command through IScsiDrive::Execute and sorts any failure by delivery error first, then by
 * status and SenseKey. Both sense decoders trust only the bytes reported as written and give -1
 * when the wanted field is not among them.
 */
#include "platform/scsi/ScsiDrive.h"

#include <cerrno>

namespace {

constexpr uint16_t kDriverSense = 0x08; // sense data is valid; not an error by itself
constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint32_t kTestUnitReadyTimeoutMs = 10000;

} // namespace

namespace scsi {

bool Succeeded(const CommandResult& result) {
    return result.delivered && result.status == kStatusGood && result.hostStatus == 0 &&
           (result.driverStatus & ~kDriverSense) == 0;
}

int SenseKey(const CommandResult& result) {
    const size_t length = result.senseLength < kSenseBytes ? result.senseLength : kSenseBytes;
    if (length < 2)
        return -1;
    // Bit 7 is not part of the format code, so 0xF0 is read as 0x70.
    const uint8_t code = result.sense[0] & 0x7F;
    if (code == 0x70 || code == 0x71)
        return length >= 3 ? (result.sense[2] & 0x0F) : -1;
    if (code == 0x72 || code == 0x73)
        return result.sense[1] & 0x0F;
    return -1;
}

int AdditionalSenseCode(const CommandResult& result) {
    const size_t length = result.senseLength < kSenseBytes ? result.senseLength : kSenseBytes;
    if (length < 3)
        return -1;
    const uint8_t code = result.sense[0] & 0x7F;
    // Fixed format keeps this code in byte 12, hence 13 bytes; descriptor format has it in byte 2,
    // which the check above covers.
    if (code == 0x70 || code == 0x71)
        return length >= 13 ? result.sense[12] : -1;
    if (code == 0x72 || code == 0x73)
        return result.sense[2];
    return -1;
}

Readiness TestUnitReady(IScsiDrive& drive) {
    const uint8_t command[6] = {kTestUnitReady, 0, 0, 0, 0, 0};
    CommandResult result;
    if (drive.Execute(command, sizeof command, nullptr, 0, kTestUnitReadyTimeoutMs, &result))
        return Readiness::Ready;
    if (!result.delivered)
        return result.osError == ENOMEDIUM ? Readiness::NotReady : Readiness::Failed;
    if (result.status == kStatusCheckCondition && SenseKey(result) == kSenseKeyNotReady)
        return Readiness::NotReady;
    return Readiness::Failed;
}

} // namespace scsi
