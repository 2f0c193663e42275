// How the factory, the cue-sheet reader and the playlist reader reach the sources that are not
// built from files alone: the MP3 source and the plug-in source (which needs the plug-in host).
// Whoever owns the plug-in host fills this record once; an empty maker means that kind of file
// cannot be read here, and asking for it gives no source.
#pragma once

#include "musicdata/MusicData.h"
#include "platform/String.h"

#include <functional>
#include <memory>

struct SourceMakers {
    // An MP3 source, not opened. quickOpen: Open learns only the output format (the playlist
    // reader's probe); such a source cannot be read.
    std::function<std::unique_ptr<CMusicData>(bool quickOpen)> mp3;
    // A plug-in source for the path (the host picks the plug-in by its extension), not opened.
    // A file no plug-in takes still gives a source, whose Open fails with ERR_DECODE_FAILED.
    std::function<std::unique_ptr<CMusicData>(const CString& path)> plugin;
};
