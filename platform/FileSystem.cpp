#include "platform/FileSystem.h"

#include "platform/VersionInfo.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs_layer {

namespace {
std::mutex g_folderLock;
CString g_folderOverride; // guarded by g_folderLock
} // namespace

void SplitPath(const CString& path, CString* drive, CString* dir, CString* fname, CString* ext) {
    int slash = path.ReverseFind(u'/');
    CString name = path.Mid(slash + 1);
    int dot = name.ReverseFind(u'.');
    if (drive)
        drive->Empty();
    if (dir)
        *dir = path.Left(slash + 1);
    if (fname)
        *fname = dot < 0 ? name : name.Left(dot);
    if (ext)
        *ext = dot < 0 ? CString() : name.Mid(dot);
}

CString GetModuleFilePath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return CString();
    return CString::FromNativePath(std::string_view(buf, static_cast<size_t>(n)));
}

CString GetModuleFolder() {
    {
        std::lock_guard<std::mutex> guard(g_folderLock);
        if (!g_folderOverride.IsEmpty())
            return g_folderOverride;
    }
    CString dir;
    SplitPath(GetModuleFilePath(), nullptr, &dir, nullptr, nullptr);
    return dir;
}

void SetModuleFolderForTests(const CString& folder) {
    std::lock_guard<std::mutex> guard(g_folderLock);
    g_folderOverride = folder;
    if (!g_folderOverride.IsEmpty() &&
        g_folderOverride.GetAt(g_folderOverride.GetLength() - 1) != u'/')
        g_folderOverride += u'/';
}

bool IsRegularFile(const CString& path) {
    struct stat st {};
    return ::stat(path.ToNativePath().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const CString& path) {
    struct stat st {};
    return ::stat(path.ToNativePath().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// A temporary file beside target, created with O_EXCL so that nothing else's file is reused.
// The mode goes through open(), which applies the umask itself: reading the umask means setting
// it, which is process-wide and races with every other thread that creates a file.
int CreateTemporaryBeside(const std::string& target, mode_t mode, std::string* temp) {
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t stamp =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u-%llx", static_cast<int>(::getpid()),
                      counter.fetch_add(1), static_cast<unsigned long long>(stamp));
        *temp = target + suffix;
        int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Without this the rename itself may not survive a crash: the new name lives in the folder.
bool SyncFolderOf(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".")
                         : slash == 0               ? std::string("/")
                                                    : target.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder at all; there is nothing more to do on those.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
}

} // namespace

bool WriteFileAtomically(const CString& path, std::string_view bytes) {
    std::string target = path.ToNativePath();
    if (target.empty())
        return false;
    // The file being replaced keeps its permissions; a new one gets 0666 less the umask.
    struct stat st {};
    const bool replacing = ::stat(target.c_str(), &st) == 0;
    std::string temp;
    int fd = CreateTemporaryBeside(target, replacing ? 0600 : 0666, &temp);
    if (fd < 0)
        return false;
    bool ok = !replacing || ::fchmod(fd, st.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    return SyncFolderOf(target);
}

CString GetSettingsFolder(bool create) {
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        return CString();
    std::string company = base + "/" + version_info::kCompanyName;
    std::string product = company + "/" + version_info::kProductName;
    if (create) {
        ::mkdir(base.c_str(), 0700);
        ::mkdir(company.c_str(), 0700);
        ::mkdir(product.c_str(), 0700);
    }
    return CString::FromNativePath(product);
}

} // namespace fs_layer
