#pragma once
// The player controller's questions that change nothing: an entry's properties, the output
// devices, whether one device can be opened, the plug-in list, the shared playlist.
//
// Results: 0 done; -2 a null output pointer; -3 no memory, not exactly one selected row, or no
// such entry; -4 an empty device list.
//
// Threads: the user-interface thread, except CreateDeviceList and IsDeviceUsable, which the
// playback thread and the output engine call too. IsDeviceUsable never closes the device the
// output engine holds open: that device is asked through its driver whether it is still there.

#include "platform/String.h"

#include <memory>

struct EntryProperties;
class CDevNameInfo;
class CPlaylistCtrl;
class PluginInfoList;

// The selected row's entry (exactly one row selected), or the playlist's current entry.
int GetEntryProperties(bool fromSelection, EntryProperties* out);
// A new list of the usable output devices; the caller deletes it (also after -4).
int CreateDeviceList(CDevNameInfo** out);
// Whether the named device can be loaded, initialised and has output channels.
bool IsDeviceUsable(const CString& deviceName);
// Lets go of the installed driver list, so the next lookup builds it afresh. Nothing before the
// player is initialised.
void ReleaseAsioDriverList();
// Reloads the plug-ins and lists them; the caller deletes the list.
int CreatePluginList(PluginInfoList** out);
// The context's playlist (a second reference); GetPlaylist gives an empty one before the player
// is initialised.
std::shared_ptr<CPlaylistCtrl> GetPlaylistCtrl();
std::shared_ptr<CPlaylistCtrl> GetPlaylist();
