// The one lock around every access to an optical drive, shared by every audio-CD source in the
// process: drives misbehave when two requests interleave, and one source's chunk must not be
// split by another's.
#pragma once

#include "platform/Mutex.h"

extern CMutex CdDriveMutex;
