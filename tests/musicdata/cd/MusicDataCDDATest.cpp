/*
 * Runs the CD audio source against a simulated drive that is put in place of the system's drive
 * provider. Opening reads the table of contents into track records, SetPlayRange chooses inclusive
 * disc sectors, and reads then deliver chunks until an end or error code. The drive logs its
 * commands, opens and speed requests, and can be told to fail at a sector, so the tests check the
 * commands sent as well as the audio received. Sector contents follow from their address, which
 * lets a block be compared byte for byte.
 */
#include "musicdata/cd/MusicDataCDDA.h"

#include "platform/scsi/ScsiDriveProvider.h"
#include "platform/scsi/SimulatedCdDrive.h"
#include "platform/scsi/SimulatedCdDrives.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Track = CSimulatedCdDrive::Track;
using Fault = CSimulatedCdDrive::ReadFault;
using Command = std::vector<uint8_t>;

// The records below confirm the size: 35280000 bytes for 15000 sectors is 2352 bytes a sector.
constexpr uint32_t kSector = CMusicDataCDDA::kSectorBytes;
const char16_t* const kDrive = u"/dev/sr0";

// Audio tracks 1..count, each `length` sectors from LBA 0.
std::vector<Track> AudioTracks(int count, int32_t length) {
    std::vector<Track> tracks;
    for (int i = 0; i < count; ++i)
        tracks.push_back({i + 1, false, i * length, 1});
    return tracks;
}

// Builds the read command expected in the drive's log. The address is big-endian, so sector 1000
// gives the bytes 0, 0, 0x03, 0xE8. The count fills one byte and the two bytes before it stay
// zero, which limits a request to 255 sectors.
Command ReadCdCommand(uint32_t lba, uint8_t count) {
    return {0xBE,
            0,
            static_cast<uint8_t>(lba >> 24),
            static_cast<uint8_t>(lba >> 16),
            static_cast<uint8_t>(lba >> 8),
            static_cast<uint8_t>(lba),
            0,
            0,
            count,
            0x10,
            0,
            0};
}

// Drops the other commands, such as the table of contents reads that opening sends, so that a test
// can count audio requests alone.
std::vector<Command> ReadCdCommands(const std::vector<Command>& all) {
    std::vector<Command> reads;
    for (const Command& c : all)
        if (!c.empty() && c[0] == 0xBE)
            reads.push_back(c);
    return reads;
}

// Whether the block holds the drive's sectors from lba on, byte for byte.
::testing::AssertionResult HoldsSectors(const void* block, uint32_t bytes, int32_t lba) {
    if (!block)
        return ::testing::AssertionFailure() << "no block";
    // A partial sector is refused before the comparison, because the division below would round it
    // away unnoticed. A non-null block of zero bytes passes, so the size has to be checked
    // separately.
    if (bytes % kSector)
        return ::testing::AssertionFailure() << bytes << " bytes is not whole sectors";
    std::vector<uint8_t> expected(kSector);
    for (uint32_t i = 0; i < bytes / kSector; ++i) {
        CSimulatedCdDrive::FillSector(lba + static_cast<int32_t>(i), expected.data());
        if (std::memcmp(static_cast<const uint8_t*>(block) + i * kSector, expected.data(),
                        kSector) != 0)
            return ::testing::AssertionFailure() << "sector " << lba + i << " differs";
    }
    return ::testing::AssertionSuccess();
}

// Registers one simulated drive, without a disc, as /dev/sr0. Each test inserts its own disc, and
// may change it while a source is open.
class CddaTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_drive = std::make_shared<CSimulatedCdDrive>();
        m_drives.Add("/dev/sr0", m_drive);
        m_previous = scsi::SetDriveProviderForTests(&m_drives);
    }
    void TearDown() override { scsi::SetDriveProviderForTests(m_previous); }

    // The parameters live only for the length of the Open call. The source's result is passed on
    // unchanged, so tests can also expect errors.
    static int OpenOn(CMusicDataCDDA& source, const char16_t* path = kDrive) {
        OpenParams params;
        params.path = path;
        return source.Open(&params);
    }

    std::vector<TrackInfo> Records(CMusicDataCDDA& source) {
        // Starting from -1 shows that GetTrackCount writes its answer even when that is zero. If
        // the count stayed negative, the vector would be empty and the loop would not run.
        int count = -1;
        EXPECT_EQ(source.GetTrackCount(&count), 0);
        std::vector<TrackInfo> records(count > 0 ? count : 0);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(source.GetTrackInfo(i, &records[i]), 0);
        return records;
    }

    std::shared_ptr<CSimulatedCdDrive> m_drive;
    CSimulatedCdDrives m_drives;
    IScsiDriveProvider* m_previous = nullptr;
};

// Reads chunks until the end and gives each chunk's sector count; frees every block.
std::vector<uint32_t> ReadToEnd(CMusicDataCDDA& source, int32_t firstLba, int* endResult) {
    std::vector<uint32_t> chunks;
    int32_t lba = firstLba;
    // The bound turns a source that never reports its end into a test failure instead of a hang.
    // In that case endResult is left unwritten.
    for (int guard = 0; guard < 1000; ++guard) {
        void* block = nullptr;
        ReadState state;
        const int result = source.ReadNext(&block, &state);
        if (result != 0) {
            *endResult = result;
            EXPECT_EQ(block, nullptr);
            source.FreeBuffer(block);
            return chunks;
        }
        // The expected address moves on by what was delivered, so a repeated or skipped sector
        // shows up as a mismatch in the next chunk.
        EXPECT_TRUE(HoldsSectors(block, state.bytes, lba));
        chunks.push_back(state.bytes / kSector);
        lba += static_cast<int32_t>(state.bytes / kSector);
        source.FreeBuffer(block);
    }
    ADD_FAILURE() << "no end";
    return chunks;
}

TEST_F(CddaTest, TwelveAudioTracksAreListedWithTheDriveAsPath) {
    m_drive->InsertDisc(AudioTracks(12, 15000), 12 * 15000);
    CMusicDataCDDA source;
    ASSERT_EQ(OpenOn(source), 0);
    const std::vector<TrackInfo> records = Records(source);
    ASSERT_EQ(records.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        const TrackInfo& t = records[i];
        SCOPED_TRACE(i);
        char title[16];
        std::snprintf(title, sizeof title, "CD Track %02d", i + 1);
        EXPECT_EQ(t.title.ToUtf8(), title);
        EXPECT_EQ(t.path.ToUtf8(), "/dev/sr0");
        EXPECT_EQ(t.displayName.ToUtf8(), "/dev/sr0");
        EXPECT_EQ(t.sourceType, SOURCE_CDDA);
        EXPECT_EQ(t.formatText.ToUtf8(), "CD-DA");
        EXPECT_TRUE(t.artist.IsEmpty());
        EXPECT_EQ(t.startFrame, i * 15000);
        // The end is inclusive: the first track runs from 0 to 14999 and the second starts at
        // 15000.
        EXPECT_EQ(t.endFrame, i * 15000 + 14999);
        EXPECT_EQ(t.lengthFrames, 15000);
        // 15000 sectors of 2352 bytes are 35280000 bytes, and at 75 sectors a second they last 200
        // seconds.
        EXPECT_EQ(t.dataBytes, 35280000u);
        EXPECT_EQ(t.format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(t.format.nChannels, 2);
        EXPECT_EQ(t.format.nSamplesPerSec, 44100u);
        EXPECT_EQ(t.format.nAvgBytesPerSec, 176400u);
        EXPECT_EQ(t.format.nBlockAlign, 4);
        EXPECT_EQ(t.format.wBitsPerSample, 16);
        EXPECT_EQ(t.format.cbSize, 0);
        EXPECT_DOUBLE_EQ(TrackDurationSeconds(t), 200.0);
    }
    // READ TOC: format 0 in LBA, from track 1, 804 bytes; then the session information.
    const std::vector<Command> commands = m_drive->Commands();
    ASSERT_GE(commands.size(), 1u);
    // 804 is 0x0324, split over bytes 7 and 8. It leaves room for a 4-byte header and 100
    // descriptors of 8 bytes, which is 99 tracks and the lead-out.
    EXPECT_EQ(commands[0], (Command{0x43, 0, 0, 0, 0, 0, 1, 0x03, 0x24, 0}));
    EXPECT_EQ(m_drive->SpeedRequests(), std::vector<uint32_t>{1200});

    EXPECT_EQ(source.GetFileTypeInfo(), nullptr);
    int flag = -1;
    EXPECT_EQ(source.IsDsd(&flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(source.IsMultiInstance(&flag), 0);
    EXPECT_EQ(flag, 1);
}

// Lists discs with data tracks in various places and compares the records with the expected disc
// number, start and inclusive end.
TEST_F(CddaTest, OnlyAudioTracksAreListedAndTheLastEndsBeforeTheSessionGap) {
    struct Case {
        const char* name;
        std::vector<Track> tracks;
        int32_t leadOut;
        bool sessionInfo;
        // Expected: disc track number, start, end (inclusive) of each listed track.
        std::vector<std::array<int, 3>> listed;
    };
    std::vector<Track> enhanced = AudioTracks(10, 1000);
    // The data track opens a second session at sector 21400. The last audio track must end 11400
    // sectors before that, at 9999, and not run on through the gap up to 21399.
    enhanced.push_back({11, true, 10000 + 11400, 2});
    std::vector<Track> mixed = {{1, true, 0, 1}};
    for (int i = 0; i < 12; ++i)
        mixed.push_back({i + 2, false, 5000 + i * 1000, 1});
    std::vector<Track> dataLastOneSession = AudioTracks(3, 1000);
    // In a single session there is no gap to take off, so track 3 ends at 2999, right before the
    // data track.
    dataLastOneSession.push_back({4, true, 3000, 1});
    std::vector<Track> dataBetween = AudioTracks(2, 1000);
    dataBetween.push_back({3, true, 2000, 1});
    dataBetween.push_back({4, false, 3000, 1});

    std::vector<std::array<int, 3>> enhancedListed;
    for (int i = 0; i < 10; ++i)
        enhancedListed.push_back({i + 1, i * 1000, i * 1000 + 999});
    std::vector<std::array<int, 3>> mixedListed;
    for (int i = 0; i < 12; ++i)
        mixedListed.push_back({i + 2, 5000 + i * 1000, 5000 + i * 1000 + 999});

    const Case cases[] = {
        {"enhanced CD, sessions read", enhanced, 30000, true, enhancedListed},
        {"enhanced CD, drive cannot tell sessions", enhanced, 30000, false, enhancedListed},
        {"data track first", mixed, 17000, true, mixedListed},
        {"data track last in one session",
         dataLastOneSession,
         5000,
         true,
         {{1, 0, 999}, {2, 1000, 1999}, {3, 2000, 2999}}},
        {"data track between",
         dataBetween,
         4000,
         true,
         {{1, 0, 999}, {2, 1000, 1999}, {4, 3000, 3999}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_drive->InsertDisc(c.tracks, c.leadOut);
        // The enhanced disc must give the same list when the drive cannot report its sessions.
        m_drive->SetSessionInfoSupported(c.sessionInfo);
        CMusicDataCDDA source;
        ASSERT_EQ(OpenOn(source), 0);
        const std::vector<TrackInfo> records = Records(source);
        ASSERT_EQ(records.size(), c.listed.size());
        for (size_t i = 0; i < records.size(); ++i) {
            char title[16];
            // The title carries the disc's track number, not the record index: with data as track
            // 3, the third record is called track 04.
            std::snprintf(title, sizeof title, "CD Track %02d", c.listed[i][0]);
            EXPECT_EQ(records[i].title.ToUtf8(), title);
            EXPECT_EQ(records[i].startFrame, c.listed[i][1]);
            EXPECT_EQ(records[i].endFrame, c.listed[i][2]);
            EXPECT_EQ(records[i].lengthFrames, c.listed[i][2] - c.listed[i][1] + 1);
            EXPECT_EQ(records[i].dataBytes, uint64_t(records[i].lengthFrames) * kSector);
        }
        TrackInfo out;
        // An index equal to the count is the first invalid one.
        EXPECT_EQ(source.GetTrackInfo(static_cast<int>(records.size()), &out), ERR_PARAMETER);
    }
}

TEST_F(CddaTest, HundredSectorsComeAsSeventyFiveAndTwentyFiveInRequestsOfFifteen) {
    m_drive->InsertDisc(AudioTracks(2, 15000), 30000);
    CMusicDataCDDA source;
    ASSERT_EQ(OpenOn(source), 0);
    // Forgets the commands sent by opening, so that the log compared at the end holds the audio
    // requests alone.
    m_drive->ClearRecords();
    ASSERT_EQ(source.SetPlayRange(1000, 1099, 0), 0);

    int end = 0;
    EXPECT_EQ(ReadToEnd(source, 1000, &end), (std::vector<uint32_t>{75, 25}));
    EXPECT_EQ(end, ERR_END_OF_DATA);
    // The first chunk is five requests of 15 sectors, and the second is 15 and then the remaining
    // 10. The read that reports the end sends no command.
    const std::vector<Command> expected = {ReadCdCommand(1000, 15), ReadCdCommand(1015, 15),
                                           ReadCdCommand(1030, 15), ReadCdCommand(1045, 15),
                                           ReadCdCommand(1060, 15), ReadCdCommand(1075, 15),
                                           ReadCdCommand(1090, 10)};
    EXPECT_EQ(m_drive->Commands(), expected);
}

TEST_F(CddaTest, PlayRangeStartsWithTheOffsetButNeverPastTheLastTwoSectors) {
    m_drive->InsertDisc(AudioTracks(2, 15000), 30000);
    struct Case {
        const char* name;
        int start, end, offset;
        int32_t firstRead;
        std::vector<uint32_t> chunks;
    };
    // The start is moved by the offset, then held between the range's start and the sector before
    // its end. An offset of 14925 leaves 75 sectors; 100000 is cut to 29998, leaving two. In a
    // one-sector range the start wins over the end minus one, and a negative offset counts as
    // none, so 500 to 520 gives 21 sectors.
    const Case cases[] = {
        {"offset of one second", 15000, 29999, 75 * 199, 15000 + 75 * 199, {75}},
        {"offset past the end", 15000, 29999, 100000, 29998, {2}},
        {"one-sector range", 500, 500, 0, 500, {1}},
        {"negative offset", 500, 520, -10, 500, {21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMusicDataCDDA source;
        ASSERT_EQ(OpenOn(source), 0);
        ASSERT_EQ(source.SetPlayRange(c.start, c.end, c.offset), 0);
        int end = 0;
        EXPECT_EQ(ReadToEnd(source, c.firstRead, &end), c.chunks);
        EXPECT_EQ(end, ERR_END_OF_DATA);
    }
}

TEST_F(CddaTest, GoodSectorsBeforeAFailureArriveFirstAndTheErrorComesWithoutABlock) {
    const Fault faults[] = {Fault::MediumError, Fault::HostError, Fault::DriverError,
                            Fault::ShortTransfer, Fault::NotDelivered};
    for (Fault fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        // A new drive takes over the same name for each fault, so open counts and logs start
        // afresh.
        auto drive = std::make_shared<CSimulatedCdDrive>();
        m_drives.Add("/dev/sr0", drive);
        drive->InsertDisc(AudioTracks(1, 1000), 1000);
        CMusicDataCDDA source;
        ASSERT_EQ(OpenOn(source), 0);
        ASSERT_EQ(source.SetPlayRange(100, 299, 0), 0);
        // Requests cover 100 to 114, 115 to 129 and 130 to 144. The third contains sector 131 and
        // fails as a whole, which leaves 30 good sectors.
        drive->FailReadsAt(131, fault);

        void* block = nullptr;
        ReadState state;
        // The two requests read before the failure are a short chunk, delivered as success.
        ASSERT_EQ(source.ReadNext(&block, &state), 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(state.bytes, 30 * kSector);
        EXPECT_TRUE(HoldsSectors(block, state.bytes, 100));
        source.FreeBuffer(block);
        // The handle is already closed although the error has not been reported yet; the next
        // successful read has to open the drive again.
        EXPECT_EQ(drive->OpenHandles(), 0);
        // Then the failure, never together with a block.
        block = &state;
        // The pointer was set to a stale value first, so the null below proves that the failing
        // read cleared it.
        EXPECT_EQ(source.ReadNext(&block, &state), ERR_READ_FAILED);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(state.bytes, 0u);

        // Sector -1 with no fault switches the failure off.
        drive->FailReadsAt(-1, Fault::None);
        drive->ClearRecords();
        block = nullptr;
        EXPECT_EQ(source.ReadNext(&block, &state), 0);
        EXPECT_EQ(state.bytes, 75 * kSector);
        // Reading resumes at 130, the start of the failed request, so no sector of the range is
        // lost.
        EXPECT_TRUE(HoldsSectors(block, state.bytes, 130));
        source.FreeBuffer(block);
        // Clearing the log does not reset the open count, which holds the first open and the one
        // after the failure. The speed has to be requested again on the new handle, and that is
        // the single entry left in the cleared log.
        EXPECT_EQ(drive->OpenCount(), 2);
        EXPECT_EQ(drive->SpeedRequests(), std::vector<uint32_t>{1200});
    }
}

TEST_F(CddaTest, ASeekDropsTheFailureThatCutAChunkShort) {
    m_drive->InsertDisc(AudioTracks(1, 1000), 1000);
    CMusicDataCDDA source;
    ASSERT_EQ(OpenOn(source), 0);
    ASSERT_EQ(source.SetPlayRange(100, 299, 0), 0);
    m_drive->FailReadsAt(131, Fault::MediumError);
    void* block = nullptr;
    ReadState state;
    // ReadAll also hands over the 30 good sectors as a success and keeps the failure for the next
    // read.
    ASSERT_EQ(source.ReadAll(&block, &state), 0);
    EXPECT_EQ(state.bytes, 30 * kSector);
    EXPECT_TRUE(HoldsSectors(block, state.bytes, 100));
    CMusicData::FreeBlock(block);

    m_drive->FailReadsAt(-1, Fault::None);
    // Setting a range discards the kept failure. Otherwise the next read would answer with an
    // error about a position that the caller has left.
    ASSERT_EQ(source.SetPlayRange(200, 299, 0), 0);
    ASSERT_EQ(source.ReadNext(&block, &state), 0);
    EXPECT_EQ(state.bytes, 75 * kSector);
    EXPECT_TRUE(HoldsSectors(block, state.bytes, 200));
    CMusicData::FreeBlock(block);
}

TEST_F(CddaTest, ARemovedDiscIsNotReadyAndNoDiscCannotBeOpened) {
    m_drive->InsertDisc(AudioTracks(1, 1000), 1000);
    CMusicDataCDDA source;
    ASSERT_EQ(OpenOn(source), 0);
    ASSERT_EQ(source.SetPlayRange(0, 999, 0), 0);
    m_drive->RemoveDisc();
    void* block = nullptr;
    ReadState state;
    // A missing disc has its own code, so a caller can tell it apart from an unreadable sector.
    EXPECT_EQ(source.ReadNext(&block, &state), ERR_NOT_READY);
    EXPECT_EQ(state.bytes, 0u);
    source.FreeBuffer(block);

    CMusicDataCDDA empty;
    EXPECT_EQ(OpenOn(empty), ERR_CANNOT_OPEN);
    // Both sources are still alive here, so neither a read without a disc nor a failed open may
    // keep the drive's handle.
    EXPECT_EQ(m_drive->OpenHandles(), 0);
    int count = -1;
    // A source whose open failed still answers this call, with no tracks.
    EXPECT_EQ(empty.GetTrackCount(&count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(CddaTest, OnlyListedDrivesOpen) {
    m_drive->InsertDisc(AudioTracks(1, 1000), 1000);
    // A path must match a registered drive exactly: a trailing space, a missing folder or a detour
    // through the parent folder is refused.
    const char16_t* const paths[] = {u"/dev/sda", u"/dev/sr0/../sda", u"/dev/sr1", u"",
                                     u"sr0",      u"/etc/passwd",     u"/dev/sr0 "};
    for (const char16_t* path : paths) {
        CMusicDataCDDA source;
        EXPECT_EQ(OpenOn(source, path), ERR_CANNOT_OPEN) << CString(path).ToUtf8();
    }
    // The refused paths never got as far as opening the registered drive.
    EXPECT_EQ(m_drive->OpenCount(), 0);
    CMusicDataCDDA source;
    EXPECT_EQ(source.Open(nullptr), ERR_PARAMETER);

    // A drive that refuses to open again after an error gives "cannot open" on the next read.
    ASSERT_EQ(OpenOn(source), 0);
    ASSERT_EQ(source.SetPlayRange(0, 999, 0), 0);
    // The very first sector fails, so there are no good sectors to deliver and the error comes at
    // once.
    m_drive->FailReadsAt(0, Fault::MediumError);
    void* block = nullptr;
    ReadState state;
    EXPECT_EQ(source.ReadNext(&block, &state), ERR_READ_FAILED);
    source.FreeBuffer(block);
    // The failed read gave up its handle, so the next one must open the drive again and meets the
    // refusal.
    m_drive->SetOpenRefused(true);
    EXPECT_EQ(source.ReadNext(&block, &state), ERR_CANNOT_OPEN);
    EXPECT_EQ(block, nullptr);
}

TEST_F(CddaTest, AMalformedTableOfContentsIsRefusedOrItsBadEntriesSkipped) {
    // Builds a raw answer of a 4-byte header and 8 bytes for each descriptor, the last of which is
    // normally the lead-out. The length field does not count its own two bytes: two descriptors
    // make 20 bytes and a length of 18. A declaredLength of zero or more replaces that value to
    // make the header disagree with the data.
    auto toc = [](int first, int last, std::vector<std::pair<uint8_t, int32_t>> descriptors,
                  int declaredLength = -1) {
        std::vector<uint8_t> b = {0, 0, static_cast<uint8_t>(first), static_cast<uint8_t>(last)};
        for (const auto& [control, lba] : descriptors) {
            b.insert(b.end(), {0, static_cast<uint8_t>(0x10 | control), 0, 0});
            // The conversion to unsigned keeps the sign bits as plain bits for the shifts, so -5
            // is stored as FF FF FF FB.
            const uint32_t v = static_cast<uint32_t>(lba);
            b.insert(b.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        }
        const size_t length = declaredLength >= 0 ? declaredLength : b.size() - 2;
        b[0] = static_cast<uint8_t>(length >> 8);
        b[1] = static_cast<uint8_t>(length);
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> answer;
        int result;
        int count;
    };
    // Tables with an impossible header or too few descriptors are refused, while bad entries are
    // skipped one by one. With starts 0, 500, 400 and lead-out 900, track 2 would end before it
    // begins and is dropped, leaving two tracks. Tracks marked as data by control value 4 give a
    // successful open with an empty list.
    const Case cases[] = {
        {"two bytes", {0, 2}, ERR_CANNOT_OPEN, 0},
        {"first track 0", toc(0, 1, {{0, 0}, {0, 100}}), ERR_CANNOT_OPEN, 0},
        {"last before first", toc(3, 2, {{0, 0}, {0, 100}}), ERR_CANNOT_OPEN, 0},
        {"lead-out missing", toc(1, 2, {{0, 0}, {0, 100}}), ERR_CANNOT_OPEN, 0},
        {"length shorter than the descriptors", toc(1, 1, {{0, 0}, {0, 100}}, 6), ERR_CANNOT_OPEN,
         0},
        {"addresses going back", toc(1, 3, {{0, 0}, {0, 500}, {0, 400}, {0, 900}}), 0, 2},
        {"negative address", toc(1, 2, {{0, -5}, {0, 100}, {0, 200}}), 0, 1},
        {"first track 5", toc(5, 6, {{0, 0}, {0, 100}, {0, 200}}), 0, 2},
        {"no audio", toc(1, 1, {{4, 0}, {4, 100}}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_drive->InsertDisc(AudioTracks(1, 1000), 1000);
        // The raw answer takes the place of the inserted disc's own table, while the disc itself
        // stays in the drive.
        m_drive->SetRawToc(c.answer);
        CMusicDataCDDA source;
        EXPECT_EQ(OpenOn(source), c.result);
        EXPECT_EQ(Records(source).size(), static_cast<size_t>(c.count));
    }
    // The numbering follows the disc's first track number.
    m_drive->SetRawToc(toc(5, 6, {{0, 0}, {0, 100}, {0, 200}}));
    CMusicDataCDDA source;
    ASSERT_EQ(OpenOn(source), 0);
    EXPECT_EQ(Records(source).back().title.ToUtf8(), "CD Track 06");
}

TEST_F(CddaTest, HostileRangesNeitherOverflowNorAllocateWithoutBound) {
    m_drive->InsertDisc(AudioTracks(1, 1000), 1000);
    CMusicDataCDDA source;
    ASSERT_EQ(OpenOn(source), 0);

    // An end before the start is accepted and simply reads as an empty range. Adding this offset
    // to this start would overflow an int, so the sum must not be formed in that type.
    ASSERT_EQ(source.SetPlayRange(INT_MAX, INT_MIN, INT_MAX), 0);
    void* block = nullptr;
    ReadState state;
    EXPECT_EQ(source.ReadNext(&block, &state), ERR_END_OF_DATA);
    EXPECT_EQ(block, nullptr);

    // The inclusive range has 2147483648 sectors, about 5 TB of audio, so ReadAll must refuse it
    // rather than try to allocate.
    ASSERT_EQ(source.SetPlayRange(0, INT_MAX, 0), 0);
    EXPECT_EQ(source.ReadAll(&block, &state), ERR_FILE_TOO_LARGE);
    EXPECT_EQ(block, nullptr);

    // Sectors beyond the disc are a read failure, not audio.
    ASSERT_EQ(source.SetPlayRange(990, 1010, 0), 0);
    // The disc ends at 999, but the first request covers 990 to 1004 and fails as one. Its ten
    // valid sectors are therefore not delivered either.
    EXPECT_EQ(source.ReadNext(&block, &state), ERR_READ_FAILED);
    EXPECT_EQ(state.bytes, 0u);
    source.FreeBuffer(block);

    EXPECT_EQ(source.ReadNext(nullptr, &state), ERR_PARAMETER);
    EXPECT_EQ(source.GetTrackInfo(0, nullptr), ERR_PARAMETER);
    TrackInfo out;
    EXPECT_EQ(source.GetTrackInfo(-1, &out), ERR_PARAMETER);
    EXPECT_EQ(source.GetTrackCount(nullptr), ERR_PARAMETER);
}

TEST_F(CddaTest, ReadAllGivesTheWholeRangeInOneBlock) {
    m_drive->InsertDisc(AudioTracks(2, 1000), 2000);
    CMusicDataCDDA source;
    ASSERT_EQ(OpenOn(source), 0);
    // The range crosses from track 1 into track 2 at sector 1000; ranges are disc addresses and
    // may span tracks.
    ASSERT_EQ(source.SetPlayRange(900, 1199, 0), 0);
    void* block = nullptr;
    ReadState state;
    ASSERT_EQ(source.ReadAll(&block, &state), 0);
    EXPECT_EQ(state.bytes, 300 * kSector);
    EXPECT_TRUE(HoldsSectors(block, state.bytes, 900));
    source.FreeBuffer(block);
    // 300 sectors in requests of 15 make 20 read commands, so one large block does not mean larger
    // requests.
    EXPECT_EQ(ReadCdCommands(m_drive->Commands()).size(), 20u);
}

TEST_F(CddaTest, OpeningAgainReadsTheTableThroughTheSameDrive) {
    m_drive->InsertDisc(AudioTracks(3, 1000), 3000);
    auto second = std::make_shared<CSimulatedCdDrive>();
    second->InsertDisc(AudioTracks(5, 1000), 5000);
    m_drives.Add("/dev/sr1", second);

    CMusicDataCDDA source;
    ASSERT_EQ(OpenOn(source), 0);
    // The disc is changed while the source is open. Opening the same path again must read the new
    // table, shown by four tracks, yet keep the handle, shown by an open count of 1.
    m_drive->InsertDisc(AudioTracks(4, 1000), 4000);
    ASSERT_EQ(OpenOn(source), 0);
    EXPECT_EQ(Records(source).size(), 4u);
    EXPECT_EQ(m_drive->OpenCount(), 1);

    ASSERT_EQ(OpenOn(source, u"/dev/sr1"), 0);
    const std::vector<TrackInfo> records = Records(source);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].path.ToUtf8(), "/dev/sr1");
    // Opening another drive releases the first one's handle, so a source holds one drive at a
    // time.
    EXPECT_EQ(m_drive->OpenHandles(), 0);
    EXPECT_EQ(second->OpenHandles(), 1);
}

TEST_F(CddaTest, SourcesOnSeveralThreadsNeverMeetAtTheDrive) {
    m_drive->InsertDisc(AudioTracks(4, 1500), 6000);
    constexpr int kThreads = 4;
    // Each thread writes to its own element, so the counts need no lock. They are read after the
    // threads have been joined.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while threads run. The other
        // captures are references, which stay valid because the threads are joined before the test
        // returns.
        threads.emplace_back([&, t] {
            CMusicDataCDDA source;
            if (OpenOn(source) != 0) {
                ++failures[t];
                return;
            }
            const int32_t start = t * 1500;
            // Each thread reads the first 750 sectors of its own track, ten full chunks, so wrong
            // contents would reveal data meant for another thread.
            source.SetPlayRange(start, start + 749, 0);
            int32_t lba = start;
            for (;;) {
                void* block = nullptr;
                ReadState state;
                const int result = source.ReadNext(&block, &state);
                if (result == ERR_END_OF_DATA)
                    break;
                if (result != 0 || !HoldsSectors(block, state.bytes, lba))
                    ++failures[t];
                lba += static_cast<int32_t>(state.bytes / kSector);
                source.FreeBuffer(block);
                // Any error other than the end also leaves the loop, after it has been counted, so
                // a lasting failure cannot keep the thread running.
                if (result != 0)
                    break;
            }
            // Matching sectors are not enough: a source that reported its end too early would be
            // caught by this total.
            if (lba != start + 750)
                ++failures[t];
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    // The drive itself records whether two commands were ever in progress together; correct audio
    // alone would not prove that they took turns.
    EXPECT_FALSE(m_drive->OverlapSeen());
}

} // namespace
