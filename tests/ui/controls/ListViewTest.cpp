// The playlist list over a row store: painting, text fitting, row drags and file drops.

#include "UiTestApp.h"
#include "playback/control/PlaylistRowStore.h"
#include "support/TestFiles.h"
#include "ui/controls/ExHeaderCtrl.h"
#include "ui/controls/ExListCtrl.h"
#include "ui/controls/FitTextToWidth.h"
#include "ui/controls/UiText.h"
#include "ui/view/PlaylistRowModel.h"

#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Drives the playlist list as a user would, with mouse, key and drag events sent to its viewport,
// and checks the result in grabbed pixels, in emitted signals and in the row store. ListRig joins
// one store to one shown list; rows, images, selection and drag mode are set on the store, and the
// list has to follow. Row drags run as press, move past the start distance, then release or loss
// of the button. File drags carry their data in a FileDrag and go through enter, move and drop.
// FitTextToWidth is tested directly, without a list.
CString C(const char* utf8) {
    return FromQString(QString::fromUtf8(utf8));
}

struct ListRig {
    // The list is built with a pointer to the store, so the store must stay declared first:
    // members are built in this order and destroyed in the reverse one.
    CPlaylistRowStore store;
    CExListCtrl list{&store};

    explicit ListRig(int rows, int height = 400) {
        store.InsertColumn(0, C("Playing"), LVCFMT_CENTER, 80);
        store.InsertColumn(1, C("Title"), LVCFMT_LEFT, 200);
        store.InsertColumn(2, C("Duration"), LVCFMT_RIGHT, 100);
        for (int i = 0; i < rows; ++i) {
            store.InsertItem(i, CString(), 0);
            store.SetItemText(i, 1, C(("Track " + std::to_string(i)).c_str()));
            store.SetItemText(i, 2, C("3:21"));
        }
        list.SetLargeFonts();
        list.resize(500, height);
        list.show();
        // Lets the show and resize events arrive, so that row positions and section sizes read
        // afterwards belong to the finished layout.
        QApplication::processEvents();
    }
    int RowTop(int row) const { return list.visualRect(list.model()->index(row, 0)).top(); }
    QImage Shot() { return list.viewport()->grab().toImage(); }
    // Sends the move synchronously, so its effect can be checked on return. A move has no button
    // of its own, hence NoButton; the buttons argument says which are still held, and passing none
    // plays a release that the list never saw.
    void Move(const QPoint& p, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), list.viewport()->mapToGlobal(QPointF(p)),
                         Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
    }
    // Presses 10 pixels below the row's top, then moves straight down by one pixel more than Qt's
    // start distance, so that the move counts as a drag and not as a shaky click. The button is
    // still down on return: the caller has to end the drag.
    void StartRowDrag(int row) {
        const QPoint start(150, RowTop(row) + 10);
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, start);
        Move(start + QPoint(0, QApplication::startDragDistance() + 1));
    }
};

class ListView : public ::testing::Test {
protected:
    // Qt widgets need an application object before they are built, so this runs ahead of every
    // test body.
    void SetUp() override { UiTestApp(); }
};

TEST_F(ListView, RowsPaintSelectionLinesAndOnlyTheTwoMarks) {
    ListRig rig(4);
    rig.store.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    rig.store.SetItemImage(0, 1);
    rig.store.SetItemImage(1, 2);
    rig.store.SetItemImage(2, 3); // not a mark: nothing drawn
    const QImage shot = rig.Shot();
    // Three pixels below the row's top is inside the row. The x of 300 lies past the 80 + 200
    // pixels asked for the first two columns, in the right-aligned column whose short text sits
    // far to the right, so plain background is read there.
    const int y0 = rig.RowTop(0) + 3, y1 = rig.RowTop(1) + 3;
    EXPECT_EQ(shot.pixel(300, y0), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(300, y1), qRgb(230, 230, 230));
    // Column lines at the right edge of every column but the last, and on below the rows.
    const int lineX = rig.list.Header()->sectionSize(0) - 1;
    EXPECT_EQ(shot.pixel(lineX, y0), qRgb(200, 200, 200));
    EXPECT_EQ(shot.pixel(lineX, y1), qRgb(200, 200, 200)) << "a selected row keeps its lines";
    EXPECT_EQ(shot.pixel(lineX, rig.list.viewport()->height() - 2), qRgb(200, 200, 200));
    // The mark sits in the middle of column 0; index 3 and 0 show plain background.
    const int markX = rig.list.Header()->sectionSize(0) / 2;
    // Counts the pixels that are neither the plain nor the selected background in a strip 24
    // pixels wide around the middle of column 0. With a section of 80 the strip runs from x = 28
    // to 51, well clear of the column line at 79, which would otherwise be counted as part of a
    // mark.
    auto markPixels = [&](int row) {
        int n = 0;
        const int top = rig.RowTop(row);
        for (int y = top; y < top + CPlaylistRowModel::kRowHeight - 1; ++y)
            for (int x = markX - 12; x < markX + 12; ++x)
                if (shot.pixel(x, y) != qRgb(255, 255, 255) &&
                    shot.pixel(x, y) != qRgb(230, 230, 230))
                    ++n;
        return n;
    };
    EXPECT_GT(markPixels(0), 20);
    EXPECT_GT(markPixels(1), 20);
    EXPECT_EQ(markPixels(2), 0);
    EXPECT_EQ(markPixels(3), 0);
}

TEST_F(ListView, HeaderIsWhiteWithGreyLines) {
    ListRig rig(1);
    CExHeaderCtrl* header = rig.list.Header();
    EXPECT_EQ(header->height(), 36);
    const QImage shot = header->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixel(5, 5), qRgb(255, 255, 255));
    // The bottom pixel line of the header is grey across the section, while the next check reads
    // the upright line at the section's right edge.
    EXPECT_EQ(shot.pixel(header->sectionSize(0) / 2, shot.height() - 1), qRgb(200, 200, 200));
    EXPECT_EQ(shot.pixel(header->sectionSize(0) - 1, 3), qRgb(200, 200, 200));
}

TEST_F(ListView, FitTextToWidthOnRealMetrics) {
    QFont font;
    font.setPixelSize(18);
    const QFontMetrics m(font);
    const QString longText = QStringLiteral("A rather long title that cannot fit");
    struct Case {
        QString text;
        int width;
        bool shortened;
    };
    // The limit is inclusive: a width equal to the text's advance leaves it whole, and one pixel
    // less shortens it. Empty text comes back empty and not shortened.
    const Case cases[] = {
        {QString(), 10, false},
        {QStringLiteral("Fits"), 200, false},
        {longText, m.horizontalAdvance(longText), false},
        {longText, m.horizontalAdvance(longText) - 1, true},
        {longText, 60, true},
        {longText, 1, true},
    };
    for (const Case& c : cases) {
        bool shortened = false;
        const QString out = FitTextToWidth(c.text, c.width, m, &shortened);
        EXPECT_EQ(shortened, c.shortened) << c.text.toStdString() << " @" << c.width;
        if (!c.shortened) {
            EXPECT_EQ(out, c.text);
            continue;
        }
        EXPECT_TRUE(out.endsWith(QStringLiteral("...")));
        // Three dots and at least one kept character make four. At exactly four the result may be
        // wider than asked, as with a width of 1, so the width is checked only for longer results.
        EXPECT_GE(out.size(), 4);
        if (out.size() > 4) {
            EXPECT_LE(m.horizontalAdvance(out), c.width);
        }
    }
    // A character of two units is never split, and one character always stays.
    const QString emoji = QString::fromUtf8("\U0001F3B5\U0001F3B5\U0001F3B5\U0001F3B5");
    // Each of these characters takes two UTF-16 units, so the text has eight, and an odd count
    // left after removing the dots would mean half a character. At a width of 1 the single
    // character that stays still counts two units.
    const QString cut = FitTextToWidth(emoji, m.horizontalAdvance(emoji) / 2, m);
    ASSERT_TRUE(cut.endsWith(QStringLiteral("...")));
    const QString kept = cut.chopped(3);
    EXPECT_EQ(kept.size() % 2, 0);
    EXPECT_FALSE(kept.isEmpty());
    EXPECT_FALSE(kept.back().isHighSurrogate());
    EXPECT_EQ(FitTextToWidth(emoji, 1, m).chopped(3).size(), 2);
}

TEST_F(ListView, RowDragPostsOneInsertionRule) {
    struct Case {
        const char* name;
        int rows;
        int scrollRows;
        int y; // < -1000: y from the case's rule below
        int expected;
    };
    ListRig probe(3);
    const int h = CPlaylistRowModel::kRowHeight;
    // y is relative to the top of the viewport.
    const Case cases[] = {
        {"lower half of row 3", 6, 0, 3 * h + h / 2 + 5, 4},
        {"upper half of row 3", 6, 0, 3 * h + 5, 3},
        {"below the last row", 3, 0, 3 * h + 30, 3},
        {"above the rows", 6, 0, -5, 0},
        {"over the header while scrolled", 30, 4, -20, 4},
    };
    for (const Case& c : cases) {
        ListRig rig(c.rows, 300);
        rig.store.SetDragMode(1);
        // The scroll bar counts in rows, not pixels. Dragging then starts on that same row, which
        // is now at the top, so the press lands inside the viewport.
        rig.list.verticalScrollBar()->setValue(c.scrollRows);
        QApplication::processEvents();
        QSignalSpy drops(&rig.list, &CExListCtrl::rowDragDrop);
        rig.StartRowDrag(c.scrollRows);
        ASSERT_TRUE(rig.list.IsRowDragging()) << c.name;
        rig.Move(QPoint(150, c.y));
        // The marker shown during the move and the index sent on release must agree, or rows would
        // land elsewhere than the line promised.
        EXPECT_EQ(rig.list.RowDragMarker(), c.expected) << c.name;
        QTest::mouseRelease(rig.list.viewport(), Qt::LeftButton, {}, QPoint(150, c.y));
        ASSERT_EQ(drops.count(), 1) << c.name;
        EXPECT_EQ(drops.at(0).at(0).toInt(), c.expected) << c.name;
        EXPECT_FALSE(rig.list.IsRowDragging());
        EXPECT_EQ(rig.list.RowDragMarker(), -1);
    }
    (void)probe;
}

TEST_F(ListView, DragModeZeroAndLostMouseStartOrKeepNothing) {
    ListRig rig(5);
    QSignalSpy drops(&rig.list, &CExListCtrl::rowDragDrop);
    rig.StartRowDrag(1); // drag mode 0
    EXPECT_FALSE(rig.list.IsRowDragging());
    // Ends the press that started no drag, so that the next one begins with the button up.
    QTest::mouseRelease(rig.list.viewport(), Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(drops.count(), 0);

    rig.store.SetDragMode(1);
    rig.StartRowDrag(1);
    ASSERT_TRUE(rig.list.IsRowDragging());
    rig.Move(QPoint(150, 100), Qt::NoButton); // the button went up elsewhere
    EXPECT_FALSE(rig.list.IsRowDragging());
    EXPECT_EQ(rig.list.RowDragMarker(), -1);
    EXPECT_FALSE(rig.list.IsAutoScrolling());

    rig.StartRowDrag(1);
    ASSERT_TRUE(rig.list.IsRowDragging());
    // The change is made on the store alone; the list must notice it and end the drag without
    // posting a drop, since its row indexes no longer mean anything.
    rig.store.DeleteAllItems(); // the rows went away under the drag
    EXPECT_FALSE(rig.list.IsRowDragging());
    EXPECT_EQ(drops.count(), 0);
}

TEST_F(ListView, AutoScrollFollowsTheMarkerAndStopsAtTheEnd) {
    ListRig rig(12, 4 * CPlaylistRowModel::kRowHeight + 10);
    rig.store.SetDragMode(1);
    rig.StartRowDrag(0);
    const int perPage = rig.list.RowsPerPage();
    // Five pixels into the last fully visible row, where holding the pointer starts the scrolling.
    const QPoint lastVisible(150, (perPage - 1) * CPlaylistRowModel::kRowHeight + 5);
    rig.Move(lastVisible);
    ASSERT_TRUE(rig.list.IsAutoScrolling());
    int steps = 0;
    // Steps are called by hand, so no timer or event loop is involved, and the limit of 50 keeps a
    // scroll that never ends from hanging the test. The pointer stays still while rows pass under
    // it, so the marker must be worked out again after each step.
    while (rig.list.IsAutoScrolling() && steps < 50) {
        rig.list.AutoScrollStep();
        ++steps;
        EXPECT_EQ(rig.list.RowDragMarker(), rig.list.InsertIndexAt(lastVisible));
    }
    EXPECT_FALSE(rig.list.IsAutoScrolling());
    // With three rows per page, for example, scrolling has to stop with row 9 on top.
    EXPECT_EQ(rig.list.TopVisibleRow() + perPage, 12); // the last row is in view
    rig.list.CancelRowDrag();
}

TEST_F(ListView, CtrlASelectsEveryRowInTheStore) {
    ListRig rig(4);
    rig.list.setFocus();
    QTest::keyClick(&rig.list, Qt::Key_A, Qt::ControlModifier);
    // The store and the view's selection model each hold a selection, and both must report all
    // four rows.
    EXPECT_EQ(rig.store.GetSelectedCount(), 4);
    EXPECT_EQ(rig.list.selectionModel()->selectedRows().size(), 4);
}

TEST_F(ListView, MinimumWidthHoldsAndTheLastColumnFills) {
    ListRig rig(2);
    rig.list.SetMinColumnWidth(100);
    QApplication::processEvents();
    // Asks for less than the minimum of 100; the header must hold it there and the store must be
    // given the corrected width, not the 50.
    rig.list.Header()->resizeSection(1, 50);
    EXPECT_EQ(rig.list.Header()->sectionSize(1), 100);
    EXPECT_EQ(rig.store.GetColumnWidth(1), 100);
    const int sum = rig.list.Header()->sectionSize(0) + rig.list.Header()->sectionSize(1) +
                    rig.list.Header()->sectionSize(2);
    EXPECT_EQ(sum, rig.list.viewport()->width());
}

// A drag of files as another program would offer it.
struct FileDrag {
    // Qt's drag events keep only a pointer to this data, so the FileDrag has to outlive every
    // event made from it.
    QMimeData data;
    explicit FileDrag(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
    }
};

TEST_F(ListView, FileDragAcceptsPlayableFilesAndFoldersOnly) {
    testing_support::TempDir dir;
    // A real directory, because a path alone does not tell a folder from a file without an ending.
    const QString folder = QString::fromStdString(dir.path());
    struct Case {
        const char* name;
        QStringList paths;
        bool enabled;
        bool accepted;
    };
    const Case cases[] = {
        {"unsupported only", {"/music/notes.txt", "/music/cover.jpg"}, true, false},
        {"one playable", {"/music/notes.txt", "/music/a.flac"}, true, true},
        {"a folder", {folder}, true, true},
        {"file drop disabled", {"/music/a.flac"}, false, false},
    };
    for (const Case& c : cases) {
        ListRig rig(3);
        rig.list.SetPlayablePredicate([](const QString& p) { return p.endsWith(".flac"); });
        rig.list.EnableFileDrop(c.enabled);
        FileDrag drag(c.paths);
        QDragEnterEvent enter(QPoint(100, 50), Qt::CopyAction, &drag.data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(rig.list.viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(rig.list.FileDropMarker(), 1) << c.name;
        }
    }
}

TEST_F(ListView, DropHandsOverThePathsAndThePoint) {
    ListRig rig(3);
    rig.list.SetPlayablePredicate([](const QString& p) { return p.endsWith(".flac"); });
    rig.list.EnableFileDrop(true);
    QSignalSpy dropped(&rig.list, &CExListCtrl::filesDropped);
    // The space in the second name checks that the path survives the way into a file URL and back.
    FileDrag drag({"/music/a.flac", "/music/b c.flac"});
    const QPoint at(120, CPlaylistRowModel::kRowHeight + 30);
    QDragEnterEvent enter(at, Qt::CopyAction, &drag.data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rig.list.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &drag.data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rig.list.viewport(), &move);
    EXPECT_EQ(rig.list.FileDropMarker(), 2); // lower half of row 1
    QDropEvent drop(QPointF(at), Qt::CopyAction, &drag.data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rig.list.viewport(), &drop);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toStringList(),
              QStringList({"/music/a.flac", "/music/b c.flac"}));
    EXPECT_EQ(dropped.at(0).at(1).toPoint(), at);
    POINT point{};
    // The point can still be asked for after the drop is over, while the marker is already
    // cleared.
    ASSERT_TRUE(rig.list.GetDropPoint(&point));
    EXPECT_EQ(point.x, at.x());
    EXPECT_EQ(point.y, at.y());
    EXPECT_EQ(rig.list.FileDropMarker(), -1);

    // Data that holds no local file is refused, not taken.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.invalid/a.flac"))});
    QDropEvent refused(QPointF(at), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rig.list.viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    // Still the one signal from the first drop: the refused one emitted nothing.
    EXPECT_EQ(dropped.count(), 1);
}

} // namespace
