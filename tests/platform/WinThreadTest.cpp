/*
 * Exercises the thread class in two ways: as a running thread with its message loop, and as a bare
 * queue on an object whose thread is never created. The running tests record what the thread
 * dispatches, post a sentinel to learn that everything before it has arrived, then post a quit and
 * wait for the end before looking at results. Posts are accepted before the thread exists and
 * refused once it has ended. The remaining tests cover suspended starts, exit codes, exceptions,
 * filtered peeks and the queue limit.
 */
#include "platform/WinThread.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kWait = 10000; // a bound for waits that end at once when the code is right

// Records every message its message map is given, and can hold its InitInstance.
class RecordingThread : public CWinThread {
public:
    explicit RecordingThread(bool initResult = true) : m_initResult(initResult) {}
    // The wait belongs in this destructor: the thread calls the overrides and writes the members
    // of this class, so it has to end before they are destroyed. The base destructor would run too
    // late for that.
    ~RecordingThread() override { WaitForEnd(INFINITE); }

    // Returns a copy taken under the lock, so it may be called while the thread is still
    // recording.
    std::vector<ThreadMessage> Received() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }
    CEvent initRan{false, true};
    // Starts set, so InitInstance passes straight through unless a test resets it before creating
    // the thread.
    CEvent releaseInit{true, true};
    CEvent gotSentinel{false, true};
    std::atomic<bool> ranRun{false};
    std::atomic<bool> ranExit{false};
    // Far above the WM_APP numbers the tests post, so it cannot be mistaken for one of them.
    static constexpr uint32_t kSentinel = WM_APP + 0x7FF;

    bool InitInstance() override {
        // Signalled before the wait, so a test that sees it knows the thread is inside
        // InitInstance.
        initRan.SetEvent();
        releaseInit.Lock(kWait);
        return m_initResult;
    }
    int Run() override {
        ranRun = true;
        return CWinThread::Run();
    }
    int ExitInstance() override {
        ranExit = true;
        return CWinThread::ExitInstance();
    }

protected:
    bool DispatchThreadMessage(const ThreadMessage& msg) override {
        std::lock_guard<std::mutex> guard(m_lock);
        // Stored before the sentinel is signalled: once gotSentinel is set, Received holds
        // everything that was dispatched up to the sentinel.
        m_received.push_back(msg);
        if (msg.message == kSentinel)
            gotSentinel.SetEvent();
        return true;
    }

private:
    const bool m_initResult;
    std::mutex m_lock;
    std::vector<ThreadMessage> m_received; // guarded by m_lock
};

std::vector<uint32_t> Numbers(const std::vector<ThreadMessage>& messages) {
    std::vector<uint32_t> numbers;
    for (const auto& m : messages)
        numbers.push_back(m.message);
    return numbers;
}

TEST(WinThread, EarlyPostsAreKeptAndRunInOrder) {
    RecordingThread thread;
    // Before the system thread exists, then while it is suspended, then while it runs.
    ASSERT_TRUE(thread.PostThreadMessage(WM_APP + 1, 10, -1));
    ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
    ASSERT_TRUE(thread.PostThreadMessage(WM_APP + 2, 20, -2));
    // The result is the suspend count before the call, 1 for a thread created suspended.
    EXPECT_EQ(1u, thread.ResumeThread());
    ASSERT_TRUE(thread.PostThreadMessage(WM_APP + 3, 30, -3));
    ASSERT_TRUE(thread.PostThreadMessage(RecordingThread::kSentinel, 0, 0));
    ASSERT_TRUE(thread.gotSentinel.Lock(kWait));
    thread.PostQuitMessage(7);
    ASSERT_TRUE(thread.WaitForEnd(kWait));

    auto got = thread.Received();
    EXPECT_EQ(
        (std::vector<uint32_t>{WM_APP + 1, WM_APP + 2, WM_APP + 3, RecordingThread::kSentinel}),
        Numbers(got));
    EXPECT_EQ(20u, got[1].wParam);
    EXPECT_EQ(-2, got[1].lParam);
    uint32_t code = 0;
    ASSERT_TRUE(thread.GetExitCode(code));
    EXPECT_EQ(7u, code); // ExitInstance returns the quit's exit code
    EXPECT_TRUE(thread.ranExit);
    EXPECT_FALSE(thread.PostThreadMessage(WM_APP + 4, 0, 0)); // no thread to take it any more
}

TEST(WinThread, SuspendedStartRunsNothingUntilResumed) {
    RecordingThread thread;
    // All bits set is the failure value, as there is no thread to resume.
    EXPECT_EQ(0xFFFFFFFFu, thread.ResumeThread()); // nothing created yet
    ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
    EXPECT_FALSE(thread.CreateThread()); // once only
    // The short wait has to run out, which shows that the thread exists but has not ended.
    EXPECT_FALSE(thread.WaitForEnd(20));
    EXPECT_FALSE(thread.initRan.IsSet());
    EXPECT_EQ(1u, thread.ResumeThread());
    ASSERT_TRUE(thread.initRan.Lock(kWait));
    EXPECT_EQ(0u, thread.ResumeThread()); // running: nothing to resume
    thread.PostQuitMessage(0);
    EXPECT_TRUE(thread.WaitForEnd(kWait));
}

// The worker is destroyed while still suspended. Its destructor must neither hang nor let the
// procedure run, even with a message queued, so the count stays 0. The counter is declared outside
// the block because the worker holds a pointer to it.
TEST(WinThread, NeverResumedThreadEndsUnrunWithItsObject) {
    std::atomic<int> calls{0};
    {
        CWinThread worker(
            [](void* p) -> uint32_t {
                ++*static_cast<std::atomic<int>*>(p);
                return 0;
            },
            &calls);
        ASSERT_TRUE(worker.CreateThread(CREATE_SUSPENDED));
        worker.PostThreadMessage(WM_APP, 0, 0);
    }
    EXPECT_EQ(0, calls.load());
}

TEST(WinThread, TimedJoin) {
    RecordingThread thread;
    // Has to come before CreateThread, or InitInstance could run through before the test holds it.
    thread.releaseInit.ResetEvent();
    EXPECT_TRUE(thread.WaitForEnd(0)); // never created: nothing to wait for
    ASSERT_TRUE(thread.CreateThread());
    ASSERT_TRUE(thread.initRan.Lock(kWait));
    EXPECT_FALSE(thread.WaitForEnd(10)); // held inside InitInstance
    uint32_t code = 99;
    EXPECT_FALSE(thread.GetExitCode(code));
    // Queued while InitInstance is still held, so the message loop finds the quit as soon as it
    // starts, and its 3 becomes the exit code.
    thread.PostQuitMessage(3);
    thread.releaseInit.SetEvent();
    EXPECT_TRUE(thread.WaitForEnd(kWait));
    EXPECT_TRUE(thread.GetExitCode(code));
    EXPECT_EQ(3u, code);
}

TEST(WinThread, FailedInitInstanceSkipsRun) {
    RecordingThread thread(false);
    // Would be dispatched if Run were entered, so the empty record below is a second proof that it
    // was skipped.
    thread.PostThreadMessage(WM_APP, 0, 0);
    ASSERT_TRUE(thread.CreateThread());
    ASSERT_TRUE(thread.WaitForEnd(kWait));
    EXPECT_FALSE(thread.ranRun);
    EXPECT_TRUE(thread.ranExit);
    EXPECT_TRUE(thread.Received().empty());
}

TEST(WinThread, WorkerResultIsTheExitCode) {
    uint32_t input = 41;
    // The thread reads input through a pointer, so the variable must live until WaitForEnd
    // returns: 41 + 1 gives exit code 42.
    CWinThread worker([](void* p) -> uint32_t { return *static_cast<uint32_t*>(p) + 1; }, &input);
    ASSERT_TRUE(worker.CreateThread());
    ASSERT_TRUE(worker.WaitForEnd(INFINITE));
    uint32_t code = 0;
    ASSERT_TRUE(worker.GetExitCode(code));
    EXPECT_EQ(42u, code);
}

// A thread whose code throws ends with kExitByException instead of ending the process; a
// derived thread still runs its ExitInstance.
class ThrowingThread : public CWinThread {
public:
    explicit ThrowingThread(bool inInit) : m_inInit(inInit) {}
    // Waits here for the same reason as RecordingThread: the overrides and ranExit must outlive
    // the thread.
    ~ThrowingThread() override { WaitForEnd(INFINITE); }
    bool InitInstance() override {
        if (m_inInit)
            throw std::runtime_error("init");
        return true;
    }
    std::atomic<bool> ranExit{false};
    int ExitInstance() override {
        ranExit = true;
        return 0;
    }

protected:
    bool DispatchThreadMessage(const ThreadMessage&) override { throw std::bad_alloc(); }

private:
    const bool m_inInit;
};

TEST(WinThread, AnExceptionEndsOnlyItsThread) {
    struct Case {
        const char* name;
        int kind; // 0 a worker procedure, 1 InitInstance, 2 a message handler
    } cases[] = {{"worker", 0}, {"InitInstance", 1}, {"handler", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CWinThread> thread;
        // A second, non-owning pointer to the object that thread owns, needed to read ranExit. It
        // stays null for the worker, which has no ExitInstance of its own to check.
        ThrowingThread* derived = nullptr;
        if (c.kind == 0) {
            thread = std::make_unique<CWinThread>([](void*) -> uint32_t { throw std::bad_alloc(); },
                                                  nullptr);
        } else {
            auto t = std::make_unique<ThrowingThread>(c.kind == 1);
            derived = t.get();
            thread = std::move(t);
            // Triggers the throwing handler in the third case. In the second, InitInstance throws
            // first and the message is not reached.
            thread->PostThreadMessage(WM_APP, 0, 0);
        }
        ASSERT_TRUE(thread->CreateThread());
        ASSERT_TRUE(thread->WaitForEnd(kWait));
        uint32_t code = 0;
        ASSERT_TRUE(thread->GetExitCode(code));
        EXPECT_EQ(code, CWinThread::kExitByException);
        if (derived) {
            EXPECT_TRUE(derived->ranExit);
        }
        EXPECT_FALSE(thread->PostThreadMessage(WM_APP, 0, 0)) << "the thread still takes posts";
    }
}

// Neither thread has been created, so the ids must already be given out with the objects.
TEST(WinThread, ThreadIdsAreUniqueAndNotZero) {
    CWinThread a, b;
    EXPECT_NE(0u, a.GetThreadID());
    EXPECT_NE(0u, b.GetThreadID());
    EXPECT_NE(a.GetThreadID(), b.GetThreadID());
}

// The queue alone, on an object whose thread never runs.
TEST(WinThread, PeekByRangeWithAndWithoutRemoval) {
    struct Case {
        const char* name;
        uint32_t min, max, flags;
        bool found;
        uint32_t message;           // the one found
        std::vector<uint32_t> left; // the queue afterwards
    };
    // The numbers are deliberately out of order, so a peek must go by position in the queue, not
    // by value.
    const std::vector<uint32_t> start = {0x8067, 0x806A, WM_QUIT, 0x8070, 0x806B};
    // A range of 0 to 0 means no filter. Otherwise both ends are included and the first match in
    // queue order wins: 0x806A to 0x806D takes 0x806A and leaves 0x806B at the end. A quit outside
    // the range is not returned and stays where it was.
    const Case cases[] = {
        {"all, kept", 0, 0, PM_NOREMOVE, true, 0x8067, start},
        {"all, removed", 0, 0, PM_REMOVE, true, 0x8067, {0x806A, WM_QUIT, 0x8070, 0x806B}},
        {"range, kept", 0x806A, 0x806D, PM_NOREMOVE, true, 0x806A, start},
        {"range, removed",
         0x806A,
         0x806D,
         PM_REMOVE,
         true,
         0x806A,
         {0x8067, WM_QUIT, 0x8070, 0x806B}},
        {"one number", 0x8070, 0x8070, PM_REMOVE, true, 0x8070, {0x8067, 0x806A, WM_QUIT, 0x806B}},
        {"nothing in range", 0x8071, 0x80FF, PM_REMOVE, false, 0, start},
        {"quit only when asked for",
         WM_QUIT,
         WM_QUIT,
         PM_REMOVE,
         true,
         WM_QUIT,
         {0x8067, 0x806A, 0x8070, 0x806B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWinThread queue;
        // Each wParam is its message number plus one, which shows that a found message brings its
        // own parameters.
        for (uint32_t m : start)
            ASSERT_TRUE(queue.PostThreadMessage(m, m + 1, 0));
        ThreadMessage got;
        ASSERT_EQ(c.found, queue.PeekMessage(got, c.min, c.max, c.flags));
        if (c.found) {
            EXPECT_EQ(c.message, got.message);
            EXPECT_EQ(c.message + 1, got.wParam);
        }
        std::vector<uint32_t> left;
        // Drains the queue to see what the peek left and in which order; it ends because a peek on
        // an empty queue returns false.
        while (queue.PeekMessage(got, 0, 0, PM_REMOVE))
            left.push_back(got.message);
        EXPECT_EQ(c.left, left);
    }
}

TEST(WinThread, GetMessageAndQuit) {
    CWinThread queue;
    ThreadMessage got;
    EXPECT_FALSE(queue.PeekMessage(got, 0, 0, PM_NOREMOVE));
    queue.PostThreadMessage(WM_APP + 5, 1, 2);
    queue.PostQuitMessage(9);
    queue.PostThreadMessage(WM_APP + 6, 0, 0); // behind the quit, in order
    // GetMessage returns 1 for an ordinary message and 0 for the quit, and fills in the message in
    // both cases. The quit is taken out like any other, so the post behind it can still be
    // fetched.
    EXPECT_EQ(1, queue.GetMessage(got));
    EXPECT_EQ(WM_APP + 5, got.message);
    EXPECT_EQ(0, queue.GetMessage(got));
    EXPECT_EQ(WM_QUIT, got.message);
    EXPECT_EQ(9u, got.wParam);
    EXPECT_EQ(1, queue.GetMessage(got));
    EXPECT_EQ(WM_APP + 6, got.message);
}

// Whether the post comes before or during the wait, GetMessage must return it. The join comes
// before queue is destroyed, since the poster holds a reference to it.
TEST(WinThread, GetMessageWaitsForAPost) {
    CWinThread queue;
    std::thread poster([&] { queue.PostThreadMessage(WM_APP + 9, 4, 0); });
    ThreadMessage got;
    EXPECT_EQ(1, queue.GetMessage(got));
    EXPECT_EQ(WM_APP + 9, got.message);
    poster.join();
}

// A pause that waits for the quit: other messages do not end it, a quit queued before or during
// it does, and the quit stays queued for the loop that ends the thread.
TEST(WinThread, WaitForQuitMessageEndsAtTheQuitOnly) {
    struct Case {
        const char* name;
        bool otherBefore;
        bool quitBefore;
        bool quitDuring;
        uint32_t timeoutMs;
        bool quit;
    };
    // Cases that must time out use 20 so the test stays quick; those that a quit must end use the
    // long bound, so a missed quit shows as a failure and not as a chance timeout.
    const Case cases[] = {
        {"nothing queued", false, false, false, 20, false},
        {"another message only", true, false, false, 20, false},
        {"quit behind another", true, true, false, kWait, true},
        {"quit posted while waiting", false, false, true, kWait, true},
    };
    for (const Case& c : cases) {
        CWinThread queue;
        if (c.otherBefore)
            queue.PostThreadMessage(WM_APP + 1, 0, 0);
        if (c.quitBefore)
            queue.PostQuitMessage(3);
        // Stays without a thread unless the case posts during the wait, hence the joinable check
        // before the join.
        std::thread poster;
        if (c.quitDuring)
            poster = std::thread([&] { queue.PostQuitMessage(3); });
        EXPECT_EQ(queue.WaitForQuitMessage(c.timeoutMs), c.quit) << c.name;
        if (poster.joinable())
            poster.join();
        ThreadMessage got;
        // The wait must not consume the quit: it is still found here exactly when the wait
        // reported it.
        EXPECT_EQ(queue.PeekMessage(got, WM_QUIT, WM_QUIT, PM_NOREMOVE), c.quit) << c.name;
        if (c.otherBefore) {
            EXPECT_TRUE(queue.PeekMessage(got, WM_APP + 1, WM_APP + 1, PM_NOREMOVE)) << c.name;
        }
    }
}

// The queue takes kMaxQueuedMessages posts and refuses the next. The quit is let in beyond the
// limit, as otherwise a thread with a full queue could not be told to end.
TEST(WinThread, FullQueueRefusesPostsButNotTheQuit) {
    CWinThread queue;
    for (size_t i = 0; i < CWinThread::kMaxQueuedMessages; ++i)
        ASSERT_TRUE(queue.PostThreadMessage(WM_APP, i, 0));
    EXPECT_FALSE(queue.PostThreadMessage(WM_APP, 0, 0));
    queue.PostQuitMessage(1);
    ThreadMessage got;
    EXPECT_TRUE(queue.PeekMessage(got, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Several posters at once: each poster's messages arrive complete and in its order.
TEST(WinThread, ConcurrentPostersKeepTheirOrder) {
    constexpr int kPosters = 4;
    constexpr int kEach = 2000;
    RecordingThread thread;
    ASSERT_TRUE(thread.CreateThread());
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i)
                ASSERT_TRUE(thread.PostThreadMessage(WM_APP + p, i, 0));
        });
    for (auto& t : posters)
        t.join();
    // Posted after all posters have been joined, so it stands behind every one of their messages.
    thread.PostThreadMessage(RecordingThread::kSentinel, 0, 0);
    ASSERT_TRUE(thread.gotSentinel.Lock(kWait));
    thread.PostQuitMessage(0);
    ASSERT_TRUE(thread.WaitForEnd(kWait));

    // The wParam expected next from each poster. Posters may interleave freely, but each one's
    // numbers must run 0, 1, 2 and so on: a 5 from poster 2 while next[2] is 4 means a message was
    // lost or overtaken.
    std::vector<WPARAM> next(kPosters, 0);
    for (const auto& m : thread.Received()) {
        if (m.message == RecordingThread::kSentinel)
            continue;
        int p = static_cast<int>(m.message - WM_APP);
        ASSERT_GE(p, 0);
        ASSERT_LT(p, kPosters);
        ASSERT_EQ(next[p], m.wParam) << "poster " << p;
        ++next[p];
    }
    // Catches messages missing at the end of a poster's run, which the order check above cannot
    // see.
    for (int p = 0; p < kPosters; ++p)
        EXPECT_EQ(static_cast<WPARAM>(kEach), next[p]);
}

} // namespace
