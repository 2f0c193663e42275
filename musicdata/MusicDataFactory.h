// The source for a path, chosen by its extension alone.
#pragma once

#include "musicdata/MusicData.h"
#include "musicdata/SourceMakers.h"
#include "platform/String.h"

#include <memory>

// A new source for the path, not opened, owned by the caller: ".cue" (any case) a cue-sheet
// source, else by FileTypeByExtension a WAV source, a full-open MP3 source or a plug-in
// source for the path. The MP3 and plug-in sources come from makers; null when the needed
// maker is empty (or memory runs out).
std::unique_ptr<CMusicData> CreateMusicData(const CString& path, const SourceMakers& makers);
