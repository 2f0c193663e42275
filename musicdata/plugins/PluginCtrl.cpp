#include "musicdata/plugins/PluginCtrl.h"

#include "platform/FileSystem.h"
#include "platform/SingleLock.h"
#include "platform/Utf.h"

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

// The host's buffers for the three texts of a plug-in.
constexpr int kTextChars = 100;
constexpr int kTextCount = 99;
constexpr int kMaxExtensionChars = 256;

using TextQuery = int (CPlayerPluginIF::*)(char16_t*, int);

bool QueryText(CPlayerPluginIF* object, TextQuery query, CString* out) {
    char16_t buffer[kTextChars] = {};
    if ((object->*query)(buffer, kTextCount) != PPI_OK)
        return false;
    buffer[kTextChars - 1] = 0;
    *out = CString(buffer);
    return true;
}

// Tokens of an extension list: split at commas and blanks, empty tokens skipped.
bool ListHoldsExtension(const CString& list, const CString& extension) {
    const std::u16string& s = list.str();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == u',' || s[i] == u' '))
            ++i;
        size_t j = i;
        while (j < s.size() && s[j] != u',' && s[j] != u' ')
            ++j;
        if (j > i && CString(s.substr(i, j - i)).CompareNoCase(extension) == 0)
            return true;
        i = j;
    }
    return false;
}

// The whole name matches ^[^/]+\.ppi$: lower-case ".ppi" after at least one character.
bool IsPluginFileName(const std::string& name) {
    static const std::string suffix = ".ppi";
    return name.size() > suffix.size() && name.find('/') == std::string::npos &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

PluginInstanceHold::~PluginInstanceHold() {
    if (instance && releaseInstance)
        releaseInstance(instance);
    // module goes after the object it made
}

std::vector<CString> ListPluginFiles(const CString& folder) {
    std::vector<CString> paths;
    if (folder.IsEmpty())
        return paths;
    CString dir = folder;
    if (dir.GetAt(dir.GetLength() - 1) != u'/')
        dir += u'/';
    DIR* d = ::opendir(dir.ToNativePath().c_str());
    if (!d)
        return paths;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (IsPluginFileName(name))
            names.push_back(std::move(name));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        CString path = dir + CString::FromNativePath(name);
        if (fs_layer::IsRegularFile(path))
            paths.push_back(path);
    }
    return paths;
}

CPlayerPluginIF* MakePluginInstance(PFN_ppi_MakeInstance makeInstance,
                                    PFN_ppi_ReleaseInstance releaseInstance) {
    if (!releaseInstance || !makeInstance)
        return nullptr;
    CPlayerPluginIF* object = makeInstance();
    if (!object)
        return nullptr;
    if (object->CheckInterface(&PluginInterfaceId) == PPI_E_NOT_ACCEPTED) {
        releaseInstance(object);
        return nullptr;
    }
    return object;
}

CPluginCtrl::CPluginCtrl(CString pluginFolder) : m_folder(std::move(pluginFolder)) {}

CPluginCtrl::~CPluginCtrl() {
    UnloadAll();
    std::multimap<CPlayerPluginIF*, std::shared_ptr<PluginInstanceHold>> live;
    {
        CSingleLock lock(&m_lock, true);
        live.swap(m_live);
    }
}

bool CPluginCtrl::ProbeFile(const CString& path, PluginEntry* entry) {
    auto module = std::make_shared<CDynamicLibrary>();
    if (!module->Open(path))
        return false;
    auto make = reinterpret_cast<PFN_ppi_MakeInstance>(module->Symbol("ppi_MakeInstance"));
    auto release = reinterpret_cast<PFN_ppi_ReleaseInstance>(module->Symbol("ppi_ReleaseInstance"));
    if (!make || !release)
        return false;
    CPlayerPluginIF* object = MakePluginInstance(make, release);
    if (!object)
        return false;
    auto hold = std::make_shared<PluginInstanceHold>();
    hold->instance = object;
    hold->releaseInstance = release;
    hold->module = module;

    // Without a name or an extension list the plug-in can be neither matched nor handed back.
    if (!QueryText(object, &CPlayerPluginIF::GetPluginName, &entry->name) ||
        !QueryText(object, &CPlayerPluginIF::GetExtensions, &entry->extensions))
        return false;
    if (!QueryText(object, &CPlayerPluginIF::GetPluginVersion, &entry->version))
        entry->version.Empty();
    // A failed answer says nothing; one object per file is the safe reading.
    int multi = 1;
    if (object->IsMultiInstance(&multi) != PPI_OK)
        multi = 1;
    entry->makeInstance = make;
    entry->releaseInstance = release;
    entry->module = module;
    if (multi == 0) {
        entry->sharedInstance = object;
        entry->sharedHold = std::move(hold);
    } else {
        entry->sharedInstance = nullptr;
        hold.reset(); // the probing object goes now
    }
    return true;
}

int CPluginCtrl::LoadPlugins() {
    CSingleLock loadLock(&m_loadLock, true);
    CString folder = m_folder;
    if (folder.IsEmpty()) {
        const CString programFolder = fs_layer::GetModuleFolder();
        if (programFolder.IsEmpty())
            return -1;
        folder = programFolder;
        if (folder.GetAt(folder.GetLength() - 1) != u'/')
            folder += u'/';
        folder += u"Plugin";
    }
    // Every file is probed first, without the lock; then the new list goes in as one step, so
    // a lookup on another thread sees either the old list or the new one, never a list that
    // is half replaced.
    std::vector<PluginEntry> probed;
    for (const CString& path : ListPluginFiles(folder)) {
        PluginEntry entry;
        if (ProbeFile(path, &entry))
            probed.push_back(std::move(entry));
    }
    if (probed.empty())
        return 0;
    std::vector<PluginEntry> next;
    {
        // Only this function and UnloadAll change the list, both under m_loadLock.
        CSingleLock lock(&m_lock, true);
        next = m_entries;
    }
    for (PluginEntry& entry : probed) {
        auto same = std::find_if(next.begin(), next.end(), [&](const PluginEntry& e) {
            return e.extensions.CompareNoCase(entry.extensions) == 0;
        });
        if (same == next.end()) {
            next.push_back(std::move(entry));
        } else {
            entry.extensions = same->extensions;
            *same = std::move(entry);
        }
    }
    {
        CSingleLock lock(&m_lock, true);
        m_entries.swap(next);
    }
    // next now holds the old list: the replaced entries' modules and shared objects go here,
    // outside the lock (objects still lent out live on in their loans).
    return 0;
}

int CPluginCtrl::UnloadAll() {
    CSingleLock loadLock(&m_loadLock, true);
    std::vector<PluginEntry> dropped;
    {
        CSingleLock lock(&m_lock, true);
        dropped.swap(m_entries);
    }
    return 0;
}

CPlayerPluginIF* CPluginCtrl::FindPluginForFile(const CString& path) {
    CString ext;
    fs_layer::SplitPath(path, nullptr, nullptr, nullptr, &ext);
    if (ext.GetLength() < 2 || ext.GetLength() > kMaxExtensionChars)
        return nullptr;
    const CString bare = ext.Mid(1);
    PendingMake pending;
    {
        // The match and what making its object needs are taken in one hold of the lock: a
        // reload in between could otherwise hand out another plug-in's object, or none.
        CSingleLock lock(&m_lock, true);
        for (const PluginEntry& entry : m_entries) {
            if (ListHoldsExtension(entry.extensions, bare)) {
                if (CPlayerPluginIF* shared = LendShared(entry))
                    return shared;
                pending = PendingMakeFor(entry);
                break;
            }
        }
    }
    return Make(std::move(pending));
}

CPlayerPluginIF* CPluginCtrl::MakeInstanceForEntry(int index) {
    PendingMake pending;
    {
        CSingleLock lock(&m_lock, true);
        if (index < 0 || index >= static_cast<int>(m_entries.size()))
            return nullptr;
        const PluginEntry& entry = m_entries[index];
        if (CPlayerPluginIF* shared = LendShared(entry))
            return shared;
        pending = PendingMakeFor(entry);
    }
    return Make(std::move(pending));
}

CPlayerPluginIF* CPluginCtrl::LendShared(const PluginEntry& entry) {
    if (!entry.sharedHold)
        return nullptr;
    m_live.emplace(entry.sharedInstance, entry.sharedHold);
    return entry.sharedInstance;
}

CPluginCtrl::PendingMake CPluginCtrl::PendingMakeFor(const PluginEntry& entry) {
    PendingMake pending;
    pending.makeInstance = entry.makeInstance;
    pending.hold = std::make_shared<PluginInstanceHold>();
    pending.hold->releaseInstance = entry.releaseInstance;
    pending.hold->module = entry.module; // keeps the code alive while it runs unlocked
    return pending;
}

CPlayerPluginIF* CPluginCtrl::Make(PendingMake pending) {
    if (!pending.hold)
        return nullptr;
    pending.hold->instance =
        MakePluginInstance(pending.makeInstance, pending.hold->releaseInstance);
    CPlayerPluginIF* object = pending.hold->instance;
    if (!object)
        return nullptr;
    CSingleLock lock(&m_lock, true);
    m_live.emplace(object, std::move(pending.hold));
    return object;
}

int CPluginCtrl::ReleasePluginInstance(CPlayerPluginIF* instance) {
    if (!instance)
        return 0;
    std::shared_ptr<PluginInstanceHold> hold;
    {
        CSingleLock lock(&m_lock, true);
        auto it = m_live.find(instance);
        if (it == m_live.end())
            return 0;
        hold = std::move(it->second);
        m_live.erase(it);
    }
    // A per-file object is destroyed here, through its own module; a shared one lives on in its
    // entry (or in other loans).
    hold.reset();
    return 0;
}

int CPluginCtrl::GetPluginCount() const {
    CSingleLock lock(&m_lock, true);
    return static_cast<int>(m_entries.size());
}

bool CPluginCtrl::GetPluginDescription(int index, PluginDescription* out) const {
    CSingleLock lock(&m_lock, true);
    if (!out || index < 0 || index >= static_cast<int>(m_entries.size()))
        return false;
    const PluginEntry& e = m_entries[index];
    *out = PluginDescription{e.name, e.extensions, e.version};
    return true;
}

std::vector<PluginDescription> CPluginCtrl::GetPluginDescriptions() const {
    CSingleLock lock(&m_lock, true);
    std::vector<PluginDescription> out;
    for (const PluginEntry& e : m_entries)
        out.push_back(PluginDescription{e.name, e.extensions, e.version});
    return out;
}

int CPluginCtrl::GetLiveInstanceCount() const {
    CSingleLock lock(&m_lock, true);
    return static_cast<int>(m_live.size());
}
