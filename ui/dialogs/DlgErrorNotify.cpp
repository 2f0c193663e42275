/*
 * Collects error texts in one read-only, unwrapped log that grows at its end until a close event
 * clears it.
 */
#include "ui/dialogs/DlgErrorNotify.h"

#include "ui/controls/UiText.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

CDlgErrorNotify::CDlgErrorNotify(QWidget* parent)
    : QDialog(parent), m_log(new QPlainTextEdit(this)) {
    setWindowTitle(UiString(102, QStringLiteral("Error")));
    setMinimumSize(250, 150);
    resize(387, 185);
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Without undo history the document does not also keep a record of each insertion.
    m_log->setUndoRedoEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_log);
}

void CDlgErrorNotify::AddMessage(const QString& text) {
    // Moving this copy of the cursor to the end drops any selection, so the insertion cannot
    // overwrite text the user has marked.
    QTextCursor cursor = m_log->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + QStringLiteral("\n\n"));
    m_log->setTextCursor(cursor);
    m_log->ensureCursorVisible();
}

QString CDlgErrorNotify::LogText() const {
    return m_log->toPlainText();
}

void CDlgErrorNotify::closeEvent(QCloseEvent* event) {
    m_log->clear();
    QDialog::closeEvent(event);
}
