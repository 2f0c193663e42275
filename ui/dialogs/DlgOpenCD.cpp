/*
 * Offers the drives that hold a readable audio disc and hands back the device path of the chosen
 * one. FillDrives() runs once, in the constructor, and puts each drive's display name in the combo
 * with the raw path as item data. accept() reads that data, so the wording of the name never
 * affects the result.
 */
#include "ui/dialogs/DlgOpenCD.h"

#include "musicdata/cd/MusicDataCDDA.h"
#include "platform/RegularFile.h"
#include "platform/scsi/ScsiDriveProvider.h"
#include "ui/controls/UiText.h"
#include "ui/dialogs/DialogSizing.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString ReadSysText(const QString& path) {
    // These files are one short line; never read more than a line's worth.
    std::string text;
    // A failed read gives an empty string, which the caller treats as a missing name part;
    // simplified() drops the line end and padding.
    if (ReadRegularFile(QFile::encodeName(path).constData(), 4096, &text) != RegularFileRead::Read)
        return QString();
    return QString::fromStdString(text).simplified();
}
} // namespace

// For "/dev/sr0" the node is "sr0", and the texts come from sysRoot + "/class/block/sr0/device/".
// The joined name is simplified again, so one missing part leaves no stray space and only two
// missing parts fall back to the bare path.
QString CdDriveDisplayName(const QString& devicePath, const QString& sysRoot) {
    const QString node = QFileInfo(devicePath).fileName();
    const QString dir =
        sysRoot + QStringLiteral("/class/block/") + node + QStringLiteral("/device/");
    const QString vendor = ReadSysText(dir + QStringLiteral("vendor"));
    const QString model = ReadSysText(dir + QStringLiteral("model"));
    const QString maker = (vendor + QLatin1Char(' ') + model).simplified();
    if (maker.isEmpty())
        return devicePath;
    return maker + QStringLiteral(" (") + devicePath + QLatin1Char(')');
}

CDlgOpenCD::CDlgOpenCD(QWidget* parent, const QString& sysRoot)
    : QDialog(parent), m_sysRoot(sysRoot), m_drives(new QComboBox(this)) {
    setWindowTitle(UiString(103, QStringLiteral("Open audio CD")));
    auto* label = new QLabel(UiString(1040, QStringLiteral("Found CD drives")), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(UiString(180, QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(UiString(181, QStringLiteral("Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_drives);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // Needs m_ok and m_drives in place, since it enables or disables the button by the number of
    // drives found.
    FillDrives();
    FitDialogToContents(this, QSize(196, 55));
}

void CDlgOpenCD::FillDrives() {
    m_drives->clear();
    for (const std::string& path : scsi::DriveProvider().ListDrives()) {
        CMusicDataCDDA source;
        OpenParams params;
        params.path = FromQString(QString::fromStdString(path));
        int count = 0;
        // The track count is asked for only after Open() returned 0; a drive that fails either
        // call or reports no tracks is left out.
        if (source.Open(&params) != 0 || source.GetTrackCount(&count) != 0 || count <= 0)
            continue;
        const QString device = QString::fromStdString(path);
        m_drives->addItem(CdDriveDisplayName(device, m_sysRoot), device);
    }
    if (m_drives->count() > 0)
        m_drives->setCurrentIndex(0);
    m_ok->setEnabled(m_drives->count() > 0);
}

int CDlgOpenCD::DriveCount() const {
    return m_drives->count();
}
QString CDlgOpenCD::DriveText(int index) const {
    return m_drives->itemText(index);
}
bool CDlgOpenCD::IsOkEnabled() const {
    return m_ok->isEnabled();
}

void CDlgOpenCD::accept() {
    if (m_drives->currentIndex() < 0)
        return;
    m_drivePath = m_drives->currentData().toString();
    QDialog::accept();
}
