// Which track plays next: the pure rules behind previous, next, the end of a track and the
// skipping of entries that cannot be played. They see positions in the play order and counts
// only, so they are tested as tables; the playback thread carries the decisions out.
#pragma once

// Previous and next.
enum class StepAction {
    Stop,      // stop playback
    PlayAt,    // make position the current one and play its entry
    PlayEntry, // play entry (an entry index, not a position)
};

struct StepDecision {
    StepAction action = StepAction::Stop;
    int position = 0; // PlayAt: the new current position
    int entry = 0;    // PlayEntry: the entry index
};

// Previous from position p of n: repeat modes 1 and 2 wrap from the first to the last
// position; with repeat off the first position plays entry 0 of the list.
StepDecision DecidePrevious(int repeatMode, int position, int count);
// Next: wraps from the last to the first position unless repeat is off, which stops there.
StepDecision DecideNext(int repeatMode, int position, int count);

// The end of a track.
enum class EndAction {
    Stop,          // stop playback (marks cleared)
    StopAtStart,   // stop, then make position 0 current
    StopReshuffle, // stop, make a new shuffled order and make its position 0 current
    Play,          // make position current and play its entry afresh
    HandOver,      // make position current; the output already plays the prepared slot
};

struct TrackEndInput {
    int repeatMode = 0;   // 0 off, 1 repeat the title, 2 repeat the playlist
    bool shuffle = false; // the play order is shuffled
    int position = 0;     // the current position
    int count = 0;        // entries in the list
    bool restart = true;  // the output did not continue into the prepared slot
    bool ranOut = true;   // the track ran out (false: the output refused it)
    bool currentUnplayable = false;
    bool allUnplayable = false;
    bool nextChangesFormat = false; // the next entry differs in kind (DSD/PCM) or rate
};

struct EndDecision {
    EndAction action = EndAction::Stop;
    int position = 0;        // Play and HandOver: the new current position
    bool freshOrder = false; // make a new shuffled order first (the prepared entry first)
};

// What follows a track. A hand-over is chosen only when the output went on seamlessly; after
// anything else (a seek, a source that cannot open twice, a change of rate or kind) the entry
// plays afresh, so the slot played is always the one the output entered.
EndDecision DecideTrackEnd(const TrackEndInput& in);

// An entry that cannot be played (marked before, or failing now).
enum class SkipAction {
    Stop,        // stop playback
    StepBack,    // post a previous step to the thread
    StepForward, // post a next step
};

// All entries marked, or repeat title: stop. Otherwise skip in the direction of travel,
// except past the ends of the order with repeat off (where a step could only come back to the
// same entry), which stops.
SkipAction DecideSkip(bool allUnplayable, int repeatMode, bool backwards, int position, int count);

// Whether an entry's format text names a DSD file ("DFF" or "DSF", any case).
bool IsDsdFormatText(const char16_t* formatText);
