/*
 * Works out what plays next from plain numbers: repeat mode, position, count and a few flags go
 * in, a decision comes out, and nothing is kept between calls. DecideTrackEnd picks the following
 * position and leaves the choice between a fresh play and a hand-over to PlayOrHandOver. An empty
 * list gives a stop, and the step rules bring a position outside the list back into it.
 */
#include "playback/thread/PlayRules.h"

#include <cctype>

StepDecision DecidePrevious(int repeatMode, int position, int count) {
    if (count <= 0)
        return {StepAction::Stop, 0, 0};
    if (repeatMode != 0 || position > 0) {
        int p = position - 1;
        if (p < 0)
            p = count - 1;
        // A position left beyond a shortened list lands on its last one: position 9 of 4 gives 8,
        // then 3.
        if (p >= count)
            p = count - 1;
        return {StepAction::PlayAt, p, 0};
    }
    return {StepAction::PlayEntry, 0, 0};
}

StepDecision DecideNext(int repeatMode, int position, int count) {
    if (count > 0 && (repeatMode != 0 || position + 1 < count)) {
        int p = position + 1;
        if (p >= count || p < 0)
            p = 0;
        return {StepAction::PlayAt, p, 0};
    }
    return {StepAction::Stop, 0, 0};
}

namespace {

EndDecision PlayOrHandOver(const TrackEndInput& in, int position, bool fresh) {
    EndDecision d;
    d.position = position;
    d.freshOrder = fresh;
    // With ranOut false a change of format does not count; only restart forces a fresh play then.
    if (in.restart || (in.ranOut && in.nextChangesFormat))
        d.action = EndAction::Play;
    else
        d.action = EndAction::HandOver;
    return d;
}

} // namespace

EndDecision DecideTrackEnd(const TrackEndInput& in) {
    if (in.count <= 0)
        return {EndAction::Stop, 0, false};
    if (in.repeatMode == 1) {
        if (in.currentUnplayable)
            return {EndAction::Stop, 0, false};
        TrackEndInput same = in;
        same.nextChangesFormat = false; // the same entry again
        return PlayOrHandOver(same, in.position, false);
    }
    const int next = in.position + 1;
    if (in.repeatMode == 0 && !in.shuffle) {
        if (next >= in.count)
            return {EndAction::StopAtStart, 0, false};
        return PlayOrHandOver(in, next, false);
    }
    // Repeat the playlist, or the shuffled order played once.
    if (next >= in.count) {
        // With 5 entries, position 4 gives next 5: the order is used up, and only repeat mode 2
        // with something playable asks for a new one.
        if (in.shuffle && in.repeatMode == 2 && !in.allUnplayable)
            return PlayOrHandOver(in, 0, true);
        if (in.shuffle)
            return {EndAction::StopReshuffle, 0, false};
        return PlayOrHandOver(in, 0, false);
    }
    return PlayOrHandOver(in, next, false);
}

SkipAction DecideSkip(bool allUnplayable, int repeatMode, bool backwards, int position, int count) {
    if (allUnplayable || repeatMode == 1 || count <= 0)
        return SkipAction::Stop;
    if (repeatMode == 0) {
        if (backwards && position <= 0)
            return SkipAction::Stop;
        if (!backwards && position + 1 >= count)
            return SkipAction::Stop;
    }
    return backwards ? SkipAction::StepBack : SkipAction::StepForward;
}

bool IsDsdFormatText(const char16_t* formatText) {
    if (!formatText)
        return false;
    char t[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const char16_t c = formatText[i];
        if (i == 3) {
            if (c != 0)
                return false;
            break;
        }
        // Stops at an early terminator, and keeps wide characters from narrowing to a match:
        // U+0144 would become 0x44, 'D'.
        if (c == 0 || c > 0x7F)
            return false;
        t[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return (t[0] == 'D' && t[1] == 'F' && t[2] == 'F') ||
           (t[0] == 'D' && t[1] == 'S' && t[2] == 'F');
}
