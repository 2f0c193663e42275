// The playback thread's message pump and run loop: pending requests are moved into a queue of
// its own, requests that a newer one makes pointless are dropped, and one message at a time is
// handed to the thread.
#pragma once

#include "platform/CriticalSection.h"
#include "platform/ThreadMessage.h"

#include <cstdint>
#include <deque>
#include <functional>

class CWinThread;

struct QueuedMessage {
    ThreadMessage msg;
    int dropped = 0; // 1 once a newer request superseded it
};

// Threads: only the thread it serves calls PumpMessage, Run and OnIdle; other threads reach it
// only by posting to that thread's queue. m_lock is held while the thread's queue is drained
// into m_queue; m_queue itself belongs to the serving thread. Filter, IsCoalescableMessage and
// SupersedesMessage are pure.
class CThrAudioPlayMessageFilter {
public:
    // Waits the given milliseconds; the real one sleeps until then or until the thread is told
    // to end, tests record instead.
    using Wait = std::function<void(uint32_t ms)>;

    // thread: the thread whose queue is pumped and whose PreTranslateMessage receives the
    // messages; it outlives the filter.
    explicit CThrAudioPlayMessageFilter(CWinThread& thread, Wait wait = {});

    // Marks superseded messages (newest to oldest against the newest surviving request) and
    // removes marked ones from the front.
    static void Filter(std::deque<QueuedMessage>& queue);
    // One pump: false when the thread is to end (WM_QUIT, left in the thread's queue or taken
    // there; what is still queued here is never dispatched), else true after at most one
    // message. Blocks in GetMessage while nothing is queued anywhere; after a request that woke
    // it from there it waits 250 ms so that further requests gather and are coalesced.
    bool PumpMessage();
    // The run loop; returns when PumpMessage returns false. The thread's Run then returns its
    // ExitInstance result.
    void Run(CWinThread* thread);
    // The thread's idle work: waits 150 ms twice so a burst of requests is coalesced, then false.
    bool OnIdle(long count);

    static bool IsCoalescableMessage(const QueuedMessage& message);
    static bool SupersedesMessage(const QueuedMessage& newer, const QueuedMessage& older);

    // Messages moved over and not yet dispatched, the dropped ones included.
    size_t QueuedCount() const { return m_queue.size(); }

    static constexpr uint32_t kPauseAfterWakeMs = 250;
    static constexpr uint32_t kIdleWaitMs = 150;

private:
    CWinThread& m_thread;
    const Wait m_wait;
    CCriticalSection m_lock;           // held while the thread's queue is drained
    std::deque<QueuedMessage> m_queue; // oldest first; the serving thread's
};
