/*
 * Gives the UI the engine's output devices in Qt types, passing each call on to the global
 * function of the same name or to the player context.
 */
#include "ui/app/EngineDeviceProvider.h"

#include "playback/PlayerContext.h"
#include "playback/control/PlayerQueries.h"
#include "playback/output/DevNameInfo.h"
#include "ui/controls/UiText.h"

#include <memory>

bool CEngineDeviceProvider::IsPlayerInitialised() const {
    return GetPlayerContext().initialised;
}

std::vector<OutputDeviceListEntry> CEngineDeviceProvider::CreateDeviceList() {
    std::vector<OutputDeviceListEntry> out;
    CDevNameInfo* raw = nullptr;
    ::CreateDeviceList(&raw);
    // Takes ownership at once, so the list is freed on every return.
    std::unique_ptr<CDevNameInfo> list(raw);
    if (!list)
        return out;
    for (int i = 0; i < list->GetCount(); ++i) {
        const DeviceEntry* entry = list->GetEntry(i);
        // Null entries are skipped, so positions in the result can differ from the engine's.
        if (entry)
            out.push_back({ToQString(entry->name), entry->flags});
    }
    return out;
}

void CEngineDeviceProvider::ReleaseAsioDriverList() {
    ::ReleaseAsioDriverList();
}

bool CEngineDeviceProvider::IsDeviceUsable(const QString& name) {
    // The leading :: reaches the engine's function; without it the method would look up itself.
    return ::IsDeviceUsable(FromQString(name));
}
