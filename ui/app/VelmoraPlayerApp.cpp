#include "ui/app/VelmoraPlayerApp.h"

#include "platform/StringTable.h"
#include "platform/Utf.h"
#include "platform/asio/AsioDriverList.h"
#include "playback/ErrorText.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlayerCommands.h"
#include "playback/control/PlayerQueries.h"
#include "playback/control/PlayerStartup.h"
#include "playback/control/PlaylistIntake.h"
#include "playback/control/PlaylistIntakeQueue.h"
#include "playback/control/PlaylistRowStore.h"
#include "playback/control/PluginInfoList.h"
#include "playback/output/AsioDeviceNameMatcher.h"
#include "playback/settings/AppConfigData.h"
#include "playback/settings/AppConfigDataAppProfileBackend.h"
#include "playback/settings/AppConfigDataIniFileBackend.h"
#include "playback/settings/EngineSettingsStore.h"
#include "playback/thread/AudioPlayMessages.h"
#include "playback/thread/ThrAudioPlay.h"
#include "ui/app/AppCommandLineInfo.h"
#include "ui/app/DeviceMonitor.h"
#include "ui/app/EngineDeviceProvider.h"
#include "ui/app/FirstStartDevice.h"
#include "ui/app/InstanceLock.h"
#include "ui/app/InstanceReceiver.h"
#include "ui/app/InstanceRole.h"
#include "ui/app/SleepMonitor.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/controls/UiText.h"
#include "ui/dialogs/DlgAboutbox.h"
#include "ui/dialogs/DlgConfig.h"
#include "ui/dialogs/DlgErrorNotify.h"
#include "ui/view/IsPositionOnMonitor.h"
#include "ui/view/MainFrame.h"
#include "ui/view/VelmoraPlayerView.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QPixmapCache>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {
int g_termPipe[2] = {-1, -1};

void OnTermSignal(int) {
    const char byte = 1;
    // Only a write is safe here; the UI thread does the rest.
    [[maybe_unused]] ssize_t n = ::write(g_termPipe[1], &byte, 1);
}

bool PostToPlayback(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PlayerContext& context = GetPlayerContext();
    return context.initialised && ::PostToPlayback(context, message, wParam, lParam);
}
// The application whose player an exit() from within Qt (its end when the display goes) must end
// before the statics go: they would be destroyed under the threads that still play. Null when
// none lives.
CVelmoraPlayerApp* g_exitingApp = nullptr;

void ShutDownAtExit() {
    if (CVelmoraPlayerApp* app = std::exchange(g_exitingApp, nullptr))
        app->EndPlayerAtExit();
}

} // namespace

void AdjustProcessToken() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_MEMLOCK, &limit);
}

CVelmoraPlayerApp::CVelmoraPlayerApp() : m_lock(std::make_unique<CInstanceLock>()) {
    AdjustProcessToken();
    std::setlocale(LC_ALL, "");
}

void CVelmoraPlayerApp::LoadSettings() {
    m_config = std::make_shared<CAppConfigData>();
    const CString ini = DefaultConfigIniPath();
    // No settings folder: defaults for the whole run, nothing stored.
    if (!ini.IsEmpty())
        m_config->SetBackend(
            std::make_shared<CAppConfigDataIniFileBackend<CAppConfigDataAppProfileBackend>>(ini));
    m_config->ResetToDefaults();
    m_config->Load();
    SetAppConfigHolder(this);
    if (m_config->device.value.IsEmpty()) {
        CAsioDriverList drivers;
        const std::string chosen =
            ChooseFirstStartDevice(drivers, *CreateDefaultAsioDeviceNameMatcher());
        if (!chosen.empty()) {
            m_config->device.value = CString(utf::Utf8ToUtf16(chosen));
            m_config->Save();
        }
    }
}

void CVelmoraPlayerApp::CopyEngineSettings() {
    SetEngineSettings(EngineSettingsFromConfig(*m_config));
}

void CVelmoraPlayerApp::OnCommand(int id) {
    using namespace view_cmd;
    PlayerContext& context = GetPlayerContext();
    if (id == ID_APP_ABOUT) {
        CDlgAboutbox about(
            [] {
                std::vector<AboutPluginRow> rows;
                if (!GetPlayerContext().initialised)
                    return rows;
                PluginInfoList* raw = nullptr;
                CreatePluginList(&raw);
                std::unique_ptr<PluginInfoList> list(raw);
                for (unsigned i = 0; list && i < unsigned(list->count); ++i)
                    rows.push_back({ToQString(list->GetName(i)), ToQString(list->GetExtension(i)),
                                    ToQString(list->GetVersion(i))});
                return rows;
            },
            m_frame);
        about.exec();
        return;
    }
    if (id == ID_CONFIG_PREFERENCES) {
        ConfigDialogValues values;
        values.device = ToQString(m_config->device.value);
        values.mp3Gapless = m_config->mp3Gapless.value;
        values.thrGapless = m_config->thrGapless.value;
        values.decodeMode = m_config->decodeMode.value;
        values.ramMode = m_config->ramMode.value;
        // The probe goes through the engine's guarded path: the open output is never closed.
        CEngineDeviceProvider devices;
        CDlgConfig dialog(&devices, values, m_frame);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const ConfigDialogValues& chosen = dialog.Values();
        m_config->device.value = FromQString(chosen.device);
        m_config->mp3Gapless.value = chosen.mp3Gapless;
        m_config->thrGapless.value = chosen.thrGapless;
        m_config->decodeMode.value = chosen.decodeMode;
        m_config->ramMode.value = chosen.ramMode;
        m_config->Save();
        if (context.initialised) {
            CopyEngineSettings();
            PostToPlayback(WM_APP_SETTINGS_CHANGED, 0, 0);
        }
    }
}

void CVelmoraPlayerApp::SaveWindowSettings() {
    if (!m_config || !m_frame)
        return;
    // The last restored placement and its column widths, also when the window closes
    // maximised or minimised; nothing of a window that was never restored in this run.
    const CMainFrame::Placement placement = m_frame->RestoredPlacement();
    if (placement.valid) {
        m_config->windowX.value = placement.corner.x();
        m_config->windowY.value = placement.corner.y();
        m_config->windowWidth.value = placement.viewSize.width();
        m_config->windowHeight.value = placement.viewSize.height();
        if (placement.widths[0] != 0) {
            m_config->widthPlaying.value = placement.widths[0];
            m_config->widthArtist.value = placement.widths[1];
            m_config->widthTitle.value = placement.widths[2];
            m_config->widthDuration.value = placement.widths[3];
        }
    }
    m_config->Save();
}

CVelmoraPlayerApp::~CVelmoraPlayerApp() {
    if (g_exitingApp == this)
        g_exitingApp = nullptr;
    Shutdown();
    delete m_frame.data(); // the window (and the list over the rows) goes before the rows
    if (GetAppConfigHolder() == this)
        SetAppConfigHolder(nullptr);
}

bool CVelmoraPlayerApp::InitInstance(const QStringList& arguments) {
    CAppCommandLineInfo info(true);
    info.ParseCommandLine(arguments);
    // The running instance gets absolute paths: it has another working folder.
    QStringList paths;
    for (const QString& path : info.Paths())
        paths << QFileInfo(path).absoluteFilePath();

    QString runtime = InstanceRuntimeDir();
    if (runtime.isEmpty())
        std::fprintf(stderr, "Velmora Audio Player: no runtime folder of this user alone "
                             "(XDG_RUNTIME_DIR); files cannot be handed to a running player.\n");
    switch (DecideInstanceRole(m_lock.get(), runtime, paths)) {
    case InstanceRole::HandedOver:
        return false;
    case InstanceRole::NoAnswer:
        std::fprintf(stderr, "Velmora Audio Player: another instance is running but did not "
                             "answer in time; the files may not have reached it.\n");
        m_exitCode = 1;
        return false;
    case InstanceRole::Foreign:
        std::fprintf(stderr, "Velmora Audio Player: the instance socket belongs to another "
                             "user; running alone, files cannot be handed to a running "
                             "player.\n");
        runtime.clear();
        break;
    case InstanceRole::First:
        break;
    }
    // Before the first window: Qt's buttons and file dialogs speak the tables' language.
    const QString language = QString::fromStdString(strings::CurrentLanguage());
    if (!m_qtTranslation.Load(language))
        std::fprintf(stderr,
                     "Velmora Audio Player: no Qt translation for \"%s\" in %s; Qt's own texts "
                     "stay English.\n",
                     qPrintable(language), qPrintable(CQtTranslation::Folder()));
    LoadSettings();

    PlayerContext& context = GetPlayerContext();
    // The relay's work reaches the UI thread as queued calls, in the order it was made.
    context.postToOwner.Set([this](COwnerPost::Closure closure) {
        QMetaObject::invokeMethod(this, std::move(closure), Qt::QueuedConnection);
    });
    SetErrorManager(this);

    m_rows = std::make_unique<CPlaylistRowStore>();
    m_view = new CVelmoraPlayerView(m_rows.get());
    m_frame = new CMainFrame(m_view);
    context.callback = m_view;
    context.listCtrl = m_rows.get();
    context.listView = m_rows.get();
    context.view = m_view;
    CopyEngineSettings();
    InitializePlayer();
    // Registered after the player's statics were made, so it runs before they are destroyed.
    static const bool atExit = std::atexit(ShutDownAtExit) == 0;
    if (atExit)
        g_exitingApp = this;
    // The first start measures Playing and Duration and shares the rest.
    if (m_config->widthPlaying.value == 0) {
        const auto w = m_view->FirstStartColumnWidths();
        m_config->widthPlaying.value = w[0];
        m_config->widthArtist.value = w[1];
        m_config->widthTitle.value = w[2];
        m_config->widthDuration.value = w[3];
    }
    if (context.initialised)
        SetupPlaylistView(0, 143, 800, 458, m_config->widthPlaying.value,
                          m_config->widthArtist.value, m_config->widthTitle.value,
                          m_config->widthDuration.value);
    m_view->ApplyStartupSettings(*m_config);
    connect(m_view, &CVelmoraPlayerView::commandRequested, this, &CVelmoraPlayerApp::OnCommand);
    m_frame->SetCloseQuestion([this] {
        // The question is about the whole list, so whatever was handed over is in it first.
        if (m_intake)
            m_intake->Finish();
        return m_view->ConfirmDiscardPlaylist() != 0;
    });
    m_frame->SetRemoveEnabler(
        [this] { return GetPlayerContext().initialised && m_rows->GetSelectedCount() > 0; });
    connect(m_frame, &CMainFrame::closing, this, &CVelmoraPlayerApp::Shutdown);
    // Folders are walked and files opened off this thread; the rows come in queued steps.
    m_intake = std::make_unique<CPlaylistIntakeQueue>([this](COwnerPost::Closure closure) {
        QMetaObject::invokeMethod(this, std::move(closure), Qt::QueuedConnection);
    });
    m_intake->SetProgressSink([this](int percent) {
        if (m_view)
            m_view->SetIntakeProgress(percent);
    });
    connect(this, &CVelmoraPlayerApp::pathsArrived, this, [this](const QStringList& paths) {
        if (!GetPlayerContext().initialised)
            return; // the player is down: nothing can take them
        std::vector<CString> list;
        for (const QString& p : paths)
            list.push_back(FromQString(p));
        m_intake->Enqueue(std::move(list));
    });
    RestoreWindowGeometry();
    WatchSystemEvents();

    OnPathsReceived(paths);
    // Other starts are heard only now: whatever they hand over finds the player up and the
    // window shown, and a start that came too early has kept trying until here.
    if (!runtime.isEmpty()) {
        m_receiver = new CInstanceReceiver(this);
        connect(m_receiver, &CInstanceReceiver::pathsReceived, this,
                &CVelmoraPlayerApp::OnPathsReceived);
        if (!m_receiver->Listen(InstanceSocketPath(runtime)))
            std::fprintf(stderr, "Velmora Audio Player: cannot listen for other starts; files "
                                 "opened later start nothing here.\n");
    }
    return true;
}

void CVelmoraPlayerApp::RestoreWindowGeometry() {
    // The frame's parts around the view (the menu bar) are what the window adds to the saved
    // client size.
    if (QLayout* layout = m_frame->layout())
        layout->activate();
    const QSize nonClient = m_frame->size() - m_view->size();
    // Qt's coordinates are already device-independent, so the minimum needs no DPI scaling.
    const int minWidth = 800 - nonClient.width();
    const int minHeight = 600 - nonClient.height();
    if (m_config->windowWidth.value < minWidth)
        m_config->windowWidth.value = minWidth;
    if (m_config->windowHeight.value < minHeight)
        m_config->windowHeight.value = minHeight;
    QList<QRect> monitors;
    for (const QScreen* screen : QGuiApplication::screens())
        monitors << screen->geometry();
    const QPoint saved(m_config->windowX.value, m_config->windowY.value);
    const int caption = m_frame->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    if (IsPositionOnMonitor(saved, m_frame->width(), caption, monitors))
        m_frame->move(saved);
    m_frame->resize(m_config->windowWidth.value + nonClient.width(),
                    m_config->windowHeight.value + nonClient.height());
    m_frame->show();
    m_frame->raise();
    // Showing the window puts its icon, scaled for the window manager, in Qt's pixmap cache,
    // which then looks at itself 30 s later: a wake-up of a player that may be stopped by then.
    // Nothing drawn later needs that copy.
    QPixmapCache::clear();
}

void CVelmoraPlayerApp::WatchSystemEvents() {
    // SIGTERM shuts down as a close would, without the save question. The pipe and the handler
    // are the process's; each application listens to the pipe while it lives.
    if (g_termPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_termPipe) == 0) {
        struct sigaction action {};
        action.sa_handler = OnTermSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }
    if (g_termPipe[0] >= 0) {
        auto* notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char byte;
            [[maybe_unused]] ssize_t n = ::read(g_termPipe[0], &byte, 1);
            Shutdown();
            // Every loop ends, a dialog's too: a question still open would otherwise keep the
            // process alive, and an answer given after the shut-down would reach a player that
            // is gone.
            QCoreApplication::exit(0);
        });
    }
    // Sleep: the output stops first. No system bus or no login manager: nothing is registered.
    // The bus is reached off this thread: a hung bus must not freeze the window.
    m_sleep = new CSleepMonitor(this);
    connect(m_sleep, &CSleepMonitor::unavailable, this, [](const QString& reason) {
        if (!reason.isEmpty())
            std::fprintf(stderr,
                         "Velmora Audio Player: the system bus cannot be used (%s); the output "
                         "is not stopped before the machine sleeps\n",
                         reason.toUtf8().constData());
    });
    connect(m_sleep, &CSleepMonitor::sleepImminent, this, [this] {
        if (!PostToPlayback(WM_APP_STOP, 1, 0))
            m_sleep->OnPlaybackStopped();
    });
    connect(m_view, &CVelmoraPlayerView::playbackStopped, m_sleep,
            &CSleepMonitor::OnPlaybackStopped);
    m_sleep->StartWhenReachable();
    // Devices: sound devices to the playback thread, our disc leaving to the view.
    m_devices = new CDeviceMonitor(this);
    connect(m_devices, &CDeviceMonitor::soundDevicesChanged, this,
            [] { PostToPlayback(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); });
    connect(m_devices, &CDeviceMonitor::discRemoved, m_view, &CVelmoraPlayerView::OnDiscRemoved);
    m_devices->Start();
}

bool CVelmoraPlayerApp::ReportError(const char16_t* text) {
    if (!text)
        return false;
    const QString copy = QString::fromUtf16(text);
    return QMetaObject::invokeMethod(
        this, [this, copy] { ShowError(copy); }, Qt::QueuedConnection);
}

void CVelmoraPlayerApp::ShowError(const QString& text) {
    if (!m_errors)
        m_errors = new CDlgErrorNotify(m_frame);
    m_errors->AddMessage(text);
    m_errors->show();
}

void CVelmoraPlayerApp::OnPathsReceived(const QStringList& paths) {
    if (m_frame) {
        m_frame->raise();
        m_frame->activateWindow();
    }
    if (paths.isEmpty())
        return;
    if (m_shutDown)
        return;
    // The paths wait until the window is up; then they go to the playlist.
    m_pendingPaths << paths;
    if (m_frame)
        emit pathsArrived(std::exchange(m_pendingPaths, {}));
}

void CVelmoraPlayerApp::EndPlayerAtExit() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    PlayerContext& context = GetPlayerContext();
    context.callback = nullptr;
    if (m_intake)
        m_intake->Stop();
    if (context.initialised)
        ShutdownPlayer();
    context.postToOwner.Clear();
}

bool CVelmoraPlayerApp::IsTakingIn() const {
    return m_intake && m_intake->IsBusy();
}

void CVelmoraPlayerApp::Shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (m_receiver)
        m_receiver->Close();
    if (m_sleep)
        m_sleep->Stop();
    if (m_devices)
        m_devices->Stop();
    PlayerContext& context = GetPlayerContext();
    // No event reaches the view from here on, not even the stop that follows.
    context.callback = nullptr;
    if (m_frame)
        m_frame->hide();
    // The worker opens files through the plug-ins, which go with the player.
    if (m_intake)
        m_intake->Stop();
    if (context.initialised)
        ShutdownPlayer();
    // Nothing may reach this object through the relay once it is gone.
    context.postToOwner.Clear();
    // The order and shuffle settings were written by their commands; a saved value the view
    // could not show stays as it was.
    SaveWindowSettings();
    SetErrorManager(nullptr);
    // Last: the next start may run as soon as the lock is free and reads what was saved.
    m_lock->Release();
}
