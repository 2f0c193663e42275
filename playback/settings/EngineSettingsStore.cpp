/*
 * Keeps one process-wide copy of the engine settings behind a mutex and builds such a copy from
 * the settings record.
 */
#include "playback/settings/EngineSettingsStore.h"

#include "playback/settings/AppConfigData.h"

#include <mutex>

namespace {

// Built on first use, so callers do not depend on the order in which static objects are
// initialised.
std::mutex& SettingsLock() {
    static std::mutex lock;
    return lock;
}

EngineSettings& Settings() { // guarded by SettingsLock
    static EngineSettings settings;
    return settings;
}

} // namespace

void SetEngineSettings(const EngineSettings& settings) {
    std::lock_guard<std::mutex> guard(SettingsLock());
    Settings() = settings;
}

EngineSettings GetEngineSettingsSnapshot() {
    std::lock_guard<std::mutex> guard(SettingsLock());
    // The return value is copied before the guard releases the lock.
    return Settings();
}

EngineSettings EngineSettingsFromConfig(const CAppConfigData& config) {
    EngineSettings settings;
    settings.deviceName = config.device.value;
    settings.mp3Gapless = config.mp3Gapless.value ? 1 : 0;
    settings.thrGapless = config.thrGapless.value;
    settings.decodeMode = config.decodeMode.value;
    settings.ramMode = config.ramMode.value;
    return settings;
}
