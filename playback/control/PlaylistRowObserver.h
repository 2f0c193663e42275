// What a display of the playlist rows (the Qt list later) learns of changes to the row store.
// Called on the store's owner thread, right after the change; the store holds no lock then.
#pragma once

class IPlaylistRowObserver {
public:
    virtual ~IPlaylistRowObserver() = default;
    virtual void OnRowsInserted(int first, int count) = 0;
    virtual void OnRowsRemoved(int first, int count) = 0;
    // A row's text, image or state changed.
    virtual void OnRowChanged(int row) = 0;
    // The rows first to last (inclusive) are to be painted again.
    virtual void OnRedrawRows(int first, int last) = 0;
    virtual void OnEnsureVisible(int row) = 0;
    virtual void OnColumnsChanged() = 0;
    // Drag mode, minimum column width or file drop changed.
    virtual void OnViewOptionsChanged() = 0;
};
