// The event codes between the engine and the view, and the values they carry.
//
// Every value here is a plain record passed by value: nothing is allocated by a sender and
// freed by a receiver, so an event that reaches no view leaves nothing behind.
#pragma once

#include <cstdint>

// Codes of IPbCallback::OnPlayerEvent.
inline constexpr int PB_EVENT_STOPPED = 0;       // value: non-zero while the player is in CD mode
inline constexpr int PB_EVENT_TRACK_STARTED = 1; // started: the track that began
inline constexpr int PB_EVENT_PAUSE_STATE = 2;   // value: 0 paused, 1 playing again
inline constexpr int PB_EVENT_LOAD_PROGRESS = 3; // value: percent (1 to 100) of a whole-track load
inline constexpr int PB_EVENT_SEEK_DONE = 4;     // value: 0

// Kinds of NotifyPlayerEvent (3 is not used).
inline constexpr int PLAYER_EVENT_STOPPED = 0;
inline constexpr int PLAYER_EVENT_TRACK_STARTED = 1; // payload.started
inline constexpr int PLAYER_EVENT_PAUSED = 2;
inline constexpr int PLAYER_EVENT_RESUMED = 4;
inline constexpr int PLAYER_EVENT_LOAD_PROGRESS = 5; // payload.value: the percent

// The track that started: its length, its entry and who started it.
struct TrackStartInfo {
    int32_t totalSeconds = 0; // the track's duration plus 0.5, truncated
    int32_t entryIndex = 0;
    int32_t userFlag = 0; // 1 when the user started it
};

// What one event carries: the number of its code, or the started track.
struct PlayerEventArg {
    int32_t value = 0;
    TrackStartInfo started; // PLAYER_EVENT_TRACK_STARTED and PB_EVENT_TRACK_STARTED only
};
