#include "musicdata/MusicDataFactory.h"

#include "musicdata/FileTyping.h"
#include "musicdata/MusicDataCue.h"
#include "musicdata/MusicDataWave.h"
#include "musicdata/mp3/MusicDataMP3.h"
#include "musicdata/plugins/MusicDataPlugin.h"

#include <new>

namespace {

std::unique_ptr<CMusicData> MakeSource(const CString& path, const SourceMakers& makers) {
    // A cue sheet is ours even when a plug-in lists "cue".
    if (GetExtension(path).CompareNoCase(u".cue") == 0)
        return std::make_unique<CMusicDataCue>(makers);
    switch (FileTypeByExtension(path)) {
    case SOURCE_WAV:
        return std::make_unique<CMusicDataWave>();
    case SOURCE_MP3:
        // The MP3 source is ours even when a plug-in lists "mp3". It is made by whoever fills
        // the makers, since it lives beside this factory but is built on its own.
        return makers.mp3 ? makers.mp3(false) : nullptr;
    default:
        // The plug-in source needs the plug-in host, which the makers' owner holds.
        return makers.plugin ? makers.plugin(path) : nullptr;
    }
}

} // namespace

std::unique_ptr<CMusicData> CreateMusicData(const CString& path, const SourceMakers& makers) {
    try {
        return MakeSource(path, makers);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<CMusicData> CreateMusicData(const CString& path, CPluginCtrl* host) {
    return CreateMusicData(path, SourceMakersFor(host));
}

SourceMakers SourceMakersFor(CPluginCtrl* host) {
    // The makers are called by the factory and the cue-sheet source, which answer an
    // allocation failure themselves.
    SourceMakers makers;
    makers.plugin = [host](const CString& path) -> std::unique_ptr<CMusicData> {
        return std::make_unique<CMusicDataPlugin>(host, path);
    };
    makers.mp3 = [](bool quickOpen) -> std::unique_ptr<CMusicData> {
        return std::make_unique<CMusicDataMP3>(quickOpen ? 1 : 0);
    };
    return makers;
}
