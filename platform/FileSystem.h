// Paths, folders and whole-file writes.
#pragma once

#include "platform/String.h"

#include <string_view>

namespace fs_layer {

// _wsplitpath_s on '/' paths: drive is always empty, dir keeps its trailing '/', ext keeps its
// '.'. Any output may be null.
void SplitPath(const CString& path, CString* drive, CString* dir, CString* fname, CString* ext);

// Full path of the running program (from /proc/self/exe).
CString GetModuleFilePath();
// The program's folder with a trailing '/'. Tests may set another folder.
CString GetModuleFolder();
void SetModuleFolderForTests(const CString& folder);

bool IsRegularFile(const CString& path);
bool IsDirectory(const CString& path);

// Replaces the file's content so that a crash or a failed write leaves the old file intact:
// written to a new temporary file beside it, synced, renamed over it, then the folder synced.
// A replaced file keeps its permissions; a new one gets 0666 less the umask (the umask is never
// changed, so other threads may create files meanwhile). False on any failure, with no
// temporary file left; false also when only the last folder sync fails, and then the new
// content is in place but may not survive a crash. Blocks on the disk; any thread.
bool WriteFileAtomically(const CString& path, std::string_view bytes);

// The settings folder $XDG_CONFIG_HOME (default ~/.config)/company/product, created 0700.
CString GetSettingsFolder(bool create);

} // namespace fs_layer
