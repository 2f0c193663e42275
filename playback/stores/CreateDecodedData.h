// The store a track slot gets for the engine's buffering mode.
#pragma once

#include "playback/stores/IDecodedData.h"

#include <memory>

// The playback thread's buffering modes: eight-second queues, or whole tracks in memory.
inline constexpr int BUFFERING_STREAMING = 8;
inline constexpr int BUFFERING_WHOLE_TRACK = 0;

// A new, unallocated store: CDecodedDataBuffer for BUFFERING_WHOLE_TRACK (0), and
// CDecodedDataQueue for any other mode. Any thread.
std::shared_ptr<IDecodedData> CreateDecodedDataStore(int bufferingMode);
