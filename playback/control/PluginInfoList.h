#pragma once
// The About box's list of the loaded plug-ins: per plug-in the texts the plug-in host read
// from it. Made by CreatePluginList on the user-interface thread and owned by its caller;
// immutable afterwards.

#include "platform/String.h"

#include <vector>

struct PluginInfo {
    CString name;
    CString extension; // the plug-in's extension list
    CString version;
};

class PluginInfoList {
public:
    int count = 0;
    std::vector<PluginInfo> items;

    // A copy of item index's text; empty for an index not below count.
    CString GetName(unsigned index) const;
    CString GetExtension(unsigned index) const;
    CString GetVersion(unsigned index) const;

private:
    const PluginInfo* Item(unsigned index) const;
};
