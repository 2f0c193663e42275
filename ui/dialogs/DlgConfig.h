#pragma once
// Preferences: the output device among those that can be opened now, the DSD decode mode and the
// audio data handling. The device list is refreshed every second, which stands in for a refresh
// on each device event; a refresh that finds the same usable devices leaves the list alone, so an
// open drop-down is not disturbed. UI thread only.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

// The five settings the dialog edits (defaults as the settings record has them).
struct ConfigDialogValues {
    QString device;
    bool mp3Gapless = false;
    int thrGapless = -45;
    int decodeMode = 0; // 0 DSD over PCM, 1 native DSD
    int ramMode = 0;    // 0 streaming, else whole track in memory
};

struct OutputDeviceListEntry {
    QString name;
    uint32_t flags = 0; // bit 2: the device offers both DSD over PCM and native DSD
};

// Where the dialog gets its devices from: the engine's device list and probe.
class IOutputDeviceProvider {
public:
    virtual ~IOutputDeviceProvider() = default;
    virtual bool IsPlayerInitialised() const = 0;
    virtual std::vector<OutputDeviceListEntry> CreateDeviceList() = 0;
    // Forget the driver list so the next probe sees the drivers installed now.
    virtual void ReleaseAsioDriverList() = 0;
    // Whether the device can be opened now. Must never close the output the engine has open.
    virtual bool IsDeviceUsable(const QString& name) = 0;
};

class CDlgConfig : public QDialog {
    Q_OBJECT
public:
    static constexpr uint32_t kBothDsdModes = 2;

    CDlgConfig(IOutputDeviceProvider* provider, const ConfigDialogValues& values,
               QWidget* parent = nullptr);

    // The values written by OK (unchanged after Cancel).
    const ConfigDialogValues& Values() const { return m_values; }

    void RefreshDeviceList(bool force);
    // For tests and the device-event handler.
    QComboBox* DeviceCombo() const { return m_devices; }
    QRadioButton* DopRadio() const { return m_dop; }
    QRadioButton* NativeRadio() const { return m_native; }
    QRadioButton* NormalRadio() const { return m_normal; }
    QRadioButton* RamRadio() const { return m_ram; }
    QPushButton* OkButton() const { return m_ok; }
    const std::vector<QString>& ShownDeviceNames() const { return m_shownDevices; }

    void accept() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateDecodeModeRadios(const QString& name);
    void OnDeviceChosen(int index);

    IOutputDeviceProvider* m_provider; // not owned; outlives the dialog
    ConfigDialogValues m_values;       // written only by OK
    QString m_selectedDevice;
    int m_decodeMode;
    std::vector<OutputDeviceListEntry> m_allDevices; // the last refresh's list
    std::vector<QString> m_shownDevices;
    QComboBox* m_devices;
    QGroupBox* m_mp3Group;
    QCheckBox* m_mp3Gapless;
    QSpinBox* m_threshold;
    QRadioButton* m_dop;
    QRadioButton* m_native;
    QRadioButton* m_normal;
    QRadioButton* m_ram;
    QPushButton* m_ok;
    QTimer* m_timer;
};
