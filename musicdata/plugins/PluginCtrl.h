// The plug-in host: finds the decoder plug-ins (*.ppi in the "Plugin" folder beside the
// program), keeps one entry per extension list, hands out plug-in objects for files and takes
// them back.
//
// Threads: LoadPlugins and UnloadAll run on the user-interface thread; FindPluginForFile,
// MakeInstanceForEntry, ReleasePluginInstance and the entry queries may run on any thread at the
// same time. The entry list and the table of live objects are guarded by one lock, which is never
// held while plug-in code runs. A reload is LoadPlugins again: it swaps its new list in whole,
// so a lookup during it finds the plug-in of the old list or of the new one, never none.
// UnloadAll empties the list (a lookup then finds nothing) and is meant for shut-down.
//
// Blocking: LoadPlugins loads and probes every file of the folder (slow on a cold disc); the
// other calls wait at most for the lock, or run one plug-in's object maker.
//
// Lifetime: every object handed out keeps the module that made it loaded until it comes back
// through ReleasePluginInstance, which destroys it through that same module, even when a reload
// or UnloadAll has dropped its entry meanwhile. Every plug-in source must be destroyed before the
// host; the host's destructor releases any object still out.
#pragma once

#include "platform/CriticalSection.h"
#include "platform/DynamicLibrary.h"
#include "platform/String.h"
#include "plugin/PlayerPluginIF.h"

#include <map>
#include <memory>
#include <vector>

// One plug-in object together with the module that made it. Destroying the hold destroys the
// object through that module's ppi_ReleaseInstance, then lets the module go.
struct PluginInstanceHold {
    CPlayerPluginIF* instance = nullptr;
    PFN_ppi_ReleaseInstance releaseInstance = nullptr;
    std::shared_ptr<CDynamicLibrary> module;
    ~PluginInstanceHold();
};

struct PluginEntry {
    CPlayerPluginIF* sharedInstance = nullptr; // the shared object, or null (one per file)
    PFN_ppi_MakeInstance makeInstance = nullptr;
    PFN_ppi_ReleaseInstance releaseInstance = nullptr;
    std::shared_ptr<CDynamicLibrary> module;
    CString name;                                   // GetPluginName
    CString extensions;                             // GetExtensions: ", "-separated, no dots
    CString version;                                // GetPluginVersion
    std::shared_ptr<PluginInstanceHold> sharedHold; // owns sharedInstance when there is one
};

// What the About box and the open dialog show of an entry.
struct PluginDescription {
    CString name;
    CString extensions;
    CString version;
};

// Full paths of the files in folder whose names end in ".ppi" (lower case, at least one
// character before it), sorted by name. An empty folder text gives an empty list.
std::vector<CString> ListPluginFiles(const CString& folder);

// A new object presented PluginInterfaceId: null when releaseInstance or makeInstance is null,
// when none is made, or when it refuses (-5; it is released then).
CPlayerPluginIF* MakePluginInstance(PFN_ppi_MakeInstance makeInstance,
                                    PFN_ppi_ReleaseInstance releaseInstance);

class CPluginCtrl {
public:
    // Plug-ins come from pluginFolder (absolute), or, when it is empty, from "Plugin" in the
    // program's folder (fs_layer::GetModuleFolder).
    explicit CPluginCtrl(CString pluginFolder = CString());
    ~CPluginCtrl();
    CPluginCtrl(const CPluginCtrl&) = delete;
    CPluginCtrl& operator=(const CPluginCtrl&) = delete;

    // Loads every plug-in file of the folder; a file that does not load, lacks an export, makes
    // no object, refuses the identifier or fails its name or extension query is skipped. A
    // later plug-in with the same extension list (case-insensitive) replaces an earlier one in
    // place. 0, or -1 when the program's folder cannot be had.
    int LoadPlugins();
    // Drops every entry (shared objects still lent out stay alive until they come back). 0.
    int UnloadAll();

    // The object that should decode the file (the first entry whose list holds its extension,
    // case-insensitive), or null. The caller gives it back through ReleasePluginInstance.
    CPlayerPluginIF* FindPluginForFile(const CString& path);
    // The object for entry index (its shared one or a new one), or null for an index past the
    // list or a failed make. The caller gives it back through ReleasePluginInstance.
    CPlayerPluginIF* MakeInstanceForEntry(int index);
    // Takes back an object from FindPluginForFile or MakeInstanceForEntry: a per-file object is
    // destroyed through the module that made it; a shared one stays with its plug-in. Null and
    // objects the host does not know are left alone. 0.
    int ReleasePluginInstance(CPlayerPluginIF* instance);

    int GetPluginCount() const;
    // False for an index outside the list.
    bool GetPluginDescription(int index, PluginDescription* out) const;
    std::vector<PluginDescription> GetPluginDescriptions() const;
    // Objects handed out and not yet given back.
    int GetLiveInstanceCount() const;

private:
    // What making an entry's per-file object needs, taken under m_lock and used without it.
    struct PendingMake {
        PFN_ppi_MakeInstance makeInstance = nullptr;
        std::shared_ptr<PluginInstanceHold> hold; // module and release, instance still null
    };

    bool ProbeFile(const CString& path, PluginEntry* entry);
    // Caller holds m_lock. The entry's shared object, lent out, or null when it has none.
    CPlayerPluginIF* LendShared(const PluginEntry& entry);
    // Caller holds m_lock.
    static PendingMake PendingMakeFor(const PluginEntry& entry);
    // Without m_lock: makes the object and records the loan; null when nothing is pending or
    // the make fails.
    CPlayerPluginIF* Make(PendingMake pending);

    mutable CCriticalSection m_lock; // guards m_entries and m_live
    std::vector<PluginEntry> m_entries;
    // Every object lent out, with what keeps it valid; a shared object appears once per loan.
    std::multimap<CPlayerPluginIF*, std::shared_ptr<PluginInstanceHold>> m_live;
    CCriticalSection m_loadLock; // serialises LoadPlugins and UnloadAll; taken before m_lock
    CString m_folder;
};
