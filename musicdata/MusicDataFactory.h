// The source for a path, chosen by its extension alone.
#pragma once

#include "musicdata/MusicData.h"
#include "musicdata/SourceMakers.h"
#include "platform/String.h"

#include <memory>

class CPluginCtrl;

// A new source for the path, not opened, owned by the caller: ".cue" (any case) a cue-sheet
// source, else by FileTypeByExtension a WAV source, a full-open MP3 source or a plug-in
// source for the path. The MP3 and plug-in sources come from makers; null when the needed
// maker is empty or memory runs out (no allocation failure escapes).
std::unique_ptr<CMusicData> CreateMusicData(const CString& path, const SourceMakers& makers);
// The same with the program's makers for host (SourceMakersFor).
std::unique_ptr<CMusicData> CreateMusicData(const CString& path, CPluginCtrl* host);

// The makers of the program: the MP3 source, and plug-in sources from host (not owned; it must
// outlive every source made).
SourceMakers SourceMakersFor(CPluginCtrl* host);
