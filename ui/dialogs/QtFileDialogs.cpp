/*
 * Turns the player's file and question requests into Qt dialogs and their answers back into the
 * caller's types. ShowFileDialog() and AskQuestion() build the dialog with MakeFileDialog() or
 * MakeQuestion(), run it modally and translate the result. A file dialog is also widened to fit
 * its contents, once when its event loop starts and again whenever its model has loaded a folder.
 */
#include "ui/dialogs/QtFileDialogs.h"

#include "ui/controls/UiText.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {
// Qt's file dialog opens at one size whatever its texts: in German the type column reads
// "Ver...nis" and the filter list is cut. Its detail columns get the width of their contents
// once the folder is read, and the dialog the width its columns and filter list need, up to most
// of the screen.
void FitDetailColumns(QTreeView* tree) {
    QHeaderView* header = tree->header();
    // Starts at 1, leaving the first column's width alone. A column whose contents are narrower
    // than its heading is widened to the heading.
    for (int c = 1; c < header->count(); ++c) {
        tree->resizeColumnToContents(c);
        if (header->sectionSize(c) < header->sectionSizeHint(c))
            header->resizeSection(c, header->sectionSizeHint(c));
    }
}

void FitFileDialog(QFileDialog* dialog) {
    // These are the object names inside Qt's own file dialog. When a widget is not found, its part
    // of the calculation is skipped.
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    int wanted = dialog->width();
    if (tree) {
        FitDetailColumns(tree);
        int columns = 0;
        for (int c = 0; c < tree->header()->count(); ++c)
            columns += tree->header()->sectionSize(c);
        // Everything around the viewport keeps its width: a 600-pixel dialog with a 400-pixel
        // viewport and 520 pixels of columns wants 600 - 400 + 520 = 720.
        wanted = std::max(wanted, dialog->width() - tree->viewport()->width() + columns);
    }
    if (types)
        wanted = std::max(wanted, dialog->width() - types->width() + types->sizeHint().width());
    const QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    if (screen)
        wanted = std::min(wanted, screen->availableGeometry().width() * 9 / 10);
    // Only ever widens, so repeated calls while the user browses never shrink the dialog.
    if (wanted > dialog->width())
        dialog->resize(wanted, dialog->height());
}
} // namespace

QString CQtFileDialogs::QtFilter(const CString& filter) {
    const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList out;
    // "A|*.a;*.b|B|*.c||" splits into six parts: the pairs at 0 and 2 give "A (*.a *.b);;B (*.c)",
    // and the empty label at 4 ends the list. A last label without patterns is ignored.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& label = parts[i];
        if (label.isEmpty())
            break;
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        out << QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

std::unique_ptr<QFileDialog> CQtFileDialogs::MakeFileDialog(QWidget* parent,
                                                            const FileDialogRequest& request) {
    auto dialog = std::make_unique<QFileDialog>(parent, ToQString(request.title), QString(),
                                                QtFilter(request.filter));
    dialog->setOption(QFileDialog::DontUseNativeDialog, false);
    if (!request.defaultExtension.IsEmpty())
        dialog->setDefaultSuffix(ToQString(request.defaultExtension));
    if (!request.initialName.IsEmpty()) {
        // An absolute name sets the folder first, then the bare file name is selected in it; a
        // relative name leaves the dialog's folder as it is.
        const QFileInfo initial(ToQString(request.initialName));
        if (initial.isAbsolute())
            dialog->setDirectory(initial.absolutePath());
        dialog->selectFile(initial.fileName());
    }
    switch (request.kind) {
    case FileDialogRequest::Kind::OpenMany:
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileDialogRequest::Kind::OpenOne:
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileDialogRequest::Kind::Save:
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // The dialog asks before replacing a file, as the request's flag wants.
        dialog->setOption(QFileDialog::DontConfirmOverwrite,
                          (request.flags & OFN_OVERWRITEPROMPT) == 0);
        break;
    }
    QFileDialog* raw = dialog.get();
    // The dialog is the receiver here and for the timer below, so neither callback can run with a
    // dangling raw once the caller has destroyed the dialog.
    if (auto* model = raw->findChild<QFileSystemModel*>()) {
        QObject::connect(model, &QFileSystemModel::directoryLoaded, raw,
                         [raw] { FitFileDialog(raw); });
    }
    // Once shown, when the widgets have their real widths.
    QTimer::singleShot(0, raw, [raw] { FitFileDialog(raw); });
    return dialog;
}

bool CQtFileDialogs::ShowFileDialog(const FileDialogRequest& request,
                                    std::vector<CString>* chosen) {
    if (!chosen)
        return false;
    // Emptied before the dialog runs, so a cancelled request leaves no earlier choice behind.
    chosen->clear();
    const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(m_parent, request);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    for (const QString& file : dialog->selectedFiles())
        chosen->push_back(FromQString(file));
    if (request.kind != FileDialogRequest::Kind::OpenMany && chosen->size() > 1)
        chosen->resize(1);
    return !chosen->empty();
}

std::unique_ptr<QMessageBox> CQtFileDialogs::MakeQuestion(QWidget* parent, const CString& text,
                                                          uint32_t type) {
    const QString title = UiString(57344, QStringLiteral("Velmora Audio Player"));
    // The low four bits of type pick the buttons; the rest, such as icon flags, are ignored. 0x24
    // & 0xF is 4, the value of MB_YESNO.
    const bool yesNo = (type & 0xF) == MB_YESNO;
    auto box = std::make_unique<QMessageBox>(
        yesNo ? QMessageBox::Question : QMessageBox::Information, title, ToQString(text),
        yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
    return box;
}

int CQtFileDialogs::AskQuestion(const CString& text, uint32_t type) {
    const std::unique_ptr<QMessageBox> box = MakeQuestion(m_parent, text, type);
    const int answer = box->exec();
    if ((type & 0xF) == MB_YESNO)
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    return 1; // IDOK
}
