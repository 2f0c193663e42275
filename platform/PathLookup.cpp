/*
 * Resolves an absolute path against the disk one component at a time when its exact spelling names
 * no regular file. Each component is tried as spelled, then matched against the folder's entries
 * by a normalised, lower-cased key. The spelling found on disk extends the resolved prefix, in
 * which the next component is then looked up. The walk does not backtrack: when two entries share
 * a key, only the one chosen is searched further.
 */
#include "platform/PathLookup.h"

#include "platform/FileSystem.h"
#include "platform/TextCodec.h"

#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace fs_layer {

namespace {

CString LooseKey(const CString& name) {
    std::u16string nfc;
    // If normalisation fails, the name itself is lower-cased, so it can still match by case.
    CString key = textcodec::NormalizeNfc(name.str(), &nfc) ? CString(std::move(nfc)) : name;
    key.MakeLower();
    return key;
}

bool Exists(const std::string& native) {
    struct stat st {};
    return ::stat(native.c_str(), &st) == 0;
}

// The entry of folder whose key equals the component's, preferring an exact match.
bool FindEntry(const CString& folder, const CString& component, CString* found) {
    // An empty folder means the root, because the resolved path starts empty and gains its slash
    // with each component.
    std::string nativeFolder = folder.IsEmpty() ? std::string("/") : folder.ToNativePath();
    if (Exists(nativeFolder + "/" + component.ToNativePath())) {
        *found = component;
        return true;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(nativeFolder.c_str()), ::closedir);
    if (!dir)
        return false;
    CString want = LooseKey(component);
    while (dirent* e = ::readdir(dir.get())) {
        std::string_view n(e->d_name);
        if (n == "." || n == "..")
            continue;
        CString name = CString::FromNativePath(n);
        if (LooseKey(name) == want) {
            *found = name;
            return true;
        }
    }
    return false;
}

} // namespace

CString FindRegularFileLoosely(const CString& path) {
    if (IsRegularFile(path))
        return path;
    if (path.IsEmpty() || path.GetAt(0) != u'/')
        return CString();
    std::vector<CString> parts;
    int start = 1;
    // Empty components are dropped: "/a//b/" gives "a" and "b". start may equal the length, where
    // Find returns -1 and nothing is added.
    while (start <= path.GetLength()) {
        int slash = path.Find(u'/', start);
        int end = slash < 0 ? path.GetLength() : slash;
        if (end > start)
            parts.push_back(path.Mid(start, end - start));
        start = end + 1;
    }
    CString resolved;
    for (const CString& part : parts) {
        if (part == u"." || part == u"..") {
            resolved += u'/';
            resolved += part;
            continue;
        }
        CString found;
        if (!FindEntry(resolved, part, &found))
            return CString();
        resolved += u'/';
        resolved += found;
    }
    // The components may lead to a folder, so the result is tested again.
    return IsRegularFile(resolved) ? resolved : CString();
}

} // namespace fs_layer
