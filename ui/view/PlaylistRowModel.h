#pragma once
// The Qt model over the playlist row store: what the list view shows. The store tells of a change
// after it happened, so the model keeps its own row and column counts and moves them inside the
// begin/end pair Qt requires. UI thread only (the store's owner).

#include "playback/control/PlaylistRowObserver.h"

#include <QAbstractTableModel>

class CPlaylistRowStore;

class CPlaylistRowModel : public QAbstractTableModel, public IPlaylistRowObserver {
    Q_OBJECT
public:
    // The playlist's rows are as high as its 40-pixel row images; other lists set their own.
    static constexpr int kRowHeight = 40;
    // The first column's image index (0 none, 1 playing, 2 paused).
    static constexpr int ImageRole = Qt::UserRole + 1;

    explicit CPlaylistRowModel(CPlaylistRowStore* store, QObject* parent = nullptr);
    ~CPlaylistRowModel() override;

    CPlaylistRowStore* Store() const { return m_store; }
    int RowHeight() const { return m_rowHeight; }
    void SetRowHeight(int pixels);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // IPlaylistRowObserver.
    void OnRowsInserted(int first, int count) override;
    void OnRowsRemoved(int first, int count) override;
    void OnRowChanged(int row) override;
    void OnRedrawRows(int first, int last) override;
    void OnEnsureVisible(int row) override;
    void OnColumnsChanged() override;
    void OnViewOptionsChanged() override;

signals:
    void rowStateChanged(int row);
    void redrawRows(int first, int last);
    void ensureVisible(int row);
    void columnWidthsChanged();
    void viewOptionsChanged();

private:
    CPlaylistRowStore* m_store; // not owned; outlives the model
    int m_rows = 0;
    int m_columns = 0;
    int m_rowHeight = kRowHeight;
};
