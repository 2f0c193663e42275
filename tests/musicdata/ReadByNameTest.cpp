// The files the sources read by name (playlists, cue sheets, the drives' sysfs attributes)
// open without blocking and only as regular files: a FIFO in their place is refused.
#include "musicdata/MusicDataCue.h"
#include "musicdata/playlist/PlaylistFile.h"
#include "platform/scsi/SystemCdDrives.h"
#include "support/FifoRead.h"
#include "support/TestFiles.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using testing_support::ReturnsBesideFifo;
using testing_support::TempDir;

TEST(SourcesReadByName, AFifoAtEachPathIsRefusedWithoutBlocking) {
    struct Case {
        const char* name;
        const char* file;
        // Reads with the FIFO at root + "/" + file; true when the reader refused it.
        std::function<bool(const TempDir& root, const std::string& path)> refused;
    };
    const Case cases[] = {
        {"playlist", "list.ppl",
         [](const TempDir&, const std::string& path) {
             std::vector<TrackInfo> tracks;
             return ReadPlaylistFile(CString::FromNativePath(path), &tracks, SourceMakers()) == 0 &&
                    tracks.empty();
         }},
        {"cue sheet", "album.cue",
         [](const TempDir&, const std::string& path) {
             CMusicDataCue cue{SourceMakers()};
             OpenParams p;
             p.path = CString::FromNativePath(path);
             return cue.Open(&p) != 0;
         }},
        {"a drive's device number", "sys/class/block/sr0/dev",
         [](const TempDir& root, const std::string&) {
             CSystemCdDrives drives(root.path() + "/sys", root.path() + "/dev");
             std::unique_ptr<IScsiDrive> drive;
             return drives.Open("/dev/sr0", &drive) == -ENODEV && !drive;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const std::string path = root.path() + "/" + c.file;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        bool refused = false;
        ASSERT_TRUE(ReturnsBesideFifo(path, [&] { refused = c.refused(root, path); }));
        EXPECT_TRUE(refused);
    }
}

} // namespace
