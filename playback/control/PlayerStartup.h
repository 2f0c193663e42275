#pragma once
// Bringing the player up and down: the plug-in host and its plug-ins, the accepted extensions,
// the playlist, the playback thread and the output-driver wrapper, all kept in the player
// context (PlayerContext.h).
//
// Threads: the user-interface thread only. InitializePlayer starts the playback thread;
// ShutdownPlayer waits up to 10 s for it to end.

#include "playback/thread/AudioPlaySeams.h"

// 0, or -3 when the playback thread could not be created or started (the player still counts
// as initialised; nothing will play). engineFactory makes the output engine on the playback
// thread (empty: the program's engine).
int InitializePlayer(WaveDataPlayFactory engineFactory = {});

// Stops playback, ends the playback thread and releases everything in order. A thread that has
// not ended within 10 s keeps everything it may still use (the thread object, the wrapper, the
// playlist and the plug-ins) alive to the end of the process, so nothing is freed under it.
// Returns whether the thread ended in time.
bool ShutdownPlayer();
