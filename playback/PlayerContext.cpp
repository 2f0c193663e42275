/*
 * Holds the process-wide player record and compares its current and previous CD flags.
 */
#include "playback/PlayerContext.h"

PlayerContext& GetPlayerContext() {
    static PlayerContext context;
    return context;
}

int CdModeChangeCode(const PlayerContext& context) {
    if (context.cdMode == context.previousCdMode)
        return 0;
    return context.cdMode ? 1 : 2;
}
