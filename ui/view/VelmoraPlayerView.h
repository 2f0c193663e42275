#pragma once
// The main view: the playlist, the seek bar, five transport and five indicator buttons, title,
// artist and time labels and the status line, over the fixed 800 x 143 header picture. Children
// are placed by hand in resizeEvent; the window sizes the view, never the reverse.
//
// The view is the playback-event sink (IPbCallback). The relay hands every event to the UI
// thread in the order the engine made it, so every method here runs on the UI thread only.

#include "playback/PbCallback.h"
#include "ui/controls/SeekbarSliderCtrl.h"
#include "ui/view/ColumnLayout.h"
#include "ui/view/SeekControlHelper.h"

#include <QImage>
#include <QMap>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class CCustomButton;
class CDlgProperty;
class CQtFileDialogs;
class CExListCtrl;
class CExStatic;
class CPlaylistRowStore;
class CStatusTextArea;
class CLcdControl;
class CAppConfigData;
class QAction;
class QActionGroup;
class QMenu;

// Command ids of the menus, buttons and accelerators.
namespace view_cmd {
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_OPEN_CD = 32800;
inline constexpr int ID_FILE_ADD = 32801;
inline constexpr int ID_FILE_NEW_PLAYLIST = 32802;
inline constexpr int ID_FILE_LOAD_PLAYLIST = 32803;
inline constexpr int ID_FILE_SAVE_PLAYLIST = 32804;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_PLAY_STOP = 32810;
inline constexpr int ID_PLAY_PAUSE = 32811;
inline constexpr int ID_PLAY_BUTTON = 32812;
inline constexpr int ID_PLAY_PREVIOUS = 32813;
inline constexpr int ID_PLAY_NEXT = 32814;
inline constexpr int ID_PLAY_SHUFFLE = 32815;
inline constexpr int ID_ORDER_DEFAULT = 32820;
inline constexpr int ID_ORDER_REPEAT_PLAYLIST = 32821;
inline constexpr int ID_ORDER_REPEAT_TITLE = 32822;
inline constexpr int ID_CONFIG_PREFERENCES = 32830;
inline constexpr int ID_LIST_PLAY = 32840;
inline constexpr int ID_LIST_REMOVE = 32841;
inline constexpr int ID_LIST_PROPERTIES = 32842;
inline constexpr int ID_PLAY_PLAY = 32900;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int IDC_SHUFFLE_OFF = 1112;
inline constexpr int IDC_SHUFFLE_ON = 1113;
inline constexpr int IDC_REPEAT_NONE = 1114;
inline constexpr int IDC_REPEAT_TITLE = 1115;
inline constexpr int IDC_REPEAT_PLAYLIST = 1116;
} // namespace view_cmd

class CVelmoraPlayerView : public QWidget,
                           public IPbCallback,
                           public ISeekControlEventListener,
                           public ISeekbarSliderCtrlEventListener {
    Q_OBJECT
public:
    // The steady clock the seek bar's 250 ms guard reads; tests put their own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kHeaderHeight = 143;
    static constexpr int kHeaderWidth = 800;

    explicit CVelmoraPlayerView(CPlaylistRowStore* rows, QWidget* parent = nullptr);
    ~CVelmoraPlayerView() override;

    // The commands as actions, by their ids (menus, buttons and accelerators share them).
    QAction* Action(int id) const { return m_actions.value(id, nullptr); }
    CExListCtrl* List() const { return m_list; }
    CSeekbarSliderCtrl* SeekBar() const { return m_seekBar; }
    CStatusTextArea* StatusLine() const { return m_statusLine; }
    CExStatic* TitleLabel() const { return m_titleLabel; }
    CExStatic* ArtistLabel() const { return m_artistLabel; }
    CExStatic* ElapsedLabel() const { return m_elapsedLabel; }
    CExStatic* TotalLabel() const { return m_totalLabel; }
    CCustomButton* Button(int index) const { return m_buttons[index]; }
    CColumnLayout& Columns() { return m_columns; }
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // The column widths of a first start (measured on the list's fonts).
    CColumnLayout::Widths FirstStartColumnWidths() const;
    void LayoutView(int width, int height);
    void FollowPlaybackTime(int seconds);
    int SeekState() const { return m_seekState; }
    int RepeatMode() const { return m_repeatMode; }
    bool Shuffle() const { return m_shuffle; }
    bool IsPlaying() const { return m_playing; }
    int CurrentRow() const { return m_currentRow; }
    // Shows the order (1114 for 0, 1115 for 1, 1116 for 2) and radio-checks its command; with
    // post and the player up, the context and the playback thread learn it. A mode out of range
    // shows the default order and tells nobody.
    void SetRepeatMode(int mode, bool post);
    // Shows the shuffle state on 1112/1113 and the menu check; with post and the player up, the
    // context and the playback thread learn it.
    void SetShuffle(bool on, bool post);
    // The saved order and shuffle shown, then the engine settings copied: the playback thread
    // learns WM_APP_REPEAT (a mode in range only), WM_APP_SHUFFLE, WM_APP_SETTINGS_CHANGED, in
    // that order.
    void ApplyStartupSettings(const CAppConfigData& config);
    // The list's context menu for the rows selected now (Play, Remove, Properties for one row,
    // Remove for more); none with no row selected, while rows are dragged or with the player
    // down. Its commands arrive as the menu's.
    std::unique_ptr<QMenu> MakeListMenu();

    // The drive of the audio CD the playlist shows ("/dev/sr0"), empty for none.
    void SetCdDrive(const QString& devicePath) { m_cdDrive = devicePath; }
    const QString& CdDrive() const { return m_cdDrive; }
    bool IsCdMode() const { return m_cdMode; }
    // 1 to go on (nothing to lose, or saved), 0 to stop: asked before the playlist is replaced.
    // With the player down it reads no playlist and says go on.
    int ConfirmDiscardPlaylist();
    // Carries out a command that needs the player controller (menus, buttons, the list).
    void RunCommand(int id);

    // A disc left the drive devicePath: our CD's tracks go (a new playlist without the save
    // question) and the drive is forgotten; another drive's change nothing.
    void OnDiscRemoved(const QString& devicePath);

    void UpdateWindowTitle(int percent);
    // The share of the paths being taken in (0 to 99), or -1 once all are in; the title shows
    // it while no track loads.
    void SetIntakeProgress(int percent);
    void UpdateStatusLine();
    void UpdateTimeLabels();

    // IPbCallback.
    void OnPlayRequested() override {}
    int OnPlayerEvent(int code, const PlayerEventArg& arg) override;
    void OnTimeUpdate(int trackSeconds, int playlistSeconds) override;
    void OnPlaylistChanged(int cdModeChange) override;
    void OnRelayEvent10(bool) override {}
    void OnRelayEvent11() override {}
    void OnTrackSkipped(const CString& title, bool clearSelection) override;

    // ISeekControlEventListener.
    void OnSeekTrack(int, bool) override {}
    void OnSeekBegin(int position) override;
    void OnSeekEnd(int position) override;
    // ISeekbarSliderCtrlEventListener.
    void OnDragStateChanged(bool dragging) override;

signals:
    // The target second of a seek, once per drag (the owner relays it to the playback thread).
    void seekRequested(int seconds);
    // A command the view does not carry out itself (playlist, dialogs, exit).
    void commandRequested(int id);
    void windowTitleChanged(const QString& title);
    void loadProgress(int percent);
    void playTimeChanged(int elapsed, int total);
    // The player reported a stop (the sleep monitor waits for it).
    void playbackStopped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeActions();
    void MakeButtons();
    void OnCommand(int id);
    void ShowPlayState(int state); // 0 stopped, 1 playing, 2 paused
    void ShowPlayButton(bool play);
    bool PostToPlayback(uint32_t message, uintptr_t wParam, intptr_t lParam);
    bool RequestPlay(bool fromSelection, bool force);
    void NotePlayRequest(bool accepted);
    void RunOrderCommand(int mode);
    void ResetSeekBar(bool enable);
    int VerticalBarWidth() const; // 0 while the list has no vertical bar
    QString EntryName(int row) const;

    CPlaylistRowStore* m_rows; // not owned
    QImage m_header; // PNG 300; cut to the painted kHeaderWidth x kHeaderHeight once captured
    CExListCtrl* m_list;
    CSeekbarSliderCtrl* m_seekBar;
    CSeekControlHelper m_seekHelper;
    CCustomButton* m_buttons[10] = {};
    CExStatic* m_titleLabel;
    CExStatic* m_artistLabel;
    CExStatic* m_elapsedLabel;
    CExStatic* m_totalLabel;
    CStatusTextArea* m_statusLine;
    CLcdControl* m_lcd[4] = {};
    QMap<int, QAction*> m_actions;
    QActionGroup* m_orderGroup;
    CColumnLayout m_columns;
    Clock m_clock;

    bool m_playing = false;
    bool m_paused = false;
    int m_totalSeconds = 0;
    int m_currentRow = -1;
    int m_intakePercent = -1;
    int m_elapsedSeconds = 0;
    bool m_cdMode = false;
    std::chrono::steady_clock::time_point m_lastDragTick{};
    int m_seekState = 0;       // 0 idle, 1 thumb held, 2 seek posted and not yet confirmed
    bool m_seekable = false;   // the current track's start enabled the seek bar
    unsigned m_seekResets = 0; // counts the bar's resets, so a seek still queued sees one
    bool m_shuffle = false;
    int m_repeatMode = 0;
    // A play request went to the playback thread and no stop has been reported since: the
    // thread owns the output driver, so Preferences stays greyed.
    bool m_playRequested = false;
    int m_lastScrollBarWidth = 0;
    int m_statusHeight = 0;
    QString m_cdDrive;
    std::unique_ptr<CQtFileDialogs> m_dialogs;
    CDlgProperty* m_properties = nullptr;
};
