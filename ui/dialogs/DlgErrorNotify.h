#pragma once
// The error window: every reported error appended as a paragraph. Closing it with its close box
// empties it; Esc or Enter only hide it. Made once, on the first error, parented to the main
// window; UI thread only.

#include <QDialog>

class QPlainTextEdit;

class CDlgErrorNotify : public QDialog {
    Q_OBJECT
public:
    explicit CDlgErrorNotify(QWidget* parent = nullptr);

    void AddMessage(const QString& text);
    QString LogText() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPlainTextEdit* m_log;
};
