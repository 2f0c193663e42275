/*
 * Compares two track records field by field and works out a track's playing time, from its byte
 * count where that agrees with its frame count and from the frame count otherwise.
 */
#include "musicdata/TrackInfo.h"

#include <cmath>

bool TrackInfo::operator==(const TrackInfo& o) const {
    const WAVEFORMATEX& a = format;
    const WAVEFORMATEX& b = o.format;
    return path == o.path && displayName == o.displayName && sourceType == o.sourceType &&
           formatText == o.formatText && dataBytes == o.dataBytes && title == o.title &&
           artist == o.artist && a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
           a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample &&
           a.cbSize == b.cbSize && lengthFrames == o.lengthFrames && startFrame == o.startFrame &&
           endFrame == o.endFrame && reserved1 == o.reserved1 && reserved2 == o.reserved2 &&
           album == o.album && trackNumber == o.trackNumber && tags == o.tags;
}

double TrackDurationSeconds(const TrackInfo& t) {
    // Both values are divisors below; a format not yet filled in has them at zero.
    if (t.format.nBlockAlign != 0 && t.format.nSamplesPerSec != 0) {
        uint64_t q = t.dataBytes / t.format.nBlockAlign;
        double s = static_cast<double>(q) / t.format.nSamplesPerSec;
        // The byte count is trusted only if it rounds up to the stored frame count, which rules
        // out a cue track carrying the whole file's size. With 1000000 bytes, block align 4 and
        // 44100 Hz, s is about 5.669 and s * 75 about 425.2; a lengthFrames of 426 matches, and
        // 5.669 is returned instead of 5.68.
        if (t.dataBytes != 0 && t.startFrame == 0 &&
            static_cast<int64_t>(std::ceil(s * 75.0)) == static_cast<int64_t>(t.lengthFrames))
            return s;
    }
    return static_cast<uint32_t>(t.lengthFrames) / 75.0;
}
