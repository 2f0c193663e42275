#include "musicdata/cd/MusicDataCDDA.h"

#include "musicdata/cd/CdDriveMutex.h"
#include "platform/ByteOrder.h"
#include "platform/SingleLock.h"
#include "platform/scsi/ScsiDriveProvider.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr uint8_t kReadToc = 0x43;
constexpr uint8_t kReadCd = 0xBE;
constexpr uint8_t kReadCdUserData = 0x10;
constexpr uint8_t kControlData = 0x04;
constexpr uint32_t kTocBytes = 804; // header and 100 descriptors: 99 tracks and the lead-out
constexpr uint32_t kSessionInfoBytes = 12;
constexpr uint32_t kCommandTimeoutMs = 10000;
constexpr int kMaxTrackNumber = 99;
// Between the sessions of an enhanced CD: the first session's lead-out (6750), the second's
// lead-in (4500) and the first track's pre-gap (150). None of it is audio.
constexpr int32_t kSessionGapSectors = 11400;

static_assert(CMusicDataCDDA::kSectorsPerChunk % CMusicDataCDDA::kSectorsPerRequest == 0,
              "a chunk is filled by whole requests");

// Addresses in the answers are signed: a lead-in address is negative.
int32_t SignedBE32(const uint8_t* p) {
    return static_cast<int32_t>(byteorder::ReadBE32(p));
}

int ClampToInt(int64_t v) {
    return static_cast<int>(
        std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

CMusicDataCDDA::CMusicDataCDDA() = default;

// Takes the drive lock, so it may wait for another source's chunk read.
CMusicDataCDDA::~CMusicDataCDDA() {
    CSingleLock hold(&CdDriveMutex, true);
    CloseDevice();
}

int CMusicDataCDDA::SendScsiCommand(IScsiDrive* device, const uint8_t* command, int commandLength,
                                    void* buffer, uint32_t length, uint32_t* transferred) {
    if (transferred)
        *transferred = 0;
    if (!device || commandLength <= 0)
        return 0;
    scsi::CommandResult result;
    // A failed command may still have filled the buffer; only a GOOD answer counts.
    const bool good = device->Execute(command, static_cast<size_t>(commandLength), buffer, length,
                                      kCommandTimeoutMs, &result);
    if (!good || !scsi::Succeeded(result) || result.transferred == 0)
        return 0;
    if (transferred)
        *transferred = std::min(result.transferred, length);
    return 1;
}

int CMusicDataCDDA::OpenDevice() {
    if (m_device)
        return 0;
    std::unique_ptr<IScsiDrive> device;
    if (scsi::DriveProvider().Open(m_devicePath.ToNativePath(), &device) != 0 || !device)
        return ERR_CANNOT_OPEN;
    m_device = std::move(device);
    m_openedPath = m_devicePath.ToNativePath();
    return 0;
}

void CMusicDataCDDA::CloseDevice() {
    m_device.reset();
    m_openedPath.clear();
}

void CMusicDataCDDA::SetCdSpeed() {
    if (m_device)
        (void)m_device->SetReadSpeed(kReadSpeed);
}

int CMusicDataCDDA::Open(const OpenParams* params) {
    if (!params)
        return ERR_PARAMETER;
    m_devicePath = params->path;

    CSingleLock hold(&CdDriveMutex, true);
    if (m_device && m_openedPath != m_devicePath.ToNativePath())
        CloseDevice();
    if (OpenDevice() != 0)
        return ERR_CANNOT_OPEN;
    if (ReadTableOfContents() != 0) {
        CloseDevice();
        return ERR_CANNOT_OPEN;
    }
    SetCdSpeed();
    return 0;
}

CMusicDataCDDA::Sessions CMusicDataCDDA::ReadLastSessionStart(int* firstTrack, int32_t* startLba) {
    alignas(16) uint8_t answer[kSessionInfoBytes] = {};
    const uint8_t command[10] = {kReadToc, 0, 1, 0, 0, 0, 0, 0, kSessionInfoBytes, 0};
    uint32_t got = 0;
    if (!SendScsiCommand(m_device.get(), command, sizeof command, answer, sizeof answer, &got) ||
        got < kSessionInfoBytes)
        return Sessions::Unknown;
    const int firstSession = answer[2];
    const int lastSession = answer[3];
    if (lastSession <= firstSession)
        return Sessions::Single;
    *firstTrack = answer[6];
    *startLba = SignedBE32(answer + 8);
    return Sessions::Several;
}

int CMusicDataCDDA::ReadTableOfContents() {
    m_trackCount = 0;
    std::fill(std::begin(m_tracks), std::end(m_tracks), TrackEntry{});

    alignas(16) uint8_t toc[kTocBytes] = {};
    const uint8_t command[10] = {kReadToc,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 1,
                                 static_cast<uint8_t>(kTocBytes >> 8),
                                 static_cast<uint8_t>(kTocBytes & 0xFF),
                                 0};
    uint32_t got = 0;
    if (!SendScsiCommand(m_device.get(), command, sizeof command, toc, sizeof toc, &got))
        return ERR_CANNOT_OPEN;
    if (got < 4)
        return ERR_CANNOT_OPEN;
    const uint32_t available = std::min<uint32_t>(got, uint32_t{byteorder::ReadBE16(toc)} + 2);
    const int first = toc[2];
    const int last = std::min<int>(toc[3], kMaxTrackNumber);
    if (first < 1 || last < first)
        return ERR_CANNOT_OPEN;
    const int count = last - first + 1;
    // Every track needs the descriptor after it (the next track's or the lead-out) for its end.
    if (available < 4 + 8 * static_cast<uint32_t>(count + 1))
        return ERR_CANNOT_OPEN;

    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = 2;
    m_format.nSamplesPerSec = 44100;
    m_format.nAvgBytesPerSec = 176400;
    m_format.nBlockAlign = 4;
    m_format.wBitsPerSample = 16;
    m_format.cbSize = 0; // a PCM record carries no extra bytes

    int sessionTrack = 0;
    int32_t sessionStart = 0;
    const Sessions sessions = ReadLastSessionStart(&sessionTrack, &sessionStart);

    auto descriptor = [&](int i) { return toc + 4 + 8 * i; };
    auto isData = [&](int i) { return (descriptor(i)[1] & kControlData) != 0; };
    for (int i = 0; i < count; ++i) {
        // Only audio tracks are listed, packed: an empty entry for a data track would hide
        // the last audio track from the count.
        if (isData(i))
            continue;
        const int32_t start = SignedBE32(descriptor(i) + 4);
        int64_t end = SignedBE32(descriptor(i + 1) + 4); // exclusive
        // On an enhanced CD the next session follows a gap that is not audio; reading into it
        // fails or gives noise at the end of the last audio track. A drive that cannot tell
        // the sessions apart is taken to hold an enhanced CD when a data track comes last.
        bool nextStartsSession = false;
        if (sessions == Sessions::Several)
            nextStartsSession =
                i + 1 < count && first + i + 1 == sessionTrack && end == sessionStart;
        else if (sessions == Sessions::Unknown)
            nextStartsSession = i + 1 == count - 1 && isData(i + 1);
        if (nextStartsSession && end - kSessionGapSectors > start)
            end -= kSessionGapSectors;
        const int64_t length = end - start;
        if (start < 0 || length <= 0 || length * kSectorBytes > UINT32_MAX)
            continue; // an entry no drive could play
        TrackEntry& entry = m_tracks[m_trackCount++];
        std::snprintf(entry.title, sizeof entry.title, "CD Track %02d", first + i);
        entry.startSector = start;
        entry.lengthSectors = static_cast<int>(length);
        entry.endSector = static_cast<int>(end - 1);
        entry.bytes = static_cast<uint32_t>(length * kSectorBytes);
    }
    return 0;
}

int CMusicDataCDDA::GetTrackCount(int* count) {
    if (!count)
        return ERR_PARAMETER;
    *count = m_trackCount;
    return 0;
}

int CMusicDataCDDA::GetTrackInfo(int index, TrackInfo* out) {
    if (!out || index < 0 || index >= m_trackCount)
        return ERR_PARAMETER;
    const TrackEntry& entry = m_tracks[index];
    out->path = m_devicePath;
    out->displayName = m_devicePath;
    out->sourceType = SOURCE_CDDA;
    out->formatText = u"CD-DA";
    out->dataBytes = entry.bytes;
    out->title = CString::FromUtf8(entry.title);
    out->artist.Empty();
    out->format = m_format;
    out->lengthFrames = entry.lengthSectors;
    out->startFrame = entry.startSector;
    out->endFrame = entry.endSector;
    return 0;
}

int CMusicDataCDDA::SetPlayRange(int startFrame, int endFrame, int offsetFrames) {
    int64_t position = int64_t{startFrame} + offsetFrames;
    position = std::min<int64_t>(position, int64_t{endFrame} - 1);
    // A one-sector range would otherwise start in the track before it.
    position = std::max<int64_t>(position, startFrame);
    m_position = ClampToInt(position);
    m_rangeStart = m_position;
    m_pendingError = 0; // it concerned the old position
    m_rangeEnd = endFrame;
    return 0;
}

int64_t CMusicDataCDDA::SectorsLeft() const {
    return std::max<int64_t>(int64_t{m_rangeEnd} - m_position + 1, 0);
}

int CMusicDataCDDA::ReadSectors(void* buffer, ReadState* state) {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(SectorsLeft(), kSectorsPerRequest));
    if (n == 0)
        return ERR_END_OF_DATA;
    const uint32_t lba = static_cast<uint32_t>(m_position);
    const uint8_t command[12] = {kReadCd,
                                 0, // any sector type
                                 static_cast<uint8_t>(lba >> 24),
                                 static_cast<uint8_t>(lba >> 16),
                                 static_cast<uint8_t>(lba >> 8),
                                 static_cast<uint8_t>(lba),
                                 0,
                                 0,
                                 static_cast<uint8_t>(n),
                                 kReadCdUserData,
                                 0, // no sub-channel
                                 0};
    const uint32_t bytes = n * kSectorBytes;
    uint32_t got = 0;
    auto* target = static_cast<uint8_t*>(buffer) + state->bytes;
    // A short transfer would leave silence in the block that plays as if it were read.
    if (SendScsiCommand(m_device.get(), command, sizeof command, target, bytes, &got) &&
        got == bytes) {
        state->bytes += bytes;
        m_position += static_cast<int>(n);
        return 0;
    }
    return scsi::TestUnitReady(*m_device) == scsi::Readiness::NotReady ? ERR_NOT_READY
                                                                       : ERR_READ_FAILED;
}

int CMusicDataCDDA::ReadChunk(void** buffer, uint32_t chunkSectors, ReadState* state) {
    CSingleLock hold(&CdDriveMutex, true);
    if (!m_device) {
        if (OpenDevice() != 0)
            return ERR_CANNOT_OPEN;
        SetCdSpeed();
    }
    const uint32_t chunkBytes = chunkSectors * kSectorBytes;
    auto* block = static_cast<uint8_t*>(AllocBuffer(chunkBytes));
    if (!block)
        return ERR_NO_MEMORY;
    while (state->bytes < chunkBytes) {
        const int result = ReadSectors(block, state);
        if (result == 0)
            continue;
        CloseDevice();
        if (state->bytes == 0) {
            FreeBuffer(block);
            return result;
        }
        // The good sectors before the bad one play; the failure is the next call's answer.
        m_pendingError = result;
        break;
    }
    *buffer = block;
    return 0;
}

int CMusicDataCDDA::TakePendingError() {
    const int result = m_pendingError;
    m_pendingError = 0;
    return result;
}

int CMusicDataCDDA::ReadNext(void** buffer, ReadState* state) {
    if (!buffer || !state)
        return ERR_PARAMETER;
    *buffer = nullptr;
    state->bytes = 0;
    if (const int pending = TakePendingError())
        return pending;
    const int64_t sectors = std::min<int64_t>(SectorsLeft(), kSectorsPerChunk);
    if (sectors <= 0)
        return ERR_END_OF_DATA;

    return ReadChunk(buffer, static_cast<uint32_t>(sectors), state);
}

int CMusicDataCDDA::ReadAll(void** buffer, ReadState* state) {
    if (!buffer || !state)
        return ERR_PARAMETER;
    *buffer = nullptr;
    state->bytes = 0;
    if (const int pending = TakePendingError())
        return pending;
    m_position = m_rangeStart;
    const int64_t sectors = SectorsLeft();
    if (sectors <= 0)
        return ERR_END_OF_DATA;
    if (sectors * kSectorBytes > UINT32_MAX)
        return ERR_FILE_TOO_LARGE;

    return ReadChunk(buffer, static_cast<uint32_t>(sectors), state);
}
