// The WAV source as the player drives it: open, track record, a few ranges, every chunk read.
#include "FuzzInput.h"
#include "musicdata/MusicDataWave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    if (!input.ok())
        return 0;
    CMusicDataWave wave;
    OpenParams params;
    params.path = CString::FromNativePath(input.path());
    if (wave.Open(&params) != 0)
        return 0;
    TrackInfo track;
    wave.GetTrackInfo(0, &track);
    const int ranges[][3] = {
        {0, track.endFrame, 0}, {1, 3, 1}, {track.endFrame, track.endFrame, 0}};
    for (const auto& r : ranges) {
        wave.SetPlayRange(r[0], r[1], r[2]);
        for (int i = 0; i < 64; ++i) {
            void* block = nullptr;
            ReadState state;
            if (wave.ReadNext(&block, &state) != 0)
                break;
            wave.FreeBuffer(block);
        }
    }
    return 0;
}
