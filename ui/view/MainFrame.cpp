#include "ui/view/MainFrame.h"

#include "playback/control/PlaylistRowStore.h"
#include "ui/controls/ExHeaderCtrl.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/controls/ImageHelpers.h"
#include "ui/controls/UiText.h"
#include "ui/view/VelmoraPlayerView.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenuBar>
#include <QPixmap>

using namespace view_cmd;

CMainFrame::CMainFrame(CVelmoraPlayerView* view, QWidget* parent)
    : QMainWindow(parent), m_view(view) {
    setCentralWidget(view);
    setMinimumSize(800, 600);
    setWindowIcon(QIcon(QPixmap::fromImage(LoadPngResource(110))));
    setWindowTitle(UiString(57344, QStringLiteral("Velmora Audio Player")));
    connect(view, &CVelmoraPlayerView::windowTitleChanged, this, &QWidget::setWindowTitle);

    QMenuBar* bar = menuBar();
    m_file = bar->addMenu(UiString(200, QStringLiteral("&File")));
    for (int id : {ID_FILE_OPEN, ID_FILE_OPEN_CD})
        m_file->addAction(view->Action(id));
    m_file->addSeparator();
    for (int id : {ID_FILE_ADD, ID_LIST_REMOVE})
        m_file->addAction(view->Action(id));
    m_file->addSeparator();
    for (int id : {ID_FILE_NEW_PLAYLIST, ID_FILE_LOAD_PLAYLIST, ID_FILE_SAVE_PLAYLIST})
        m_file->addAction(view->Action(id));
    m_file->addSeparator();
    m_file->addAction(view->Action(ID_APP_EXIT));

    m_playback = bar->addMenu(UiString(210, QStringLiteral("&Playback")));
    for (int id : {ID_PLAY_STOP, ID_PLAY_PAUSE, ID_PLAY_PLAY, ID_PLAY_PREVIOUS, ID_PLAY_NEXT,
                   ID_PLAY_SHUFFLE})
        m_playback->addAction(view->Action(id));
    m_playback->addSeparator();
    m_order = m_playback->addMenu(UiString(220, QStringLiteral("Order")));
    for (int id : {ID_ORDER_DEFAULT, ID_ORDER_REPEAT_PLAYLIST, ID_ORDER_REPEAT_TITLE})
        m_order->addAction(view->Action(id));

    m_configure = bar->addMenu(UiString(230, QStringLiteral("&Configure")));
    m_configure->addAction(view->Action(ID_CONFIG_PREFERENCES));
    // The whole pop-up is greyed while its one item is: from a track's start until the stop.
    QAction* preferences = view->Action(ID_CONFIG_PREFERENCES);
    m_configure->menuAction()->setEnabled(preferences->isEnabled());
    connect(preferences, &QAction::changed, this, [this, preferences] {
        m_configure->menuAction()->setEnabled(preferences->isEnabled());
    });
    m_help = bar->addMenu(UiString(240, QStringLiteral("&Help")));
    m_help->addAction(view->Action(ID_APP_ABOUT));

    // Remove is offered only with the player up and a row selected, checked as the menu opens.
    connect(m_file, &QMenu::aboutToShow, this, [this] {
        m_view->Action(ID_LIST_REMOVE)->setEnabled(m_removeEnabler && m_removeEnabler());
    });
    connect(view->Action(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
    // Shortcuts live on the window so they work whichever child has the focus.
    for (int id : {ID_FILE_NEW_PLAYLIST, ID_FILE_OPEN, ID_FILE_SAVE_PLAYLIST})
        addAction(view->Action(id));
    // A border the user drags in the restored window is part of its placement.
    connect(view->List()->Header(), &QHeaderView::sectionResized, this,
            [this] { NoteRestoredPlacement(); });
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    NoteRestoredPlacement();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    NoteRestoredPlacement(); // the view has laid its columns out by now
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    constexpr Qt::WindowStates kLarge = Qt::WindowMaximized | Qt::WindowFullScreen;
    if ((windowState() & kLarge) && !(change->oldState() & kLarge))
        m_maximisedAt = std::chrono::steady_clock::now();
}

void CMainFrame::NoteRestoredPlacement() {
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    Placement now;
    now.valid = true;
    now.corner = pos();
    now.viewSize = m_view->size();
    now.frameRect = geometry();
    now.at = std::chrono::steady_clock::now();
    const CPlaylistRowStore* rows = m_view->List()->Store();
    if (rows->GetColumnCount() == 4)
        for (int c = 0; c < 4; ++c)
            now.widths[c] = rows->GetColumnWidth(c);
    if (!m_restored.empty() && m_restored.back().frameRect == now.frameRect)
        m_restored.back() = now; // the same place: the columns may have changed
    else
        m_restored.push_back(now);
    constexpr size_t kKept = 8;
    if (m_restored.size() > kKept)
        m_restored.pop_front();
}

CMainFrame::Placement CMainFrame::RestoredPlacement() const {
    if (m_restored.empty())
        return Placement();
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return m_restored.back();
    // A window manager may move and resize the window before it says it is maximised: those
    // steps, just before the state changed and already at the maximised place or size, were
    // never a restored placement.
    constexpr auto kStateLag = std::chrono::milliseconds(250);
    const QRect large = geometry();
    for (auto it = m_restored.rbegin(); it != m_restored.rend(); ++it) {
        const bool partOfMaximising =
            m_maximisedAt - it->at < kStateLag &&
            (it->frameRect.topLeft() == large.topLeft() || it->frameRect.size() == large.size());
        if (!partOfMaximising)
            return *it;
    }
    return m_restored.front();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_closing) {
        event->accept();
        return;
    }
    if (m_closeQuestion && !m_closeQuestion()) {
        event->ignore(); // the save was cancelled: the window and playback stay
        return;
    }
    m_closing = true;
    emit closing();
    event->accept();
}
