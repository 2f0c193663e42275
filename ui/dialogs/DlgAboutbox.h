#pragma once
// The About box: icon, product name, version, copyright and the decoder plug-ins loaded now.
// Modal; UI thread only.

#include "playback/control/PlaylistRowStore.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CExListCtrl;
class QLabel;

struct AboutPluginRow {
    QString name;
    QString extensions;
    QString version;
};

class CDlgAboutbox : public QDialog {
    Q_OBJECT
public:
    // The plug-ins, freshly reloaded; unset or empty while the player is down.
    using PluginSource = std::function<std::vector<AboutPluginRow>()>;

    explicit CDlgAboutbox(PluginSource plugins, QWidget* parent = nullptr);
    ~CDlgAboutbox() override;

    CExListCtrl* PluginList() const { return m_list; }
    const CPlaylistRowStore& Rows() const { return *m_rows; }
    QString VersionText() const;

private:
    std::unique_ptr<CPlaylistRowStore> m_rows;
    CExListCtrl* m_list;
    QLabel* m_version;
};
