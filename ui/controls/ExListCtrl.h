#pragma once
// The playlist list (and the About box's plug-in list): a report list over the row store that
// paints every row itself (white rows, a light-grey selection, thin grey column lines, the
// playing mark, texts shortened with "..."), keeps a minimum column width and lets the last column
// fill the width. Rows can be dragged to a new place (drag mode 1) and files dropped from other
// programs (while file drop is enabled); both show a black insertion bar.
//
// UI thread only. The list owns no data: the row store does. Results leave as signals the owner
// connects queued: rowDragDrop(insertion index) and filesDropped(paths, point); an insertion
// index i places the entries before row i, the row count after the last row.

#include "playback/control/PlaylistHitTest.h"
#include "playback/control/PlaylistViewCtrl.h"

#include <QImage>
#include <QPoint>
#include <QStringList>
#include <QTreeView>

#include <functional>

class CExHeaderCtrl;
class CPlaylistRowModel;
class CPlaylistRowStore;
class QTimer;

class CExListCtrl : public QTreeView, public IPlaylistViewCtrl, public IPlaylistHitTest {
    Q_OBJECT
public:
    // Whether a dropped path may be taken (an audio file the player opens, or a folder).
    using PlayablePredicate = std::function<bool(const QString& path)>;

    explicit CExListCtrl(CPlaylistRowStore* store, QWidget* parent = nullptr);
    ~CExListCtrl() override;

    CPlaylistRowStore* Store() const { return m_store; }
    CExHeaderCtrl* Header() const { return m_header; }
    void SetPlayablePredicate(PlayablePredicate predicate) { m_playable = std::move(predicate); }
    // An 18-pixel list font and the bold 36-pixel header.
    void SetLargeFonts();
    // Rows as high as the line of their texts in the list font, plus a small margin (lists
    // without row images); the playlist keeps the height of its images.
    void FitRowsToText();
    int RowHeight() const;
    const QFont& ListFont() const { return m_listFont; }

    // IPlaylistViewCtrl (kept in the row store, which tells the list).
    void SetDragMode(int mode) override;
    void SetMinColumnWidth(int width) override;
    void EnableFileDrop(bool enable) override;
    bool GetDropPoint(POINT* out) override;

    // IPlaylistHitTest, in the viewport's coordinates (those of the recorded drop point).
    int HitTestRow(const POINT& point) override;
    int GetTopIndex() override { return TopVisibleRow(); }
    bool GetRowSpan(int row, int* top, int* bottom) override;

    // The insertion index for a point in viewport coordinates: above the rows the top visible
    // row, below them the row count, on a row the row, plus 1 in its lower half.
    int InsertIndexAt(const QPoint& point) const;
    int TopVisibleRow() const;
    int RowsPerPage() const;
    bool IsRowDragging() const { return m_dragging; }
    int RowDragMarker() const { return m_rowDragMarker; }
    int FileDropMarker() const { return m_fileDropMarker; }
    bool IsAutoScrolling() const;
    // Ends a row drag without a drop: image, bar and timer go (mouse lost, model reset).
    void CancelRowDrag();
    // One auto-scroll step, as the timer takes it (tests step it by hand).
    void AutoScrollStep();

signals:
    void rowDragDrop(int insertionIndex);
    void filesDropped(const QStringList& paths, const QPoint& point);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class ScrollDirection { None, Up, Down };

    void BeginRowDrag(const QPoint& point);
    void EndRowDrag(const QPoint& point);
    ScrollDirection EdgeScrollDirection(const QPoint& point) const;
    void ScrollOneRow(ScrollDirection direction);
    void StopAutoScroll();
    void SetRowDragMarker(int marker);
    void SetFileDropMarker(int marker);
    void ApplyColumnWidths();
    void ApplyViewOptions();
    void SyncSelectionFromStore(int row);
    void SyncStoreFromSelection();
    QStringList PlayablePaths(const QMimeData* data, bool* anyPlayable) const;
    void ClearFileDrag();

    CPlaylistRowStore* m_store; // not owned; outlives the list
    CPlaylistRowModel* m_model;
    CExHeaderCtrl* m_header;
    PlayablePredicate m_playable;
    QImage m_rowImages[3];
    QImage m_dragImage;
    QFont m_listFont;

    bool m_dragging = false;
    bool m_pressArmed = false; // a left press on a row that may become a row drag
    QPoint m_pressPoint;
    int m_dragStartRow = -1;
    int m_rowDragMarker = -1;
    int m_fileDropMarker = -1;
    bool m_fileDragActive = false;
    QPoint m_dragImagePoint; // where the drag image follows the pointer, viewport coordinates
    QPoint m_lastPointer;
    ScrollDirection m_scrollDirection = ScrollDirection::None;
    QTimer* m_scrollTimer;
    bool m_syncing = false; // selection being copied between the store and the view
    bool m_applyingWidths = false;
};
