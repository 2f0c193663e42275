// The playlist's rows without a window: what the list shows (columns, per-row texts, the
// playing mark as the first column's image, selection), shaped like a report list control so
// the controller fills it as it would fill one, and a display (the Qt list) shows it.
//
// Threads: the store belongs to the thread that constructed it (the user-interface thread).
// Every member may be called only there; a call from any other thread changes nothing, answers
// like a call on a missing row, and is counted (OffOwnerCalls), so a stray caller can never
// race the display. There is no lock.
#pragma once

#include "platform/String.h"
#include "platform/WinTypes.h"
#include "playback/control/PlaylistViewCtrl.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class IPlaylistRowObserver;

// Column alignments.
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;
// Row states.
inline constexpr uint32_t LVIS_FOCUSED = 0x0001;
inline constexpr uint32_t LVIS_SELECTED = 0x0002;

class CPlaylistRowStore : public IPlaylistViewCtrl {
public:
    struct Column {
        CString heading;
        int format = LVCFMT_LEFT;
        int width = 0;
    };

    CPlaylistRowStore();
    CPlaylistRowStore(const CPlaylistRowStore&) = delete;
    CPlaylistRowStore& operator=(const CPlaylistRowStore&) = delete;

    // The display told of every change; null for none. Not owned; it must outlive the store or
    // be taken away first.
    void SetObserver(IPlaylistRowObserver* observer);

    // Inserts a column before column (clamped to 0 .. count); its index, or -1 for a negative
    // column. Existing rows get an empty text in it.
    int InsertColumn(int column, const CString& heading, int format = LVCFMT_LEFT, int width = 0);
    bool DeleteColumn(int column);
    int GetColumnCount() const;
    // False for a column outside the list.
    bool GetColumn(int column, Column* out) const;
    bool SetColumnWidth(int column, int width);
    // 0 for a column outside the list.
    int GetColumnWidth(int column) const;

    int GetItemCount() const;
    // Inserts a row before row (a row past the end appends) with text in column 0 and the
    // image; the new row's index, or -1 for a negative row.
    int InsertItem(int row, const CString& text, int image = 0);
    bool DeleteItem(int row);
    bool DeleteAllItems();
    // Column 0 always exists; other columns only once inserted. False for a missing row or
    // column.
    bool SetItemText(int row, int column, const CString& text);
    // Empty for a missing row or column.
    CString GetItemText(int row, int column) const;
    // The first column's image: the playing mark (0 none, 1 playing, 2 paused).
    bool SetItemImage(int row, int image);
    // -1 for a missing row.
    int GetItemImage(int row) const;
    // Sets the masked bits of the row's state to state's; row -1 means every row.
    bool SetItemState(int row, uint32_t state, uint32_t mask);
    // The row's state bits within mask; 0 for a missing row.
    uint32_t GetItemState(int row, uint32_t mask) const;
    int GetSelectedCount() const;
    // The first selected row after row after (-1: from the top); -1 when none.
    int GetNextSelected(int after) const;
    // The row that anchors the selection, -1 for none; setting returns the previous one.
    int GetSelectionMark() const;
    int SetSelectionMark(int row);
    bool EnsureVisible(int row);
    // Asks the display to paint rows first to last again (clipped to the rows there are).
    bool RedrawItems(int first, int last);

    // IPlaylistViewCtrl.
    void SetDragMode(int mode) override;
    void SetMinColumnWidth(int width) override;
    void EnableFileDrop(bool enable) override;
    bool GetDropPoint(POINT* out) override;

    int GetDragMode() const;
    int GetMinColumnWidth() const;
    bool IsFileDropEnabled() const;
    // The display records where files were dropped, before it hands them to the controller.
    void SetDropPoint(const POINT& point);

    // Calls made from a thread other than the owner's (refused). Any thread may ask.
    uint64_t OffOwnerCalls() const { return m_offOwnerCalls.load(); }

private:
    struct Row {
        std::vector<CString> texts; // one per column; column 0 also when there are no columns
        int image = 0;
        uint32_t state = 0;
    };

    bool OnOwner() const;
    bool HasRow(int row) const;
    int TextColumns() const;

    const std::thread::id m_owner;
    mutable std::atomic<uint64_t> m_offOwnerCalls{0}; // any thread
    // Everything below belongs to the owner thread.
    IPlaylistRowObserver* m_observer = nullptr;
    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    int m_selectionMark = -1;
    int m_dragMode = 0;
    int m_minColumnWidth = 0;
    bool m_fileDropEnabled = false;
    POINT m_dropPoint{0, 0};
};
