/*
 * Shows three read-only texts about a track, pulled from the source callback each time
 * UpdateInfo() is called; nothing here refreshes them by itself. The dialog is then fitted again
 * to the new texts, with kLayoutUnits as its base size.
 */
#include "ui/dialogs/DlgProperty.h"

#include "musicdata/TagText.h"
#include "ui/controls/UiText.h"
#include "ui/dialogs/DialogSizing.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {
QLineEdit* ReadOnlyField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    return field;
}

// Joins a letter and its combining mark into one character where Unicode has one: "e" followed by
// U+0301 becomes U+00E9.
QString Composed(const CString& text) {
    return ToQString(CString(NormalizeToNfc(text.str())));
}

// The dialog's classic layout in dialog units: its smallest size.
const QSize kLayoutUnits(287, 127);
} // namespace

CDlgProperty::CDlgProperty(QWidget* parent)
    : QDialog(parent), m_fileName(ReadOnlyField(this)), m_title(ReadOnlyField(this)),
      m_artist(ReadOnlyField(this)) {
    setWindowTitle(UiString(104, QStringLiteral("Properties")));
    auto* layout = new QGridLayout(this);
    const std::pair<QString, QLineEdit*> rows[] = {
        {UiString(1050, QStringLiteral("Filename")), m_fileName},
        {UiString(1051, QStringLiteral("Title")), m_title},
        {UiString(1052, QStringLiteral("Artist")), m_artist},
    };
    // Spare height goes between the rows, not into one band under them.
    int gridRow = 0;
    // Fields take grid rows 0, 2 and 4, the stretching gaps rows 1, 3 and 5, which leaves row 6
    // for the button.
    for (const auto& [text, field] : rows) {
        layout->addWidget(new QLabel(text, this), gridRow, 0, Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(field, gridRow, 1);
        layout->setRowStretch(gridRow + 1, 1);
        gridRow += 2;
    }
    layout->setColumnStretch(1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(UiString(180, QStringLiteral("OK")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons, gridRow, 0, 1, 2);
    FitDialogToContents(this, kLayoutUnits);
}

void CDlgProperty::UpdateInfo() {
    EntryProperties properties;
    // A source that fails may have filled part of the record, so it is reset and all three fields
    // go blank rather than show a mixture.
    if (!m_source || m_source(&properties) != 0)
        properties = EntryProperties();
    m_fileName->setText(Composed(properties.fileName));
    m_title->setText(Composed(properties.title));
    m_artist->setText(Composed(properties.artist));
    // Wide enough for the longest text, up to most of the screen; each text shows its start.
    int needed = 0;
    for (QLineEdit* field : {m_fileName, m_title, m_artist}) {
        // setText() leaves the cursor at the end, which would scroll a long text to its tail.
        field->setCursorPosition(0);
        needed = std::max(needed, field->fontMetrics().horizontalAdvance(field->text()));
    }
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // On a screen 1920 pixels wide the cap is 1440; a longer text scrolls inside its field. The
    // minimum is set anew on each update, so a long name does not hold the fields wide for the
    // next track.
    const int cap = screen ? screen->availableGeometry().width() * 3 / 4 : 1000;
    for (QLineEdit* field : {m_fileName, m_title, m_artist})
        field->setMinimumWidth(std::min(needed + 16, cap));
    FitDialogToContents(this, kLayoutUnits);
}

QString CDlgProperty::FileNameText() const {
    return m_fileName->text();
}
QString CDlgProperty::TitleText() const {
    return m_title->text();
}
QString CDlgProperty::ArtistText() const {
    return m_artist->text();
}
