/*
 * Checks the playback decision rules by table: what a step back, a step forward, a track end or a
 * skip leads to for a given repeat mode, position and list length. Each row holds the inputs and
 * the expected answer, and a loop calls the rule and puts the row into the failure trace. No
 * thread, engine or playlist is set up, so a rule can be changed and tried here by itself. Repeat
 * is a plain number throughout: 0 is off, 1 repeats the title and 2 the playlist.
 */
#include "playback/thread/PlayRules.h"

#include <gtest/gtest.h>

namespace {

// Row shared by both step tests. For a Stop row the target is filler and goes unchecked.
struct StepCase {
    int repeat, position, count;
    StepAction action;
    int target; // position for PlayAt, entry for PlayEntry
};

TEST(PlayRulesTest, PreviousByRepeatAndPosition) {
    // Going back from position 0 depends on the repeat mode: with 3 entries, modes 1 and 2 wrap to
    // position 2, while mode 0 answers PlayEntry 0. A one-entry list under mode 2 wraps onto
    // itself.
    const StepCase cases[] = {
        {0, 0, 0, StepAction::Stop, 0},      {1, 0, 0, StepAction::Stop, 0},
        {0, 0, 3, StepAction::PlayEntry, 0}, // the first entry of the list starts again
        {0, 2, 3, StepAction::PlayAt, 1},    {1, 0, 3, StepAction::PlayAt, 2},
        {2, 0, 3, StepAction::PlayAt, 2},    {2, 1, 3, StepAction::PlayAt, 0},
        {0, 0, 1, StepAction::PlayEntry, 0}, {2, 0, 1, StepAction::PlayAt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.repeat << " " << c.position << " " << c.count);
        const StepDecision d = DecidePrevious(c.repeat, c.position, c.count);
        EXPECT_EQ(d.action, c.action);
        // Only the field that belongs to the action is compared, so the rule is not held to a
        // value in the other one.
        if (c.action == StepAction::PlayAt) {
            EXPECT_EQ(d.position, c.target);
        }
        if (c.action == StepAction::PlayEntry) {
            EXPECT_EQ(d.entry, c.target);
        }
    }
}

TEST(PlayRulesTest, NextByRepeatAndPosition) {
    // Forward, only repeat off ends at the last position: 2 of 3 stops, while modes 1 and 2 both
    // wrap to 0. A step asked for under repeat title therefore leaves the title.
    const StepCase cases[] = {
        {0, 0, 0, StepAction::Stop, 0},   {2, 0, 0, StepAction::Stop, 0},
        {0, 0, 3, StepAction::PlayAt, 1}, {0, 2, 3, StepAction::Stop, 0},
        {1, 2, 3, StepAction::PlayAt, 0}, {2, 2, 3, StepAction::PlayAt, 0},
        {0, 0, 1, StepAction::Stop, 0},   {2, 0, 1, StepAction::PlayAt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.repeat << " " << c.position << " " << c.count);
        const StepDecision d = DecideNext(c.repeat, c.position, c.count);
        EXPECT_EQ(d.action, c.action);
        if (c.action == StepAction::PlayAt) {
            EXPECT_EQ(d.position, c.target);
        }
    }
}

// The position and fresh fields count only for Play and HandOver; the stopping rows carry zeros
// there.
struct EndCase {
    const char* name;
    TrackEndInput in;
    EndAction action;
    int position;
    bool fresh;
};

// The defaults describe a track that played out, with nothing marked and no format change, so a
// row names only what departs from that. The bare flags at the end of a call are ranOut,
// curMarked, allMarked and change, in that order.
TrackEndInput In(int repeat, bool shuffle, int position, int count, bool restart,
                 bool ranOut = true, bool curMarked = false, bool allMarked = false,
                 bool change = false) {
    TrackEndInput in;
    in.repeatMode = repeat;
    in.shuffle = shuffle;
    in.position = position;
    in.count = count;
    in.restart = restart;
    in.ranOut = ranOut;
    in.currentUnplayable = curMarked;
    in.allUnplayable = allMarked;
    in.nextChangesFormat = change;
    return in;
}

TEST(PlayRulesTest, TrackEndByRepeatShuffleEndsAndMarks) {
    // A restart or a format change turns HandOver into Play at the same position; under repeat
    // title the change flag has no effect. At position 2 of 3, repeat off gives StopAtStart,
    // shuffle alone gives StopReshuffle, and shuffle with repeat playlist goes to 0 with
    // freshOrder set.
    const EndCase cases[] = {
        {"off, middle, seamless", In(0, false, 0, 3, false), EndAction::HandOver, 1, false},
        {"off, middle, gap", In(0, false, 0, 3, true), EndAction::Play, 1, false},
        {"off, last", In(0, false, 2, 3, false), EndAction::StopAtStart, 0, false},
        {"off, rate change", In(0, false, 0, 3, false, true, false, false, true), EndAction::Play,
         1, false},
        {"off, refused by the output", In(0, false, 0, 3, true, false), EndAction::Play, 1, false},
        {"off, empty list", In(0, false, 0, 0, false), EndAction::Stop, 0, false},
        {"title, seamless", In(1, false, 1, 3, false), EndAction::HandOver, 1, false},
        // After a seek or with a source that cannot open twice the output did not go on.
        {"title, after a seek", In(1, false, 1, 3, true), EndAction::Play, 1, false},
        {"title, marked", In(1, false, 1, 3, false, true, true), EndAction::Stop, 0, false},
        {"title, kind change ignored", In(1, false, 1, 3, false, true, false, false, true),
         EndAction::HandOver, 1, false},
        {"playlist, last wraps", In(2, false, 2, 3, false), EndAction::HandOver, 0, false},
        {"playlist, last wraps with a gap", In(2, false, 2, 3, true), EndAction::Play, 0, false},
        {"playlist, change", In(2, false, 0, 3, false, true, false, false, true), EndAction::Play,
         1, false},
        {"shuffle once, middle", In(0, true, 0, 3, false), EndAction::HandOver, 1, false},
        {"shuffle once, last", In(0, true, 2, 3, false), EndAction::StopReshuffle, 0, false},
        {"shuffle playlist, last", In(2, true, 2, 3, false), EndAction::HandOver, 0, true},
        {"shuffle playlist, last, gap", In(2, true, 2, 3, true), EndAction::Play, 0, true},
        {"shuffle playlist, all marked", In(2, true, 2, 3, false, true, true, true),
         EndAction::StopReshuffle, 0, false},
        {"shuffle playlist, middle", In(2, true, 1, 3, true), EndAction::Play, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EndDecision d = DecideTrackEnd(c.in);
        EXPECT_EQ(d.action, c.action);
        if (c.action == EndAction::Play || c.action == EndAction::HandOver) {
            EXPECT_EQ(d.position, c.position);
            EXPECT_EQ(d.freshOrder, c.fresh);
        }
    }
}

struct SkipCase {
    bool all;
    int repeat;
    bool backwards;
    int position, count;
    SkipAction action;
};

TEST(PlayRulesTest, SkipByMarksRepeatAndDirection) {
    // With everything marked even repeat playlist stops. Otherwise repeat off may not leave the
    // list, so forward from 2 of 3 stops, whereas repeat playlist steps on in both directions.
    const SkipCase cases[] = {
        {true, 0, false, 0, 3, SkipAction::Stop},
        {true, 2, true, 1, 3, SkipAction::Stop},
        {false, 1, false, 1, 3, SkipAction::Stop},
        {false, 0, false, 1, 3, SkipAction::StepForward},
        {false, 0, true, 1, 3, SkipAction::StepBack},
        {false, 0, false, 2, 3, SkipAction::Stop},
        // Backwards from the first position would come back to the same entry for ever.
        {false, 0, true, 0, 3, SkipAction::Stop},
        {false, 2, true, 0, 3, SkipAction::StepBack},
        {false, 2, false, 2, 3, SkipAction::StepForward},
        {false, 0, false, 0, 0, SkipAction::Stop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.all << " " << c.repeat << " " << c.backwards << " "
                                        << c.position << " " << c.count);
        EXPECT_EQ(DecideSkip(c.all, c.repeat, c.backwards, c.position, c.count), c.action);
    }
}

// The match ignores case but takes the whole text, so DSFX fails although it begins with DSF. Null
// is valid input and answers false.
TEST(PlayRulesTest, DsdFormatTexts) {
    EXPECT_TRUE(IsDsdFormatText(u"DSF"));
    EXPECT_TRUE(IsDsdFormatText(u"dff"));
    EXPECT_TRUE(IsDsdFormatText(u"DsF"));
    EXPECT_FALSE(IsDsdFormatText(u"DSD"));
    EXPECT_FALSE(IsDsdFormatText(u"DSFX"));
    EXPECT_FALSE(IsDsdFormatText(u"WAV"));
    EXPECT_FALSE(IsDsdFormatText(u""));
    EXPECT_FALSE(IsDsdFormatText(nullptr));
}

} // namespace
