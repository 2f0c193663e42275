// The settings record's base: it knows its backend, not where or how that stores it.
//
// Threads: the user-interface thread only.
#pragma once

#include "playback/settings/AppConfigDataBackendBase.h"

#include <memory>

class CAppConfigDataBase {
public:
    virtual ~CAppConfigDataBase() = default;
    // Every item's value := its default (the base has no items).
    virtual void ResetToDefaults() {}
    // Through the backend; without one nothing is stored and the result is false.
    virtual bool Save();
    // Through the backend; without one the values stay as they are and the result is false.
    virtual bool Load();
    // Replaces the backend (null for none); the old one is released.
    virtual void SetBackend(std::shared_ptr<CAppConfigDataBackendBase> backend);

protected:
    std::shared_ptr<CAppConfigDataBackendBase> m_backend;
};
