/*
 * Tests how the playback thread's queue is thinned out before dispatch, first as a plain function
 * on a queue and then inside a thread. The table test runs one filter pass over each row and
 * compares what remains, dropped marks included. The thread tests use a CWinThread that leaves its
 * pump and idle work to the filter and records what gets dispatched. An injected wait function
 * notes the requested milliseconds and returns at once. These records are shared between threads
 * under one lock, and events tell the test when to look.
 */
#include "playback/thread/ThrAudioPlayMessageFilter.h"
#include "platform/Event.h"
#include "platform/WinThread.h"
#include "playback/thread/AudioPlayMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Upper bound in milliseconds for waits on the other thread; it is used up only when that thread
// hangs.
constexpr uint32_t kWait = 10000;

// One message as the tables write it. There is no lParam, because RunFilter and PostAll pass 0 for
// it and no row compares it.
struct M {
    uint32_t message;
    WPARAM wParam = 0;
    // Nonzero marks an entry that the filter has given up but not yet taken out of the queue.
    int dropped = 0;
    // Compares the dropped mark as well, so a row fails when a message is in the right place but
    // marked wrongly.
    bool operator==(const M&) const = default;
};

M Play(WPARAM entry) {
    return {WM_APP_PLAY, entry};
}
M Seek(WPARAM seconds) {
    return {WM_APP_SEEK, seconds};
}
// A wParam of 1 stands for a command of the user, 0 for one the thread gives itself. For steps the
// filter treats the two differently, as the self step rows show.
M Stop(WPARAM user = 1) {
    return {WM_APP_STOP, user};
}
M Pause() {
    return {WM_APP_PAUSE, 1};
}
M Prev(WPARAM user = 1) {
    return {WM_APP_PREV, user};
}
M Next(WPARAM user = 1) {
    return {WM_APP_NEXT, user};
}
M Of(uint32_t message) {
    return {message, 0};
}
M Dropped(M m) {
    m.dropped = 1;
    return m;
}

// The hex setting stays on after the message number, so wParam prints in hex too: Seek(30) shows
// 1e.
std::string Show(const std::vector<M>& queue) {
    std::ostringstream out;
    for (const M& m : queue)
        out << std::hex << m.message << "(" << m.wParam << (m.dropped ? ",dropped" : "") << ") ";
    return out.str();
}

// Runs a single pass over a queue built from the row. Rows may begin with entries already marked,
// which stands for a queue that an earlier pass has worked on.
std::vector<M> RunFilter(const std::vector<M>& input) {
    std::deque<QueuedMessage> queue;
    for (const M& m : input)
        queue.push_back(QueuedMessage{ThreadMessage{m.message, m.wParam, 0}, m.dropped});
    CThrAudioPlayMessageFilter::Filter(queue);
    std::vector<M> out;
    for (const QueuedMessage& q : queue)
        out.push_back(M{q.msg.message, q.msg.wParam, q.dropped});
    return out;
}

// Queues (oldest first) and what stays queued after one filter pass.
TEST(ThrAudioPlayMessageFilter, FilterTable) {
    struct Case {
        const char* name;
        std::vector<M> queue;
        std::vector<M> after;
    };
    // A dropped message leaves the queue only once nothing kept stands before it. Play(1), Play(2)
    // becomes just Play(2), but with an update message in front Seek(1) remains as a marked entry
    // before the live Seek(2). A step with wParam 0 is itself dropped when a live stop or play
    // stands before it, even with other messages between.
    const Case cases[] = {
        {"empty", {}, {}},
        {"newer play drops older play", {Play(1), Play(2)}, {Play(2)}},
        {"play drops an older stop", {Stop(), Play(3)}, {Play(3)}},
        {"stop drops an older play", {Play(3), Stop()}, {Stop()}},
        {"pause falls to next", {Pause(), Next()}, {Next()}},
        {"steps never drop each other", {Next(), Next()}, {Next(), Next()}},
        {"prev and next both run", {Prev(), Next()}, {Prev(), Next()}},
        {"only the newest seek", {Seek(10), Seek(20), Seek(30)}, {Seek(30)}},
        {"a surviving play judges older seeks",
         {Seek(10), Play(1), Seek(30)},
         {Seek(10), Play(1), Seek(30)}},
        {"seek leaves a play", {Play(1), Seek(5)}, {Play(1), Seek(5)}},
        {"play leaves pause and seek", {Pause(), Seek(5), Play(1)}, {Pause(), Seek(5), Play(1)}},
        {"not coalescable between two plays",
         {Play(1), Of(WM_APP_UPDATE_POSITION), Play(2)},
         {Of(WM_APP_UPDATE_POSITION), Play(2)}},
        {"not coalescable drops nothing",
         {Seek(1), Of(WM_APP_SHUFFLE), Of(WM_APP_TRACK_END), Of(WM_DEVICECHANGE)},
         {Seek(1), Of(WM_APP_SHUFFLE), Of(WM_APP_TRACK_END), Of(WM_DEVICECHANGE)}},
        {"stop drops requests and engine notices",
         {Pause(), Seek(4), Prev(), Of(WM_APP_TRACK_END), Of(WM_APP_PLAYLIST_CHANGED),
          Of(WM_APP_UPDATE_POSITION), Of(WM_DEVICECHANGE), Stop(0)},
         {Stop(0)}},
        {"stop keeps the modes the view shows",
         {Of(WM_APP_SETTINGS_CHANGED), Play(1), Of(WM_APP_SHUFFLE), Of(WM_APP_REPEAT), Stop()},
         {Of(WM_APP_SETTINGS_CHANGED), Dropped(Play(1)), Of(WM_APP_SHUFFLE), Of(WM_APP_REPEAT),
          Stop()}},
        {"dropped entries stay until they reach the front",
         {Of(WM_APP_UPDATE_POSITION), Seek(1), Seek(2)},
         {Of(WM_APP_UPDATE_POSITION), Dropped(Seek(1)), Seek(2)}},
        {"a stop reaches past an entry dropped before",
         {Of(WM_APP_SHUFFLE), Play(1), Dropped(Seek(1)), Seek(2), Stop()},
         {Of(WM_APP_SHUFFLE), Dropped(Play(1)), Dropped(Seek(1)), Dropped(Seek(2)), Stop()}},
        {"a dropped entry never judges", {Seek(1), Dropped(Seek(2))}, {Seek(1), Dropped(Seek(2))}},
        {"a user step drops a stop", {Stop(), Next(1)}, {Next(1)}},
        {"a self step keeps the user's stop and is dropped",
         {Stop(1), Next(0)},
         {Stop(1), Dropped(Next(0))}},
        {"a self step keeps any stop", {Stop(0), Prev(0)}, {Stop(0), Dropped(Prev(0))}},
        {"a self step behind a stop, other messages between",
         {Stop(1), Of(WM_APP_UPDATE_POSITION), Next(0)},
         {Stop(1), Of(WM_APP_UPDATE_POSITION), Dropped(Next(0))}},
        {"a self step keeps a later play", {Play(4), Next(0)}, {Play(4), Dropped(Next(0))}},
        {"a self step behind a stop already dropped",
         {Of(WM_APP_REPEAT), Dropped(Stop()), Play(2), Prev(0)},
         {Of(WM_APP_REPEAT), Dropped(Stop()), Play(2), Dropped(Prev(0))}},
        {"a self step alone still drops pause and seek", {Pause(), Seek(3), Next(0)}, {Next(0)}},
        {"a stop after a self step drops it", {Next(0), Stop()}, {Stop()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<M> got = RunFilter(c.queue);
        EXPECT_EQ(c.after, got) << "got " << Show(got) << " want " << Show(c.after);
    }
}

TEST(ThrAudioPlayMessageFilter, CoalescableSet) {
    // Coalescable messages are the ones that can drop older messages. Pause belongs to the others:
    // a later step or stop drops it, as the table shows, but it drops nothing itself.
    const uint32_t coalescable[] = {WM_APP_PLAY, WM_APP_SEEK, WM_APP_STOP, WM_APP_PREV,
                                    WM_APP_NEXT};
    const uint32_t others[] = {WM_APP_UPDATE_POSITION,  WM_APP_PAUSE,    WM_APP_TRACK_END,
                               WM_APP_SETTINGS_CHANGED, WM_APP_SHUFFLE,  WM_APP_REPEAT,
                               WM_APP_PLAYLIST_CHANGED, WM_DEVICECHANGE, WM_QUIT};
    for (uint32_t m : coalescable)
        EXPECT_TRUE(CThrAudioPlayMessageFilter::IsCoalescableMessage({{m, 0, 0}, 0})) << m;
    for (uint32_t m : others)
        EXPECT_FALSE(CThrAudioPlayMessageFilter::IsCoalescableMessage({{m, 0, 0}, 0})) << m;
}

// A thread object whose message map records; run as a real thread or pumped by the test.
class FilteredThread : public CWinThread {
public:
    // Posted last in a burst: once it has been dispatched, what was posted before it has been
    // dispatched or dropped.
    static constexpr uint32_t kSentinel = WM_APP + 0x7FF;

    // The lambda uses members declared after filter, so the filter may call it only once
    // construction is over. It notes the wait and lets the loop go straight on.
    FilteredThread()
        : filter(*this, [this](uint32_t ms) {
              std::lock_guard<std::mutex> guard(m_lock);
              m_waits.push_back(ms);
              if (m_waits.size() == 2)
                  idled.SetEvent();
          }) {}
    // Waits for the thread before the members go, as its loop uses the filter, the lock and the
    // events until it ends.
    ~FilteredThread() override { WaitForEnd(INFINITE); }

    // The result is the code given to PostQuitMessage, which the tests read back as the exit code.
    int Run() override {
        filter.Run(this);
        return ExitInstance();
    }
    bool PumpMessage() override { return filter.PumpMessage(); }
    bool OnIdle(long count) override { return filter.OnIdle(count); }

    std::vector<M> Received() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }
    std::vector<uint32_t> Waits() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_waits;
    }

    CThrAudioPlayMessageFilter filter;
    CEvent gotSentinel{false, true};
    CEvent idled{false, true}; // two waits recorded

protected:
    // Records the message instead of acting on it. The event is set after the push and under the
    // lock, so a test woken by it finds the sentinel in Received().
    bool DispatchThreadMessage(const ThreadMessage& msg) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(M{msg.message, msg.wParam});
        if (msg.message == kSentinel)
            gotSentinel.SetEvent();
        return true;
    }

private:
    std::mutex m_lock;
    std::vector<M> m_received; // guarded by m_lock
    std::vector<uint32_t> m_waits;
};

// Returns void because ASSERT_TRUE needs a void function around it.
void PostAll(CWinThread& thread, const std::vector<M>& messages) {
    for (const M& m : messages)
        ASSERT_TRUE(thread.PostThreadMessage(m.message, m.wParam, 0));
}

TEST(ThrAudioPlayMessageFilter, PumpDispatchesOneSurvivorAtATime) {
    FilteredThread thread; // never started: the test pumps its queue itself
    PostAll(thread, {Play(1), Of(WM_APP_SHUFFLE), Play(2), Seek(5), Seek(6)});
    // The first call passes over Play(1), which Play(2) has replaced, and dispatches the shuffle
    // message. The next two bring Play(2) and Seek(6): five messages posted, three dispatched, one
    // per call.
    ASSERT_TRUE(thread.filter.PumpMessage());
    EXPECT_EQ((std::vector<M>{Of(WM_APP_SHUFFLE)}), thread.Received());
    ASSERT_TRUE(thread.filter.PumpMessage());
    ASSERT_TRUE(thread.filter.PumpMessage());
    EXPECT_EQ((std::vector<M>{Of(WM_APP_SHUFFLE), Play(2), Seek(6)}), thread.Received());
    EXPECT_EQ(0u, thread.filter.QueuedCount());
    EXPECT_TRUE(thread.Waits().empty()); // nothing woke it from an empty queue
    thread.PostQuitMessage(5);
    EXPECT_FALSE(thread.filter.PumpMessage());
    EXPECT_EQ(5, thread.ExitInstance());
}

TEST(ThrAudioPlayMessageFilter, QuitEndsThePumpAndDiscardsWhatIsQueued) {
    FilteredThread thread;
    PostAll(thread, {Play(1), Of(WM_APP_UPDATE_POSITION)});
    thread.PostQuitMessage(2);
    // The quit takes effect although two messages stand before it, so neither of them may be
    // dispatched.
    EXPECT_FALSE(thread.filter.PumpMessage());
    EXPECT_TRUE(thread.Received().empty());
    ThreadMessage left;
    EXPECT_TRUE(thread.PeekMessage(left, 0, 0, PM_NOREMOVE)); // the quit stays in the queue
    EXPECT_EQ(WM_QUIT, left.message);
    EXPECT_EQ(2, thread.ExitInstance());
}

TEST(ThrAudioPlayMessageFilter, RunCoalescesABurstPostedBeforeTheStart) {
    FilteredThread thread;
    // Started suspended so that the whole burst is queued before the first pass; otherwise the
    // outcome would depend on timing.
    ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
    // Play(3) outlives the older plays and the stop, and Seek(6) replaces Seek(5). Next(0) gives
    // way because Play(3) before it is still live.
    PostAll(thread, {Of(WM_APP_REPEAT), Play(1), Play(2), Stop(), Play(3), Seek(5), Seek(6),
                     Next(0), Of(FilteredThread::kSentinel)});
    thread.ResumeThread();
    // The quit may be posted only after the sentinel has come through, since a quit discards what
    // is still queued.
    ASSERT_TRUE(thread.gotSentinel.Lock(kWait));
    thread.PostQuitMessage(0);
    ASSERT_TRUE(thread.WaitForEnd(kWait));
    EXPECT_EQ((std::vector<M>{Of(WM_APP_REPEAT), Play(3), Seek(6), Of(FilteredThread::kSentinel)}),
              thread.Received());
}

TEST(ThrAudioPlayMessageFilter, RunIdlesThroughTheInjectedWait) {
    FilteredThread thread;
    ASSERT_TRUE(thread.CreateThread());
    // Nothing is posted until the idle work has waited: it so runs before the loop blocks.
    ASSERT_TRUE(thread.idled.Lock(kWait));
    PostAll(thread, {Of(WM_APP_SHUFFLE), Of(FilteredThread::kSentinel)});
    ASSERT_TRUE(thread.gotSentinel.Lock(kWait));
    thread.PostQuitMessage(0);
    ASSERT_TRUE(thread.WaitForEnd(kWait));
    // Read after the thread has ended, so the list is complete.
    std::vector<uint32_t> waits = thread.Waits();
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(CThrAudioPlayMessageFilter::kIdleWaitMs, waits[0]);
    EXPECT_EQ(CThrAudioPlayMessageFilter::kIdleWaitMs, waits[1]);
    // Messages that coalesce nothing are never followed by the gathering pause.
    for (uint32_t ms : waits)
        EXPECT_EQ(CThrAudioPlayMessageFilter::kIdleWaitMs, ms);
    EXPECT_EQ((std::vector<M>{Of(WM_APP_SHUFFLE), Of(FilteredThread::kSentinel)}),
              thread.Received());
}

TEST(ThrAudioPlayMessageFilter, QuitWhileMessagesWaitEndsTheRun) {
    FilteredThread thread;
    ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
    // The quit is queued with the rest before the thread runs. Exit code 4 then shows that the run
    // ended through it, and the empty record that nothing was dispatched first.
    PostAll(thread, {Play(1), Of(WM_APP_SHUFFLE)});
    thread.PostQuitMessage(4);
    thread.ResumeThread();
    ASSERT_TRUE(thread.WaitForEnd(kWait));
    EXPECT_TRUE(thread.Received().empty());
    uint32_t code = 0;
    ASSERT_TRUE(thread.GetExitCode(code));
    EXPECT_EQ(4u, code);
}

} // namespace
