/*
 * Keeps the registered holder in an atomic pointer and reaches the settings record through it.
 */
#include "playback/settings/AppConfigHolder.h"

#include <atomic>

namespace {
std::atomic<IAppConfigHolder*> g_holder{nullptr};
} // namespace

IAppConfigHolder* GetAppConfigHolder() {
    return g_holder.load();
}

void SetAppConfigHolder(IAppConfigHolder* holder) {
    g_holder.store(holder);
}

CAppConfigData* GetAppConfig() {
    IAppConfigHolder* holder = GetAppConfigHolder();
    if (!holder)
        return nullptr;
    // The raw pointer returned does not keep the record alive.
    std::shared_ptr<CAppConfigData>* config = holder->GetConfig();
    return config ? config->get() : nullptr;
}
