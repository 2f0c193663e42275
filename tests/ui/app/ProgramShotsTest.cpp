// The program as it starts: the application with a few generated files on its command line,
// pictured at 800 and 1200 pixels (build-asan/shots/program-*.png) for a person to look at.

#include "AppTestEnv.h"
#include "UiTestApp.h"
#include "fixtures/WavWriter.h"
#include "platform/StringTable.h"
#include "playback/PlayerContext.h"
#include "playback/control/PlaylistRowStore.h"
#include "support/TestFiles.h"
#include "ui/app/VelmoraPlayerApp.h"
#include "ui/controls/CustomButton.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/controls/SeekbarSliderCtrl.h"
#include "ui/dialogs/DlgAboutbox.h"
#include "ui/view/MainFrame.h"
#include "ui/view/PlaylistRowModel.h"
#include "ui/view/VelmoraPlayerView.h"

#include <QDir>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testing_support::TempDir;

TEST(ProgramShots, StartsWithItsFilesListed) {
    UiTestApp();
    // The folders belong to the test, not to the inner block, so the generated files and both XDG
    // paths outlive the application, which ends with that block.
    TempDir home, runtime, music;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    QStringList args{QStringLiteral("VelmoraAudioPlayer")};
    const char* names[] = {"01 Aurora over the Fjord.wav", "02 Winter Light.wav",
                           "03 Sonata in D minor.wav", "04 夜明けの川.wav"};
    const uint32_t rates[] = {44100, 96000, 192000, 48000};
    const uint16_t depths[] = {16, 24, 24, 16};
    // Row i gets its own rate, depth and length, so that the columns of the four rows differ in
    // the picture.
    for (int i = 0; i < 4; ++i) {
        fixtures::WavSpec spec;
        spec.sampleRate = rates[i];
        spec.bitsPerSample = depths[i];
        // The length grows with the row: for i = 1 it is 96000 * 2 * 3 * 2 = 1,152,000 bytes,
        // which is two seconds of 24-bit sound in two channels.
        const size_t bytes = size_t(rates[i]) * 2 * (depths[i] / 8) * (i + 1);
        args << QString::fromStdString(
            music.Write(names[i], fixtures::MakeWav(spec, fixtures::PatternPcm(bytes, i + 1))));
    }
    const QString dir = QStringLiteral(VELMORA_BIN_DIR "/../shots");
    // Saving an image does not create folders, so this has to come first; a folder that is already
    // there counts as success.
    QDir().mkpath(dir);
    {
        CVelmoraPlayerApp app;
        ASSERT_TRUE(app.InitInstance(args));
        // The rows may arrive after InitInstance has returned, so the event loop is run until all
        // four are there, for ten seconds at most. The pointer is tested before the count because
        // the condition may be polled while there is no list yet.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                PlayerContext& c = GetPlayerContext();
                return c.listCtrl && c.listCtrl->GetItemCount() == 4;
            },
            10000));
        CMainFrame* frame = app.MainFrame();
        for (int width : {800, 1200}) {
            // The menu bar's height is added on top, so 600 pixels remain for what lies below it
            // whatever the font makes of the bar.
            frame->resize(width, 600 + frame->menuBar()->sizeHint().height());
            // The new size reaches the child widgets through events; a picture taken before these
            // have run could show the old layout.
            QApplication::processEvents();
            const QImage shot = frame->grab().toImage();
            // A minimum width above 800 or a screen scale other than 1 would make the picture
            // wider than asked, and this would catch it.
            EXPECT_EQ(shot.width(), width);
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/program-%1.png").arg(width)));
        }
        app.Shutdown();
    }
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_RUNTIME_DIR");
}

// While a track plays, with more rows than the list shows: the vertical bar beside Artist and
// Title, a selected row with its column lines, Configure greyed, a file dragged over the list
// with the insertion bar, and the seek bar's tip above a dragged thumb
// (build-asan/shots/playing-*.png); and the About box's copyright line (about-*.png).
TEST(ProgramShots, PlayingWithAFileDraggedOverTheList) {
    UiTestApp();
    AppTestEnv env;
    env.StoreSettings();
    QStringList args{QStringLiteral("VelmoraAudioPlayer")};
    // QString::arg replaces both %1 markers with the same padded number, so i = 3 gives "03 Track
    // number 03.wav". The padding to two digits keeps the order by name equal to the order by
    // number.
    for (int i = 1; i <= 16; ++i)
        args << env.Wav(
            QStringLiteral("%1 Track number %1.wav").arg(i, 2, 10, QLatin1Char('0')).toStdString(),
            i == 1 ? 20 : 1);
    // This file is not among the arguments, so the list stays at 16 rows; it only supplies a path
    // for the drag.
    const QString dropped = env.Wav("Dropped here.wav");
    const QString dir = QStringLiteral(VELMORA_BIN_DIR "/../shots");
    QDir().mkpath(dir);
    CVelmoraPlayerApp app;
    ASSERT_TRUE(app.InitInstance(args));
    CMainFrame* frame = app.MainFrame();
    CVelmoraPlayerView* view = frame->View();
    CExListCtrl* list = view->List();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->Store()->GetItemCount() == 16; }, 10000));
    // The first LVIS_SELECTED is the new state and the second the mask, so only the selection bit
    // is touched. It is set before Play is clicked so that row 0 is the selected row at that
    // moment.
    list->Store()->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    view->Button(1)->click(); // Play
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->IsPlaying(); }, 10000));
    // Playing and an enabled seek bar are waited for separately. Qt gives no mouse input to a
    // disabled widget, so the press on the thumb further down would otherwise do nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->SeekBar()->isEnabled(); }, 10000));
    list->Store()->SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    for (int width : {800, 1200}) {
        frame->resize(width, 600 + frame->menuBar()->sizeHint().height());
        QApplication::processEvents();
        EXPECT_TRUE(list->verticalScrollBar()->isVisible()) << width;
        // A file from another program over row 5's lower half.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        // The point lies 5.75 rows down. With a row height of 20 that is 100 + 15 = 115, below the
        // middle of row 5 (100 to 119). Multiplying by 3 before dividing by 4 keeps the integer
        // arithmetic from dropping the fraction to zero.
        const QPoint at(200,
                        CPlaylistRowModel::kRowHeight * 5 + CPlaylistRowModel::kRowHeight * 3 / 4);
        // The viewport is the widget that receives drags in a scroll area, and an enter comes
        // before any move, as in a real drag. The events only point to the data, which therefore
        // has to outlive them.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        // The marker is the row before which the file would go: the lower half of row 5 means
        // after it, so 6.
        EXPECT_EQ(list->FileDropMarker(), 6) << width;
        // The thumb held and dragged a little: its tip shows above it.
        CSeekbarSliderCtrl* bar = view->SeekBar();
        QTest::mousePress(bar, Qt::LeftButton, {}, bar->ThumbRect().center());
        const QPoint to(bar->ThumbRect().center().x() + 90, bar->ThumbRect().center().y());
        // A move with a button held names no changed button but lists the left one as down; that
        // is what makes it a drag.
        QMouseEvent drag(QEvent::MouseMove, QPointF(to), bar->mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &drag);
        QApplication::processEvents();
        QImage shot = frame->grab().toImage();
        EXPECT_EQ(shot.width(), width);
        // The tip is a window of its own, so grabbing the frame leaves it out and it is painted in
        // here. Its class is private to Qt and can only be recognised by name.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) {
                QPainter p(&shot);
                // Both positions are on the screen, and their difference is the place within the
                // picture: a tip at (500, 300) over a frame at (100, 50) is drawn at (400, 250).
                p.drawPixmap(top->geometry().topLeft() - frame->mapToGlobal(QPoint(0, 0)),
                             top->grab());
            }
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/playing-%1.png").arg(width)));
        // The release and the leave event below end both gestures, so the second width starts with
        // a free thumb and no insertion marker.
        QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
        QDragLeaveEvent leave;
        QApplication::sendEvent(list->viewport(), &leave);
    }
    app.Shutdown();
    for (const char* lang : {"en", "de"}) {
        // The language is switched before the box is constructed, so each box is built wholly in
        // one language.
        strings::SetLanguageForTests(lang);
        CDlgAboutbox about(nullptr);
        about.show();
        QApplication::processEvents();
        EXPECT_TRUE(
            about.grab().save(dir + QStringLiteral("/about-%1.png").arg(QLatin1String(lang))));
    }
    strings::SetLanguageForTests("");
}

} // namespace
