/*
 * Checks that optical drives are found and opened by what sysfs lists, and that SCSI requests
 * report success, failure and sense data as callers expect. The listing and opening tests build a
 * sysfs tree and a device directory in a temporary folder and hand both roots to CSystemCdDrives,
 * so they need no hardware. One test uses the machine's own drive and skips when there is none or
 * it may not be read. The others fill a CommandResult by hand, send requests to a plain file that
 * cannot take them, or talk to a simulated drive.
 */
#include "platform/scsi/SystemCdDrives.h"
#include "platform/scsi/ScsiDrive.h"
#include "platform/scsi/SgIoDrive.h"
#include "platform/scsi/SimulatedCdDrive.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

using testing_support::TempDir;

// A sysfs tree with these block devices, each with its "major:minor".
void MakeSysfs(const TempDir& root, const std::vector<std::pair<std::string, std::string>>& devs) {
    // The device directory starts out empty, so a listed drive has no node until a test writes
    // one.
    for (const auto& [name, number] : devs)
        root.Write("sys/class/block/" + name + "/dev", number + "\n");
    ::mkdir((root.path() + "/dev").c_str(), 0700);
}

TEST(SystemCdDrives, ListsTheOpticalDrivesOfSysfsInNaturalOrder) {
    TempDir root;
    // sr10 comes first here and would also sort before sr2 as text, so only a numeric order
    // passes. srx, sr and sr1a share major 11 with the real drives and must be dropped by name:
    // digits, and nothing else, have to follow sr.
    MakeSysfs(root, {{"sr10", "11:10"},
                     {"sda", "8:0"},
                     {"sr2", "11:2"},
                     {"loop0", "7:0"},
                     {"sr0", "11:0"},
                     {"srx", "11:9"},
                     {"sr", "11:8"},
                     {"sr1a", "11:7"}});
    CSystemCdDrives drives(root.path() + "/sys", root.path() + "/dev");
    // The names start with /dev although the device root is a temporary folder.
    EXPECT_EQ(drives.ListDrives(), (std::vector<std::string>{"/dev/sr0", "/dev/sr2", "/dev/sr10"}));

    // A missing sysfs yields an empty list, not an error.
    CSystemCdDrives none(root.path() + "/missing", root.path() + "/dev");
    EXPECT_TRUE(none.ListDrives().empty());
}

TEST(SystemCdDrives, OpensNothingButTheBlockDeviceOfAListedDrive) {
    TempDir root;
    MakeSysfs(root, {{"sr0", "11:0"}, {"sr1", "11:1"}, {"sda", "8:0"}});
    // Nodes that are not the drive's block device: a regular file and a missing node.
    root.Write("dev/sr0", std::string_view("not a device"));
    // sda has both a sysfs entry and a node, so its refusal can only come from not being an
    // optical drive.
    root.Write("dev/sda", std::string_view("not a device"));
    CSystemCdDrives drives(root.path() + "/sys", root.path() + "/dev");

    struct Case {
        const char* path;
        int result;
    };
    // A path must equal a listed name exactly: /dev//sr0 would reach the same node but is still
    // refused with ENODEV. Only listed drives get as far as their node, where sr0 is a regular
    // file (ENOTBLK) and sr1 has none (ENOENT).
    const Case cases[] = {
        {"/dev/sda", -ENODEV},    {"/dev/sr0/../sda", -ENODEV},
        {"/dev/sr2", -ENODEV},    {"", -ENODEV},
        {"sr0", -ENODEV},         {"/dev//sr0", -ENODEV},
        {"/etc/passwd", -ENODEV}, {"/dev/cdrom", -ENODEV},
        {"/dev/sr0", -ENOTBLK},   {"/dev/sr1", -ENOENT},
    };
    for (const Case& c : cases) {
        std::unique_ptr<IScsiDrive> drive;
        EXPECT_EQ(drives.Open(c.path, &drive), c.result) << c.path;
        EXPECT_EQ(drive, nullptr);
    }
}

TEST(SystemCdDrives, ARealDriveOpensWhenThereIsOne) {
    CSystemCdDrives drives;
    const std::vector<std::string> paths = drives.ListDrives();
    if (paths.empty())
        GTEST_SKIP() << "no optical drive on this machine";
    std::unique_ptr<IScsiDrive> drive;
    const int result = drives.Open(paths.front(), &drive);
    // Only missing permission is excused; another error fails the test below.
    if (result == -EACCES)
        GTEST_SKIP() << "no read access to " << paths.front();
    ASSERT_EQ(result, 0);
    // Whatever the tray holds, the drive answers.
    const scsi::Readiness readiness = scsi::TestUnitReady(*drive);
    // NotReady is accepted as well, since the tray may be empty.
    EXPECT_NE(readiness, scsi::Readiness::Failed);
}

TEST(SgIoDrive, ARequestThatCannotBeDeliveredFails) {
    TempDir dir;
    const std::string path = dir.Write("plain", std::string_view("x"));
    // A regular file opens normally, so the failure arises when the request is sent, not at open.
    CSgIoDrive drive(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const uint8_t command[6] = {};
    scsi::CommandResult result;
    EXPECT_FALSE(drive.Execute(command, sizeof command, nullptr, 0, 1000, &result));
    EXPECT_FALSE(result.delivered);
    EXPECT_NE(result.osError, 0);
    EXPECT_EQ(scsi::TestUnitReady(drive), scsi::Readiness::Failed);

    uint8_t buffer[16];
    // The array holds 6 bytes, so a length of 17 has to be refused before the command is read.
    EXPECT_FALSE(drive.Execute(command, 17, buffer, sizeof buffer, 1000, &result));
    EXPECT_EQ(result.osError, EINVAL);
    // A null buffer is fine with length 0, as in the first request, but not with length 16.
    EXPECT_FALSE(drive.Execute(command, sizeof command, nullptr, 16, 1000, &result));
    EXPECT_EQ(result.osError, EINVAL);
    EXPECT_FALSE(drive.SetReadSpeed(1200));
}

TEST(ScsiStatus, OnlyAGoodAnswerWithoutHostOrDriverErrorSucceeds) {
    struct Case {
        const char* name;
        bool delivered;
        uint8_t status;
        uint16_t host, driver;
        bool succeeded;
    };
    // Driver status 0x08 leaves a good status successful, while 0x06 does not. The last case is
    // all zeros, so the delivered flag alone must make it fail.
    const Case cases[] = {
        {"good", true, 0x00, 0, 0, true},
        {"good with sense noted", true, 0x00, 0, 0x08, true},
        {"check condition", true, 0x02, 0, 0x08, false},
        {"busy", true, 0x08, 0, 0, false},
        {"host timed out", true, 0x00, 0x03, 0, false},
        {"driver error", true, 0x00, 0, 0x06, false},
        {"not delivered", false, 0x00, 0, 0, false},
    };
    for (const Case& c : cases) {
        scsi::CommandResult r;
        r.delivered = c.delivered;
        r.status = c.status;
        r.hostStatus = c.host;
        r.driverStatus = c.driver;
        EXPECT_EQ(scsi::Succeeded(r), c.succeeded) << c.name;
    }
}

TEST(ScsiStatus, SenseKeysOfBothSenseFormats) {
    struct Case {
        const char* name;
        std::vector<uint8_t> sense;
        int key, asc;
    };
    // Fixed sense has the key in the low half of byte 2 and the additional code in byte 12;
    // descriptor sense has them in bytes 1 and 2. The top bit of byte 0 is ignored, so 0xF1 reads
    // as 0x71. A value beyond the sense length gives -1: three bytes of fixed sense yield key 5
    // but no code.
    const Case cases[] = {
        {"fixed, not ready, no medium",
         {0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0},
         2,
         0x3A},
        {"fixed, deferred, valid bit",
         {0xF1, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0},
         3,
         0x11},
        {"fixed, too short for the code", {0x70, 0, 0x05}, 5, -1},
        {"descriptor", {0x72, 0x02, 0x04, 0x01}, 2, 0x04},
        {"one byte", {0x70}, -1, -1},
        {"unknown format", {0x7F, 0x02, 0x02}, -1, -1},
        {"none", {}, -1, -1},
    };
    for (const Case& c : cases) {
        scsi::CommandResult r;
        std::copy(c.sense.begin(), c.sense.end(), r.sense);
        r.senseLength = static_cast<uint8_t>(c.sense.size());
        EXPECT_EQ(scsi::SenseKey(r), c.key) << c.name;
        EXPECT_EQ(scsi::AdditionalSenseCode(r), c.asc) << c.name;
    }
    // An overstated length must neither cause a read past the buffer nor hide the key that is
    // there.
    scsi::CommandResult overlong;
    overlong.senseLength = 255; // more than the buffer holds
    overlong.sense[0] = 0x70;
    overlong.sense[2] = 0x06;
    EXPECT_EQ(scsi::SenseKey(overlong), 6);
}

TEST(ScsiStatus, TestUnitReadyTellsAnEmptyDriveFromAFailingOne) {
    auto drive = std::make_shared<CSimulatedCdDrive>();
    std::unique_ptr<IScsiDrive> handle = drive->OpenHandle();
    EXPECT_EQ(scsi::TestUnitReady(*handle), scsi::Readiness::NotReady);
    // The disc goes in after the handle was opened, and the same handle must see it.
    drive->InsertDisc({{1, false, 0, 1}}, 100);
    EXPECT_EQ(scsi::TestUnitReady(*handle), scsi::Readiness::Ready);
    const uint8_t unknown[6] = {0x12, 0, 0, 0, 0, 0};
    scsi::CommandResult result;
    // A command the simulated drive does not know fails with sense data, so callers can tell
    // refusal from a lost request.
    EXPECT_FALSE(handle->Execute(unknown, sizeof unknown, nullptr, 0, 1000, &result));
    EXPECT_EQ(scsi::SenseKey(result), scsi::kSenseKeyIllegalRequest);
}

} // namespace
