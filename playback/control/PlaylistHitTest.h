// Where the rows of the playlist list lie on the screen: asked when files are dropped on the
// list, to find the row they go before. The list view implements it (every row the same
// height, the rows from the top index down, the header above them).
//
// Threads: the user-interface thread only.
#pragma once

#include "platform/WinTypes.h"

class IPlaylistHitTest {
public:
    virtual ~IPlaylistHitTest() = default;
    // The row under the client point, or -1 when there is none (beside or below the rows). A
    // point above the rows shown may hit a row scrolled out above the top.
    virtual int HitTestRow(const POINT& point) = 0;
    // The row shown first at the top.
    virtual int GetTopIndex() = 0;
    // The row's top and bottom edge in client coordinates (bottom exclusive); false for a row
    // outside the list.
    virtual bool GetRowSpan(int row, int* top, int* bottom) = 0;
};
