#pragma once
// The application: keeps the program to one instance, owns the playlist rows, the error window
// and the main window, and is the error sink of every thread.
//
// Threads: ReportError may be called from any thread; everything else runs on the UI thread.

#include "playback/AppErrorManager.h"
#include "playback/settings/AppConfigHolder.h"
#include "ui/app/QtTranslation.h"
#include "ui/view/MainFrame.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class CDeviceMonitor;
class CDlgErrorNotify;
class CSleepMonitor;
class CInstanceLock;
class CInstanceReceiver;
class CMainFrame;
class CPlaylistIntakeQueue;
class CPlaylistRowStore;
class CVelmoraPlayerView;

// Raises the soft limit of locked memory to the hard one, so the whole-track store may keep its
// data in locked pages; nothing else is asked of the system.
void AdjustProcessToken();

class CVelmoraPlayerApp : public QObject, public IAppConfigHolder, public IAppErrorManager {
    Q_OBJECT
public:
    CVelmoraPlayerApp();
    ~CVelmoraPlayerApp() override;

    // Decides the instance's role from the command line (the program's name first) and, in the
    // first instance, builds and shows the window. Returns false when this process should end
    // now (the paths went to the running instance, or no window could be made); ExitCode then
    // says how the process ends.
    bool InitInstance(const QStringList& arguments);
    // 0, or 1 when this start gave up on a running instance that did not answer.
    int ExitCode() const { return m_exitCode; }

    // IAppConfigHolder: the settings record (UI thread).
    std::shared_ptr<CAppConfigData>* GetConfig() override { return &m_config; }

    // Any thread: the text is queued by value to the UI thread, in order, and never waited for.
    bool ReportError(const char16_t* text) override;

    CMainFrame* MainFrame() const { return m_frame; }
    // The lock whose holder is the running instance. A lock already held when InitInstance runs
    // makes this process the first one (its start-up began with taking it).
    CInstanceLock* InstanceLock() const { return m_lock.get(); }
    CDlgErrorNotify* ErrorWindow() const { return m_errors; }

    // The one shut-down, whichever way it comes (close, quit, SIGTERM); safe to call twice.
    void Shutdown();
    // What an exit() without the shut-down must still do: the intake and the player end, so no
    // thread of theirs runs on while the statics are destroyed. Touches no widget (Qt's own
    // statics may be gone by then) and saves nothing; later shut-downs do nothing.
    void EndPlayerAtExit();
    // Whether paths that reached this instance are still on their way into the playlist.
    bool IsTakingIn() const;

signals:
    // Paths that reached the running instance (from its own command line or a later start).
    void pathsArrived(const QStringList& paths);

private:
    void ShowError(const QString& text);
    void WatchSystemEvents();
    void LoadSettings();
    void CopyEngineSettings();
    void OnCommand(int id);
    void SaveWindowSettings();
    // The saved client size (raised to the minimum) and, when its title bar would show on a
    // monitor, the saved corner; then the window is shown.
    void RestoreWindowGeometry();
    void OnPathsReceived(const QStringList& paths);

    std::shared_ptr<CAppConfigData> m_config;
    std::unique_ptr<CInstanceLock> m_lock;
    CQtTranslation m_qtTranslation;
    CInstanceReceiver* m_receiver = nullptr;
    std::unique_ptr<CPlaylistRowStore> m_rows;
    std::unique_ptr<CPlaylistIntakeQueue> m_intake;
    QPointer<CMainFrame> m_frame;
    CVelmoraPlayerView* m_view = nullptr;
    CDlgErrorNotify* m_errors = nullptr;
    CSleepMonitor* m_sleep = nullptr;
    CDeviceMonitor* m_devices = nullptr;
    QStringList m_pendingPaths; // received before the window was up
    bool m_shutDown = false;
    int m_exitCode = 0;
};
