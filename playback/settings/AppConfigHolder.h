// The settings holder: the application object owns the settings record and hands it out
// through this interface, registered with SetAppConfigHolder.
//
// Threads: the record is used on the user-interface thread only; Set and Get may be called on
// any thread, and the holder must outlive every user that got it.
#pragma once

#include <memory>

class CAppConfigData;

class IAppConfigHolder {
public:
    virtual ~IAppConfigHolder() = default;
    // The application's shared pointer to its record (never null itself; it may hold none).
    virtual std::shared_ptr<CAppConfigData>* GetConfig() = 0;
};

// The application's holder, or null before it registered one (or after it took it away).
IAppConfigHolder* GetAppConfigHolder();
void SetAppConfigHolder(IAppConfigHolder* holder);
// The record through the holder, or null when there is none.
CAppConfigData* GetAppConfig();
