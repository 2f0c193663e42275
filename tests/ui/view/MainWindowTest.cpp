// The real main window, offscreen: its children where they belong, the menus, and pictures of it
// at 800 and 1200 pixels for a person to look at (build/shots/).

#include "UiTestApp.h"
#include "platform/StringTable.h"
#include "playback/PlayerEvents.h"
#include "playback/control/PlaylistRowStore.h"
#include "ui/controls/CustomButton.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/controls/ExStatic.h"
#include "ui/controls/ImageHelpers.h"
#include "ui/controls/SeekbarSliderCtrl.h"
#include "ui/controls/UiText.h"
#include "ui/view/MainFrame.h"
#include "ui/view/StatusTextArea.h"
#include "ui/view/VelmoraPlayerView.h"
#include "ui/view/ViewTexts.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

using namespace view_cmd;

// The test texts are UTF-8, one title being Japanese, so they are decoded by QString first and
// converted to CString from there.
CString C(const char* utf8) {
    return FromQString(QString::fromUtf8(utf8));
}

// The view and the frame are built over `rows`, so `rows` is declared first. Members are built in
// declaration order and destroyed in reverse, which keeps the row store alive for as long as the
// frame exists.
struct Window {
    CPlaylistRowStore rows;
    CVelmoraPlayerView* view = new CVelmoraPlayerView(&rows);
    CMainFrame frame{view};

    // Fills the window as if a track were playing, without a player: rows, labels and seek bar are
    // set by hand and have to agree with one another. The columns start from the view's own
    // first-start widths, so a test can later compare the list against the same numbers.
    Window() {
        const auto w = view->FirstStartColumnWidths();
        rows.InsertColumn(0, C("Playing"), LVCFMT_LEFT, w[0]);
        rows.InsertColumn(1, C("Artist"), LVCFMT_LEFT, w[1]);
        rows.InsertColumn(2, C("Title"), LVCFMT_LEFT, w[2]);
        rows.InsertColumn(3, C("Duration"), LVCFMT_CENTER, w[3]);
        const char* tracks[][3] = {
            {"Nordlys Ensemble", "Aurora over the Fjord", "4 : 12"},
            {"Nordlys Ensemble", "Winter Light (24-bit 192 kHz)", "6 : 03"},
            {"Clara Brandt", "Sonata in D minor: I. Allegro", "7 : 45"},
            {"Clara Brandt",
             "Sonata in D minor: II. Adagio cantabile, with a title too long to show", "9 : 30"},
            {"Kenji Morita", "夜明けの川", "5 : 21"},
            {"The Quiet Rooms", "Empty Stations (DSD128)", "3 : 58"},
        };
        for (int i = 0; i < 6; ++i) {
            // Row 1 alone gets the value 1. It is the track that the title and artist labels name
            // further down.
            rows.InsertItem(i, CString(), i == 1 ? 1 : 0);
            rows.SetItemText(i, 1, C((std::string("  ") + tracks[i][0]).c_str()));
            rows.SetItemText(i, 2, C((std::string("  ") + tracks[i][1]).c_str()));
            rows.SetItemText(i, 3, C(tracks[i][2]));
        }
        // Rows count from 0, so the selected row is the Adagio, whose title is too long for its
        // column. The pictures then show a selected row and a cut title together.
        rows.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
        view->TitleLabel()->SetText(QStringLiteral("Winter Light (24-bit 192 kHz)"));
        view->ArtistLabel()->SetText(QStringLiteral("Nordlys Ensemble"));
        view->ElapsedLabel()->SetText(QStringLiteral("1:07"));
        view->TotalLabel()->SetText(QStringLiteral("   6:03"));
        view->StatusLine()->SetText(QStringLiteral("FLAC 192.0kHz 24bit  "));
        // The range and the position are in seconds and match the labels: 6:03 is 6 * 60 + 3 =
        // 363, and 1:07 is 67.
        view->SeekBar()->setRange(0, 363);
        view->SeekBar()->SetPos(67);
        view->SeekBar()->setEnabled(true);
    }
    // The width is given to the frame, while the menu bar's height is added to 600 so that the bar
    // does not take its space from the view. Pending events are handled before returning, because
    // geometry read earlier could still be that of the old layout.
    void ResizeViewTo(int width) {
        frame.resize(width, 600 + frame.menuBar()->sizeHint().height());
        frame.show();
        QApplication::processEvents();
    }
};

class MainWindow : public ::testing::Test {
protected:
    // Qt widgets need an application object, so it is requested before a test builds its Window.
    void SetUp() override { UiTestApp(); }
};

TEST_F(MainWindow, ChildrenSitWhereTheLayoutPutsThem) {
    Window w;
    w.ResizeViewTo(1000);
    CVelmoraPlayerView* view = w.view;
    EXPECT_EQ(view->width(), 1000);
    EXPECT_EQ(view->SeekBar()->geometry(), QRect(494, 93, 316, 40));
    // The title starts at x 530 and is 1000 - 532 = 468 wide, so it ends at 998 and leaves two
    // pixels free at the right edge of the view.
    EXPECT_EQ(view->TitleLabel()->geometry(), QRect(530, 16, 1000 - 532, 24));
    EXPECT_EQ(view->List()->geometry().top(), 143);
    EXPECT_EQ(view->List()->width(), 1000);
    EXPECT_EQ(view->Button(1)->geometry(), QRect(356, 13, 90, 90)); // Play
    EXPECT_FALSE(view->Button(2)->isVisible());                     // Pause hidden at start
    // QRect::bottom() is top + height - 1, hence the added 1 on the left. The one on the right is
    // real: the status line reaches one pixel below the view.
    EXPECT_EQ(view->StatusLine()->geometry().bottom() + 1, view->height() + 1);
    // The columns fill the list; Playing and Duration keep their widths.
    const auto first = view->FirstStartColumnWidths();
    EXPECT_EQ(w.rows.GetColumnWidth(0), first[0]);
    EXPECT_EQ(w.rows.GetColumnWidth(3), first[3]);
}

TEST_F(MainWindow, MenusInEveryLanguageAndTheShortcuts) {
    struct Case {
        const char* lang;
        const char* file;
        const char* exit;
    };
    const Case cases[] = {{"en", "&File", "&Exit"},
                          {"de", "&Datei", "&Beenden"},
                          {"fr", "&Fichier", "&Quitter"},
                          {"ja", "ファイル(&F)", "終了(&E)"}};
    for (const Case& c : cases) {
        strings::SetLanguageForTests(c.lang);
        // A new window is built after the language has been set, so the test does not depend on an
        // existing window changing its texts.
        Window w;
        EXPECT_EQ(w.frame.FileMenu()->title(), QString::fromUtf8(c.file)) << c.lang;
        EXPECT_EQ(w.view->Action(ID_APP_EXIT)->text(), QString::fromUtf8(c.exit)) << c.lang;
    }
    strings::SetLanguageForTests("");
    Window w;
    EXPECT_EQ(w.view->Action(ID_FILE_OPEN)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(w.view->Action(ID_FILE_NEW_PLAYLIST)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(w.view->Action(ID_FILE_SAVE_PLAYLIST)->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_EQ(w.frame.minimumSize(), QSize(800, 600));
}

TEST_F(MainWindow, IndicatorsCycleAndShuffleFollowsTheMenu) {
    Window w;
    w.ResizeViewTo(800);
    CVelmoraPlayerView* view = w.view;
    // The window starts in mode 0, and the clicks lead to 2, then 1, then back to 0. That is why
    // the default order must be the checked one after the loop.
    const int expected[] = {2, 1, 0};
    for (int mode : expected) {
        // A click changes which of the three indicators is shown, so the visible one is looked up
        // again for each step. isVisible() is true only inside a shown window, so ResizeViewTo()
        // has to come first.
        QAbstractButton* visible = nullptr;
        for (int i : {5, 6, 7})
            if (view->Button(i)->isVisible())
                visible = view->Button(i);
        ASSERT_NE(visible, nullptr);
        visible->click();
        EXPECT_EQ(view->RepeatMode(), mode);
    }
    EXPECT_TRUE(view->Action(ID_ORDER_DEFAULT)->isChecked());
    view->Button(8)->click(); // shuffle off -> on
    EXPECT_TRUE(view->Shuffle());
    EXPECT_TRUE(view->Action(ID_PLAY_SHUFFLE)->isChecked());
    EXPECT_TRUE(view->Button(9)->isVisible());
    view->Action(ID_PLAY_SHUFFLE)->trigger(); // and off again from the menu
    EXPECT_FALSE(view->Shuffle());
    EXPECT_TRUE(view->Button(8)->isVisible());
}

TEST_F(MainWindow, TheVerticalBarNarrowsArtistAndTitleNotDuration) {
    Window w;
    w.ResizeViewTo(900);
    CExListCtrl* list = w.view->List();
    QHeaderView* header = list->header();
    QScrollBar* bar = list->verticalScrollBar();
    // The six rows must fit without a bar here. Otherwise the widths taken next would already be
    // reduced by it and could not serve as the reference for both steps.
    ASSERT_FALSE(bar->isVisibleTo(list));
    const int duration = header->sectionSize(3);
    const int shared = w.rows.GetColumnWidth(1) + w.rows.GetColumnWidth(2);
    struct Step {
        const char* name;
        int rows; // in the list after the step
        bool bar;
    };
    const Step steps[] = {{"rows beyond the page", 40, true}, {"back to a few", 3, false}};
    for (const Step& step : steps) {
        // At most one of the two loops runs in a step: the first step grows the list from 6 to 40
        // rows, the second deletes from the end until 3 are left.
        while (w.rows.GetItemCount() < step.rows)
            w.rows.InsertItem(w.rows.GetItemCount(), CString(), 0);
        while (w.rows.GetItemCount() > step.rows)
            w.rows.DeleteItem(w.rows.GetItemCount() - 1);
        // The bar comes and goes with later layout events, so the test waits for it, then handles
        // what is still pending before it reads the column widths.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisibleTo(list) == step.bar; }, 5000))
            << step.name;
        QApplication::processEvents();
        const int v = step.bar ? bar->width() : 0;
        EXPECT_EQ(header->sectionSize(3), duration) << step.name;
        // Artist and Title together give up exactly the bar's width: with a bar of 14 pixels, a
        // shared 700 becomes 686. One pixel of tolerance leaves room for rounding when the loss is
        // divided between two columns.
        EXPECT_NEAR(w.rows.GetColumnWidth(1) + w.rows.GetColumnWidth(2), shared - v, 1)
            << step.name;
        EXPECT_EQ(header->sectionPosition(3) + header->sectionSize(3), list->viewport()->width())
            << step.name << ": Duration does not reach the edge";
    }
}

TEST_F(MainWindow, ConfigureIsGreyedFromTheTrackStartUntilTheStop) {
    Window w;
    // A submenu is greyed through its menuAction(), the entry that stands for it in the parent
    // menu.
    QAction* configure = w.frame.ConfigureMenu()->menuAction();
    struct Step {
        const char* name;
        int code;
        int value;
        bool enabled;
    };
    // The steps run on one window and build on one another. Neither pausing nor resuming may
    // enable the entry, and the second start shows that the stop did not release it for good.
    const Step steps[] = {
        {"started", PB_EVENT_TRACK_STARTED, 0, false},
        {"paused", PB_EVENT_PAUSE_STATE, 0, false},
        {"resumed", PB_EVENT_PAUSE_STATE, 1, false},
        {"stopped", PB_EVENT_STOPPED, 0, true},
        {"started again", PB_EVENT_TRACK_STARTED, 0, false},
    };
    EXPECT_TRUE(configure->isEnabled());
    for (const Step& step : steps) {
        PlayerEventArg arg;
        arg.value = step.value;
        arg.started = {120, 0, 0};
        w.view->OnPlayerEvent(step.code, arg);
        EXPECT_EQ(configure->isEnabled(), step.enabled) << step.name;
    }
}

TEST_F(MainWindow, SeekTipFollowsTheThumbAndTellsTheTimeOfTheMoment) {
    Window w;
    w.ResizeViewTo(800);
    CSeekbarSliderCtrl* bar = w.view->SeekBar();
    bar->SetPos(2);
    // Hovering: the time of now, kept up to date while the tip shows.
    const QPoint local = bar->ThumbRect().center();
    // The tool tip event is sent directly, so the test does not have to wait for the hover delay.
    QHelpEvent hover(QEvent::ToolTip, local, bar->mapToGlobal(local));
    QApplication::sendEvent(bar, &hover);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), SeekTipText(2));
    // No second hover event is sent: moving the position has to be enough to renew the text of a
    // tip already on screen.
    bar->SetPos(4);
    EXPECT_EQ(QToolTip::text(), SeekTipText(4));
    QToolTip::hideText();
    // QToolTip::hideText() takes effect after a short delay. A tip left over from hovering would
    // satisfy the visibility check of the drag below.
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));

    // Dragging: the tip shows the thumb's position above the thumb, and goes at the release.
    const QWidget* tip = nullptr;
    // QToolTip does not hand out its window, so it is found among the top-level widgets by Qt's
    // class name. Both returns are cast because a lambda without a declared return type needs the
    // same type from each.
    auto tipLabel = [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                return static_cast<const QWidget*>(top);
        return static_cast<const QWidget*>(nullptr);
    };
    QTest::mousePress(bar, Qt::LeftButton, {}, bar->ThumbRect().center());
    for (int x : {120, 200, 60}) {
        // A move during a drag has no button of its own but reports the left one as held, so the
        // event is built by hand with both values. The x values go right and then back left.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, local.y()),
                         bar->mapToGlobal(QPointF(x, local.y())), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        ASSERT_TRUE(QToolTip::isVisible()) << x;
        EXPECT_EQ(QToolTip::text(), SeekTipText(bar->value())) << x;
        tip = tipLabel();
        ASSERT_NE(tip, nullptr) << x;
        // The thumb has moved with the event, so its rectangle is read again. It is mapped to
        // global coordinates because the geometry of the tip, a top-level window, is global too.
        const QRect thumb(bar->mapToGlobal(bar->ThumbRect().topLeft()), bar->ThumbRect().size());
        EXPECT_LE(std::abs(tip->geometry().left() - thumb.center().x()), 8) << x;
        EXPECT_LE(tip->geometry().bottom(), thumb.top()) << x << ": the tip covers the thumb";
    }
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(60, local.y()));
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

// The view keeps only the part of the header image that it paints: what shows must still be
// that image, wherever no control covers it, and the page colour right of it.
TEST_F(MainWindow, HeaderShowsTheTopOfItsImageAt800And1200) {
    const QImage header = LoadPngResource(300);
    ASSERT_FALSE(header.isNull());
    for (int width : {800, 1200}) {
        Window w;
        w.ResizeViewTo(width);
        const QImage shot = w.view->grab().toImage();
        QRegion covered;
        // Direct children are enough, since a nested widget is clipped to its parent, and their
        // geometry is already in view coordinates.
        for (QWidget* child : w.view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                covered += child->geometry();
        int compared = 0;
        for (int y = 0; y < CVelmoraPlayerView::kHeaderHeight; ++y)
            for (int x = 0; x < width; ++x) {
                if (covered.contains(QPoint(x, y)))
                    continue;
                // The image is expected unscaled with its corner at 0,0, so a view pixel is
                // compared with the image pixel at the same coordinates.
                const QRgb want =
                    x < CVelmoraPlayerView::kHeaderWidth ? header.pixel(x, y) : qRgb(250, 250, 250);
                ASSERT_EQ(shot.pixel(x, y), want) << width << ": " << x << "," << y;
                ++compared;
            }
        // Without a lower limit the test would also pass if the controls covered the whole header
        // and nothing had been compared.
        EXPECT_GT(compared, 40000) << width;
    }
}

TEST_F(MainWindow, PicturesAt800And1200) {
    const QString dir = QStringLiteral(VELMORA_BIN_DIR "/../shots");
    QDir().mkpath(dir);
    for (int width : {800, 1200}) {
        Window w;
        w.ResizeViewTo(width);
        // The frame is grabbed instead of the view, so the picture includes the menu bar. The
        // files are main-800.png and main-1200.png, and a new run overwrites them.
        const QImage shot = w.frame.grab().toImage();
        EXPECT_EQ(shot.width(), width);
        ASSERT_TRUE(shot.save(dir + QStringLiteral("/main-%1.png").arg(width)));
    }
}

} // namespace
