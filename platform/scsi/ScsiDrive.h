// One optical drive reached by SCSI commands passed through to it, and the status helpers that
// judge an answer. The system drive sends them with SG_IO; tests put a simulated drive in its
// place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scsi {

inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kSenseKeyNotReady = 0x02;
inline constexpr uint8_t kSenseKeyMediumError = 0x03;
inline constexpr uint8_t kSenseKeyIllegalRequest = 0x05;
inline constexpr size_t kSenseBytes = 32;
inline constexpr size_t kMaxCommandBytes = 16;

// What came back from one command.
struct CommandResult {
    bool delivered = false; // the request reached the drive and came back
    int osError = 0;        // errno when it was not delivered
    uint8_t status = 0;     // SCSI status byte of the device
    uint16_t hostStatus = 0;
    uint16_t driverStatus = 0;
    uint32_t transferred = 0; // bytes the drive placed in the buffer
    uint8_t sense[kSenseBytes] = {};
    uint8_t senseLength = 0;
};

// True only when the command was delivered, the device answered GOOD and neither the host
// adapter nor the driver reported an error. A failed command may still have moved data; that
// data is not to be used.
bool Succeeded(const CommandResult& result);

// The sense key of fixed (0x70/0x71) or descriptor (0x72/0x73) sense data, or -1 when none.
int SenseKey(const CommandResult& result);
// Additional sense code, or -1 when none.
int AdditionalSenseCode(const CommandResult& result);

enum class Readiness { Ready, NotReady, Failed };

} // namespace scsi

// A drive opened for pass-through. Not thread-safe: the caller serialises every call (the audio
// CD source does so under its process-wide drive lock). Calls block for at most their time-out.
class IScsiDrive {
public:
    virtual ~IScsiDrive() = default;

    // Sends one command (1 to 16 bytes) whose data, if any, flows from the drive into buffer
    // (length 0: no data). Always fills *result; returns Succeeded(*result).
    virtual bool Execute(const uint8_t* command, size_t commandLength, void* buffer,
                         uint32_t length, uint32_t timeoutMs, scsi::CommandResult* result) = 0;

    // Asks the drive to read at about this many kilobytes per second (default rotation). The
    // drive picks the nearest speed it has; false when it refused the request.
    virtual bool SetReadSpeed(uint32_t kilobytesPerSecond) = 0;
};

namespace scsi {

// TEST UNIT READY: NotReady when the drive says so (sense key NOT READY, e.g. no medium),
// Failed for any other error.
Readiness TestUnitReady(IScsiDrive& drive);

} // namespace scsi
