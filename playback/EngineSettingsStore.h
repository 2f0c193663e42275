// The engine settings of the process: the view writes them (start-up, Preferences) and then
// posts WM_APP_SETTINGS_CHANGED; the playback thread takes its copy there.
//
// Threads: any; one lock guards the record, and readers get a copy, never half an update.
#pragma once

#include "playback/AudioPlaySeams.h"

void SetEngineSettings(const EngineSettings& settings);
EngineSettings GetEngineSettingsSnapshot();
