/*
 * Returns copies of one plug-in's texts by index; the getters share one bounds check and answer an
 * empty string when it fails.
 */
#include "playback/control/PluginInfoList.h"

const PluginInfo* PluginInfoList::Item(unsigned index) const {
    // A negative count must be caught before the cast, which would turn -1 into a huge limit. The
    // check against items.size() covers a count larger than the vector.
    if (count < 0 || index >= static_cast<unsigned>(count) || index >= items.size())
        return nullptr;
    return &items[index];
}

CString PluginInfoList::GetName(unsigned index) const {
    const PluginInfo* item = Item(index);
    return item ? item->name : CString();
}

CString PluginInfoList::GetExtension(unsigned index) const {
    const PluginInfo* item = Item(index);
    return item ? item->extension : CString();
}

CString PluginInfoList::GetVersion(unsigned index) const {
    const PluginInfo* item = Item(index);
    return item ? item->version : CString();
}
