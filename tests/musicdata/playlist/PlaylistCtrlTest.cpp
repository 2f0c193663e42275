/*
 * Checks the playlist model, CPlaylistCtrlImpl, both directly and through a CPlaylistCtrl holder
 * that shares it. Small helpers build models with one-letter titles, so that a whole list can be
 * compared as one string such as "ABDE". A fixed seed source makes shuffles repeatable, which lets
 * expected orders be written out as literals. The tests edit the list, then read back titles, play
 * order, current position and elapsed time, with one common check for the rules that every edit
 * must keep.
 */
#include "musicdata/playlist/PlaylistCtrl.h"
#include "musicdata/playlist/PlaylistCtrlImpl.h"
#include "platform/Event.h"
#include "platform/SingleLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Makes a WAV record without touching a file. There are 75 frames to the second and endFrame is
// inclusive, so the default 10 seconds give 750 frames ending at 749.
TrackInfo Track(const std::string& title, int seconds = 10) {
    TrackInfo t;
    t.sourceType = SOURCE_WAV;
    t.title = CString::FromUtf8(title);
    t.lengthFrames = seconds * 75;
    t.endFrame = t.lengthFrames - 1;
    return t;
}

// A model holding entries named "A", "B", ... with a fixed shuffle seed.
std::shared_ptr<CPlaylistCtrlImpl> Model(int count, uint32_t seed = 5489) {
    auto m = std::make_shared<CPlaylistCtrlImpl>();
    // The lambda hands out the same seed each time it is asked, so a rebuild with the same count
    // and pinned entry repeats the same order.
    m->SetSeedSource([seed] { return seed; });
    for (int i = 0; i < count; ++i)
        m->Append(Track(std::string(1, static_cast<char>('A' + i))));
    return m;
}

std::string Titles(CPlaylistCtrlImpl& m) {
    std::string s;
    for (int i = 0; i < m.GetCount(); ++i) {
        TrackInfo t;
        m.GetEntry(i, &t);
        s += t.title.ToUtf8();
    }
    return s;
}

// Looks the title up by entry index, a place in the list, not by position, a place in the play
// order; under shuffle the two differ. On an empty list GetEntry fails and the result is "".
std::string CurrentTitle(CPlaylistCtrlImpl& m) {
    TrackInfo t;
    return m.GetEntry(m.GetCurrentEntryIndex(), &t) == 0 ? t.title.ToUtf8() : "";
}

// After an edit the order must list each entry once, be the identity without shuffle, and the
// position must lie inside the list, or be 0 when it is empty. A failed ASSERT leaves only this
// helper; the calling test goes on.
void ExpectInvariants(CPlaylistCtrlImpl& m) {
    const std::vector<int> order = m.GetOrder();
    const int count = m.GetCount();
    ASSERT_EQ(static_cast<size_t>(count), order.size());
    // Sorting turns a permutation into 0, 1, 2 and so on. An order of 0 2 2 would fail at index 1,
    // which catches the duplicate and the gap together.
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(i, sorted[i]) << "the order is a permutation";
    if (!m.GetShuffle()) {
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(i, order[i]) << "identity without shuffle";
    }
    if (count == 0) {
        ASSERT_EQ(0, m.GetCurrent());
    } else {
        ASSERT_GE(m.GetCurrent(), 0);
        ASSERT_LT(m.GetCurrent(), count);
    }
}

// Orders worked out by hand from the generator's reference outputs for these seeds.
TEST(PlaylistOrder, ShuffleFollowsTheSeededCursorWalk) {
    const struct {
        uint32_t seed;
        int count, pinned;
        std::vector<int> order;
    } cases[] = {
        {5489, 5, -1, {4, 3, 0, 2, 1}},
        {5489, 5, 2, {2, 4, 0, 3, 1}},
        {12345, 10, 7, {7, 9, 6, 2, 5, 8, 3, 4, 1, 0}},
        {0, 8, -1, {2, 7, 4, 1, 0, 5, 6, 3}},
        {4294967295u, 12, 11, {11, 10, 9, 0, 8, 2, 6, 4, 3, 1, 7, 5}},
        {5489, 5, -7, {4, 3, 0, 2, 1}}, // other negatives mean no pinned entry
        {12345, 1, 0, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seed << " " << c.count << " " << c.pinned);
        auto m = Model(c.count, c.seed);
        // BuildOrder is called directly here, so the test takes the model's lock itself and keeps
        // it while reading the result.
        CSingleLock lock(m->Lock(), true);
        EXPECT_EQ(0, m->BuildOrder(1, c.pinned));
        EXPECT_EQ(c.order, m->GetOrder());
        EXPECT_EQ(0, m->GetCurrent());
        EXPECT_EQ(1, m->GetShuffle());
    }
}

// The pinned entry becomes current in both modes, but by different means. With shuffle, entry 2 is
// put at position 0 and the position is 0. Without it the order stays the identity and the
// position itself becomes 3. A pin outside the list, such as 7 of 5, falls back to entry 0.
TEST(PlaylistOrder, PinnedAndCurrent) {
    const struct {
        int shuffle, pinned;
        int first;   // entry at position 0 when shuffled, else -1
        int current; // expected position
    } cases[] = {
        {1, 2, 2, 0}, {0, 3, -1, 3}, {1, 7, 0, 0}, {0, 7, -1, 0}, {0, -1, -1, 0}, {0, -9, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.shuffle << " " << c.pinned);
        auto m = Model(5, 99);
        CPlaylistCtrl holder(m);
        EXPECT_EQ(0, holder.SetShuffle(c.shuffle, c.pinned));
        ExpectInvariants(*m);
        if (c.first >= 0) {
            EXPECT_EQ(c.first, m->GetOrder()[0]);
        }
        EXPECT_EQ(c.current, holder.GetCurrentPosition());
    }
    auto empty = Model(0);
    CPlaylistCtrl holder(empty);
    EXPECT_EQ(0, holder.SetShuffle(1, 3));
    EXPECT_EQ(1, empty->GetShuffle());
    ExpectInvariants(*empty);
}

TEST(PlaylistOrder, ShuffleIsAPermutationWithThePinnedEntryFirst) {
    std::mt19937 pick(7);
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        const int count = 1 + static_cast<int>(pick() % 40);
        const int pinned = static_cast<int>(pick() % (count + 1)) - 1; // -1 .. count - 1
        // The product wraps modulo 2 to the 32nd. Because the multiplier is odd, different loop
        // values still give different seeds, spread over the range instead of bunched near zero.
        auto m = Model(count, seed * 2654435761u);
        CSingleLock lock(m->Lock(), true);
        m->BuildOrder(1, pinned);
        ExpectInvariants(*m);
        if (pinned >= 0) {
            ASSERT_EQ(pinned, m->GetOrder()[0]) << seed;
        }
        ASSERT_EQ(0, m->GetCurrent());
    }
}

// Random edits keep the order a permutation, the position valid, and the current track current
// wherever the operation promises it.
TEST(PlaylistOrder, EditsKeepTheInvariants) {
    std::mt19937 rnd(2024);
    for (int run = 0; run < 200; ++run) {
        auto m = std::make_shared<CPlaylistCtrlImpl>();
        m->SetSeedSource([&rnd] { return static_cast<uint32_t>(rnd()); });
        CPlaylistCtrl holder(m);
        // Numbers are not reused within a run, so titles are unique and comparing them tells
        // whether the current track is still the same one.
        int made = 0;
        for (int step = 0; step < 60; ++step) {
            const int count = m->GetCount();
            const std::string before = CurrentTitle(*m);
            switch (rnd() % 7) {
            case 0:
                m->Append(Track("t" + std::to_string(made++)));
                break;
            case 1:
                m->Insert(Track("t" + std::to_string(made++)),
                          static_cast<int>(rnd() % (count + 1)));
                // An empty list has no current track to keep: before is "" and the inserted track
                // becomes current.
                if (count > 0) {
                    ASSERT_EQ(before, CurrentTitle(*m)) << "insert keeps the current track";
                }
                break;
            case 2:
                if (count > 0) {
                    const int victim = static_cast<int>(rnd() % count);
                    const int wasCurrent = m->GetCurrentEntryIndex() == victim;
                    ASSERT_EQ(wasCurrent, m->Remove(victim));
                    if (!wasCurrent) {
                        ASSERT_EQ(before, CurrentTitle(*m)) << "remove keeps the current track";
                    }
                }
                break;
            case 3: {
                // The indices run from -1 to count, so values just outside both ends turn up, and
                // the three may repeat. The target runs from -1 to count + 1, which exercises
                // clamping as well.
                int idx[3] = {static_cast<int>(rnd() % (count + 2)) - 1,
                              static_cast<int>(rnd() % (count + 2)) - 1,
                              static_cast<int>(rnd() % (count + 2)) - 1};
                m->MoveItems(idx, 3, static_cast<int>(rnd() % (count + 3)) - 1);
                ASSERT_EQ(before, CurrentTitle(*m)) << "a move keeps the current track";
                break;
            }
            case 4:
                holder.SetShuffle(static_cast<int>(rnd() % 2), static_cast<int>(rnd() % 8) - 2);
                break;
            case 5:
                holder.SetCurrentPosition(static_cast<int>(rnd() % (count + 3)) - 1);
                break;
            case 6:
                m->SetCurrentByEntry(static_cast<int>(rnd() % (count + 1)));
                break;
            }
            ExpectInvariants(*m);
        }
    }
}

TEST(Playlist, AppendAndInsertUnderShuffle) {
    auto m = Model(5, 5489);
    CPlaylistCtrl holder(m);
    holder.SetShuffle(1, 2);
    std::vector<int> order = m->GetOrder();
    TrackInfo marked = Track("F");
    // A record may arrive already marked. Append must clear the mark, which is read back from
    // entry 5 below.
    marked.unplayable = 1;
    m->Append(marked);
    order.push_back(5);
    EXPECT_EQ(order, m->GetOrder()) << "append keeps the shuffle and comes last";
    TrackInfo t;
    m->GetEntry(5, &t);
    EXPECT_EQ(0, t.unplayable);

    m->SetCurrentByEntry(4); // E
    // For this seed and pin the order began 2 4 0 3 1, so E stood at position 1 and selecting it
    // only moved the position. Inserting at 0 shifts E from entry 4 to entry 5 and builds a new
    // order that starts with it.
    m->Insert(Track("X"), 0);
    EXPECT_EQ("XABCDEF", Titles(*m));
    EXPECT_EQ(5, m->GetOrder()[0]) << "E, now entry 5, plays first";
    EXPECT_EQ(0, m->GetCurrent());
    EXPECT_EQ("E", CurrentTitle(*m));

    auto plain = Model(3);
    plain->SetCurrentByEntry(1);
    plain->Insert(Track("X"), 1);
    plain->Insert(Track("Y"), 99); // clamped: appended
    EXPECT_EQ("AXBCY", Titles(*plain));
    EXPECT_EQ(2, plain->GetCurrent());
    EXPECT_EQ("B", CurrentTitle(*plain));

    auto empty = Model(0);
    empty->Insert(Track("Z"), 0);
    EXPECT_EQ(0, empty->GetCurrent());
    ExpectInvariants(*empty);
}

TEST(Playlist, Remove) {
    const struct {
        // The result is 1 when the current entry itself was removed. In the second row D is
        // current at index 3; removing B at index 1 brings D down to 2, and the result is 0
        // because the track did not change.
        int count, current, remove, result;
        std::string titles, currentTitle;
        int currentPos;
    } cases[] = {
        {5, 2, 2, 1, "ABDE", "D", 2}, // the entry taking its index becomes current
        {5, 3, 1, 0, "ACDE", "D", 2}, // the same track stays current at its new index
        {5, 1, 3, 0, "ABCE", "B", 1}, {5, 4, 4, 1, "ABCD", "A", 0}, // the last entry: entry 0
        {1, 0, 0, 1, "", "", 0},                                    // the only entry
        {3, 1, 7, 0, "ABC", "B", 1}, // outside the list: nothing happens
        {3, 1, -1, 0, "ABC", "B", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " " << c.current << " " << c.remove);
        auto m = Model(c.count);
        m->SetCurrentByEntry(c.current);
        EXPECT_EQ(c.result, m->Remove(c.remove));
        EXPECT_EQ(c.titles, Titles(*m));
        EXPECT_EQ(c.currentTitle, CurrentTitle(*m));
        EXPECT_EQ(c.currentPos, m->GetCurrent());
        ExpectInvariants(*m);
    }
    // After the only entry is gone the list works as new.
    auto m = Model(1);
    m->Remove(0);
    CPlaylistCtrl holder(m);
    EXPECT_EQ(0, holder.GetCurrentEntry());
    EXPECT_EQ(0, m->GetNextEntry());
    m->Append(Track("N"));
    EXPECT_EQ("N", CurrentTitle(*m));
    ExpectInvariants(*m);
}

TEST(Playlist, MoveItems) {
    const struct {
        // The target is a gap in the list as it was before the move: 0 lies ahead of A and 5
        // behind E. Moving B to gap 4, ahead of E, leaves it at index 3, because its old place
        // closes up. Gaps 2 and 3 both touch C, so moving C there changes nothing.
        std::vector<int> indices;
        int target;
        std::string titles;
    } cases[] = {
        {{1, 3}, 0, "BDACE"},  {{1, 3}, 5, "ACEBD"},     {{2}, 2, "ABCDE"},    {{2}, 3, "ABCDE"},
        {{0}, 5, "BCDEA"},     {{4}, 0, "EABCD"},        {{3, 1}, 0, "BDACE"}, // any listed order
        {{1, 1}, 4, "ACDBE"},  {{-1, 9, 1}, 0, "BACDE"}, // invalid ones ignored
        {{1, 3}, 99, "ACEBD"}, {{1, 3}, -4, "BDACE"},    // target clamped
        {{}, 0, "ABCDE"},      {{7}, 0, "ABCDE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.target << " " << c.indices.size());
        auto m = Model(5);
        m->SetCurrentByEntry(2); // C
        EXPECT_EQ(0, m->MoveItems(c.indices.data(), static_cast<int>(c.indices.size()), c.target));
        EXPECT_EQ(c.titles, Titles(*m));
        EXPECT_EQ("C", CurrentTitle(*m));
        EXPECT_EQ(static_cast<int>(c.titles.find('C')), m->GetCurrent());
        ExpectInvariants(*m);
    }
    auto m = Model(3);
    EXPECT_EQ(0, m->MoveItems(nullptr, 2, 0));
    EXPECT_EQ("ABC", Titles(*m));
    // Shuffled: a new order with the current track first.
    auto s = Model(5, 31);
    CPlaylistCtrl holder(s);
    holder.SetShuffle(1, 2);
    const int idx[] = {0, 1};
    // C was pinned as entry 2. With A and B moved behind E it becomes entry 0, so the new order
    // has to start with 0.
    s->MoveItems(idx, 2, 5);
    EXPECT_EQ("CDEAB", Titles(*s));
    EXPECT_EQ(0, s->GetOrder()[0]);
    EXPECT_EQ(0, s->GetCurrent());
}

TEST(Playlist, PositionsAndEntries) {
    auto m = Model(4);
    CPlaylistCtrl holder(m);
    // A position below 0 lands on the last one and a position past the end on the first. This is
    // not a remainder: -7 of 4 gives 3, where a true modulo would give 1.
    const struct { int in, out; } positions[] = {{-1, 3}, {4, 0}, {2, 2}, {-7, 3}, {100, 0}};
    for (const auto& p : positions)
        EXPECT_EQ(p.out, holder.SetCurrentPosition(p.in)) << p.in;
    auto empty = Model(0);
    CPlaylistCtrl emptyHolder(empty);
    EXPECT_EQ(0, emptyHolder.SetCurrentPosition(-1));
    EXPECT_EQ(0, emptyHolder.SetCurrentPosition(4));
    EXPECT_EQ(0, emptyHolder.GetCount());

    holder.SetCurrentPosition(3);
    EXPECT_EQ(0, m->GetNextPosition());
    EXPECT_EQ(0, m->GetNextEntry());
    holder.SetCurrentPosition(1);
    EXPECT_EQ(2, m->GetNextPosition());
    EXPECT_EQ(2, m->GetNextEntry());
    EXPECT_EQ(0, empty->GetNextPosition());
    EXPECT_EQ(0, empty->GetNextEntry());
    EXPECT_EQ(1, m->SetCurrentByEntry(9)) << "no position holds it: unchanged";

    TrackInfo t;
    // An index past the end falls back to entry 0 and still returns 0, so the result does not
    // reveal a bad index. Only a null target or an empty list gives -1 here.
    EXPECT_EQ(0, m->GetEntry(9, &t));
    EXPECT_EQ("A", t.title.ToUtf8());
    EXPECT_EQ(-1, m->GetEntry(0, nullptr));
    EXPECT_EQ(-1, empty->GetEntry(0, &t));
    EXPECT_EQ(4, holder.GetCount());
}

TEST(Playlist, UnplayableMarksAndClear) {
    auto m = Model(3);
    EXPECT_EQ(0, m->AreAllUnplayable());
    EXPECT_EQ(0, m->MarkUnplayable(9)); // marks entry 0
    TrackInfo t;
    m->GetEntry(0, &t);
    EXPECT_EQ(1, t.unplayable);
    m->MarkUnplayable(1);
    m->MarkUnplayable(2);
    EXPECT_EQ(1, m->AreAllUnplayable());
    m->ClearUnplayableMarks();
    EXPECT_EQ(0, m->AreAllUnplayable());

    auto empty = Model(0);
    // With no entries nothing can be played, so the answer is 1. There is no entry 0 to fall back
    // on either, so marking fails.
    EXPECT_EQ(1, empty->AreAllUnplayable());
    EXPECT_EQ(-1, empty->MarkUnplayable(0));

    CPlaylistCtrl holder(m);
    holder.SetShuffle(1, 1);
    EXPECT_EQ(1, m->IsModified());
    m->Clear();
    EXPECT_EQ(0, m->GetCount());
    EXPECT_EQ(0, m->IsModified());
    EXPECT_EQ(0, m->GetCurrent());
    EXPECT_EQ(1, m->GetShuffle()) << "Clear keeps the shuffle flag";
    m->SetModified(1);
    EXPECT_EQ(1, m->IsModified());
}

TEST(Playlist, ElapsedBeforeCurrent) {
    auto m = std::make_shared<CPlaylistCtrlImpl>();
    m->SetSeedSource([] { return 5489u; });
    for (int seconds : {10, 20, 30, 40, 50})
        m->Append(Track("x", seconds));
    EXPECT_EQ(0, m->GetElapsedBeforeCurrent());
    m->SetCurrent(2);
    EXPECT_EQ(30, m->GetElapsedBeforeCurrent());
    // Shuffled: the entries at the positions before the current one.
    CPlaylistCtrl holder(m);
    holder.SetShuffle(1, -1); // order 4 3 0 2 1
    holder.SetCurrentPosition(3);
    // Positions 0 to 2 hold entries 4, 3 and 0, which last 50, 40 and 10 seconds.
    EXPECT_EQ(50 + 40 + 10, m->GetElapsedBeforeCurrent());
    // Rounded half up.
    auto h = std::make_shared<CPlaylistCtrlImpl>();
    TrackInfo half = Track("h");
    // Only the length changes and endFrame stays 749, so the figure must come from lengthFrames.
    // The sum is rounded, not each track: two of these make 2.9867 and give 3, where rounding each
    // one first would give 2.
    half.lengthFrames = 112; // 1.4933 s
    h->Append(half);
    h->Append(half);
    h->Append(half);
    h->SetCurrent(1);
    EXPECT_EQ(1, h->GetElapsedBeforeCurrent());
    h->SetCurrent(2);
    EXPECT_EQ(3, h->GetElapsedBeforeCurrent()); // 2.9867
}

// The elapsed figure, recomputed from the order and the records the slow way.
int ElapsedTheSlowWay(CPlaylistCtrlImpl& m) {
    // Held to the end so that order, position and records belong to one state. An empty list gives
    // floor(0.5), which is 0.
    CSingleLock lock(m.Lock(), true);
    const std::vector<int> order = m.GetOrder();
    double sum = 0.0;
    for (int p = 0; p < m.GetCurrent() && p < static_cast<int>(order.size()); ++p) {
        TrackInfo t;
        m.GetEntry(m.GetShuffle() ? order[p] : p, &t);
        sum += TrackDurationSeconds(t);
    }
    return static_cast<int>(std::floor(sum + 0.5));
}

TEST(Playlist, ElapsedBeforeCurrentFollowsEveryChange) {
    auto m = std::make_shared<CPlaylistCtrlImpl>();
    m->SetSeedSource([] { return 5489u; });
    for (int seconds : {10, 20, 30, 40, 50})
        m->Append(Track("x", seconds));
    CPlaylistCtrl holder(m);
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"set current", [&] { holder.SetCurrentPosition(3); }},
        {"insert before current", [&] { m->Insert(Track("y", 7), 0); }},
        {"insert after current", [&] { m->Insert(Track("z", 9), 6); }},
        {"append", [&] { m->Append(Track("w", 11)); }},
        {"remove before current", [&] { m->Remove(1); }},
        {"remove current", [&] { m->Remove(m->GetCurrentEntryIndex()); }},
        {"move to the top",
         [&] {
             // The steps build on one another, so these rows depend on the table's order: five
             // entries, three added and two removed leave six, and 4 and 5 are the last two. Moved
             // to the top, they push the current track from position 3 to 5.
             const int rows[] = {4, 5};
             m->MoveItems(rows, 2, 0);
         }},
        {"by entry", [&] { m->SetCurrentByEntry(5); }},
        {"shuffle on", [&] { holder.SetShuffle(1, 2); }},
        {"next position", [&] { holder.SetCurrentPosition(m->GetNextPosition() + 2); }},
        {"shuffle off", [&] { holder.SetShuffle(0, 4); }},
        {"mark", [&] { m->MarkUnplayable(0); }},
        {"clear", [&] { m->Clear(); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        EXPECT_EQ(ElapsedTheSlowWay(*m), m->GetElapsedBeforeCurrent()) << name;
    }
}

// The output engine's driver thread reads the figure at a buffer switch: it must not wait while
// another thread holds the playlist.
TEST(Playlist, ElapsedBeforeCurrentIsReadWithoutThePlaylistLock) {
    auto m = Model(4);
    m->SetCurrent(2);
    CSingleLock busy(m->Lock(), true);
    // Must start unset, or the wait below would return before the driver thread has answered.
    CEvent answered(false, true);
    std::atomic<int> elapsed{-1};
    std::thread driver([&] {
        elapsed = m->GetElapsedBeforeCurrent();
        answered.SetEvent();
    });
    // An EXPECT and not an ASSERT, because the test must reach the join even after a timeout:
    // destroying a joinable std::thread ends the process. Unlocking before the join lets a driver
    // that is stuck on the lock finish.
    EXPECT_TRUE(answered.Lock(30000));
    busy.Unlock();
    driver.join();
    EXPECT_EQ(20, elapsed.load());
}

TEST(Playlist, GlobalModel) {
    auto m = std::make_shared<CPlaylistCtrlImpl>();
    SetPlaylistImpl(m);
    EXPECT_EQ(m, GetPlaylistImpl());
    // Null is a valid setting, and it also keeps this model from staying in the global slot for
    // later tests in the same process.
    SetPlaylistImpl(nullptr);
    EXPECT_EQ(nullptr, GetPlaylistImpl());
}

} // namespace
