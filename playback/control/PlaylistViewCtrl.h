// What the controller asks of the playlist list beyond its rows: row dragging, the minimum
// column width and file drops. Owner thread of the list only.
#pragma once

#include "platform/WinTypes.h"

class IPlaylistViewCtrl {
public:
    virtual ~IPlaylistViewCtrl() = default;
    // 1 lets the user reorder rows by dragging, 0 not.
    virtual void SetDragMode(int mode) = 0;
    // Minimum column width in pixels; values below 1 mean no minimum (0).
    virtual void SetMinColumnWidth(int width) = 0;
    // Accept or refuse files dropped from other programs; nothing happens when unchanged.
    virtual void EnableFileDrop(bool enable) = 0;
    // The client point of the last file drop; false (and nothing written) for a null out.
    virtual bool GetDropPoint(POINT* out) = 0;
};
