#pragma once
// Chooses an audio-CD drive: lists the optical drives whose disc has at least one audio track,
// each named by its maker, model and device node, and gives back the chosen drive's device path.
// Reading each drive's table of contents blocks the UI thread briefly (the drive's own pace).

#include <QDialog>
#include <QString>

class QComboBox;
class QPushButton;

class CDlgOpenCD : public QDialog {
    Q_OBJECT
public:
    // sysRoot is where the kernel's block devices are described ("/sys" on a real system).
    explicit CDlgOpenCD(QWidget* parent = nullptr, const QString& sysRoot = QStringLiteral("/sys"));

    // The device path chosen with OK ("/dev/sr0"); empty before.
    const QString& DrivePath() const { return m_drivePath; }
    int DriveCount() const;
    QString DriveText(int index) const;
    bool IsOkEnabled() const;

    void accept() override;

private:
    void FillDrives();

    QString m_sysRoot;
    QComboBox* m_drives;
    QPushButton* m_ok;
    QString m_drivePath;
};

// "Vendor Model (/dev/srN)" from the drive's sysfs entry, or the node alone when it says nothing.
QString CdDriveDisplayName(const QString& devicePath, const QString& sysRoot);
