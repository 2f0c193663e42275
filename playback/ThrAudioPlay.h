#pragma once
// The playback thread: takes the player's requests as thread messages (AudioPlayMessages.h),
// owns the two track slots and their decode workers, and drives the output engine.

#include "platform/WinThread.h"

class CThrAudioPlay : public CWinThread {
public:
    CThrAudioPlay() = default;
};
