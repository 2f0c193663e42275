/*
 * Shows three read-only fields filled on request from a callback that describes the selected
 * entry. Nothing is refreshed by itself: the owner sets the source and calls UpdateInfo whenever
 * the selection or its data changes. Each text is normalised on its way into its field.
 */
#include "ui/DlgProperty.h"

#include "musicdata/TagText.h"
#include "ui/UiText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLineEdit* ReadOnlyField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    return field;
}

// Composition turns a letter followed by a combining mark into one character where Unicode has
// one: "e" plus U+0301 becomes U+00E9.
QString Composed(const CString& text) {
    return ToQString(CString(NormalizeToNfc(text.str())));
}
} // namespace

CDlgProperty::CDlgProperty(QWidget* parent)
    : QDialog(parent), m_fileName(ReadOnlyField(this)), m_title(ReadOnlyField(this)),
      m_artist(ReadOnlyField(this)) {
    setWindowTitle(UiString(104, QStringLiteral("Properties")));
    resize(430, 206);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->addRow(UiString(1050, QStringLiteral("Filename")), m_fileName);
    form->addRow(UiString(1051, QStringLiteral("Title")), m_title);
    form->addRow(UiString(1052, QStringLiteral("Artist")), m_artist);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(UiString(180, QStringLiteral("OK")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// With no source, or when the source returns anything but 0, the record is replaced by a fresh
// one. A half-filled record from a failed call is therefore not shown, and the previous entry's
// texts do not linger.
void CDlgProperty::UpdateInfo() {
    EntryProperties properties;
    if (!m_source || m_source(&properties) != 0)
        properties = EntryProperties();
    m_fileName->setText(Composed(properties.fileName));
    m_title->setText(Composed(properties.title));
    m_artist->setText(Composed(properties.artist));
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
