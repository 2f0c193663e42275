/*
 * Builds the whole dialog in its constructor: icon and product texts, then the list of plug-ins,
 * filled once from the callback. The order matters, as the list's minimum size is computed from
 * the finished rows and columns, and the dialog is fitted to its layout last. The rows live in
 * m_rows, which the dialog owns, while the list gets only a plain pointer to them.
 */
#include "ui/dialogs/DlgAboutbox.h"

#include "ui/app/AppVersionInfo.h"
#include "ui/controls/ExHeaderCtrl.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/controls/ImageHelpers.h"
#include "ui/controls/UiText.h"
#include "ui/dialogs/DialogSizing.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CDlgAboutbox::CDlgAboutbox(PluginSource plugins, QWidget* parent)
    : QDialog(parent), m_rows(std::make_unique<CPlaylistRowStore>()) {
    const CAppVersionInfo version;
    setWindowTitle(UiString(100, QStringLiteral("About Velmora Audio Player")));

    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap::fromImage(LoadPngResource(110))
                        .scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* product = new QLabel(ToQString(version.ProductName), this);
    m_version = new QLabel(UiString(1001, QStringLiteral("Version")) + QLatin1Char(' ') +
                               ToQString(version.FileVersion),
                           this);
    auto* copyright = new QLabel(UiString(1002), this);

    m_list = new CExListCtrl(m_rows.get(), this);
    m_rows->InsertColumn(0, FromQString(UiString(150, QStringLiteral("Plugin name"))), LVCFMT_LEFT,
                         150);
    m_rows->InsertColumn(1, FromQString(UiString(151, QStringLiteral("Extension"))), LVCFMT_LEFT,
                         150);
    m_rows->InsertColumn(2, FromQString(UiString(152, QStringLiteral("Version"))), LVCFMT_LEFT,
                         110);
    m_list->SetMinColumnWidth(50);
    // Without a source the list keeps its column headings and has no rows.
    if (plugins) {
        for (const AboutPluginRow& row : plugins()) {
            // The other two columns are set at the index InsertItem returns, not at the 9999 asked
            // for.
            const int i = m_rows->InsertItem(9999, FromQString(row.name));
            m_rows->SetItemText(i, 1, FromQString(row.extensions));
            m_rows->SetItemText(i, 2, FromQString(row.version));
        }
    }

    // Every plug-in shows without scrolling: rows as high as their text, the list as high as its
    // rows and as wide as its columns.
    m_list->FitRowsToText();
    // A horizontal bar would take its height from the rows and hide part of the last one.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int columnsWidth = 0;
    for (int c = 0; c < m_rows->GetColumnCount(); ++c)
        columnsWidth += m_rows->GetColumnWidth(c);
    const int frame = 2 * m_list->frameWidth();
    // RowHeight() is read after the rows were fitted, or the height would be computed from the old
    // one. With a header of 24 px, three rows of 20 and a 1 px frame on each side, the height is
    // 24 + 60 + 2 = 86. An empty list still gets room for one row.
    m_list->setMinimumSize(columnsWidth + frame,
                           m_list->Header()->sizeHint().height() +
                               std::max(1, m_rows->GetItemCount()) * m_list->RowHeight() + frame);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(UiString(180, QStringLiteral("OK")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(m_version);
    texts->addWidget(copyright);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // The list alone has a stretch factor here, so extra height goes to it when the dialog is
    // enlarged.
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    // Comes last because it reads the title, the layout and the list's minimum size, all set
    // above.
    FitDialogToContents(this, QSize(255, 142));
}

// Members are destroyed before QWidget deletes its children, so m_rows would otherwise go while
// the list still pointed to it. Deleting a child also takes it off its parent's list, so it is not
// deleted twice.
CDlgAboutbox::~CDlgAboutbox() {
    // The list observes the rows: it goes first.
    delete m_list;
}

// Gives the label's whole text, the translated word as well as the number.
QString CDlgAboutbox::VersionText() const {
    return m_version->text();
}
