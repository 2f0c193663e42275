/*
 * Finds optical drives by scanning sysfs and opens one only when the scan, the device number in
 * sysfs and the node itself agree. ListDrives reads the folder afresh on each call and returns
 * paths in numeric order. Open starts from that same list, so a drive that has gone since an
 * earlier listing is refused. The two roots are the only state.
 */
#include "platform/scsi/SystemCdDrives.h"

#include "platform/RegularFile.h"
#include "platform/scsi/SgIoDrive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr const char* kDevicePrefix = "/dev/";

// "sr" followed by digits only, as the kernel names SCSI optical drives.
bool IsOpticalName(const std::string& name) {
    // Three to twelve characters leave one to ten digits, which std::stoul in DriveNumber converts
    // without overflowing a 64-bit unsigned long.
    if (name.size() < 3 || name.compare(0, 2, "sr") != 0 || name.size() > 12)
        return false;
    return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

unsigned long DriveNumber(const std::string& name) {
    return std::stoul(name.substr(2));
}

// The "major:minor" that sysfs gives for the block device.
bool ReadDeviceNumber(const std::string& path, dev_t* out) {
    std::string text;
    if (ReadRegularFile(path.c_str(), 256, &text) != RegularFileRead::Read)
        return false;
    std::istringstream in(text);
    unsigned major = 0, minor = 0;
    char colon = 0;
    // Text such as 11:0 gives major 11 and minor 0; a missing number or another separator counts
    // as a failed read.
    if (!(in >> major >> colon >> minor) || colon != ':')
        return false;
    *out = makedev(major, minor);
    return true;
}

} // namespace

CSystemCdDrives::CSystemCdDrives(std::string sysfsRoot, std::string devRoot)
    : m_sysfsRoot(std::move(sysfsRoot)), m_devRoot(std::move(devRoot)) {}

std::vector<std::string> CSystemCdDrives::ListDrives() {
    std::vector<std::string> names;
    const std::string folder = m_sysfsRoot + "/class/block";
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (IsOpticalName(name))
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // Numeric order puts sr2 before sr10, which a plain text sort would reverse.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return DriveNumber(a) < DriveNumber(b);
    });
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(kDevicePrefix + name);
    return paths;
}

int CSystemCdDrives::Open(const std::string& devicePath, std::unique_ptr<IScsiDrive>* out) {
    out->reset();
    const std::vector<std::string> drives = ListDrives();
    if (std::find(drives.begin(), drives.end(), devicePath) == drives.end())
        return -ENODEV;
    // The match above guarantees the prefix, since ListDrives puts it on each path whatever
    // m_devRoot is.
    const std::string name = devicePath.substr(std::char_traits<char>::length(kDevicePrefix));

    dev_t expected = 0;
    if (!ReadDeviceNumber(m_sysfsRoot + "/class/block/" + name + "/dev", &expected))
        return -ENODEV;
    const std::string node = m_devRoot + "/" + name;
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -errno;
    struct stat st;
    // Checking the open descriptor rather than the path ties the answer to what was really opened,
    // even if the node was replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != expected) {
        ::close(fd);
        return -ENOTBLK;
    }
    *out = std::make_unique<CSgIoDrive>(fd);
    return 0;
}
