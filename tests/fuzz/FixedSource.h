// A source that opens anything and reports one fixed track, so the fuzzed sheets and playlists
// reach their later stages. Their seeds name "/proc/self/exe", a regular file that always exists.
#pragma once

#include "musicdata/MusicData.h"
#include "musicdata/SourceMakers.h"

#include <memory>

class FixedSource : public CMusicData {
public:
    int Open(const OpenParams*) override { return 0; }
    int GetTrackInfo(int index, TrackInfo* out) override {
        if (index != 0 || !out)
            return ERR_PARAMETER;
        out->sourceType = SOURCE_PLUGIN;
        out->formatText = u"FIX";
        out->format.nSamplesPerSec = 44100;
        out->lengthFrames = 27000; // six minutes
        out->endFrame = 26999;
        return 0;
    }
};

inline SourceMakers FixedMakers() {
    SourceMakers m;
    m.mp3 = [](bool) -> std::unique_ptr<CMusicData> { return std::make_unique<FixedSource>(); };
    m.plugin = [](const CString&) -> std::unique_ptr<CMusicData> {
        return std::make_unique<FixedSource>();
    };
    return m;
}
