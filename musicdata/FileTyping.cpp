/*
 * Chooses a source type from a path's extension and turns a file or folder path into the list of
 * playable files and playlists beneath it. The walk appends paths in the order the directory
 * yields them, so a caller that wants a stable order runs the natural sort afterwards. Extensions
 * alone decide; no file is opened to look at its content.
 */
#include "musicdata/FileTyping.h"

#include "musicdata/TrackInfo.h"
#include "platform/FileSystem.h"
#include "platform/NaturalOrder.h"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>

CString GetExtension(const CString& path) {
    CString ext;
    fs_layer::SplitPath(path, nullptr, nullptr, nullptr, &ext);
    return ext;
}

int FileTypeByExtension(const CString& path) {
    CString ext = GetExtension(path);
    if (ext.CompareNoCase(u".wav") == 0)
        return SOURCE_WAV;
    if (ext.CompareNoCase(u".mp3") == 0)
        return SOURCE_MP3;
    // Everything else lands here, a path with no extension included, so this value does not
    // promise that a plug-in can read the file.
    return SOURCE_PLUGIN;
}

// A folder matches whatever the list holds. List items carry no dot: "a.FLAC" gives ".FLAC", then
// "FLAC", which matches "flac". A missing extension or a lone dot matches nothing.
int MatchesExtension(const std::vector<CString>& list, const CString& path) {
    if (fs_layer::IsDirectory(path))
        return 1;
    CString ext = GetExtension(path);
    if (ext.GetLength() < 2)
        return 0;
    CString bare = ext.Mid(1);
    for (const CString& item : list)
        if (bare.CompareNoCase(item) == 0)
            return 1;
    return 0;
}

namespace {

using FolderId = std::pair<dev_t, ino_t>;

void Collect(const CString& path, int depth, const IntakeExtensions& lists,
             std::set<FolderId>* entered, std::vector<CString>* out,
             const std::atomic<bool>* stop) {
    // Tested once per path, so a folder listing under way finishes first; paths already collected
    // stay in the output.
    if (stop && stop->load(std::memory_order_relaxed))
        return;
    std::string native = path.ToNativePath();
    struct stat st {};
    // stat follows links, so a linked file is collected under the link's own path.
    if (::stat(native.c_str(), &st) != 0)
        return; // gone, or a dangling link
    if (S_ISREG(st.st_mode)) {
        if (MatchesExtension(lists.audio, path) || MatchesExtension(lists.playlist, path))
            out->push_back(path);
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    // A link back up the tree names a folder already entered: that is where a loop would start.
    if (!entered->insert({st.st_dev, st.st_ino}).second)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native.c_str()), ::closedir);
    if (!dir)
        return;
    // The root already ends in a slash; adding another would give "//music".
    CString prefix = path;
    if (prefix.IsEmpty() || prefix.GetAt(prefix.GetLength() - 1) != u'/')
        prefix += u'/';
    std::vector<CString> children;
    while (dirent* e = ::readdir(dir.get())) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..")
            continue;
        children.push_back(prefix + CString::FromNativePath(name));
    }
    dir.reset(); // one descriptor open at a time, however deep the tree
    for (const CString& child : children)
        Collect(child, depth + 1, lists, entered, out, stop);
}

} // namespace

void CollectPaths(const CString& path, int depth, const IntakeExtensions& lists,
                  std::vector<CString>* out) {
    if (!out)
        return;
    CollectPaths(path, depth, lists, out, nullptr);
}

void CollectPaths(const CString& path, int depth, const IntakeExtensions& lists,
                  std::vector<CString>* out, const std::atomic<bool>* stop) {
    if (!out)
        return;
    // Fresh for each call: a folder reached twice within one walk is listed once, but separate
    // calls can repeat it.
    std::set<FolderId> entered;
    Collect(path, depth, lists, &entered, out, stop);
}

void SortPathsNatural(std::vector<CString>* paths) {
    if (!paths)
        return;
    std::sort(paths->begin(), paths->end(), [](const CString& a, const CString& b) {
        int c = natural::Compare(a.str(), b.str());
        // Different strings that tie in natural order fall back to plain comparison, as std::sort
        // keeps no input order for equals.
        return c != 0 ? c < 0 : a.str() < b.str();
    });
}
