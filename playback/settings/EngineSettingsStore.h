// The engine settings of the process: the view writes them (start-up, Preferences) and then
// posts WM_APP_SETTINGS_CHANGED; the playback thread takes its copy there.
//
// Threads: any; one lock guards the record, and readers get a copy, never half an update.
#pragma once

#include "playback/thread/AudioPlaySeams.h"

class CAppConfigData;

void SetEngineSettings(const EngineSettings& settings);
EngineSettings GetEngineSettingsSnapshot();
// The five settings the engine takes from the settings record: Device, Mp3Gapless, ThrGapless,
// DecodeMode and RamMode.
EngineSettings EngineSettingsFromConfig(const CAppConfigData& config);
