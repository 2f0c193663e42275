#pragma once
// The track properties window: file name, title and artist of the selected entry in composed
// Unicode form. Modeless, parented to the main window; OK hides it. UI thread only.

#include "musicdata/MusicData.h"

#include <QDialog>
#include <functional>

class QLineEdit;

class CDlgProperty : public QDialog {
    Q_OBJECT
public:
    // Fills the record for the selected entry: 0 when filled. Empty when the player is down.
    using PropertiesSource = std::function<int(EntryProperties*)>;

    explicit CDlgProperty(QWidget* parent = nullptr);

    void SetPropertiesSource(PropertiesSource source) { m_source = std::move(source); }
    void UpdateInfo();

    QString FileNameText() const;
    QString TitleText() const;
    QString ArtistText() const;

private:
    PropertiesSource m_source;
    QLineEdit* m_fileName;
    QLineEdit* m_title;
    QLineEdit* m_artist;
};
