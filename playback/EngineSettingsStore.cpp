/*
 * Keeps one settings record behind one mutex, both built on first use, and copies it whole under
 * the lock; a read before the first write gives a default-constructed record.
 */
#include "playback/EngineSettingsStore.h"

#include <mutex>

namespace {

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
    return Settings();
}
