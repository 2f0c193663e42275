#pragma once
// The Preferences dialog's devices: the engine's device list and probe.

#include "ui/dialogs/DlgConfig.h"

class CEngineDeviceProvider : public IOutputDeviceProvider {
public:
    bool IsPlayerInitialised() const override;
    std::vector<OutputDeviceListEntry> CreateDeviceList() override;
    void ReleaseAsioDriverList() override;
    bool IsDeviceUsable(const QString& name) override;
};
