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
// written to a temporary file beside it, flushed, then renamed over it. False on any failure.
bool WriteFileAtomically(const CString& path, std::string_view bytes);

// The settings folder $XDG_CONFIG_HOME (default ~/.config)/company/product, created 0700.
CString GetSettingsFolder(bool create);

} // namespace fs_layer
