// Where a settings record is stored. The base stores nothing.
//
// Threads: the user-interface thread only, like the record.
#pragma once

class CAppConfigDataBase;

class CAppConfigDataBackendBase {
public:
    virtual ~CAppConfigDataBackendBase() = default;
    // Writes every item of config; true when it is stored.
    virtual bool Save(CAppConfigDataBase* config) {
        (void)config;
        return false;
    }
    // Reads every item of config; an item the store lacks takes its default. True when the
    // store could be read (a missing store counts as read: everything is default).
    virtual bool Load(CAppConfigDataBase* config) {
        (void)config;
        return false;
    }
};
