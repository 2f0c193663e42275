// Audio-CD source: reads the disc's table of contents and its audio sectors by SCSI commands
// sent to the drive, and hands them out as 16-bit stereo PCM at 44100 Hz. A drive is named by
// its device node (such as "/dev/sr0"), which is also the path and display name of each track
// record; only the drives that scsi::DriveProvider() lists can be opened.
//
// Times are CD sectors: one sector is 2352 bytes, one CD frame (1/75 s). A track's start and
// end are absolute addresses (LBA) on the disc.
//
// Threads: like every source, one instance is called by one thread at a time. Any number of
// instances may exist on any threads; every open, table-of-contents read and whole chunk read
// is done under CdDriveMutex, so they never interleave at a drive.
//
// Blocking: Open, ReadNext, ReadAll and the destructor take CdDriveMutex, and so wait for any
// other source's chunk read. A chunk read holds it across up to five READ CD commands (a
// whole-range ReadAll across as many as the range needs) and, after a failure, one readiness
// check, each with a 10-second time-out.
#pragma once

#include "musicdata/MusicData.h"
#include "platform/scsi/ScsiDrive.h"

#include <cstdint>
#include <memory>
#include <string>

class CMusicDataCDDA : public CMusicData {
public:
    static constexpr uint32_t kSectorBytes = 2352;
    static constexpr int kMaxTracks = 100;
    static constexpr int kSectorsPerChunk = 75;   // one second
    static constexpr int kSectorsPerRequest = 15; // 35280 bytes per READ CD
    static constexpr uint32_t kReadSpeed = 1200;  // kilobytes per second

    struct TrackEntry {
        uint32_t bytes = 0; // lengthSectors * 2352
        char title[16] = {};
        int lengthSectors = 0;
        int startSector = 0;
        int endSector = 0; // inclusive
    };

    CMusicDataCDDA();
    ~CMusicDataCDDA() override;
    CMusicDataCDDA(const CMusicDataCDDA&) = delete;
    CMusicDataCDDA& operator=(const CMusicDataCDDA&) = delete;

    // Opens the drive at params->path and reads its table of contents: 0, ERR_PARAMETER for
    // no parameters, ERR_CANNOT_OPEN when the drive cannot be opened (not a listed drive, no
    // access) or has no readable table of contents (no disc, not a CD). Opening again re-reads
    // the table (through the same drive when the path is the same). A disc with no audio track
    // opens with a count of 0.
    int Open(const OpenParams* params) override;
    // The number of audio tracks; data tracks are not listed.
    int GetTrackCount(int* count) override;
    // The audio tracks in disc order, titled "CD Track nn" with their number on the disc;
    // ERR_PARAMETER for an index out of range or a null record.
    int GetTrackInfo(int index, TrackInfo* out) override;
    // Reading starts offsetFrames after startFrame, but no later than endFrame - 1 and no
    // earlier than startFrame, and ends after endFrame. Always 0.
    int SetPlayRange(int startFrame, int endFrame, int offsetFrames) override;
    // The next chunk of at most 75 sectors, read in requests of at most 15. ERR_END_OF_DATA
    // past the range; ERR_CANNOT_OPEN when a drive closed by an earlier error cannot be opened
    // again; ERR_NO_MEMORY; ERR_READ_FAILED or ERR_NOT_READY (disc removed) when a request
    // fails. An error never comes with a block. When a request fails after good ones, the
    // good sectors are delivered as a success with fewer bytes and the failure is the next
    // call's answer. A failure closes the drive; the call after the error opens it again and
    // retries from the failed sector. SetPlayRange drops an answer still pending.
    int ReadNext(void** buffer, ReadState* state) override;
    // The whole range from its start in one block, the same way; ERR_FILE_TOO_LARGE for a
    // range that a block cannot hold.
    int ReadAll(void** buffer, ReadState* state) override;

    // Sends one command whose data flows from the drive into buffer, with a 10-second time-out.
    // Nonzero only when the drive answered GOOD with no host or driver error and moved some
    // data; *transferred (when given) gets the bytes moved.
    static int SendScsiCommand(IScsiDrive* device, const uint8_t* command, int commandLength,
                               void* buffer, uint32_t length, uint32_t* transferred = nullptr);

private:
    int OpenDevice();
    void CloseDevice();
    int ReadTableOfContents();
    enum class Sessions { Single, Several, Unknown };
    // Where the last session begins, when the disc has more than one: its first track's
    // number and address. Unknown when the drive cannot tell.
    Sessions ReadLastSessionStart(int* firstTrack, int32_t* startLba);
    // Under the drive lock, opening the drive when needed: a new block of chunkSectors sectors
    // at the position, read in requests of at most 15, handed to *buffer when it holds at least
    // one good sector (a failure after that is kept for the next call).
    int ReadChunk(void** buffer, uint32_t chunkSectors, ReadState* state);
    // The failure a short chunk left for this call, or 0; cleared.
    int TakePendingError();
    // One READ CD of at most 15 sectors at the position into buffer + state->bytes; on failure
    // ERR_NOT_READY when the drive says it is not ready, else ERR_READ_FAILED.
    int ReadSectors(void* buffer, ReadState* state);
    void SetCdSpeed();
    // Sectors left from the position through the range's end, 0 when none.
    int64_t SectorsLeft() const;

    // Everything below belongs to the thread calling the instance; m_device is used only under
    // CdDriveMutex.
    CString m_devicePath;
    int m_trackCount = 0;
    WAVEFORMATEX m_format{};
    TrackEntry m_tracks[kMaxTracks];
    int m_rangeStart = 0;
    int m_rangeEnd = -1;
    int m_position = 0;
    int m_pendingError = 0;   // the failure that cut the last chunk short, for the next read
    std::string m_openedPath; // the device path m_device was opened with
    std::unique_ptr<IScsiDrive> m_device;
};
