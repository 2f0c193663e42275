// What the output is given of a track: its format, and what its 32-bit words are. Sources
// label DSD words WAVE_FORMAT_PCM, so the kind is decided once, when the track opens, from the
// source's IsDsd answer and the decode mode; nothing later infers DSD from the format.
#pragma once

#include "platform/WinTypes.h"

enum class TrackOutputKind {
    Pcm,       // PCM samples as the format says
    DsdNative, // native DSD words: 32-bit words at the DSD bit rate / 32, played as DSD
    Dop,       // the same native words, sent as DSD over PCM: two output frames per word
};

struct TrackFormat {
    WAVEFORMATEX format{};
    TrackOutputKind kind = TrackOutputKind::Pcm;

    bool IsDsd() const { return kind != TrackOutputKind::Pcm; }
};
