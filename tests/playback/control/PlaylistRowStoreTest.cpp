/*
 * Exercises the row store as a list control without a window: rows, columns, selection and view
 * options are changed and read back, and an observer records what the display would be told. Texts
 * and the selection mark have to stay with their columns and rows as others come and go. Changes
 * are reported once and repeated values not at all. The store answers to one thread; calls from
 * another are counted and have no other effect.
 */
#include "playback/control/PlaylistRowStore.h"
#include "playback/control/PlaylistRowObserver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Every notification as one line, in order.
class RecordingObserver : public IPlaylistRowObserver {
public:
    std::vector<std::string> log;
    void OnRowsInserted(int first, int count) override { Add("insert", first, count); }
    void OnRowsRemoved(int first, int count) override { Add("remove", first, count); }
    void OnRowChanged(int row) override { Add("change", row); }
    void OnRedrawRows(int first, int last) override { Add("redraw", first, last); }
    void OnEnsureVisible(int row) override { Add("visible", row); }
    void OnColumnsChanged() override { log.push_back("columns"); }
    void OnViewOptionsChanged() override { log.push_back("options"); }

private:
    // -99 means that there is no second number, so OnRowChanged gives "change 0" and
    // OnRowsInserted "insert 0 1". No row or count in these tests has that value.
    void Add(const char* what, int a, int b = -99) {
        std::string s = std::string(what) + " " + std::to_string(a);
        if (b != -99)
            s += " " + std::to_string(b);
        log.push_back(s);
    }
};

// Column 0 texts of every row, joined by '|'.
std::string Rows(const CPlaylistRowStore& s) {
    std::string out;
    for (int i = 0; i < s.GetItemCount(); ++i) {
        if (i)
            out += "|";
        out += s.GetItemText(i, 0).ToUtf8();
    }
    return out;
}

TEST(PlaylistRowStore, InsertAndDeleteRowsLikeAListControl) {
    struct Case {
        const char* name;
        int insertAt;
        int expectIndex;
        const char* rowsAfter;
    };
    // Each case starts from rows a|b|c.
    const Case cases[] = {
        {"front", 0, 0, "x|a|b|c"},
        {"middle", 2, 2, "a|b|x|c"},
        {"end", 3, 3, "a|b|c|x"},
        {"past the end appends", 99, 3, "a|b|c|x"},
        {"negative is refused", -1, -1, "a|b|c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPlaylistRowStore s;
        // Inserting at the current count appends, which is also what any larger index does in the
        // cases above.
        for (const char16_t* t : {u"a", u"b", u"c"})
            s.InsertItem(s.GetItemCount(), t);
        // The result is the index the row really got: 99 on three rows gives 3. The image is read
        // back there to show that it went to the new row.
        EXPECT_EQ(s.InsertItem(c.insertAt, u"x", 1), c.expectIndex);
        EXPECT_EQ(Rows(s), c.rowsAfter);
        if (c.expectIndex >= 0) {
            EXPECT_EQ(s.GetItemImage(c.expectIndex), 1);
        }
    }

    CPlaylistRowStore s;
    for (const char16_t* t : {u"a", u"b", u"c"})
        s.InsertItem(s.GetItemCount(), t);
    // With three rows the valid indexes are 0 to 2, so both refused calls lie just outside.
    EXPECT_FALSE(s.DeleteItem(3));
    EXPECT_FALSE(s.DeleteItem(-1));
    EXPECT_TRUE(s.DeleteItem(1));
    EXPECT_EQ(Rows(s), "a|c");
    EXPECT_TRUE(s.DeleteAllItems());
    EXPECT_EQ(s.GetItemCount(), 0);
    // The list is empty now, and a row that does not exist has the image -1.
    EXPECT_EQ(s.GetItemImage(0), -1);
}

TEST(PlaylistRowStore, TextsFollowTheirColumns) {
    CPlaylistRowStore s;
    // Before any column exists a row still has its first text.
    s.InsertItem(0, u"row");
    EXPECT_FALSE(s.SetItemText(0, 1, u"no such column"));
    EXPECT_EQ(s.GetItemText(0, 0), CString(u"row"));
    EXPECT_EQ(s.InsertColumn(0, u"Playing", LVCFMT_LEFT, 40), 0);
    EXPECT_EQ(s.InsertColumn(1, u"Artist"), 1);
    // 9 lies past the end, so the column is appended as number 2, while a negative index is
    // refused as it is for rows.
    EXPECT_EQ(s.InsertColumn(9, u"Duration", LVCFMT_CENTER, 80), 2);
    EXPECT_EQ(s.InsertColumn(-1, u"bad"), -1);
    // The text set before there were columns now belongs to the first one.
    EXPECT_EQ(s.GetItemText(0, 0), CString(u"row"));
    EXPECT_TRUE(s.SetItemText(0, 1, u"  artist"));
    EXPECT_TRUE(s.SetItemText(0, 2, u"1 : 15"));
    EXPECT_FALSE(s.SetItemText(0, 3, u"x"));
    EXPECT_FALSE(s.SetItemText(1, 0, u"x"));
    // A column put in between moves the later texts along with their columns.
    EXPECT_EQ(s.InsertColumn(2, u"Title"), 2);
    EXPECT_EQ(s.GetItemText(0, 2), CString());
    EXPECT_EQ(s.GetItemText(0, 3), CString(u"1 : 15"));
    // Artist goes together with its text. Title becomes column 1 and Duration moves from 3 back to
    // 2, still showing "1 : 15".
    EXPECT_TRUE(s.DeleteColumn(1));
    EXPECT_EQ(s.GetItemText(0, 2), CString(u"1 : 15"));
    EXPECT_EQ(s.GetColumnCount(), 3);
    CPlaylistRowStore::Column col;
    ASSERT_TRUE(s.GetColumn(2, &col));
    EXPECT_EQ(col.heading, CString(u"Duration"));
    EXPECT_EQ(col.format, LVCFMT_CENTER);
    EXPECT_EQ(col.width, 80);
    EXPECT_FALSE(s.GetColumn(3, &col));
    EXPECT_TRUE(s.SetColumnWidth(0, 25));
    EXPECT_EQ(s.GetColumnWidth(0), 25);
    // Reading a column or row that does not exist gives a neutral value, 0 or an empty text.
    EXPECT_EQ(s.GetColumnWidth(7), 0);
    EXPECT_EQ(s.GetItemText(5, 0), CString());
}

TEST(PlaylistRowStore, SelectionAndItsMark) {
    CPlaylistRowStore s;
    for (int i = 0; i < 5; ++i)
        s.InsertItem(i, u"r");
    EXPECT_EQ(s.GetSelectedCount(), 0);
    // The search starts after the given row, so -1 starts at the first. With rows 1 and 3 selected
    // it gives 1, then 3, then -1.
    EXPECT_EQ(s.GetNextSelected(-1), -1);
    EXPECT_TRUE(s.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
    // The second argument holds the new bits and the third says which bits may change.
    EXPECT_TRUE(s.SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_FALSE(s.SetItemState(5, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_EQ(s.GetSelectedCount(), 2);
    EXPECT_EQ(s.GetNextSelected(-1), 1);
    EXPECT_EQ(s.GetNextSelected(1), 3);
    EXPECT_EQ(s.GetNextSelected(3), -1);
    EXPECT_EQ(s.GetItemState(3, LVIS_FOCUSED), LVIS_FOCUSED);
    // The mask keeps the other bits.
    s.SetItemState(3, 0, LVIS_SELECTED);
    EXPECT_EQ(s.GetItemState(3, 0xFFFF), LVIS_FOCUSED);
    // Row -1 is every row.
    s.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(s.GetSelectedCount(), 5);
    s.SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_EQ(s.GetSelectedCount(), 0);

    // The mark moves with its row and goes with it.
    EXPECT_EQ(s.SetSelectionMark(2), -1);
    // A row added in front moves the mark from 2 to 3, and deleting row 1 moves it back to 2. The
    // next deletion hits the marked row, which clears the mark.
    s.InsertItem(0, u"new");
    EXPECT_EQ(s.GetSelectionMark(), 3);
    s.DeleteItem(1);
    EXPECT_EQ(s.GetSelectionMark(), 2);
    s.DeleteItem(2);
    EXPECT_EQ(s.GetSelectionMark(), -1);
    // The result is the previous mark, here none. Row 99 does not exist, so none is set either.
    EXPECT_EQ(s.SetSelectionMark(99), -1);
    EXPECT_EQ(s.GetSelectionMark(), -1);
}

TEST(PlaylistRowStore, ViewOptionsAsTheListInterfaceStatesThem) {
    struct Case {
        int width;
        int stored;
    };
    // Negative widths are stored as 0; others are kept as given.
    for (const Case& c : {Case{-5, 0}, Case{0, 0}, Case{1, 1}, Case{100, 100}}) {
        CPlaylistRowStore s;
        s.SetMinColumnWidth(c.width);
        EXPECT_EQ(s.GetMinColumnWidth(), c.stored) << c.width;
    }

    CPlaylistRowStore s;
    RecordingObserver obs;
    s.SetObserver(&obs);
    IPlaylistViewCtrl& view = s;
    // Five calls make three changes: the second SetDragMode(1) and the second EnableFileDrop(true)
    // set what is already there and stay silent.
    view.SetDragMode(1);
    view.SetDragMode(1);
    view.EnableFileDrop(true);
    view.EnableFileDrop(true);
    view.EnableFileDrop(false);
    EXPECT_EQ(s.GetDragMode(), 1);
    EXPECT_FALSE(s.IsFileDropEnabled());
    // Only the changes reach the display.
    EXPECT_EQ(obs.log, (std::vector<std::string>{"options", "options", "options"}));

    EXPECT_FALSE(view.GetDropPoint(nullptr));
    // Starting from -1 shows that the call really writes the point, which is 0, 0 until a drop has
    // been recorded.
    POINT p{-1, -1};
    EXPECT_TRUE(view.GetDropPoint(&p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    s.SetDropPoint(POINT{12, 34});
    EXPECT_TRUE(view.GetDropPoint(&p));
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 34);
}

TEST(PlaylistRowStore, TheDisplayLearnsOfEveryChangeOnce) {
    CPlaylistRowStore s;
    RecordingObserver obs;
    s.SetObserver(&obs);
    s.InsertColumn(0, u"Playing");
    s.InsertItem(0, u"a");
    s.InsertItem(1, u"b");
    s.SetItemImage(1, 1);
    s.SetItemImage(1, 1); // unchanged
    // Setting the same text reports nothing. The two "change 0" lines in the log come from the
    // text "A" and from the selection.
    s.SetItemText(0, 0, u"a");
    s.SetItemText(0, 0, u"A");
    s.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    s.RedrawItems(-3, 10); // clipped to the rows
    s.RedrawItems(5, 6);   // no such rows: nothing
    s.EnsureVisible(1);
    // There are two rows, so row 2 does not exist and nothing is reported.
    s.EnsureVisible(2);
    s.DeleteItem(0);
    // One row is left, so this reports "remove 0 1", first row and count, just like the single
    // deletion before it.
    s.DeleteAllItems();
    s.DeleteAllItems(); // already empty
    EXPECT_EQ(obs.log, (std::vector<std::string>{"columns", "insert 0 1", "insert 1 1", "change 1",
                                                 "change 0", "change 0", "redraw 0 1", "visible 1",
                                                 "remove 0 1", "remove 0 1"}));
}

TEST(PlaylistRowStore, CallsFromAnotherThreadChangeNothing) {
    CPlaylistRowStore s;
    s.InsertColumn(0, u"Playing");
    s.InsertItem(0, u"a", 1);
    s.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    RecordingObserver obs;
    s.SetObserver(&obs);
    // From the other thread the queries answer as if the store were empty, and the calls that
    // return a result refuse the change.
    std::thread other([&] {
        EXPECT_EQ(s.GetItemCount(), 0);
        EXPECT_EQ(s.InsertItem(0, u"b"), -1);
        EXPECT_FALSE(s.SetItemImage(0, 2));
        EXPECT_EQ(s.GetItemImage(0), -1);
        EXPECT_FALSE(s.SetItemText(0, 0, u"z"));
        EXPECT_FALSE(s.DeleteItem(0));
        EXPECT_FALSE(s.DeleteAllItems());
        EXPECT_EQ(s.GetSelectedCount(), 0);
        EXPECT_FALSE(s.RedrawItems(0, 0));
        // These two return nothing, so the checks after the join have to show that they were
        // ignored.
        s.SetDragMode(1);
        s.SetObserver(nullptr);
    });
    // The results are read after the join, so the other thread's calls are complete and cannot
    // race with the checks.
    other.join();
    // One for each store call in the thread above, queries included. A call added there changes
    // this number.
    EXPECT_EQ(s.OffOwnerCalls(), 11u);
    EXPECT_EQ(Rows(s), "a");
    EXPECT_EQ(s.GetItemImage(0), 1);
    EXPECT_EQ(s.GetSelectedCount(), 1);
    EXPECT_EQ(s.GetDragMode(), 0);
    EXPECT_TRUE(obs.log.empty());
    // The observer stayed: the owner's changes still reach it.
    s.SetItemImage(0, 0);
    EXPECT_EQ(obs.log, (std::vector<std::string>{"change 0"}));
}

} // namespace
