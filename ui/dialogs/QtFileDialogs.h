#pragma once
// The player commands' file dialogs and questions as Qt dialogs, parented to the main window.
// UI thread only; each call blocks in the dialog's own loop until answered.

#include "playback/control/FileDialogs.h"

#include <QString>

#include <memory>

class QFileDialog;
class QMessageBox;
class QWidget;

class CQtFileDialogs : public IFileDialogs {
public:
    explicit CQtFileDialogs(QWidget* parent) : m_parent(parent) {}

    bool ShowFileDialog(const FileDialogRequest& request, std::vector<CString>* chosen) override;
    int AskQuestion(const CString& text, uint32_t type) override;

    // "label|*.a;*.b|label2|*.c||" as Qt's ";;"-separated "label (*.a *.b)" list.
    static QString QtFilter(const CString& filter);

    // The dialog a request shows and the box a question shows, not yet run (the calls above run
    // them; pictures of them are taken from these).
    static std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent,
                                                       const FileDialogRequest& request);
    static std::unique_ptr<QMessageBox> MakeQuestion(QWidget* parent, const CString& text,
                                                     uint32_t type);

private:
    QWidget* m_parent; // not owned
};
