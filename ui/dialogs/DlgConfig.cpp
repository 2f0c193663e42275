/*
 * Edits a copy of the caller's settings: the constructor loads them into the widgets and accept()
 * writes them back to m_values, so until OK succeeds Values() returns what was passed in.
 * RefreshDeviceList() runs once by force, then from a one-second timer, and lists the devices the
 * provider can open now. A rebuilt list and a choice by the user both lead to
 * UpdateDecodeModeRadios(), which fits the decode radios to the device. m_selectedDevice is kept
 * apart from the combo, so a device that drops out and comes back is selected again.
 */
#include "ui/dialogs/DlgConfig.h"

#include "ui/controls/UiText.h"
#include "ui/dialogs/DialogSizing.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

CDlgConfig::CDlgConfig(IOutputDeviceProvider* provider, const ConfigDialogValues& values,
                       QWidget* parent)
    : QDialog(parent), m_provider(provider), m_values(values), m_selectedDevice(values.device),
      m_decodeMode(values.decodeMode), m_devices(new QComboBox(this)),
      m_mp3Group(new QGroupBox(QStringLiteral("MP3 Gapless Playback"), this)),
      m_mp3Gapless(new QCheckBox(QStringLiteral("Enable"), m_mp3Group)),
      m_threshold(new QSpinBox(m_mp3Group)), m_timer(new QTimer(this)) {
    setWindowTitle(UiString(101, QStringLiteral("Preferences")));

    // The MP3 group is never shown; its values travel through unchanged.
    m_threshold->setRange(-192, 0);
    // Needs the range set first: a new spin box spans 0 to 99 and would clamp a stored -45 to 0.
    m_threshold->setValue(values.thrGapless);
    m_mp3Gapless->setChecked(values.mp3Gapless);
    auto* mp3Layout = new QHBoxLayout(m_mp3Group);
    mp3Layout->addWidget(m_mp3Gapless);
    mp3Layout->addWidget(new QLabel(QStringLiteral("Gapless Threshold"), m_mp3Group));
    mp3Layout->addWidget(m_threshold);
    mp3Layout->addWidget(new QLabel(QStringLiteral("dB"), m_mp3Group));
    m_mp3Group->hide();

    auto* decodeGroup = new QGroupBox(UiString(1014, QStringLiteral("Decode Mode")), this);
    m_dop = new QRadioButton(UiString(1024, QStringLiteral("DSD over PCM")), decodeGroup);
    m_native = new QRadioButton(UiString(1025, QStringLiteral("DSD Native")), decodeGroup);
    auto* decodeLayout = new QVBoxLayout(decodeGroup);
    decodeLayout->addWidget(m_dop);
    decodeLayout->addWidget(m_native);
    auto* dataGroup = new QGroupBox(UiString(1015, QStringLiteral("Audio Data Handling")), this);
    m_normal = new QRadioButton(UiString(1026, QStringLiteral("Normal")), dataGroup);
    m_ram = new QRadioButton(UiString(1027, QStringLiteral("Expand to RAM (Needs More Memory)")),
                             dataGroup);
    auto* dataLayout = new QVBoxLayout(dataGroup);
    dataLayout->addWidget(m_normal);
    dataLayout->addWidget(m_ram);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(UiString(180, QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(UiString(181, QStringLiteral("Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(new QLabel(UiString(1010, QStringLiteral("Device")), this));
    deviceRow->addWidget(m_devices, 1);
    layout->addLayout(deviceRow);
    layout->addWidget(m_mp3Group);
    auto* groups = new QHBoxLayout;
    groups->addWidget(decodeGroup);
    groups->addWidget(dataGroup);
    layout->addLayout(groups);
    layout->addStretch(1);
    layout->addWidget(buttons);
    m_devices->setMinimumWidth(360);

    // Has to run before the radios are checked, because it may change m_decodeMode to the one mode
    // the device allows.
    RefreshDeviceList(true);
    (m_decodeMode == 0 ? m_dop : m_native)->setChecked(true);
    (values.ramMode == 0 ? m_normal : m_ram)->setChecked(true);

    // activated and clicked fire on user action only, so refilling the combo or checking a radio
    // from code does not come back through these handlers.
    connect(m_devices, &QComboBox::activated, this, &CDlgConfig::OnDeviceChosen);
    connect(m_dop, &QRadioButton::clicked, this, [this] { m_decodeMode = 0; });
    connect(m_native, &QRadioButton::clicked, this, [this] { m_decodeMode = 1; });
    connect(m_timer, &QTimer::timeout, this, [this] { RefreshDeviceList(false); });
    m_timer->start(1000);
    FitDialogToContents(this, QSize(315, 175));
}

// Without a provider or an initialised player the list ends up empty: no entry is current, both
// decode radios are disabled and accept() refuses to close.
void CDlgConfig::RefreshDeviceList(bool force) {
    const bool up = m_provider && m_provider->IsPlayerInitialised();
    m_allDevices = up ? m_provider->CreateDeviceList() : std::vector<OutputDeviceListEntry>();
    std::vector<QString> usable;
    if (up) {
        // Comes before the first probe, so that the IsDeviceUsable() calls below work from the
        // drivers installed now.
        m_provider->ReleaseAsioDriverList();
        for (const OutputDeviceListEntry& entry : m_allDevices)
            if (m_provider->IsDeviceUsable(entry.name))
                usable.push_back(entry.name);
    }
    if (!force && usable == m_shownDevices)
        return;
    m_devices->clear();
    for (const QString& name : usable)
        m_devices->addItem(name);
    const int found =
        m_devices->findText(m_selectedDevice, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // The first item added to an empty combo becomes current by itself. When the remembered device
    // is absent, found is -1 and clears that, so OK cannot take a device the user never chose.
    m_devices->setCurrentIndex(found);
    UpdateDecodeModeRadios(found >= 0 ? m_selectedDevice : QString());
    m_shownDevices = std::move(usable);
}

void CDlgConfig::OnDeviceChosen(int index) {
    const QString text = index >= 0 ? m_devices->itemText(index) : QString();
    if (!text.isEmpty())
        m_selectedDevice = text;
    UpdateDecodeModeRadios(text);
}

// Three outcomes: a device flagged for both modes enables both radios and keeps m_decodeMode;
// another device whose name starts with "WASAPI:" is fixed to mode 0; any other is fixed to mode
// 1. Flags of 3 pass the test (3 & 2 = 2), flags of 1 do not.
void CDlgConfig::UpdateDecodeModeRadios(const QString& name) {
    // The order matters: Qt ignores unchecking the checked button of an exclusive group, so the
    // other one has to be checked first.
    auto check = [](QRadioButton* on, QRadioButton* off) {
        on->setChecked(true);
        off->setChecked(false);
    };
    if (name.isEmpty()) {
        m_dop->setEnabled(false);
        m_native->setEnabled(false);
        return;
    }
    m_native->setEnabled(true);
    if (m_provider && m_provider->IsPlayerInitialised()) {
        for (const OutputDeviceListEntry& entry : m_allDevices) {
            if (entry.name != name || !(entry.flags & kBothDsdModes))
                continue;
            m_dop->setEnabled(true);
            if (m_decodeMode == 0)
                check(m_dop, m_native);
            else if (m_decodeMode == 1)
                check(m_native, m_dop);
            return;
        }
    }
    if (name.startsWith(QStringLiteral("WASAPI:"))) {
        m_dop->setEnabled(false);
        m_native->setEnabled(false);
        check(m_dop, m_native);
        m_decodeMode = 0;
        return;
    }
    m_dop->setEnabled(false);
    check(m_native, m_dop);
    // The fixed mode replaces the earlier choice: after mode 0 on a device with both modes, coming
    // here and going back shows native DSD.
    m_decodeMode = 1;
}

void CDlgConfig::accept() {
    if (m_devices->currentIndex() < 0)
        return; // no device chosen: the dialog stays open
    m_selectedDevice = m_devices->currentText();
    m_values.device = m_selectedDevice;
    m_values.thrGapless = m_threshold->value();
    m_values.decodeMode = m_dop->isChecked() ? 0 : 1;
    // Any nonzero ramMode passed in shows as RAM and leaves as 1.
    m_values.ramMode = m_normal->isChecked() ? 0 : 1;
    m_values.mp3Gapless = m_mp3Gapless->isChecked();
    m_timer->stop();
    QDialog::accept();
}

void CDlgConfig::closeEvent(QCloseEvent* event) {
    m_timer->stop();
    QDialog::closeEvent(event);
}
