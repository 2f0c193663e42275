// Playlist files as the loader reads them: only sound records come out.
#include "FixedSource.h"
#include "FuzzInput.h"
#include "musicdata/playlist/PlaylistFile.h"

// Loads the bytes as a playlist file and traps unless the loader returns 1, whatever the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    if (!input.ok())
        return 0;
    std::vector<TrackInfo> out;
    if (ReadPlaylistFile(CString::FromNativePath(input.path()), &out, FixedMakers()) != 1)
        __builtin_trap();
    for (const TrackInfo& t : out) {
        // "FIX" is what FixedSource reports, so another text means the record was not filled from
        // the stub.
        if (t.sourceType < SOURCE_CDDA || t.sourceType > SOURCE_PLUGIN || t.startFrame < 0 ||
            t.endFrame < t.startFrame || t.lengthFrames < 0 || t.formatText != CString(u"FIX"))
            __builtin_trap();
    }
    return 0;
}
