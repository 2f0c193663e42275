// A backend that stores the record through an exchange in both directions.
//
// Threads: the user-interface thread only.
#pragma once

#include "playback/settings/AppConfigDataBackendBase.h"

class CAppConfigDataAppProfileBackendBase : public CAppConfigDataBackendBase {
public:
    bool Save(CAppConfigDataBase* config) override { return Exchange(config, true); }
    bool Load(CAppConfigDataBase* config) override { return Exchange(config, false); }
    // Writes (save) or reads every item of config; true when done.
    virtual bool Exchange(CAppConfigDataBase* config, bool save) = 0;
};
