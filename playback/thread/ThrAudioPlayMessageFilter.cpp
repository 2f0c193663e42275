#include "playback/thread/ThrAudioPlayMessageFilter.h"

#include "platform/SingleLock.h"
#include "platform/WinThread.h"
#include "playback/thread/AudioPlayMessages.h"

#include <chrono>

namespace {

// A step the thread posts to itself to skip an entry it cannot play.
bool IsSelfStep(const ThreadMessage& msg) {
    return (msg.message == WM_APP_PREV || msg.message == WM_APP_NEXT) && msg.wParam == 0;
}

// Requests that decide afresh what plays, so that a self-posted step behind them is stale.
bool DecidesPlayback(const ThreadMessage& msg) {
    return msg.message == WM_APP_STOP || msg.message == WM_APP_PLAY;
}

} // namespace

CThrAudioPlayMessageFilter::CThrAudioPlayMessageFilter(CWinThread& thread, Wait wait)
    // The pauses let requests gather; an end of the thread cuts them short, so a shut-down
    // never waits a quarter second or more behind them.
    : m_thread(thread),
      m_wait(wait ? std::move(wait)
                  : Wait([&thread](uint32_t ms) { thread.WaitForQuitMessage(ms); })) {}

bool CThrAudioPlayMessageFilter::IsCoalescableMessage(const QueuedMessage& message) {
    switch (message.msg.message) {
    case WM_APP_PLAY:
    case WM_APP_SEEK:
    case WM_APP_STOP:
    case WM_APP_PREV:
    case WM_APP_NEXT:
        return true;
    default:
        return false;
    }
}

bool CThrAudioPlayMessageFilter::SupersedesMessage(const QueuedMessage& newer,
                                                   const QueuedMessage& older) {
    const uint32_t old = older.msg.message;
    switch (newer.msg.message) {
    case WM_APP_STOP:
        // The modes the view has already shown stay, or view and engine would disagree.
        return old != WM_APP_SETTINGS_CHANGED && old != WM_APP_SHUFFLE && old != WM_APP_REPEAT;
    case WM_APP_PLAY:
        return old == WM_APP_PLAY || old == WM_APP_STOP;
    case WM_APP_SEEK:
        return old == WM_APP_SEEK;
    case WM_APP_PREV:
    case WM_APP_NEXT:
        // A skip the thread posted itself never overrules a stop or a play from outside.
        if (IsSelfStep(newer.msg) && DecidesPlayback(older.msg))
            return false;
        return old == WM_APP_PLAY || old == WM_APP_SEEK || old == WM_APP_STOP ||
               old == WM_APP_PAUSE;
    default:
        return false;
    }
}

void CThrAudioPlayMessageFilter::Filter(std::deque<QueuedMessage>& queue) {
    if (queue.empty())
        return;
    // A self-posted skip behind a stop or a play belongs to a request already overtaken.
    bool overtaken = false;
    for (QueuedMessage& m : queue) {
        if (DecidesPlayback(m.msg))
            overtaken = true;
        else if (overtaken && !m.dropped && IsSelfStep(m.msg))
            m.dropped = 1;
    }
    const QueuedMessage* marker = nullptr;
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        QueuedMessage& m = *it;
        // Dropped entries are passed over, not a place to stop: older requests behind them
        // still fall to a newer stop.
        if (m.dropped)
            continue;
        if (marker && SupersedesMessage(*marker, m)) {
            m.dropped = 1;
            continue;
        }
        if (IsCoalescableMessage(m))
            marker = &m;
    }
    while (!queue.empty() && queue.front().dropped)
        queue.pop_front();
}

bool CThrAudioPlayMessageFilter::PumpMessage() {
    bool quit = false;
    {
        CSingleLock lock(&m_lock);
        if (!lock.Lock())
            return false;
        ThreadMessage msg;
        while (m_thread.PeekMessage(msg, 0, 0, PM_NOREMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                break;
            }
            if (!m_thread.PeekMessage(msg, 0, 0, PM_REMOVE))
                break;
            if (msg.message == WM_QUIT) {
                m_thread.PostQuitMessage(static_cast<int>(msg.wParam));
                quit = true;
                break;
            }
            m_queue.push_back(QueuedMessage{msg, 0});
        }
        if (quit)
            m_thread.m_msgCur = msg; // ExitInstance's exit code
    }
    if (quit)
        return false;

    bool pauseAfter = false;
    if (m_queue.empty()) {
        ThreadMessage msg;
        int got = m_thread.GetMessage(msg);
        if (got == 0) {
            m_thread.m_msgCur = msg;
            return false;
        }
        if (got != -1) {
            QueuedMessage queued{msg, 0};
            pauseAfter = IsCoalescableMessage(queued);
            m_queue.push_back(queued);
        }
    }

    Filter(m_queue);

    if (!m_queue.empty()) {
        m_thread.m_msgCur = m_queue.front().msg;
        m_queue.pop_front();
        if (m_thread.m_msgCur.message != WM_KICKIDLE)
            m_thread.PreTranslateMessage(m_thread.m_msgCur);
    }
    if (pauseAfter)
        m_wait(kPauseAfterWakeMs);
    return true;
}

void CThrAudioPlayMessageFilter::Run(CWinThread* thread) {
    if (!thread)
        return;
    bool idle = true;
    long idleCount = 0;
    ThreadMessage peeked;
    for (;;) {
        while (idle && m_queue.empty() && !thread->PeekMessage(peeked, 0, 0, PM_NOREMOVE)) {
            if (!thread->OnIdle(idleCount++))
                idle = false;
        }
        do {
            if (!PumpMessage())
                return;
            if (thread->IsIdleMessage(thread->m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (!m_queue.empty() && thread->PeekMessage(peeked, 0, 0, PM_NOREMOVE));
    }
}

bool CThrAudioPlayMessageFilter::OnIdle(long) {
    m_wait(kIdleWaitMs);
    m_wait(kIdleWaitMs);
    return false;
}
