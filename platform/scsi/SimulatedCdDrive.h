// An optical drive that exists only in memory, for tests: it answers TEST UNIT READY, READ TOC
// (formats 0 and 1) and READ CD of audio sectors from a table of tracks, and fills every audio
// sector from its address (FillSector), so a reader's output can be checked byte for byte. It
// records each command and speed request and can be told to fail in the ways real drives do.
// Every member may be called from any thread.
#pragma once

#include "platform/scsi/ScsiDrive.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CSimulatedCdDrive : public std::enable_shared_from_this<CSimulatedCdDrive> {
public:
    static constexpr uint32_t kSectorBytes = 2352;

    struct Track {
        int number = 1;
        bool data = false; // control bit 4: a data track
        int32_t startLba = 0;
        int session = 1;
    };

    // How reads that touch FailReadsAt's sector answer.
    enum class ReadFault {
        None,
        MediumError,   // CHECK CONDITION (medium error) with the buffer filled all the same
        HostError,     // GOOD from the device, but the host adapter timed out
        DriverError,   // GOOD from the device, but the driver reports an error
        ShortTransfer, // GOOD, yet only half the data arrived
        NotDelivered,  // the request itself failed (EIO)
    };

    static void FillSector(int32_t lba, uint8_t* out);

    // A disc with these tracks (in disc order) and the lead-out address of the last session.
    void InsertDisc(std::vector<Track> tracks, int32_t leadOutLba);
    void RemoveDisc();
    // Every read whose range covers lba answers with this fault.
    void FailReadsAt(int32_t lba, ReadFault fault);
    // When false, READ TOC format 1 (session information) is an illegal request.
    void SetSessionInfoSupported(bool supported);
    // When set, READ TOC format 0 answers these bytes as they are.
    void SetRawToc(std::vector<uint8_t> answer);
    // When set, opening the drive fails with -EACCES.
    void SetOpenRefused(bool refused);

    std::unique_ptr<IScsiDrive> OpenHandle();
    bool OpenRefused() const;

    std::vector<std::vector<uint8_t>> Commands() const;
    std::vector<uint32_t> SpeedRequests() const;
    void ClearRecords();
    int OpenCount() const;
    int OpenHandles() const;
    // Whether two commands were ever in the drive at the same time.
    bool OverlapSeen() const;

private:
    class Handle;
    friend class Handle;

    bool Execute(const uint8_t* command, size_t commandLength, void* buffer, uint32_t length,
                 scsi::CommandResult* result);
    bool SetReadSpeed(uint32_t kilobytesPerSecond);
    void ReadToc(const uint8_t* command, uint8_t* buffer, uint32_t length,
                 scsi::CommandResult* result);
    void ReadCd(const uint8_t* command, uint8_t* buffer, uint32_t length,
                scsi::CommandResult* result);
    bool IsAudioSector(int32_t lba) const;

    mutable std::mutex m_lock; // guards every member below
    bool m_hasDisc = false;
    std::vector<Track> m_tracks;
    int32_t m_leadOut = 0;
    int32_t m_faultLba = -1;
    ReadFault m_fault = ReadFault::None;
    bool m_sessionInfo = true;
    bool m_useRawToc = false;
    std::vector<uint8_t> m_rawToc;
    bool m_openRefused = false;
    std::vector<std::vector<uint8_t>> m_commands;
    std::vector<uint32_t> m_speeds;
    int m_openCount = 0;
    int m_openHandles = 0;
    int m_busy = 0;
    bool m_overlap = false;
};
