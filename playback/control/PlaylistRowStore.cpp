/*
 * Columns and rows live in two vectors, and one observer is told after a change is complete, so it
 * can read the new state back. A row's texts may be shorter than the column list: the missing ones
 * read as empty, and SetItemText fills up to the column it needs. Inserting or deleting a column
 * therefore shifts texts in the rows that reach it, while inserting or deleting a row moves the
 * selection mark along. Setters for texts, images, states and view options stay silent when
 * nothing changed, which spares the display needless work.
 */
#include "playback/control/PlaylistRowStore.h"

#include "playback/control/PlaylistRowObserver.h"

#include <algorithm>

CPlaylistRowStore::CPlaylistRowStore() : m_owner(std::this_thread::get_id()) {}

// Asking also counts, so each public member that uses it asks once per call, directly or through
// another one, as GetColumnWidth does through GetColumn. The counter is atomic because it is
// changed from foreign threads.
bool CPlaylistRowStore::OnOwner() const {
    if (std::this_thread::get_id() == m_owner)
        return true;
    m_offOwnerCalls.fetch_add(1);
    return false;
}

// Reads m_rows without a thread check of its own, so callers must test OnOwner first; the order in
// their conditions matters.
bool CPlaylistRowStore::HasRow(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size());
}

// At least 1, because a row can hold a text for column 0 before any column is inserted.
int CPlaylistRowStore::TextColumns() const {
    return std::max<int>(1, static_cast<int>(m_columns.size()));
}

void CPlaylistRowStore::SetObserver(IPlaylistRowObserver* observer) {
    if (OnOwner())
        m_observer = observer;
}

int CPlaylistRowStore::InsertColumn(int column, const CString& heading, int format, int width) {
    if (!OnOwner() || column < 0)
        return -1;
    // With 3 columns, a request for 10 becomes 3 and appends; the clamped index is what the caller
    // gets back.
    column = std::min<int>(column, static_cast<int>(m_columns.size()));
    const bool first = m_columns.empty();
    m_columns.insert(m_columns.begin() + column, Column{heading, format, std::max(width, 0)});
    // The first column takes over the row text that column 0 always had.
    if (!first) {
        for (Row& r : m_rows) {
            // Rows that stop short of the new column need no entry. A row holding one text is left
            // alone by an insert at 2, but an insert at 0 moves its text to column 1.
            if (static_cast<int>(r.texts.size()) >= column)
                r.texts.insert(r.texts.begin() + column, CString());
        }
    }
    if (m_observer)
        m_observer->OnColumnsChanged();
    return column;
}

bool CPlaylistRowStore::DeleteColumn(int column) {
    if (!OnOwner() || column < 0 || column >= static_cast<int>(m_columns.size()))
        return false;
    m_columns.erase(m_columns.begin() + column);
    for (Row& r : m_rows) {
        // Deleting the only column drops the column 0 text as well; the row stays and reads as
        // empty there until a text is set again.
        if (column < static_cast<int>(r.texts.size()))
            r.texts.erase(r.texts.begin() + column);
    }
    if (m_observer)
        m_observer->OnColumnsChanged();
    return true;
}

int CPlaylistRowStore::GetColumnCount() const {
    return OnOwner() ? static_cast<int>(m_columns.size()) : 0;
}

bool CPlaylistRowStore::GetColumn(int column, Column* out) const {
    if (!OnOwner() || !out || column < 0 || column >= static_cast<int>(m_columns.size()))
        return false;
    *out = m_columns[static_cast<size_t>(column)];
    return true;
}

bool CPlaylistRowStore::SetColumnWidth(int column, int width) {
    if (!OnOwner() || column < 0 || column >= static_cast<int>(m_columns.size()))
        return false;
    m_columns[static_cast<size_t>(column)].width = std::max(width, 0);
    if (m_observer)
        m_observer->OnColumnsChanged();
    return true;
}

int CPlaylistRowStore::GetColumnWidth(int column) const {
    Column c;
    return GetColumn(column, &c) ? c.width : 0;
}

int CPlaylistRowStore::GetItemCount() const {
    return OnOwner() ? static_cast<int>(m_rows.size()) : 0;
}

int CPlaylistRowStore::InsertItem(int row, const CString& text, int image) {
    if (!OnOwner() || row < 0)
        return -1;
    row = std::min<int>(row, static_cast<int>(m_rows.size()));
    Row r;
    r.texts.push_back(text);
    r.image = image;
    m_rows.insert(m_rows.begin() + row, std::move(r));
    // The mark follows its row, not its number: with the mark at 3, an insert at 3 makes it 4, and
    // an insert at 4 leaves it. A mark of -1 is never moved, as row is at least 0.
    if (m_selectionMark >= row)
        ++m_selectionMark;
    if (m_observer)
        m_observer->OnRowsInserted(row, 1);
    return row;
}

bool CPlaylistRowStore::DeleteItem(int row) {
    if (!OnOwner() || !HasRow(row))
        return false;
    m_rows.erase(m_rows.begin() + row);
    // Removing the marked row leaves no mark instead of passing it to the next row. With the mark
    // at 5, deleting row 2 makes it 4.
    if (m_selectionMark == row)
        m_selectionMark = -1;
    else if (m_selectionMark > row)
        --m_selectionMark;
    if (m_observer)
        m_observer->OnRowsRemoved(row, 1);
    return true;
}

bool CPlaylistRowStore::DeleteAllItems() {
    if (!OnOwner())
        return false;
    // Taken before the clear, since the observer needs the number of rows that went; an empty
    // store sends no notice.
    const int n = static_cast<int>(m_rows.size());
    m_rows.clear();
    m_selectionMark = -1;
    if (n > 0 && m_observer)
        m_observer->OnRowsRemoved(0, n);
    return true;
}

bool CPlaylistRowStore::SetItemText(int row, int column, const CString& text) {
    if (!OnOwner() || !HasRow(row) || column < 0 || column >= TextColumns())
        return false;
    Row& r = m_rows[static_cast<size_t>(row)];
    // Growing to column + 1 gives the columns in between empty texts. Setting an empty text where
    // none was stored thus succeeds without a notice.
    if (static_cast<int>(r.texts.size()) <= column)
        r.texts.resize(static_cast<size_t>(column) + 1);
    if (r.texts[static_cast<size_t>(column)] == text)
        return true;
    r.texts[static_cast<size_t>(column)] = text;
    if (m_observer)
        m_observer->OnRowChanged(row);
    return true;
}

CString CPlaylistRowStore::GetItemText(int row, int column) const {
    if (!OnOwner() || !HasRow(row) || column < 0 || column >= TextColumns())
        return CString();
    const Row& r = m_rows[static_cast<size_t>(row)];
    return column < static_cast<int>(r.texts.size()) ? r.texts[static_cast<size_t>(column)]
                                                     : CString();
}

bool CPlaylistRowStore::SetItemImage(int row, int image) {
    if (!OnOwner() || !HasRow(row))
        return false;
    Row& r = m_rows[static_cast<size_t>(row)];
    if (r.image != image) {
        r.image = image;
        if (m_observer)
            m_observer->OnRowChanged(row);
    }
    return true;
}

int CPlaylistRowStore::GetItemImage(int row) const {
    if (!OnOwner() || !HasRow(row))
        return -1;
    return m_rows[static_cast<size_t>(row)].image;
}

bool CPlaylistRowStore::SetItemState(int row, uint32_t state, uint32_t mask) {
    if (!OnOwner())
        return false;
    auto apply = [&](int i) {
        Row& r = m_rows[static_cast<size_t>(i)];
        // Bits outside mask keep their value. A focused and selected row (3) given state 0 with
        // mask LVIS_SELECTED (2) becomes 1, still focused.
        const uint32_t next = (r.state & ~mask) | (state & mask);
        if (next != r.state) {
            r.state = next;
            if (m_observer)
                m_observer->OnRowChanged(i);
        }
    };
    // Each row that really changes gets its own notice. The answer is true even when there are no
    // rows.
    if (row == -1) {
        for (int i = 0; i < static_cast<int>(m_rows.size()); ++i)
            apply(i);
        return true;
    }
    if (!HasRow(row))
        return false;
    apply(row);
    return true;
}

uint32_t CPlaylistRowStore::GetItemState(int row, uint32_t mask) const {
    if (!OnOwner() || !HasRow(row))
        return 0;
    return m_rows[static_cast<size_t>(row)].state & mask;
}

int CPlaylistRowStore::GetSelectedCount() const {
    if (!OnOwner())
        return 0;
    return static_cast<int>(std::count_if(
        m_rows.begin(), m_rows.end(), [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; }));
}

int CPlaylistRowStore::GetNextSelected(int after) const {
    if (!OnOwner())
        return -1;
    // Passing the last result back in walks the selection in order; any value below -1 also starts
    // at row 0.
    for (int i = std::max(after + 1, 0); i < static_cast<int>(m_rows.size()); ++i) {
        if (m_rows[static_cast<size_t>(i)].state & LVIS_SELECTED)
            return i;
    }
    return -1;
}

int CPlaylistRowStore::GetSelectionMark() const {
    return OnOwner() ? m_selectionMark : -1;
}

int CPlaylistRowStore::SetSelectionMark(int row) {
    if (!OnOwner())
        return -1;
    const int previous = m_selectionMark;
    // A row that does not exist clears the mark, so the mark is -1 or a valid row.
    m_selectionMark = HasRow(row) ? row : -1;
    return previous;
}

bool CPlaylistRowStore::EnsureVisible(int row) {
    if (!OnOwner() || !HasRow(row))
        return false;
    if (m_observer)
        m_observer->OnEnsureVisible(row);
    return true;
}

bool CPlaylistRowStore::RedrawItems(int first, int last) {
    if (!OnOwner())
        return false;
    // With 5 rows, 3 to 10 becomes 3 to 4. In an empty store last becomes -1, so the range is
    // empty and the answer is false without a notice.
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(m_rows.size()) - 1);
    if (first > last)
        return false;
    if (m_observer)
        m_observer->OnRedrawRows(first, last);
    return true;
}

void CPlaylistRowStore::SetDragMode(int mode) {
    if (!OnOwner() || mode == m_dragMode)
        return;
    m_dragMode = mode;
    if (m_observer)
        m_observer->OnViewOptionsChanged();
}

void CPlaylistRowStore::SetMinColumnWidth(int width) {
    if (!OnOwner())
        return;
    // Brought to 0 before the comparison, so -5 after 0 counts as no change.
    width = width < 1 ? 0 : width;
    if (width == m_minColumnWidth)
        return;
    m_minColumnWidth = width;
    if (m_observer)
        m_observer->OnViewOptionsChanged();
}

void CPlaylistRowStore::EnableFileDrop(bool enable) {
    if (!OnOwner() || enable == m_fileDropEnabled)
        return;
    m_fileDropEnabled = enable;
    if (m_observer)
        m_observer->OnViewOptionsChanged();
}

bool CPlaylistRowStore::GetDropPoint(POINT* out) {
    if (!OnOwner() || !out)
        return false;
    *out = m_dropPoint;
    return true;
}

int CPlaylistRowStore::GetDragMode() const {
    return OnOwner() ? m_dragMode : 0;
}

int CPlaylistRowStore::GetMinColumnWidth() const {
    return OnOwner() ? m_minColumnWidth : 0;
}

bool CPlaylistRowStore::IsFileDropEnabled() const {
    return OnOwner() && m_fileDropEnabled;
}

void CPlaylistRowStore::SetDropPoint(const POINT& point) {
    // No notice goes out; the point is simply kept for GetDropPoint until the next one replaces
    // it.
    if (OnOwner())
        m_dropPoint = point;
}
