/*
 * Sends SCSI commands to an open device descriptor with the SG_IO ioctl and turns the kernel's
 * answer into a CommandResult. Execute checks its arguments, fills the request header and copies
 * the outcome back, leaving the verdict to scsi::Succeeded. SetReadSpeed tries a command through
 * Execute first and falls back on an ioctl of the CD-ROM driver.
 */
#include "platform/scsi/SgIoDrive.h"

#include <cerrno>
#include <cstring>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr uint8_t kSetCdSpeed = 0xBB;
constexpr uint32_t kSetSpeedTimeoutMs = 10000;
constexpr uint32_t kKilobytesPerSpeedStep = 177; // the CD-ROM driver's "1x"

} // namespace

CSgIoDrive::CSgIoDrive(int fd) : m_fd(fd) {}

CSgIoDrive::~CSgIoDrive() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CSgIoDrive::Execute(const uint8_t* command, size_t commandLength, void* buffer,
                         uint32_t length, uint32_t timeoutMs, scsi::CommandResult* result) {
    *result = scsi::CommandResult{};
    if (!command || commandLength == 0 || commandLength > scsi::kMaxCommandBytes ||
        (length && !buffer)) {
        result->osError = EINVAL;
        return false;
    }
    // The header takes a pointer to non-const bytes, so it gets a local copy of the command.
    uint8_t cdb[scsi::kMaxCommandBytes];
    std::memcpy(cdb, command, commandLength);

    sg_io_hdr_t io;
    std::memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.dxfer_direction = length ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    io.cmd_len = static_cast<unsigned char>(commandLength);
    io.cmdp = cdb;
    io.mx_sb_len = sizeof result->sense;
    io.sbp = result->sense;
    io.dxfer_len = length;
    io.dxferp = length ? buffer : nullptr;
    io.timeout = timeoutMs;

    // A negative return means the request itself failed; an error from the device arrives with a
    // successful ioctl, in the status fields below.
    if (::ioctl(m_fd, SG_IO, &io) < 0) {
        result->osError = errno;
        return false;
    }
    result->delivered = true;
    result->status = io.status;
    result->hostStatus = io.host_status;
    result->driverStatus = io.driver_status;
    // resid counts the bytes that did not arrive: 2352 asked with resid 352 gives 2000. A resid of
    // the full length or more gives 0, as the subtraction would otherwise wrap.
    result->transferred = length;
    if (io.resid > 0)
        result->transferred = static_cast<uint32_t>(io.resid) >= length
                                  ? 0
                                  : length - static_cast<uint32_t>(io.resid);
    result->senseLength = io.sb_len_wr;
    return scsi::Succeeded(*result);
}

bool CSgIoDrive::SetReadSpeed(uint32_t kilobytesPerSecond) {
    // The command has two bytes for each speed, high byte first, so larger values are capped: 706
    // is sent as 0x02, 0xC2.
    const uint32_t speed = kilobytesPerSecond > 0xFFFF ? 0xFFFF : kilobytesPerSecond;
    const uint8_t command[12] = {kSetCdSpeed,
                                 0, // default rotation
                                 static_cast<uint8_t>(speed >> 8),
                                 static_cast<uint8_t>(speed),
                                 static_cast<uint8_t>(speed >> 8),
                                 static_cast<uint8_t>(speed),
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0};
    scsi::CommandResult result;
    if (Execute(command, sizeof command, nullptr, 0, kSetSpeedTimeoutMs, &result))
        return true;
    // Rounds up to whole steps, so a request is not cut to a slower one: 706 gives 882 / 177 = 4.
    const unsigned long steps =
        (kilobytesPerSecond + kKilobytesPerSpeedStep - 1) / kKilobytesPerSpeedStep;
    return ::ioctl(m_fd, CDROM_SELECT_SPEED, steps) == 0;
}
