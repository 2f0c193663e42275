// Qt's own texts in the program's language: the translation is installed for German, French and
// Japanese, and a standard button, a file dialog's labels and a question's Yes/No then read in
// that language; English installs none; a language Qt lacks leaves Qt's English.

#include "ui/app/QtTranslation.h"
#include "UiTestApp.h"
#include "support/RequireTool.h"
#include "support/TestFiles.h"
#include "ui/controls/UiText.h"
#include "ui/dialogs/QtFileDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Qt marks a button's shortcut letter with an ampersand, as in "&Cancel", which becomes "Cancel"
// here. The text is taken by value, so the caller's string stays as it is.
QString StripMnemonic(QString text) {
    text.remove(QLatin1Char('&'));
    return text;
}

TEST(QtTranslation, StandardTextsFollowTheLanguage) {
    UiTestApp();
    // The German file stands for the whole package: without it the test is skipped, while a
    // missing file for another language makes Load's check below fail.
    if (!QFile::exists(CQtTranslation::Folder() + QStringLiteral("/qtbase_de.qm")))
        SKIP_WITHOUT_SETUP("Qt's translations are not installed (qt6-translations-l10n)");
    struct Case {
        const char* language;
        const char* cancel; // a standard button
        const char* yes;    // the question's
        const char* lookIn; // a file dialog's label
        const char* folder; // the type of a folder in a file dialog's list
    };
    const Case cases[] = {
        {"en", "Cancel", "Yes", "Look in:", "Folder"},
        {"de", "Abbrechen", "Ja", "Suchen in:", "Verzeichnis"},
        {"fr", "Annuler", "Oui", "Voir dans :", "Dossier"},
        {"ja", "キャンセル", "はい", "アドレス:", "フォルダ"},
    };
    // One folder holding nothing but "sub" serves all languages, so row 0 of its listing is known
    // to be a folder.
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.path() + "/sub"));
    for (const Case& c : cases) {
        // Declared first in the loop, the translation is destroyed last, after the widgets that
        // use it, and is gone before the next language is loaded.
        CQtTranslation translation;
        ASSERT_TRUE(translation.Load(QString::fromUtf8(c.language))) << c.language;
        // Load succeeds for English too, although nothing is installed, so the two results are
        // checked separately. The std::string makes this a comparison of characters rather than of
        // pointers.
        EXPECT_EQ(translation.IsInstalled(), std::string(c.language) != "en") << c.language;

        // The box takes its button texts when it is built, so it has to come after Load.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        EXPECT_EQ(StripMnemonic(buttons.button(QDialogButtonBox::Cancel)->text()),
                  QString::fromUtf8(c.cancel))
            << c.language;

        const std::unique_ptr<QMessageBox> question =
            CQtFileDialogs::MakeQuestion(nullptr, CString(u"?"), MB_YESNO);
        // Only the beginning is compared, because a translation may put the shortcut letter behind
        // the word: "はい(&Y)" strips to "はい(Y)", which is not equal to "はい" but starts with it.
        EXPECT_TRUE(StripMnemonic(question->button(QMessageBox::Yes)->text())
                        .startsWith(QString::fromUtf8(c.yes)))
            << c.language << ": " << question->button(QMessageBox::Yes)->text().toStdString();

        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::OpenMany;
        const std::unique_ptr<QFileDialog> dialog =
            CQtFileDialogs::MakeFileDialog(nullptr, request);
        QStringList labels;
        // The search covers all descendants, so the label is found wherever the dialog's layout
        // puts it. One of the texts must equal the expected one as a whole; the full list is kept
        // for the failure message.
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text();
        EXPECT_TRUE(labels.contains(QString::fromUtf8(c.lookIn)))
            << c.language << ": " << labels.join(QStringLiteral(" | ")).toStdString();

        // A file dialog's list of a folder holding a folder: its type column.
        QFileSystemModel model;
        // QFileSystemModel reads folders on another thread, so there are usually no rows yet when
        // this returns, hence the wait.
        const QModelIndex root = model.setRootPath(QString::fromStdString(dir.path()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount(root) > 0; }, 5000)) << c.language;
        // The model's columns are name, size, type and date, so column 2 of row 0 is the type of
        // "sub".
        EXPECT_EQ(model.index(0, 2, root).data().toString(), QString::fromUtf8(c.folder))
            << c.language;
    }
    // Ended translations are removed again: back to Qt's English.
    QDialogButtonBox after(QDialogButtonBox::Cancel);
    // This box is built after the loop, when each pass has already destroyed its translation.
    EXPECT_EQ(StripMnemonic(after.button(QDialogButtonBox::Cancel)->text()),
              QStringLiteral("Cancel"));
}

TEST(QtTranslation, FileDialogsShowTheirTextsWhole) {
    UiTestApp();
    if (!QFile::exists(CQtTranslation::Folder() + QStringLiteral("/qtbase_de.qm")))
        SKIP_WITHOUT_SETUP("Qt's translations are not installed (qt6-translations-l10n)");
    testing_support::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.path() + "/sub"));
    for (const char* language : {"en", "de", "fr", "ja"}) {
        CQtTranslation translation;
        ASSERT_TRUE(translation.Load(QString::fromUtf8(language)));
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::OpenMany;
        // The long run of patterns gives the file type box a wide entry; with a short one the
        // width check at the end would prove little.
        request.filter = CString(u"Alle Musikdateien|*.wav;*.mp3;*.cue;*.M4A;*.DFF;*.DSF;*.FLAC|");
        // No x.wav is created. The name serves to point the dialog at the folder that holds "sub",
        // whose row is measured below.
        request.initialName = FromQString(QString::fromStdString(dir.path() + "/x.wav"));
        const std::unique_ptr<QFileDialog> dialog =
            CQtFileDialogs::MakeFileDialog(nullptr, request);
        dialog->show();
        // These are the object names inside Qt's own file dialog. A native dialog has no such
        // children, so the pointers are checked before use.
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(types, nullptr);
        // The dialog's model also fills in the background; without a row there would be no text to
        // measure.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) > 0; }, 5000))
            << language;
        QTest::qWait(100); // the fitting runs from the event loop
        const QModelIndex sub = tree->model()->index(0, 2, tree->rootIndex());
        // The text's width in the tree's own font is the least the column needs: a type 70 pixels
        // wide asks for a section of at least 70. Cell margins are not counted.
        const int typeText = tree->fontMetrics().horizontalAdvance(sub.data().toString());
        EXPECT_GE(tree->header()->sectionSize(2), typeText) << language;
        const QModelIndex date = tree->model()->index(0, 3, tree->rootIndex());
        EXPECT_GE(tree->header()->sectionSize(3),
                  tree->fontMetrics().horizontalAdvance(date.data().toString()))
            << language;
        // The size hint of a combo box allows for its entries, so a narrower box could cut the
        // filter text.
        EXPECT_GE(types->width(), types->sizeHint().width()) << language;
        dialog->reject();
    }
}

// Nothing is skipped here when Qt's translations are not installed, since the failed load is the
// expected result. Unlike English, an unknown language makes Load return false.
TEST(QtTranslation, UnknownLanguageKeepsQtsEnglish) {
    UiTestApp();
    CQtTranslation translation;
    EXPECT_FALSE(translation.Load(QStringLiteral("xx")));
    EXPECT_FALSE(translation.IsInstalled());
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(StripMnemonic(buttons.button(QDialogButtonBox::Cancel)->text()),
              QStringLiteral("Cancel"));
}

} // namespace
