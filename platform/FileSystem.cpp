#include "platform/FileSystem.h"

#include "platform/VersionInfo.h"

#include <cerrno>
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

bool WriteFileAtomically(const CString& path, std::string_view bytes) {
    std::string target = path.ToNativePath();
    if (target.empty())
        return false;
    std::string temp = target + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // Keep the permissions of the file being replaced, else the usual 0644 less the umask.
    struct stat st {};
    mode_t mode = 0666;
    if (::stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd, mode);
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0)
        ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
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
