// Deciding from a path alone what kind of file it is, and collecting the playable files below a
// folder in natural order. File contents are never looked at here. Every function may be
// called from any thread; none keeps state between calls.
#pragma once

#include "platform/String.h"

#include <atomic>
#include <vector>

// The extension of the path's file name with its dot ("" when none). Paths of any length.
CString GetExtension(const CString& path);

// SOURCE_WAV for ".wav", SOURCE_MP3 for ".mp3" (any case), SOURCE_PLUGIN for everything else,
// no extension included. Never SOURCE_CDDA.
int FileTypeByExtension(const CString& path);

// 1 when the path names an existing directory; else 1 when its extension (without the dot)
// equals one of the list's texts, ignoring case; else 0.
int MatchesExtension(const std::vector<CString>& list, const CString& path);

// The extension lists of the intake: audio ("wav", "mp3", "cue" and the plug-ins' formats) and
// playlist files ("ppl"), without dots.
struct IntakeExtensions {
    std::vector<CString> audio;
    std::vector<CString> playlist;
};

// Appends to out the path itself when it is a regular file whose extension is in either list,
// or, for a folder, every such file below it (hidden entries included), in the order the file
// system lists them. Symbolic links are followed, but no folder is entered twice, so a link
// loop ends. depth is carried along only. Special files (FIFOs, devices) are never collected.
void CollectPaths(const CString& path, int depth, const IntakeExtensions& lists,
                  std::vector<CString>* out);
// The same, ending early (keeping what was found) once stop is set; stop may be null.
void CollectPaths(const CString& path, int depth, const IntakeExtensions& lists,
                  std::vector<CString>* out, const std::atomic<bool>* stop);

// Sorts ascending in natural order (StrCmpLogicalW). Paths equal in that order (they differ
// only in case or leading zeros) end up in code-unit order, so the result does not depend on
// the order of the input.
void SortPathsNatural(std::vector<CString>* paths);
