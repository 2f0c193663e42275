/*
 * Plays an optical drive in memory: command bytes go in, and table-of-contents data, audio sectors
 * or sense data come out. OpenHandle gives out Handle objects that share ownership of the drive
 * and pass their calls on to it. Execute records each well-formed command, then picks the answer
 * by opcode and length, and scsi::Succeeded gives the verdict. The setters change the same locked
 * state, so a disc can be swapped or a fault set while handles stay open. The drive must already
 * be owned by a shared_ptr when OpenHandle is called, since that uses shared_from_this.
 */
#include "platform/scsi/SimulatedCdDrive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

constexpr uint8_t kTestUnitReady = 0x00;
constexpr uint8_t kReadToc = 0x43;
constexpr uint8_t kReadCd = 0xBE;
constexpr uint8_t kLeadOutTrack = 0xAA;
constexpr uint8_t kControlData = 0x04;
constexpr uint8_t kAdrPosition = 0x10;

// Writes fixed-format sense data at the offsets that SenseKey and AdditionalSenseCode read. Byte 7
// counts the bytes after the first eight, so 10 there makes 18 in all. transferred is left as it
// was, which lets a failed read still report moved data.
void SetSense(scsi::CommandResult* result, uint8_t key, uint8_t asc, uint8_t ascq) {
    result->status = scsi::kStatusCheckCondition;
    std::memset(result->sense, 0, sizeof result->sense);
    result->sense[0] = 0x70;
    result->sense[2] = key;
    result->sense[7] = 10;
    result->sense[12] = asc;
    result->sense[13] = ascq;
    result->senseLength = 18;
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Appends a four-byte address, either the big-endian sector number or zero, minutes, seconds and
// frames. The second form runs at 75 frames a second and starts 150 frames earlier: sector 10000
// becomes 10150, which is 2 minutes, 15 seconds, 25 frames.
void PutAddress(std::vector<uint8_t>& out, int32_t lba, bool msf) {
    if (!msf) {
        PutBe32(out, static_cast<uint32_t>(lba));
        return;
    }
    const int32_t absolute = lba + 150;
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(absolute / 4500));
    out.push_back(static_cast<uint8_t>(absolute / 75 % 60));
    out.push_back(static_cast<uint8_t>(absolute % 75));
}

// Cuts the answer to what both the command and the buffer allow; a cut answer still counts as
// success. The test of n keeps memcpy away from a null buffer, which Execute accepts when length
// is 0.
void Deliver(const std::vector<uint8_t>& answer, uint32_t allocation, uint8_t* buffer,
             uint32_t length, scsi::CommandResult* result) {
    const size_t n = std::min<size_t>({answer.size(), allocation, length});
    if (n)
        std::memcpy(buffer, answer.data(), n);
    result->transferred = static_cast<uint32_t>(n);
}

} // namespace

// One open of the drive. The shared pointer is a member, so it is released only after the
// destructor's body has let go of the lock that lives inside the drive.
class CSimulatedCdDrive::Handle : public IScsiDrive {
public:
    explicit Handle(std::shared_ptr<CSimulatedCdDrive> drive) : m_drive(std::move(drive)) {}
    ~Handle() override {
        std::lock_guard<std::mutex> hold(m_drive->m_lock);
        --m_drive->m_openHandles;
    }
    bool Execute(const uint8_t* command, size_t commandLength, void* buffer, uint32_t length,
                 uint32_t timeoutMs, scsi::CommandResult* result) override {
        (void)timeoutMs;
        return m_drive->Execute(command, commandLength, buffer, length, result);
    }
    bool SetReadSpeed(uint32_t kilobytesPerSecond) override {
        return m_drive->SetReadSpeed(kilobytesPerSecond);
    }

private:
    std::shared_ptr<CSimulatedCdDrive> m_drive;
};

// Each little-endian 32-bit word holds its own index counted from sector 0. A sector has 588
// words, so sector 1 starts with 588, bytes 4C 02 00 00, and a shifted or repeated sector shows up
// at once.
void CSimulatedCdDrive::FillSector(int32_t lba, uint8_t* out) {
    const uint32_t base = static_cast<uint32_t>(lba) * (kSectorBytes / 4);
    for (uint32_t i = 0; i < kSectorBytes / 4; ++i) {
        const uint32_t v = base + i;
        out[4 * i] = static_cast<uint8_t>(v);
        out[4 * i + 1] = static_cast<uint8_t>(v >> 8);
        out[4 * i + 2] = static_cast<uint8_t>(v >> 16);
        out[4 * i + 3] = static_cast<uint8_t>(v >> 24);
    }
}

void CSimulatedCdDrive::InsertDisc(std::vector<Track> tracks, int32_t leadOutLba) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A fault, raw answer or session setting made earlier stays in force for the new disc.
    m_tracks = std::move(tracks);
    m_leadOut = leadOutLba;
    m_hasDisc = true;
}

void CSimulatedCdDrive::RemoveDisc() {
    std::lock_guard<std::mutex> hold(m_lock);
    // The track table stays behind, so commands must test m_hasDisc before they use it.
    m_hasDisc = false;
}

void CSimulatedCdDrive::FailReadsAt(int32_t lba, ReadFault fault) {
    std::lock_guard<std::mutex> hold(m_lock);
    // There is one fault at a time: a second call replaces the first, and ReadFault::None ends it.
    m_faultLba = lba;
    m_fault = fault;
}

void CSimulatedCdDrive::SetSessionInfoSupported(bool supported) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sessionInfo = supported;
}

void CSimulatedCdDrive::SetRawToc(std::vector<uint8_t> answer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_rawToc = std::move(answer);
    // A flag of its own, because an empty answer is also a valid one to give.
    m_useRawToc = true;
}

void CSimulatedCdDrive::SetOpenRefused(bool refused) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_openRefused = refused;
}

bool CSimulatedCdDrive::OpenRefused() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_openRefused;
}

std::unique_ptr<IScsiDrive> CSimulatedCdDrive::OpenHandle() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // m_openCount keeps the total of opens, while m_openHandles goes down again in Handle's
        // destructor.
        ++m_openCount;
        ++m_openHandles;
    }
    return std::make_unique<Handle>(shared_from_this());
}

std::vector<std::vector<uint8_t>> CSimulatedCdDrive::Commands() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_commands;
}

std::vector<uint32_t> CSimulatedCdDrive::SpeedRequests() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_speeds;
}

void CSimulatedCdDrive::ClearRecords() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_commands.clear();
    m_speeds.clear();
}

int CSimulatedCdDrive::OpenCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_openCount;
}

int CSimulatedCdDrive::OpenHandles() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_openHandles;
}

bool CSimulatedCdDrive::OverlapSeen() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_overlap;
}

bool CSimulatedCdDrive::SetReadSpeed(uint32_t kilobytesPerSecond) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_speeds.push_back(kilobytesPerSecond);
    return true;
}

bool CSimulatedCdDrive::Execute(const uint8_t* command, size_t commandLength, void* buffer,
                                uint32_t length, scsi::CommandResult* result) {
    *result = scsi::CommandResult{};
    if (!command || commandLength == 0 || commandLength > scsi::kMaxCommandBytes ||
        (length && !buffer)) {
        result->osError = EINVAL;
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Recorded before it is judged, so refused commands show up in Commands() too. A nonzero
        // m_busy means another call is between this block and the next; one lock held across both
        // would make an overlap impossible to see.
        m_commands.emplace_back(command, command + commandLength);
        if (m_busy++)
            m_overlap = true;
    }
    // Gives a second caller that does not wait for the drive lock the chance to come in.
    std::this_thread::yield();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        result->delivered = true;
        auto* out = static_cast<uint8_t*>(buffer);
        // A known opcode with the wrong command length ends in the last branch, as an unknown
        // command does.
        if (command[0] == kTestUnitReady && commandLength == 6) {
            if (!m_hasDisc)
                SetSense(result, scsi::kSenseKeyNotReady, 0x3A, 0);
        } else if (command[0] == kReadToc && commandLength == 10) {
            ReadToc(command, out, length, result);
        } else if (command[0] == kReadCd && commandLength == 12) {
            ReadCd(command, out, length, result);
        } else {
            SetSense(result, scsi::kSenseKeyIllegalRequest, 0x20, 0);
        }
        --m_busy;
    }
    return scsi::Succeeded(*result);
}

// Runs with m_lock held. The answer is a four-byte header followed by eight-byte descriptors: from
// the starting track on for format 0, or one track for format 1.
void CSimulatedCdDrive::ReadToc(const uint8_t* command, uint8_t* buffer, uint32_t length,
                                scsi::CommandResult* result) {
    if (!m_hasDisc) {
        SetSense(result, scsi::kSenseKeyNotReady, 0x3A, 0);
        return;
    }
    const bool msf = (command[1] & 0x02) != 0;
    const int format = command[2] & 0x0F;
    const uint32_t allocation = (uint32_t{command[7]} << 8) | command[8];
    // Comes before the test for an empty track table, so raw bytes can be served without tracks,
    // though a disc must be in.
    if (format == 0 && m_useRawToc) {
        Deliver(m_rawToc, allocation, buffer, length, result);
        return;
    }
    if (m_tracks.empty() || (format != 0 && format != 1) || (format == 1 && !m_sessionInfo)) {
        SetSense(result, scsi::kSenseKeyIllegalRequest, 0x24, 0);
        return;
    }
    std::vector<uint8_t> answer = {0, 0, static_cast<uint8_t>(m_tracks.front().number),
                                   static_cast<uint8_t>(m_tracks.back().number)};
    auto descriptor = [&](uint8_t control, int number, int32_t lba) {
        answer.push_back(0);
        answer.push_back(kAdrPosition | control);
        answer.push_back(static_cast<uint8_t>(number));
        answer.push_back(0);
        PutAddress(answer, lba, msf);
    };
    if (format == 0) {
        // A starting track of 0 means 1. On a disc with tracks 1 to 3, starting at 5 is refused,
        // while 0xAA gives the lead-out alone.
        const int first = command[6] == 0 ? 1 : command[6];
        bool any = false;
        for (const Track& track : m_tracks) {
            if (track.number >= first) {
                descriptor(track.data ? kControlData : 0, track.number, track.startLba);
                any = true;
            }
        }
        if (!any && first != kLeadOutTrack) {
            SetSense(result, scsi::kSenseKeyIllegalRequest, 0x24, 0);
            return;
        }
        descriptor(m_tracks.back().data ? kControlData : 0, kLeadOutTrack, m_leadOut);
    } else {
        const int lastSession = m_tracks.back().session;
        // Here the header carries session numbers in place of track numbers, and the one
        // descriptor is the first track of the last session.
        answer[2] = 1;
        answer[3] = static_cast<uint8_t>(lastSession);
        for (const Track& track : m_tracks) {
            if (track.session == lastSession) {
                descriptor(track.data ? kControlData : 0, track.number, track.startLba);
                break;
            }
        }
    }
    // The length leaves out its own two bytes: three tracks and the lead-out make 4 + 4 * 8 = 36
    // bytes, stored as 34. It is set before Deliver cuts the answer, so it tells the full size.
    const size_t dataLength = answer.size() - 2;
    answer[0] = static_cast<uint8_t>(dataLength >> 8);
    answer[1] = static_cast<uint8_t>(dataLength);
    Deliver(answer, allocation, buffer, length, result);
}

// Needs m_tracks in disc order, as the last track starting at or before lba owns it. With tracks
// at 0 and 5000, sector 4999 belongs to the first. Addresses before the first track or from the
// lead-out on are not audio.
bool CSimulatedCdDrive::IsAudioSector(int32_t lba) const {
    if (lba < 0 || lba >= m_leadOut)
        return false;
    const Track* current = nullptr;
    for (const Track& track : m_tracks)
        if (track.startLba <= lba)
            current = &track;
    return current && !current->data;
}

void CSimulatedCdDrive::ReadCd(const uint8_t* command, uint8_t* buffer, uint32_t length,
                               scsi::CommandResult* result) {
    if (!m_hasDisc) {
        SetSense(result, scsi::kSenseKeyNotReady, 0x3A, 0);
        return;
    }
    const int32_t lba =
        static_cast<int32_t>((uint32_t{command[2]} << 24) | (uint32_t{command[3]} << 16) |
                             (uint32_t{command[4]} << 8) | command[5]);
    const uint32_t count = (uint32_t{command[6]} << 16) | (uint32_t{command[7]} << 8) | command[8];
    const int sectorType = (command[1] >> 2) & 0x07;
    // The room is found by dividing, because a 24-bit count times 2352 can overflow 32 bits. A
    // buffer of 4704 bytes takes 2 sectors.
    if ((sectorType != 0 && sectorType != 1) || command[9] != 0x10 || command[10] != 0 ||
        count == 0 || count > length / kSectorBytes) {
        SetSense(result, scsi::kSenseKeyIllegalRequest, 0x24, 0);
        return;
    }
    // The whole range is checked before anything is written, so a read that runs into a data track
    // leaves the buffer untouched.
    for (uint32_t i = 0; i < count; ++i) {
        if (!IsAudioSector(lba + static_cast<int32_t>(i))) {
            SetSense(result, scsi::kSenseKeyIllegalRequest, 0x21, 0);
            return;
        }
    }
    // The buffer is filled before any fault is applied, so a reader that ignores the result would
    // see good data.
    for (uint32_t i = 0; i < count; ++i)
        FillSector(lba + static_cast<int32_t>(i), buffer + i * kSectorBytes);
    result->transferred = count * kSectorBytes;

    // A read of 4 sectors at 100 covers 100 to 103. The initial fault address of -1 cannot match,
    // since negative addresses were refused above.
    const bool hit = m_faultLba >= lba && m_faultLba < lba + static_cast<int32_t>(count);
    if (!hit)
        return;
    switch (m_fault) {
    case ReadFault::None:
        break;
    case ReadFault::MediumError:
        SetSense(result, scsi::kSenseKeyMediumError, 0x11, 0);
        break;
    case ReadFault::HostError:
        result->hostStatus = 0x03;
        break;
    case ReadFault::DriverError:
        result->driverStatus = 0x06;
        break;
    case ReadFault::ShortTransfer:
        // Succeeded still returns true here, so the reader has to compare transferred with what it
        // asked for: 2 sectors report 2352 bytes.
        result->transferred = count * kSectorBytes / 2;
        break;
    case ReadFault::NotDelivered:
        // Takes back the flag Execute set before the dispatch, so the command fails as
        // undelivered.
        result->delivered = false;
        result->osError = EIO;
        result->transferred = 0;
        break;
    }
}
