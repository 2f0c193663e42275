#include "ui/view/VelmoraPlayerView.h"

#include "musicdata/FileTyping.h"
#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "platform/SingleLock.h"
#include "playback/PlayerContext.h"
#include "playback/control/FileDialogs.h"
#include "playback/control/PlayerCommands.h"
#include "playback/control/PlayerQueries.h"
#include "playback/control/PlaylistIntake.h"
#include "playback/control/PlaylistRowStore.h"
#include "playback/settings/AppConfigData.h"
#include "playback/settings/AppConfigHolder.h"
#include "playback/settings/EngineSettingsStore.h"
#include "playback/thread/AudioPlayMessages.h"
#include "playback/thread/ThrAudioPlay.h"
#include "ui/controls/CustomButton.h"
#include "ui/controls/ExHeaderCtrl.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/controls/ExStatic.h"
#include "ui/controls/ImageHelpers.h"
#include "ui/controls/LcdDisplayAreaCtrl.h"
#include "ui/controls/LcdExtDisplayCtrl.h"
#include "ui/controls/LcdRateDisplayCtrl.h"
#include "ui/controls/LcdTimeDisplayCtrl.h"
#include "ui/controls/UiText.h"
#include "ui/dialogs/DlgOpenCD.h"
#include "ui/dialogs/DlgProperty.h"
#include "ui/dialogs/QtFileDialogs.h"
#include "ui/view/StatusTextArea.h"
#include "ui/view/ViewTexts.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

using namespace view_cmd;

namespace {
const QColor kPage(250, 250, 250);
constexpr auto kThumbQuiet = std::chrono::milliseconds(250);

enum ButtonIndex {
    kStop,
    kPlay,
    kPause,
    kPrevious,
    kNext,
    kRepeatNone,
    kRepeatTitle,
    kRepeatPlaylist,
    kShuffleOff,
    kShuffleOn
};

struct ButtonSpec {
    int index, id, x, y, w, h, normal, pressed;
    bool hitTest;
};
// Places and pictures of the ten buttons.
constexpr ButtonSpec kButtons[] = {
    {kPrevious, ID_PLAY_PREVIOUS, 224, 27, 60, 60, 314, 313, true},
    {kStop, ID_PLAY_STOP, 293, 27, 60, 60, 316, 315, true},
    {kPlay, ID_PLAY_BUTTON, 356, 13, 90, 90, 312, 311, true},
    {kPause, ID_PLAY_PAUSE, 356, 13, 90, 90, 309, 308, true},
    {kNext, ID_PLAY_NEXT, 449, 27, 60, 60, 306, 305, true},
    {kRepeatNone, IDC_REPEAT_NONE, 333, 97, 40, 40, 394, 394, false},
    {kRepeatTitle, IDC_REPEAT_TITLE, 333, 97, 40, 40, 396, 396, false},
    {kRepeatPlaylist, IDC_REPEAT_PLAYLIST, 333, 97, 40, 40, 395, 395, false},
    {kShuffleOff, IDC_SHUFFLE_OFF, 426, 97, 40, 40, 392, 392, false},
    {kShuffleOn, IDC_SHUFFLE_ON, 426, 97, 40, 40, 393, 393, false},
};

struct ActionSpec {
    int id;
    uint32_t stringId;
    const char* english;
};
constexpr ActionSpec kActionSpecs[] = {
    {ID_FILE_OPEN, 201, "&Open..."},
    {ID_FILE_OPEN_CD, 202, "Open audio &CD..."},
    {ID_FILE_ADD, 203, "&Add file..."},
    {ID_LIST_REMOVE, 204, "&Remove files"},
    {ID_FILE_NEW_PLAYLIST, 205, "&New playlist"},
    {ID_FILE_LOAD_PLAYLIST, 206, "&Load playlist..."},
    {ID_FILE_SAVE_PLAYLIST, 207, "&Save playlist..."},
    {ID_APP_EXIT, 208, "&Exit"},
    {ID_PLAY_STOP, 211, "Stop"},
    {ID_PLAY_PAUSE, 212, "Pause"},
    {ID_PLAY_PLAY, 213, "Play"},
    {ID_PLAY_PREVIOUS, 214, "Previous"},
    {ID_PLAY_NEXT, 215, "Next"},
    {ID_PLAY_SHUFFLE, 216, "Shuffle (playlist)"},
    {ID_CONFIG_PREFERENCES, 231, "&Preferences..."},
    {ID_APP_ABOUT, 241, "&About Velmora Audio Player..."},
    {ID_ORDER_DEFAULT, 221, "Default"},
    {ID_ORDER_REPEAT_PLAYLIST, 222, "Repeat (playlist)"},
    {ID_ORDER_REPEAT_TITLE, 223, "Repeat (title)"},
    {ID_LIST_PLAY, 250, "Play"},
    {ID_PLAY_BUTTON, 0, "Play"},
    {ID_LIST_PROPERTIES, 252, "Properties"},
};
} // namespace

CVelmoraPlayerView::CVelmoraPlayerView(CPlaylistRowStore* rows, QWidget* parent)
    : QWidget(parent), m_rows(rows), m_header(LoadPngResource(300)),
      m_list(new CExListCtrl(rows, this)), m_seekBar(new CSeekbarSliderCtrl(this)),
      m_titleLabel(new CExStatic(this, CExStatic::StyleEndEllipsis)),
      m_artistLabel(new CExStatic(this, CExStatic::StyleEndEllipsis)),
      m_elapsedLabel(new CExStatic(this)), m_totalLabel(new CExStatic(this, CExStatic::StyleRight)),
      m_statusLine(new CStatusTextArea(this)), m_orderGroup(new QActionGroup(this)),
      m_clock([] { return std::chrono::steady_clock::now(); }) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The display controls are made with the view and stay hidden.
    m_lcd[0] = new CLcdDisplayAreaCtrl(this);
    m_lcd[1] = new CLcdTimeDisplayCtrl(this);
    m_lcd[2] = new CLcdExtDisplayCtrl(this);
    m_lcd[3] = new CLcdRateDisplayCtrl(this);

    MakeActions();

    m_seekBar->SetDragListener(this);
    m_seekHelper.SetListener(this);
    connect(m_seekBar, &CSeekbarSliderCtrl::hScroll, this,
            [this](int code, int position) { m_seekHelper.OnHScroll(code, position); });
    connect(m_seekBar, &CSeekbarSliderCtrl::dragCancelled, this,
            [this] { m_seekHelper.CancelTracking(); });
    m_seekBar->SetSliderGeometry();
    m_seekBar->CaptureBackground(&m_header);
    m_seekBar->setEnabled(false);
    m_seekBar->SetTipText(SeekTipText);

    for (CExStatic* label : {m_titleLabel, m_artistLabel, m_elapsedLabel, m_totalLabel})
        label->SetBackgroundColor(kPage);
    m_titleLabel->SetFontHeight(24);
    m_artistLabel->SetFontHeight(16);
    m_elapsedLabel->SetFontHeight(16);
    m_totalLabel->SetFontHeight(16);
    m_elapsedLabel->setGeometry(537, 80, 50, 16);
    m_totalLabel->setGeometry(730, 80, 50, 16);

    MakeButtons();
    // Only the top of the 1200 x 900 image is ever painted, and the controls have taken their
    // backgrounds: the rest, 4 MB of pixels, would stay resident for nothing.
    m_header = m_header.copy(0, 0, kHeaderWidth, kHeaderHeight);

    m_statusHeight = m_statusLine->fontMetrics().boundingRect(QStringLiteral("________")).height();
    m_dialogs = std::make_unique<CQtFileDialogs>(this);
    SetPlayerCommandSeams(m_dialogs.get(), m_list);
    connect(
        m_list, &CExListCtrl::rowDragDrop, this,
        [](int row) {
            if (GetPlayerContext().initialised)
                MoveSelectedEntries(row);
        },
        Qt::QueuedConnection);
    connect(
        m_list, &CExListCtrl::filesDropped, this,
        [](const QStringList& paths, const QPoint&) {
            if (!GetPlayerContext().initialised)
                return;
            std::vector<CString> list;
            for (const QString& p : paths)
                list.push_back(FromQString(p));
            DropFiles(list);
        },
        Qt::QueuedConnection);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && GetPlayerContext().initialised) {
            PlayActivatedRow(index.row());
            NotePlayRequest(true);
        }
    });
    // A dragged path is taken as the intake would take it: a folder, or a file whose extension
    // is the player's or a loaded plug-in's, or a playlist file.
    m_list->SetPlayablePredicate([](const QString& path) {
        const PlayerContext& context = GetPlayerContext();
        if (!context.initialised)
            return false;
        const CString p = FromQString(path);
        return MatchesExtension(context.audioExtensions, p) != 0 ||
               MatchesExtension(context.playlistExtensions, p) != 0;
    });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (std::unique_ptr<QMenu> menu = MakeListMenu())
            menu->exec(m_list->viewport()->mapToGlobal(at));
    });
    m_list->SetMinColumnWidth(100);
    m_list->SetLargeFonts();
    m_list->EnableFileDrop(true);
    m_list->SetDragMode(1);
    for (QWidget* child : findChildren<QWidget*>())
        if (child != m_list && !m_list->isAncestorOf(child))
            child->installEventFilter(this);
    m_list->installEventFilter(this);
    // The list shows or hides its vertical bar when it lays its rows out, after the rows came:
    // Artist and Title make room for it (or take it back) then.
    m_list->verticalScrollBar()->installEventFilter(this);
    ShowPlayState(0);
    resize(kHeaderWidth, 600);
}

CVelmoraPlayerView::~CVelmoraPlayerView() {
    SetPlayerCommandSeams(nullptr, nullptr);
}

int CVelmoraPlayerView::ConfirmDiscardPlaylist() {
    PlayerContext& context = GetPlayerContext();
    if (!context.initialised || !context.playlist)
        return 1;
    int modified = 0;
    {
        CSingleLock lock(context.playlist->GetImpl()->Lock(), true);
        modified = context.playlist->GetImpl()->IsModified();
    }
    if (!modified || m_cdMode)
        return 1;
    IFileDialogs* dialogs = GetPlayerCommandDialogs();
    const int answer =
        dialogs ? dialogs->AskQuestion(
                      FromQString(UiString(
                          161, QStringLiteral("Playlist has been changed. Do you want to save?"))),
                      MB_YESNO | MB_ICONQUESTION)
                : IDNO;
    if (answer != IDYES)
        return 1;
    return SavePlaylistCommand() == 0 ? 1 : 0;
}

std::unique_ptr<QMenu> CVelmoraPlayerView::MakeListMenu() {
    if (m_list->IsRowDragging() || !GetPlayerContext().initialised)
        return nullptr;
    const int selected = m_rows->GetSelectedCount();
    if (selected == 0)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // Fresh entries with the list's texts: the shared actions' enabling belongs to the menu bar.
    auto add = [&](int id, uint32_t stringId, const char* english) {
        QAction* action = menu->addAction(UiString(stringId, QString::fromUtf8(english)));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    };
    if (selected == 1) {
        add(ID_LIST_PLAY, 250, "Play");
        menu->addSeparator();
    }
    add(ID_LIST_REMOVE, 251, "Remove");
    if (selected == 1) {
        menu->addSeparator();
        add(ID_LIST_PROPERTIES, 252, "Properties");
    }
    return menu;
}

// Read again after a question or dialog: the player may have been shut down in its loop.
static bool PlayerUp() {
    return GetPlayerContext().initialised;
}

void CVelmoraPlayerView::RunCommand(int id) {
    PlayerContext& context = GetPlayerContext();
    const bool up = context.initialised;
    switch (id) {
    case ID_FILE_OPEN:
        if (ConfirmDiscardPlaylist() && PlayerUp())
            OpenFiles();
        return;
    case ID_FILE_ADD:
        if (up)
            AddFiles();
        return;
    case ID_FILE_NEW_PLAYLIST:
        if (ConfirmDiscardPlaylist() && PlayerUp())
            NewPlaylist();
        return;
    case ID_FILE_LOAD_PLAYLIST:
        if (ConfirmDiscardPlaylist() && PlayerUp())
            LoadPlaylistCommand();
        return;
    case ID_FILE_SAVE_PLAYLIST:
        if (up)
            SavePlaylistCommand();
        return;
    case ID_FILE_OPEN_CD: {
        if (!ConfirmDiscardPlaylist())
            return;
        CDlgOpenCD dialog(window());
        if (dialog.exec() != QDialog::Accepted)
            return;
        m_cdDrive = dialog.DrivePath();
        if (PlayerUp())
            OpenAudioCd(FromQString(m_cdDrive));
        return;
    }
    case ID_PLAY_PLAY:
        if (up)
            RequestPlay(false, false);
        return;
    case ID_PLAY_PREVIOUS:
        if (up)
            RequestPlay(false, true);
        return;
    case ID_LIST_PLAY: {
        if (!up)
            return;
        CAppConfigData* config = GetAppConfig();
        if (!config || config->device.value.IsEmpty()) {
            if (IFileDialogs* dialogs = GetPlayerCommandDialogs())
                dialogs->AskQuestion(
                    FromQString(
                        UiString(160, QStringLiteral("No output device has been selected."))),
                    MB_OK);
            return;
        }
        RequestPlay(true, false);
        return;
    }
    case ID_LIST_REMOVE:
        if (up)
            RemoveSelectedEntries();
        return;
    case ID_LIST_PROPERTIES:
        if (m_rows->GetSelectionMark() < 0)
            return;
        if (!m_properties) {
            m_properties = new CDlgProperty(window());
            m_properties->SetPropertiesSource([](EntryProperties* out) {
                return GetPlayerContext().initialised ? GetEntryProperties(true, out) : -1;
            });
        }
        m_properties->UpdateInfo();
        m_properties->show();
        return;
    default:
        emit commandRequested(id); // the application's and the frame's (About, Preferences, Exit)
    }
}

void CVelmoraPlayerView::MakeActions() {
    for (const ActionSpec& spec : kActionSpecs) {
        const QString text = spec.stringId
                                 ? UiString(spec.stringId, QString::fromUtf8(spec.english))
                                 : QString::fromUtf8(spec.english);
        auto* action = new QAction(text, this);
        action->setData(spec.id);
        m_actions.insert(spec.id, action);
        if (spec.id == ID_PLAY_SHUFFLE) {
            action->setCheckable(true);
            connect(action, &QAction::toggled, this, [this](bool on) {
                SetShuffle(on, true);
                if (CAppConfigData* config = GetAppConfig())
                    config->shuffleMode.value = on ? 1 : 0; // saved with the next save
            });
            continue;
        }
        if (spec.id == ID_ORDER_DEFAULT || spec.id == ID_ORDER_REPEAT_PLAYLIST ||
            spec.id == ID_ORDER_REPEAT_TITLE) {
            action->setCheckable(true);
            m_orderGroup->addAction(action);
        }
        if (spec.id == ID_PLAY_STOP || spec.id == ID_PLAY_PAUSE || spec.id == ID_PLAY_PLAY)
            action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, id = spec.id] { OnCommand(id); });
    }
    m_orderGroup->setExclusive(true);
    m_actions[ID_FILE_NEW_PLAYLIST]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    m_actions[ID_FILE_OPEN]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_actions[ID_FILE_SAVE_PLAYLIST]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_actions[ID_ORDER_DEFAULT]->setChecked(true);
}

void CVelmoraPlayerView::MakeButtons() {
    for (const ButtonSpec& spec : kButtons) {
        auto* button = new CCustomButton(spec.normal, spec.pressed, spec.hitTest, this);
        button->setGeometry(spec.x, spec.y, spec.w, spec.h);
        button->CaptureBackground(&m_header);
        m_buttons[spec.index] = button;
        const int id = spec.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] {
            switch (id) {
            case IDC_SHUFFLE_OFF:
            case IDC_SHUFFLE_ON:
                m_actions[ID_PLAY_SHUFFLE]->toggle(); // the menu item is the truth
                break;
            case IDC_REPEAT_NONE:
            case IDC_REPEAT_TITLE:
            case IDC_REPEAT_PLAYLIST: {
                // default -> repeat playlist -> repeat title -> default
                const int next = m_repeatMode == 0   ? ID_ORDER_REPEAT_PLAYLIST
                                 : m_repeatMode == 2 ? ID_ORDER_REPEAT_TITLE
                                                     : ID_ORDER_DEFAULT;
                m_actions[next]->trigger();
                break;
            }
            default:
                OnCommand(id);
            }
        });
    }
    m_buttons[kPause]->hide();
    m_buttons[kRepeatTitle]->hide();
    m_buttons[kRepeatPlaylist]->hide();
    m_buttons[kShuffleOn]->hide();
}

bool CVelmoraPlayerView::PostToPlayback(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PlayerContext& context = GetPlayerContext();
    return context.initialised && ::PostToPlayback(context, message, wParam, lParam);
}

bool CVelmoraPlayerView::RequestPlay(bool fromSelection, bool force) {
    PlayerContext& context = GetPlayerContext();
    // From the selection with no row selected, the controller posts nothing and still says 0.
    const bool row =
        !fromSelection || (context.listCtrl && context.listCtrl->GetNextSelected(-1) >= 0);
    const bool accepted = PlayEntry(fromSelection, force) == 0 && row && context.playbackThread;
    NotePlayRequest(accepted);
    return accepted;
}

void CVelmoraPlayerView::NotePlayRequest(bool accepted) {
    // The playback thread opens the output driver for the request before any event says so;
    // Preferences closes and probes drivers, so it waits until a stop is reported.
    if (!accepted)
        return;
    m_playRequested = true;
    m_actions[ID_CONFIG_PREFERENCES]->setEnabled(false);
}

void CVelmoraPlayerView::OnCommand(int id) {
    const int state = GetPlayerContext().playerState.load();
    switch (id) {
    case ID_PLAY_STOP:
        PostToPlayback(WM_APP_STOP, 1, 0);
        ShowPlayState(m_playing ? (m_paused ? 2 : 1) : 0); // the check follows the events
        return;
    case ID_PLAY_PAUSE:
        if (state == 1 || state == 2)
            PostToPlayback(WM_APP_PAUSE, 1, 0);
        ShowPlayState(m_playing ? (m_paused ? 2 : 1) : 0);
        return;
    case ID_PLAY_BUTTON:
        if (m_playing) {
            OnCommand(ID_PLAY_PAUSE);
            return;
        }
        RunCommand(ID_PLAY_PLAY);
        return;
    case ID_PLAY_PREVIOUS:
        if (m_elapsedSeconds >= 3)
            RunCommand(ID_PLAY_PREVIOUS); // restart the current entry
        else
            NotePlayRequest(PostToPlayback(WM_APP_PREV, 1, 0));
        return;
    case ID_PLAY_NEXT:
        NotePlayRequest(PostToPlayback(WM_APP_NEXT, 1, 0));
        return;
    case ID_ORDER_DEFAULT:
        RunOrderCommand(0);
        return;
    case ID_ORDER_REPEAT_PLAYLIST:
        RunOrderCommand(2);
        return;
    case ID_ORDER_REPEAT_TITLE:
        RunOrderCommand(1);
        return;
    default:
        if (id == ID_PLAY_PLAY)
            ShowPlayState(m_playing ? (m_paused ? 2 : 1) : 0);
        RunCommand(id);
    }
}

void CVelmoraPlayerView::RunOrderCommand(int mode) {
    SetRepeatMode(mode, true);
    if (CAppConfigData* config = GetAppConfig())
        config->repeatMode.value = mode; // saved with the next save of the settings
}

void CVelmoraPlayerView::SetRepeatMode(int mode, bool post) {
    const bool known = mode >= 0 && mode <= 2;
    if (!known)
        mode = 0;
    m_repeatMode = mode;
    m_buttons[kRepeatNone]->setVisible(mode == 0);
    m_buttons[kRepeatTitle]->setVisible(mode == 1);
    m_buttons[kRepeatPlaylist]->setVisible(mode == 2);
    QAction* check = m_actions[mode == 0   ? ID_ORDER_DEFAULT
                               : mode == 2 ? ID_ORDER_REPEAT_PLAYLIST
                                           : ID_ORDER_REPEAT_TITLE];
    if (!check->isChecked())
        check->setChecked(true);
    PlayerContext& context = GetPlayerContext();
    if (post && known && context.initialised) {
        context.repeatMode = mode;
        PostToPlayback(WM_APP_REPEAT, uintptr_t(mode), 0);
    }
}

void CVelmoraPlayerView::SetShuffle(bool on, bool post) {
    m_shuffle = on;
    m_buttons[kShuffleOn]->setVisible(on);
    m_buttons[kShuffleOff]->setVisible(!on);
    QAction* action = m_actions[ID_PLAY_SHUFFLE];
    if (action->isChecked() != on) {
        const QSignalBlocker block(action);
        action->setChecked(on);
    }
    PlayerContext& context = GetPlayerContext();
    if (post && context.initialised) {
        context.shuffle = on;
        PostToPlayback(WM_APP_SHUFFLE, on ? 1 : 0, 0);
    }
}

void CVelmoraPlayerView::ApplyStartupSettings(const CAppConfigData& config) {
    SetRepeatMode(config.repeatMode.value, true);
    SetShuffle(config.shuffleMode.value != 0, true);
    if (!GetPlayerContext().initialised)
        return;
    SetEngineSettings(EngineSettingsFromConfig(config));
    PostToPlayback(WM_APP_SETTINGS_CHANGED, 0, 0);
}

void CVelmoraPlayerView::ShowPlayState(int state) {
    const bool cd = m_cdMode;
    m_actions[ID_PLAY_STOP]->setChecked(state == 0);
    m_actions[ID_PLAY_PLAY]->setChecked(state == 1);
    m_actions[ID_PLAY_PAUSE]->setChecked(state == 2);
    const bool stopped = state == 0;
    for (int id : {ID_FILE_OPEN, ID_FILE_OPEN_CD, ID_FILE_NEW_PLAYLIST, ID_FILE_LOAD_PLAYLIST})
        m_actions[id]->setEnabled(stopped);
    m_actions[ID_FILE_ADD]->setEnabled(!cd);
    m_actions[ID_FILE_SAVE_PLAYLIST]->setEnabled(stopped && !cd);
    m_actions[ID_CONFIG_PREFERENCES]->setEnabled(stopped && !m_playRequested);
}

void CVelmoraPlayerView::ShowPlayButton(bool play) {
    m_buttons[kPlay]->setVisible(play);
    m_buttons[kPause]->setVisible(!play);
}

CColumnLayout::Widths CVelmoraPlayerView::FirstStartColumnWidths() const {
    QFont font = m_list->font();
    font.setPixelSize(18);
    const QFontMetrics metrics(font);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin);
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return CColumnLayout::FirstStartWidths(
        metrics.horizontalAdvance(UiString(25001, QStringLiteral("Playing"))),
        metrics.horizontalAdvance(UiString(25004, QStringLiteral("Duration"))), margin, scroll);
}

int CVelmoraPlayerView::VerticalBarWidth() const {
    // Visible to the list, not on the screen: a window not yet shown lays out the same.
    const QScrollBar* bar = m_list->verticalScrollBar();
    return bar->isVisibleTo(m_list) ? bar->width() : 0;
}

void CVelmoraPlayerView::LayoutView(int width, int height) {
    m_titleLabel->setGeometry(530, 16, width - 532, 24);
    m_artistLabel->setGeometry(530, 48, width - 532, 24);
    const int v = VerticalBarWidth();
    const int h = m_statusHeight;
    m_statusLine->setGeometry(0, height - h + 1, width, h);
    m_list->setGeometry(0, kHeaderHeight, width, height - h - 142);
    if (m_rows->GetColumnCount() == 4) {
        CColumnLayout::Widths current;
        for (int c = 0; c < 4; ++c)
            current[c] = m_rows->GetColumnWidth(c);
        const CColumnLayout::Widths next = m_columns.Layout(current, width, v);
        for (int c = 0; c < 4; ++c)
            if (next[c] != current[c])
                m_rows->SetColumnWidth(c, next[c]);
    }
}

void CVelmoraPlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutView(width(), height());
}

void CVelmoraPlayerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), kHeaderHeight), kPage);
    if (!m_header.isNull())
        p.drawImage(QPoint(0, 0), m_header, QRect(0, 0, kHeaderWidth, kHeaderHeight));
    // What the list and the status line leave at the bottom.
    const int bottom = m_list->geometry().bottom() + 1;
    if (bottom < height())
        p.fillRect(QRect(0, bottom, width(), height() - bottom), kPage);
}

bool CVelmoraPlayerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list->verticalScrollBar()) {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
            VerticalBarWidth() != m_lastScrollBarWidth) {
            m_lastScrollBarWidth = VerticalBarWidth();
            LayoutView(width(), height());
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_list) {
            if (key->key() == Qt::Key_Delete) {
                RunCommand(ID_LIST_REMOVE);
                return true;
            }
            return QWidget::eventFilter(watched, event);
        }
        // Up and Down move the playlist selection whichever control has the focus.
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            QApplication::sendEvent(m_list, &copy);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CVelmoraPlayerView::OnSeekBegin(int) {
    m_seekState = 1;
}

void CVelmoraPlayerView::OnSeekEnd(int position) {
    if (m_seekState != 1)
        return;
    // The seek goes out as a queued call, so the thumb's last notifications are done first.
    // The thumb waits for a confirmation only while a seek is really on its way: a player
    // whose playback thread never started would confirm nothing and freeze it for good.
    const PlayerContext& context = GetPlayerContext();
    const bool up = context.initialised && context.playbackThread;
    m_seekState = up ? 2 : 0;
    if (up)
        QMetaObject::invokeMethod(
            this,
            [this, position, resets = m_seekResets] {
                // A start, stop or load handled meanwhile reset the bar: the second belongs to
                // a track that is no longer there.
                if (resets != m_seekResets)
                    return;
                emit seekRequested(position);
                if (!PostToPlayback(WM_APP_SEEK, uintptr_t(position), 0) && m_seekState == 2)
                    m_seekState = 0;
            },
            Qt::QueuedConnection);
}

void CVelmoraPlayerView::OnDragStateChanged(bool) {
    m_lastDragTick = m_clock();
}

void CVelmoraPlayerView::FollowPlaybackTime(int seconds) {
    if (m_seekHelper.IsTracking() || m_seekState != 0 || m_seekBar->IsDragging())
        return;
    const auto now = m_clock();
    if (now - m_lastDragTick >= kThumbQuiet || now < m_lastDragTick)
        m_seekBar->SetPos(seconds);
}

void CVelmoraPlayerView::ResetSeekBar(bool enable) {
    ++m_seekResets;
    m_seekBar->CancelDrag();
    m_seekHelper.CancelTracking();
    m_seekState = 0;
    m_seekBar->SetPos(0);
    m_seekBar->setEnabled(enable);
}

QString CVelmoraPlayerView::EntryName(int row) const {
    PlayerContext& context = GetPlayerContext();
    if (!context.playlist || row < 0)
        return QString();
    TrackInfo entry;
    if (context.playlist->GetImpl()->GetEntry(row, &entry) != 0)
        return QString();
    return ToQString(entry.title.IsEmpty() ? entry.displayName : entry.title);
}

int CVelmoraPlayerView::OnPlayerEvent(int code, const PlayerEventArg& arg) {
    PlayerContext& context = GetPlayerContext();
    switch (code) {
    case PB_EVENT_TRACK_STARTED: {
        m_playing = true;
        m_paused = false;
        m_totalSeconds = arg.started.totalSeconds;
        TrackInfo entry;
        const int count = context.playlist ? context.playlist->GetCount() : 0;
        const bool known =
            context.playlist && arg.started.entryIndex >= 0 && arg.started.entryIndex < count &&
            context.playlist->GetImpl()->GetEntry(arg.started.entryIndex, &entry) == 0;
        // A start past the playlist's end shows nothing of another entry.
        m_currentRow = known ? arg.started.entryIndex : -1;
        if (known) {
            m_rows->SetItemImage(m_currentRow, 1);
            m_rows->EnsureVisible(m_currentRow);
            m_titleLabel->SetText(
                ToQString(entry.title.IsEmpty() ? entry.displayName : entry.title));
            m_artistLabel->SetText(ToQString(entry.artist));
        } else {
            m_titleLabel->SetText(QString());
            m_artistLabel->SetText(QString());
        }
        if (arg.started.userFlag)
            m_rows->SetItemState(-1, 0, LVIS_SELECTED);
        ShowPlayState(1);
        UpdateWindowTitle(-1);
        m_list->SetDragMode(m_cdMode ? 0 : 1);
        m_list->EnableFileDrop(!m_cdMode);
        m_seekBar->setRange(0, m_totalSeconds > 0 ? m_totalSeconds : 0);
        m_seekable = known && entry.lengthFrames != 0;
        ResetSeekBar(m_seekable);
        ShowPlayButton(false);
        UpdateStatusLine();
        break;
    }
    case PB_EVENT_PAUSE_STATE:
        m_paused = arg.value == 0;
        ShowPlayState(m_paused ? 2 : 1);
        ShowPlayButton(m_paused);
        if (m_currentRow >= 0)
            m_rows->EnsureVisible(m_currentRow);
        break;
    case PB_EVENT_STOPPED:
        m_playing = false;
        m_paused = false;
        m_cdMode = arg.value != 0;
        m_elapsedSeconds = 0;
        emit playTimeChanged(0, 0);
        m_currentRow = -1;
        m_playRequested = false;
        ShowPlayState(0);
        UpdateWindowTitle(-1);
        if (!m_cdMode) {
            m_list->SetDragMode(1);
            m_list->EnableFileDrop(true);
        }
        m_seekable = false;
        ResetSeekBar(false);
        ShowPlayButton(true);
        m_titleLabel->SetText(QString());
        m_artistLabel->SetText(QString());
        m_elapsedLabel->SetText(QString());
        m_totalLabel->SetText(QString());
        m_statusLine->SetText(QString());
        emit playbackStopped();
        break;
    case PB_EVENT_LOAD_PROGRESS:
        ResetSeekBar(false);
        if (arg.value >= 0 && arg.value <= 100) {
            emit loadProgress(arg.value);
            if (m_rows->GetItemCount() > 0) {
                // The whole track is in: the seek bar works again as the track's start left it
                // (never for a track of no length).
                m_seekBar->setEnabled(arg.value == 100 && m_seekable);
                UpdateWindowTitle(arg.value < 100 ? arg.value : -1);
            }
        }
        break;
    case PB_EVENT_SEEK_DONE:
        if (m_seekState == 2)
            m_seekState = 0;
        break;
    default:
        break;
    }
    return 0;
}

void CVelmoraPlayerView::OnTimeUpdate(int trackSeconds, int) {
    FollowPlaybackTime(trackSeconds);
    m_elapsedSeconds = trackSeconds;
    emit playTimeChanged(trackSeconds, m_totalSeconds);
    UpdateTimeLabels();
    UpdateStatusLine();
}

void CVelmoraPlayerView::OnPlaylistChanged(int cdModeChange) {
    if (cdModeChange == 1)
        m_cdMode = true;
    else if (cdModeChange == 2)
        m_cdMode = false;
    UpdateStatusLine();
    ShowPlayState(m_playing ? (m_paused ? 2 : 1) : 0);
    const int v = VerticalBarWidth();
    if (v != m_lastScrollBarWidth) {
        m_lastScrollBarWidth = v;
        QMetaObject::invokeMethod(
            this, [this] { LayoutView(width(), height()); }, Qt::QueuedConnection);
    }
}

void CVelmoraPlayerView::OnDiscRemoved(const QString& devicePath) {
    if (m_cdDrive.isEmpty() || devicePath != m_cdDrive)
        return;
    // CD mode skips the save question, so New playlist runs without it.
    if (m_cdMode && GetPlayerContext().initialised)
        NewPlaylist();
    m_cdDrive.clear();
}

void CVelmoraPlayerView::OnTrackSkipped(const CString&, bool clearSelection) {
    if (clearSelection)
        m_rows->SetItemState(-1, 0, LVIS_SELECTED);
}

void CVelmoraPlayerView::UpdateWindowTitle(int percent) {
    const QString app = UiString(57344, QStringLiteral("Velmora Audio Player"));
    const QString name = EntryName(m_currentRow);
    const bool hasEntry = m_currentRow >= 0;
    // A track loading shows its own share; otherwise the intake's, if one runs.
    const int shown = hasEntry && percent >= 0 ? percent : m_intakePercent;
    emit windowTitleChanged(
        WindowTitleText(app, name, hasEntry, shown, UiString(170, QStringLiteral("Loading"))));
}

void CVelmoraPlayerView::SetIntakeProgress(int percent) {
    if (percent == m_intakePercent)
        return;
    m_intakePercent = percent;
    UpdateWindowTitle(-1);
}

void CVelmoraPlayerView::UpdateStatusLine() {
    PlayerContext& context = GetPlayerContext();
    TrackInfo entry;
    if (m_currentRow < 0 || !context.playlist ||
        context.playlist->GetImpl()->GetEntry(m_currentRow, &entry) != 0) {
        m_statusLine->SetText(QString());
        return;
    }
    m_statusLine->SetText(StatusLineText(ToQString(entry.formatText), entry.format.nSamplesPerSec,
                                         entry.format.wBitsPerSample));
}

void CVelmoraPlayerView::UpdateTimeLabels() {
    if (m_currentRow < 0) {
        m_titleLabel->SetText(QString());
        m_artistLabel->SetText(QString());
        m_elapsedLabel->SetText(QString());
        m_totalLabel->SetText(QString());
        return;
    }
    m_elapsedLabel->SetText(ElapsedText(m_elapsedSeconds));
    m_totalLabel->SetText(TotalText(m_totalSeconds));
}
