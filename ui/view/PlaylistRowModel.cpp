#include "ui/view/PlaylistRowModel.h"

#include "playback/control/PlaylistRowStore.h"
#include "ui/controls/UiText.h"

#include <QSize>

CPlaylistRowModel::CPlaylistRowModel(CPlaylistRowStore* store, QObject* parent)
    : QAbstractTableModel(parent), m_store(store), m_rows(store->GetItemCount()),
      m_columns(store->GetColumnCount()) {
    m_store->SetObserver(this);
}

CPlaylistRowModel::~CPlaylistRowModel() {
    m_store->SetObserver(nullptr);
}

int CPlaylistRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int CPlaylistRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns;
}

void CPlaylistRowModel::SetRowHeight(int pixels) {
    if (pixels < 1 || pixels == m_rowHeight)
        return;
    emit layoutAboutToBeChanged();
    m_rowHeight = pixels;
    emit layoutChanged();
}

QVariant CPlaylistRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return ToQString(m_store->GetItemText(index.row(), index.column()));
    case ImageRole:
        return index.column() == 0 ? m_store->GetItemImage(index.row()) : 0;
    case Qt::SizeHintRole:
        return QSize(0, m_rowHeight);
    default:
        return QVariant();
    }
}

QVariant CPlaylistRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= m_columns)
        return QVariant();
    CPlaylistRowStore::Column column;
    if (!m_store->GetColumn(section, &column))
        return QVariant();
    return ToQString(column.heading);
}

void CPlaylistRowModel::OnRowsInserted(int first, int count) {
    if (count <= 0)
        return;
    beginInsertRows(QModelIndex(), first, first + count - 1);
    m_rows += count;
    endInsertRows();
}

void CPlaylistRowModel::OnRowsRemoved(int first, int count) {
    if (count <= 0)
        return;
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    m_rows -= count;
    endRemoveRows();
}

void CPlaylistRowModel::OnRowChanged(int row) {
    if (row < 0 || row >= m_rows || m_columns == 0)
        return;
    emit dataChanged(index(row, 0), index(row, m_columns - 1));
    emit rowStateChanged(row);
}

void CPlaylistRowModel::OnRedrawRows(int first, int last) {
    emit redrawRows(first, last);
}

void CPlaylistRowModel::OnEnsureVisible(int row) {
    emit ensureVisible(row);
}

void CPlaylistRowModel::OnColumnsChanged() {
    const int columns = m_store->GetColumnCount();
    if (columns != m_columns) {
        // Rows are unchanged; their cells are not.
        beginResetModel();
        m_columns = columns;
        m_rows = m_store->GetItemCount();
        endResetModel();
    } else if (columns > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, columns - 1);
    }
    emit columnWidthsChanged();
}

void CPlaylistRowModel::OnViewOptionsChanged() {
    emit viewOptionsChanged();
}
