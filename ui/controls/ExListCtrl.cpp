/*
 * Shows the row store's rows in a tree view, painting them by hand, and turns row drags and file
 * drops into signals. The store is the master copy: its changes arrive through the model's signals
 * and are copied to the header and the selection, while the user's changes go back through its
 * setters. m_syncing and m_applyingWidths stop these two directions from answering each other. A
 * row drag runs from an armed press through BeginRowDrag to EndRowDrag or CancelRowDrag; a file
 * drag runs from dragEnterEvent to ClearFileDrag. Each has its own marker, -1 while idle, from
 * which drawRow paints the insertion bar.
 */
#include "ui/controls/ExListCtrl.h"

#include "playback/control/PlaylistRowStore.h"
#include "ui/controls/ExHeaderCtrl.h"
#include "ui/controls/FitFontToHeight.h"
#include "ui/controls/FitTextToWidth.h"
#include "ui/controls/ImageHelpers.h"
#include "ui/controls/UiText.h"
#include "ui/view/PlaylistRowModel.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {
const QColor kSelection(230, 230, 230);
const QColor kGrid(200, 200, 200);
constexpr int kAutoScrollMs = 25;
const QPoint kDragImageOffset(0, 16); // the pointer sits 16 px above the picture
} // namespace

CExListCtrl::CExListCtrl(CPlaylistRowStore* store, QWidget* parent)
    : QTreeView(parent), m_store(store), m_model(new CPlaylistRowModel(store, this)),
      m_header(new CExHeaderCtrl(this)), m_scrollTimer(new QTimer(this)) {
    // The index is the store's item image number, so the order matters: drawRow looks up entries 1
    // and 2 directly.
    m_rowImages[0] = LoadPngResource(355);
    m_rowImages[1] = LoadPngResource(354);
    m_rowImages[2] = LoadPngResource(354);
    m_dragImage = LoadPngResource(371);
    setHeader(m_header);
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // The model holds one row height for the whole list, so the view need not measure each row.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false); // rows are dragged by the list's own handling
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    // Per-item scrolling makes one scroll bar unit one row, which ScrollOneRow relies on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_header->setStretchLastSection(true);
    m_listFont = font();
    m_listFont.setItalic(false);
    m_listFont.setUnderline(false);
    m_listFont.setStrikeOut(false);
    m_scrollTimer->setInterval(kAutoScrollMs);
    connect(m_scrollTimer, &QTimer::timeout, this, &CExListCtrl::AutoScrollStep);

    connect(m_model, &CPlaylistRowModel::rowStateChanged, this,
            &CExListCtrl::SyncSelectionFromStore);
    connect(m_model, &CPlaylistRowModel::redrawRows, this,
            [this](int, int) { viewport()->update(); });
    connect(m_model, &CPlaylistRowModel::ensureVisible, this, [this](int row) {
        if (row >= 0 && row < m_model->rowCount())
            scrollTo(m_model->index(row, 0));
    });
    connect(m_model, &CPlaylistRowModel::columnWidthsChanged, this,
            &CExListCtrl::ApplyColumnWidths);
    connect(m_model, &CPlaylistRowModel::viewOptionsChanged, this, &CExListCtrl::ApplyViewOptions);
    // Both signals come before the rows change, so the drag ends while its marker still matches
    // the current rows.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &CExListCtrl::CancelRowDrag);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &CExListCtrl::CancelRowDrag);
    // Rows can arrive already selected in the store, while the view's selection model starts them
    // unselected, so their state is copied across.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int a, int b) {
                for (int row = a; row <= b; ++row)
                    SyncSelectionFromStore(row);
            });
    // A reset empties the view's selection without touching the store's flags, so every row is
    // read back from the store, followed by the widths for what may be a new set of columns.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        for (int row = 0; row < m_model->rowCount(); ++row)
            SyncSelectionFromStore(row);
        ApplyColumnWidths();
    });
    // This must come after setModel, which creates the selection model being connected here.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CExListCtrl::SyncStoreFromSelection);
    connect(m_header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (m_applyingWidths)
            return;
        const int minimum = m_store->GetMinColumnWidth();
        if (minimum > 0 && size < minimum) {
            // This call emits sectionResized again, and the nested run does the storing: with a
            // minimum of 40, a drag to 25 is widened to 40 and 40 is what reaches the store.
            m_header->resizeSection(section, minimum); // the user cannot go below it
            return;
        }
        // The last column only fills what the others leave; its stored width stays the owner's.
        if (section == m_header->count() - 1)
            return;
        // Storing the width can come back as columnWidthsChanged; the flag makes ApplyColumnWidths
        // return at once, so it does not resize sections while the user is still dragging one.
        m_applyingWidths = true;
        m_store->SetColumnWidth(section, size);
        m_applyingWidths = false;
    });
    // Widths and options already in the store are read once here; the connections above handle
    // later changes.
    ApplyColumnWidths();
    ApplyViewOptions();
}

CExListCtrl::~CExListCtrl() {
    m_scrollTimer->stop();
    // The model stops observing the store with its own end.
}

// Changes the fonts but not the row height, so a list whose rows must fit the larger text needs
// FitRowsToText afterwards, which measures with m_listFont.
void CExListCtrl::SetLargeFonts() {
    m_listFont = font();
    m_listFont.setPixelSize(18);
    m_listFont.setItalic(false);
    m_listFont.setUnderline(false);
    m_listFont.setStrikeOut(false);
    m_header->SetBoldFont();
    viewport()->update();
}

void CExListCtrl::FitRowsToText() {
    // Starting from an empty text gives a list without rows a height too. Each cell is measured
    // because a fallback font can draw a taller line than the list font. A tallest line of 21 px
    // gives rows of 27 px.
    int line = MeasureLine(m_listFont, QString()).Height();
    for (int row = 0; row < m_store->GetItemCount(); ++row)
        for (int c = 0; c < m_model->columnCount(); ++c)
            line = std::max(
                line, MeasureLine(m_listFont, ToQString(m_store->GetItemText(row, c))).Height());
    m_model->SetRowHeight(line + 6);
    viewport()->update();
}

int CExListCtrl::RowHeight() const {
    return m_model->RowHeight();
}

void CExListCtrl::SetDragMode(int mode) {
    m_store->SetDragMode(mode);
}
void CExListCtrl::SetMinColumnWidth(int width) {
    m_store->SetMinColumnWidth(width);
}
void CExListCtrl::EnableFileDrop(bool enable) {
    m_store->EnableFileDrop(enable);
}
bool CExListCtrl::GetDropPoint(POINT* out) {
    return m_store->GetDropPoint(out);
}

// Applies the store's options to what is already under way: switching file drop off clears a file
// drag in progress, and a drag mode other than 1 cancels a row drag. The widths follow last
// because the minimum may have changed.
void CExListCtrl::ApplyViewOptions() {
    const int minimum = m_store->GetMinColumnWidth();
    // Without a minimum in the store, 1 px still keeps a column from being dragged down to
    // nothing.
    m_header->setMinimumSectionSize(minimum > 0 ? minimum : 1);
    if (!m_store->IsFileDropEnabled())
        ClearFileDrag();
    if (m_store->GetDragMode() != 1)
        CancelRowDrag();
    ApplyColumnWidths();
}

// Copies the stored widths to the header. The flag is held throughout, so the sectionResized
// handler ignores these resizes and a width raised to the minimum is not written back: a stored 25
// with a minimum of 40 shows as 40 but stays 25 in the store.
void CExListCtrl::ApplyColumnWidths() {
    if (m_applyingWidths)
        return;
    m_applyingWidths = true;
    const int columns = m_model->columnCount();
    const int minimum = m_store->GetMinColumnWidth();
    for (int c = 0; c < columns && c < m_header->count(); ++c) {
        int width = m_store->GetColumnWidth(c);
        if (minimum > 0 && width < minimum)
            width = minimum;
        // The last column fills what the others leave (the header stretches it).
        if (c != columns - 1 && m_header->sectionSize(c) != width)
            m_header->resizeSection(c, width);
    }
    m_applyingWidths = false;
}

int CExListCtrl::TopVisibleRow() const {
    const QModelIndex top = indexAt(QPoint(0, 0));
    return top.isValid() ? top.row() : 0;
}

// Counts whole rows only: a 210 px viewport with 20 px rows gives 10, leaving out the half row at
// the bottom. The result is at least 1, even for a viewport lower than one row. RowHeight must not
// be 0 here.
int CExListCtrl::RowsPerPage() const {
    return std::max(1, viewport()->height() / RowHeight());
}

// The row is looked up at x = 0 so that the column does not matter; the point's own x is then
// checked against the viewport. Returns -1 when the point is on no row.
int CExListCtrl::HitTestRow(const POINT& point) {
    const QModelIndex index = indexAt(QPoint(0, point.y));
    return index.isValid() && point.x >= 0 && point.x < viewport()->width() ? index.row() : -1;
}

// Gives a half-open span in viewport coordinates: a 20 px row starting at 40 yields 40 and 60, and
// 60 is the next row's top. On false the outputs are left as they were.
bool CExListCtrl::GetRowSpan(int row, int* top, int* bottom) {
    if (row < 0 || row >= m_model->rowCount() || !top || !bottom)
        return false;
    const QRect r = visualRect(m_model->index(row, 0));
    *top = r.top();
    *bottom = r.top() + RowHeight();
    return true;
}

int CExListCtrl::InsertIndexAt(const QPoint& point) const {
    const int count = m_model->rowCount();
    if (point.y() < 0)
        return TopVisibleRow(); // over the header: before the top visible row
    const QModelIndex index = indexAt(QPoint(0, point.y()));
    if (!index.isValid())
        return count; // below the last row
    const QRect r = visualRect(index);
    // Exactly half way still counts as the upper half. For row 4 at top 40 with height 20, y = 50
    // gives 4 and y = 51 gives 5.
    return index.row() + (point.y() - r.top() > r.height() / 2 ? 1 : 0);
}

// Paints a whole row, replacing the delegate and style. The selection is read from the store
// rather than from the option's state, and the order matters: background, insertion bar, then for
// each column the image, the text and the grid line on top.
void CExListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const int row = index.row();
    const int count = m_model->rowCount();
    // The row spans the viewport's full width, whatever horizontal position the view passes in;
    // the columns take their own positions from the header, which include its scroll offset.
    const QRect rowRect(0, option.rect.top(), viewport()->width(), option.rect.height());
    const bool selected = (m_store->GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    painter->save();
    painter->fillRect(rowRect, selected ? kSelection : Qt::white);

    // The insertion bar: above the marked row, or under the last row for the end.
    if (row == m_rowDragMarker || row == m_fileDropMarker)
        painter->fillRect(QRect(rowRect.left(), rowRect.top(), rowRect.width(), 2), Qt::black);
    else if ((m_rowDragMarker >= count || m_fileDropMarker >= count) && row == count - 1)
        painter->fillRect(QRect(rowRect.left(), rowRect.bottom() - 1, rowRect.width(), 2),
                          Qt::black);

    painter->setFont(m_listFont);
    const QFontMetrics metrics(m_listFont);
    const int columns = m_model->columnCount();
    const int cellHeight = rowRect.height() - 1;
    for (int c = 0; c < columns; ++c) {
        const int left = m_header->sectionViewportPosition(c);
        const int width = m_header->sectionSize(c);
        const QRect cell(left, rowRect.top(), width, cellHeight);
        const int inset = c == 0 ? 3 : 6;
        QRect textRect = cell.adjusted(inset, 0, -inset, 0);

        if (c == 0) {
            const int image = m_store->GetItemImage(row);
            // Only the playing and paused marks are drawn; other indexes draw nothing.
            if (image == 1 || image == 2) {
                const QImage& picture = m_rowImages[image];
                if (!picture.isNull()) {
                    // A picture wider than the column is cropped on the right instead of running
                    // into the next one: a 16 px picture in a 10 px column shows its left 10 px.
                    const int drawnWidth = std::min(picture.width(), width);
                    const int x = textRect.left() + std::max(0, (width - drawnWidth) / 2) - 2;
                    const int y = cell.top() + std::max(0, (cellHeight - picture.height()) / 2);
                    painter->drawImage(QPoint(x, y), picture,
                                       QRect(0, 0, drawnWidth, picture.height()));
                    textRect.setLeft(textRect.left() + drawnWidth - 2);
                }
            }
        }

        const QString text = m_model->data(m_model->index(row, c), Qt::DisplayRole).toString();
        if (textRect.width() > 0 && !text.isEmpty()) {
            bool shortened = false;
            const QString shown = FitTextToWidth(text, textRect.width(), metrics, &shortened);
            CPlaylistRowStore::Column column;
            m_store->GetColumn(c, &column);
            // A shortened text stays left-aligned so that its beginning lines up with the column's
            // edge. A text that fits is centred in column 0 whatever the column's format, and
            // follows the stored format elsewhere.
            Qt::Alignment align = Qt::AlignLeft;
            if (!shortened) {
                if (c == 0 || column.format == LVCFMT_CENTER)
                    align = Qt::AlignHCenter;
                else if (column.format == LVCFMT_RIGHT)
                    align = Qt::AlignRight;
            }
            const int lines = 1 + int(text.count(QLatin1Char('\n')));
            const int textHeight = metrics.height();
            // Centres the block of lines by hand. In a 24 px cell one 18 px line gives a shift of
            // 3 and an 18 px box; two lines give -6, which widens the box to 36 px around the same
            // middle, and TextDontClip lets it spill over evenly.
            const int shift = (cellHeight - lines * textHeight) / 2;
            QRect r = textRect.adjusted(0, shift, 0, -shift);
            painter->setPen(Qt::black);
            painter->drawText(r, int(align | Qt::AlignVCenter) | Qt::TextDontClip, shown);
        }

        if (c + 1 < columns) {
            painter->setPen(kGrid);
            painter->drawLine(cell.right(), rowRect.top(), cell.right(), rowRect.bottom());
        }
    }
    painter->restore();
}

// The base class paints the rows through drawRow first; the empty area and the drag picture are
// added afterwards with a second painter, so the picture lies above everything else.
void CExListCtrl::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    QPainter p(viewport());
    // Below the last row: white, with the column lines running on.
    const int count = m_model->rowCount();
    int startY = 0;
    if (count > 0) {
        const QRect last = visualRect(m_model->index(count - 1, 0));
        // A last row ending at 199 makes the empty area start at 200. If that row lies below the
        // viewport, startY exceeds its height and nothing is filled.
        startY = last.isValid() ? last.bottom() + 1 : 0;
    }
    if (startY < viewport()->height()) {
        if (!m_dragging)
            p.fillRect(QRect(0, startY, viewport()->width(), viewport()->height() - startY),
                       Qt::white);
        p.setPen(kGrid);
        const int columns = m_header->count();
        for (int c = 0; c + 1 < columns; ++c) {
            // The same x as cell.right() in drawRow, so the lines continue without a step: a
            // column at 100 that is 50 wide has its line at 149.
            const int x = m_header->sectionViewportPosition(c) + m_header->sectionSize(c) - 1;
            if (x >= 0)
                p.drawLine(x, startY, x, viewport()->height());
        }
    }
    if ((m_dragging || m_fileDragActive) && !m_dragImage.isNull())
        p.drawImage(m_dragImagePoint + kDragImageOffset, m_dragImage);
}

void CExListCtrl::mousePressEvent(QMouseEvent* event) {
    if (m_dragging) {
        event->accept(); // nothing else while rows are carried
        return;
    }
    // Only a left press on a row can lead to a drag; a press on the empty area leaves the flag
    // off, so later moves do nothing.
    m_pressArmed =
        event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid();
    m_pressPoint = event->position().toPoint();
    QTreeView::mousePressEvent(event);
}

void CExListCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    m_lastPointer = point;
    if (!m_dragging) {
        // A move with the button held past the drag distance begins a row drag; the view's
        // own rubber-band selection never runs.
        if (m_pressArmed && (event->buttons() & Qt::LeftButton) &&
            (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            // Disarmed before the mode is checked, so one press makes one attempt even when row
            // dragging is off. The drag starts from the press point, since the pointer may already
            // be over another row.
            m_pressArmed = false;
            if (m_store->GetDragMode() == 1)
                BeginRowDrag(m_pressPoint);
        }
        event->accept();
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        CancelRowDrag(); // the button went up where the list could not see it
        return;
    }
    m_dragImagePoint = point;
    const ScrollDirection direction = EdgeScrollDirection(point);
    if (direction == ScrollDirection::None)
        StopAutoScroll();
    else if (!m_scrollTimer->isActive()) {
        // A timer that is already running keeps its direction. If the pointer has since moved to
        // the other edge or away from both, AutoScrollStep notices the mismatch and stops it, and
        // a later move can start it again.
        m_scrollDirection = direction;
        m_scrollTimer->start();
    }
    SetRowDragMarker(InsertIndexAt(point));
    viewport()->update();
    event->accept();
}

void CExListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    m_pressArmed = false;
    if (m_dragging && event->button() == Qt::LeftButton) {
        EndRowDrag(event->position().toPoint());
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void CExListCtrl::BeginRowDrag(const QPoint& point) {
    if (m_dragging)
        return;
    const QModelIndex index = indexAt(QPoint(0, point.y()));
    m_dragging = true;
    // Moves without the button must reach the list, so a release it never saw ends the drag.
    viewport()->setMouseTracking(true);
    m_dragStartRow = index.isValid() ? index.row() : -1;
    m_dragImagePoint = point;
    SetRowDragMarker(m_dragStartRow);
    viewport()->update();
}

void CExListCtrl::EndRowDrag(const QPoint& point) {
    // The drop position is taken first, from the rows as they stand on release, before the drag's
    // state is cleared.
    const int insertion = InsertIndexAt(point);
    m_dragging = false;
    viewport()->setMouseTracking(false);
    StopAutoScroll();
    m_dragStartRow = -1;
    SetRowDragMarker(-1);
    viewport()->update();
    // Emitted last, with the drag fully ended, so a slot that changes the rows at once finds no
    // drag left to cancel.
    emit rowDragDrop(insertion);
}

void CExListCtrl::CancelRowDrag() {
    // Cleared even when no drag is running: a press that was armed but has not yet moved far
    // enough must not start a drag on rows that have changed since.
    m_pressArmed = false;
    if (!m_dragging)
        return;
    m_dragging = false;
    viewport()->setMouseTracking(false);
    StopAutoScroll();
    m_dragStartRow = -1;
    SetRowDragMarker(-1);
    viewport()->update();
}

// Says whether the pointer is on the first or last visible row with more rows beyond it. With 20
// rows, 5 per page and row 3 on top, the last full row is 7: row 3 gives Up, and row 7 or a partly
// visible row 8 gives Down. At either end of the list, or when all rows fit, that direction gives
// None.
CExListCtrl::ScrollDirection CExListCtrl::EdgeScrollDirection(const QPoint& point) const {
    const int count = m_model->rowCount();
    const QModelIndex index = indexAt(QPoint(0, point.y()));
    if (!index.isValid() || RowsPerPage() >= count)
        return ScrollDirection::None;
    const int top = TopVisibleRow();
    const int lastVisible = top + RowsPerPage() - 1;
    if (index.row() == top && top != 0)
        return ScrollDirection::Up;
    if (index.row() >= lastVisible && lastVisible < count - 1)
        return ScrollDirection::Down;
    return ScrollDirection::None;
}

// The scroll bar clamps the value to its range, so a step past either end changes nothing;
// AutoScrollStep uses that to detect the end.
void CExListCtrl::ScrollOneRow(ScrollDirection direction) {
    QScrollBar* bar = verticalScrollBar();
    if (direction == ScrollDirection::Up)
        bar->setValue(bar->value() - 1);
    else if (direction == ScrollDirection::Down)
        bar->setValue(bar->value() + 1);
}

bool CExListCtrl::IsAutoScrolling() const {
    return m_scrollTimer->isActive();
}

void CExListCtrl::AutoScrollStep() {
    if (!m_dragging) {
        StopAutoScroll();
        return;
    }
    const int before = verticalScrollBar()->value();
    ScrollOneRow(m_scrollDirection);
    // The rows moved under a still pointer: the marker follows, and at the end the scroll stops.
    SetRowDragMarker(InsertIndexAt(m_lastPointer));
    if (verticalScrollBar()->value() == before ||
        EdgeScrollDirection(m_lastPointer) != m_scrollDirection)
        StopAutoScroll();
    viewport()->update();
}

void CExListCtrl::StopAutoScroll() {
    m_scrollTimer->stop();
    m_scrollDirection = ScrollDirection::None;
}

void CExListCtrl::SetRowDragMarker(int marker) {
    if (marker == m_rowDragMarker)
        return;
    m_rowDragMarker = marker;
    viewport()->update();
}

void CExListCtrl::SetFileDropMarker(int marker) {
    if (marker == m_fileDropMarker)
        return;
    m_fileDropMarker = marker;
    viewport()->update();
}

void CExListCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll) ||
        (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier))) {
        // Row -1 stands for every row in the Win32 list-view convention. The store is changed, not
        // the view, whose selection follows through rowStateChanged.
        m_store->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
        setFocus();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Losing the window's activation, the focus or visibility can keep the button's release from
// reaching the list, so this handler and the next two end a row drag without a drop.
void CExListCtrl::changeEvent(QEvent* event) {
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        CancelRowDrag();
}

void CExListCtrl::focusOutEvent(QFocusEvent* event) {
    CancelRowDrag();
    QTreeView::focusOutEvent(event);
}

void CExListCtrl::hideEvent(QHideEvent* event) {
    CancelRowDrag();
    ClearFileDrag();
    QTreeView::hideEvent(event);
}

void CExListCtrl::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    ApplyColumnWidths();
}

// Copies one row's selected flag from the store to the view. m_syncing keeps the selectionChanged
// this causes from starting SyncStoreFromSelection, and rows that already agree are left alone.
void CExListCtrl::SyncSelectionFromStore(int row) {
    if (m_syncing || row < 0 || row >= m_model->rowCount())
        return;
    m_syncing = true;
    const bool selected = (m_store->GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    const QModelIndex index = m_model->index(row, 0);
    if (selectionModel()->isRowSelected(row, QModelIndex()) != selected)
        selectionModel()->select(
            index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                       QItemSelectionModel::Rows);
    m_syncing = false;
}

// Copies the view's whole selection to the store, writing only the rows that differ. Every row is
// compared, so the cost grows with the list on each selection change. The flag holds off
// SyncSelectionFromStore while the store reports these writes.
void CExListCtrl::SyncStoreFromSelection() {
    if (m_syncing)
        return;
    m_syncing = true;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const bool selected = selectionModel()->isRowSelected(row, QModelIndex());
        const bool stored = (m_store->GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
        if (selected != stored)
            m_store->SetItemState(row, selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    // The view's current row becomes the store's selection mark; without a current row the old
    // mark stays.
    const QModelIndex current = selectionModel()->currentIndex();
    if (current.isValid())
        m_store->SetSelectionMark(current.row());
    m_syncing = false;
    viewport()->update();
}

// Returns every local path in the data, playable or not, and reports separately whether at least
// one is a folder or passes m_playable. Without a predicate only folders count. The check stops at
// the first hit, so a large selection is not tested file by file.
QStringList CExListCtrl::PlayablePaths(const QMimeData* data, bool* anyPlayable) const {
    *anyPlayable = false;
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        paths << path;
        if (!*anyPlayable)
            *anyPlayable = QFileInfo(path).isDir() || (m_playable && m_playable(path));
    }
    return paths;
}

void CExListCtrl::ClearFileDrag() {
    // Leaves early when nothing is shown, as hideEvent and ApplyViewOptions also call this with no
    // file drag under way.
    if (!m_fileDragActive && m_fileDropMarker < 0)
        return;
    m_fileDragActive = false;
    SetFileDropMarker(-1);
    viewport()->update();
}

void CExListCtrl::dragEnterEvent(QDragEnterEvent* event) {
    bool playable = false;
    // The comma expression runs PlayablePaths just to fill in playable, which is then tested; with
    // file drop disabled the data is not examined at all.
    if (!m_store->IsFileDropEnabled() || (PlayablePaths(event->mimeData(), &playable), !playable)) {
        event->ignore();
        return;
    }
    m_fileDragActive = true;
    m_dragImagePoint = event->position().toPoint();
    // The action is set to copy whatever the source proposes, so a source offering a move is not
    // told that its files were moved.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    SetFileDropMarker(InsertIndexAt(m_dragImagePoint));
}

void CExListCtrl::dragMoveEvent(QDragMoveEvent* event) {
    if (!m_fileDragActive) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    // File drags scroll one row per move event instead of using the timer, and only in drag mode
    // 1.
    if (m_store->GetDragMode() == 1) {
        const ScrollDirection direction = EdgeScrollDirection(point);
        if (direction != ScrollDirection::None)
            ScrollOneRow(direction);
    }
    m_dragImagePoint = point;
    // Computed after any scrolling, because the same point may now lie over a different row.
    SetFileDropMarker(InsertIndexAt(point));
    event->setDropAction(Qt::CopyAction);
    event->accept();
    viewport()->update();
}

void CExListCtrl::dragLeaveEvent(QDragLeaveEvent* event) {
    ClearFileDrag();
    event->accept();
}

void CExListCtrl::dropEvent(QDropEvent* event) {
    const QPoint point = event->position().toPoint();
    ClearFileDrag();
    bool playable = false;
    // The paths are copied now: the drag's data is gone once this returns.
    const QStringList paths = PlayablePaths(event->mimeData(), &playable);
    if (!m_store->IsFileDropEnabled() || paths.isEmpty()) {
        event->ignore(); // nothing readable: refused, not taken as a copy
        return;
    }
    // Stored before the signal goes out, so GetDropPoint already returns this point when
    // filesDropped is handled.
    m_store->SetDropPoint(POINT{point.x(), point.y()});
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit filesDropped(paths, point);
}
