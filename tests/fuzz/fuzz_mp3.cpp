// The MP3 source as the player drives it: ID3v2 and ID3v1 tags, the frame scan with its Xing,
// LAME and VBRI headers, the seek table and the decoder over a few ranges; the quick open of
// the playlist intake as well.
#include "FuzzInput.h"
#include "musicdata/mp3/MusicDataMP3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    if (!input.ok())
        return 0;
    OpenParams params;
    params.path = CString::FromNativePath(input.path());
    // The silence trimming of gapless playback, on for about half the inputs.
    if (size > 0 && (data[size - 1] & 1)) {
        params.trimSilence = true;
        params.silenceThresholdDb = -60.0;
    }
    {
        CMusicDataMP3 quick(1);
        if (quick.Open(&params) == 0) {
            TrackInfo track;
            quick.GetTrackInfo(0, &track);
        }
    }
    CMusicDataMP3 mp3;
    if (mp3.Open(&params) != 0)
        return 0;
    TrackInfo track;
    mp3.GetTrackInfo(0, &track);
    const int ranges[][3] = {{0, track.endFrame, 0},
                             {track.endFrame / 2, track.endFrame, 1},
                             {track.endFrame, track.endFrame, 0},
                             {track.endFrame + 1, track.endFrame + 5, 0}};
    for (const auto& r : ranges) {
        if (mp3.SetPlayRange(r[0], r[1], r[2]) != 0)
            continue;
        for (int i = 0; i < 4; ++i) {
            void* block = nullptr;
            ReadState state;
            if (mp3.ReadNext(&block, &state) != 0)
                break;
            mp3.FreeBuffer(block);
        }
    }
    return 0;
}
