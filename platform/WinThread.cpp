/*
 * Runs a system thread behind a message queue, with one mutex and one condition variable serving
 * the queue, the suspend count and the thread's end alike. CreateThread starts ThreadMain, which
 * waits until the suspend count is 0, runs the procedure or the virtuals without the lock, then
 * publishes the exit code and the ended flag together. Posting calls append under the lock and
 * wake the waiters; Run takes messages back out through PeekMessage and PumpMessage. Waiters of
 * different kinds share the condition variable, so each rechecks its own predicate after a
 * wake-up.
 */
#include "platform/WinThread.h"

#include "platform/SyncObject.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace {

uint32_t NextThreadId() {
    static std::atomic<uint32_t> next{1};
    uint32_t id = next.fetch_add(1);
    if (id == 0) // after a wrap, 0 stays the "no thread" value
        id = next.fetch_add(1);
    return id;
}

bool InRange(uint32_t message, uint32_t filterMin, uint32_t filterMax) {
    // Only both bounds at 0 switch the filter off: 0 to 5 still filters, and a minimum above the
    // maximum matches nothing.
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message >= filterMin && message <= filterMax;
}

} // namespace

CWinThread::CWinThread() : m_nThreadID(NextThreadId()) {}

CWinThread::CWinThread(AFX_THREADPROC proc, void* param)
    : m_nThreadID(NextThreadId()), m_proc(proc), m_param(param) {}

CWinThread::~CWinThread() {
    std::thread thread;
    {
        // The handle is moved out under the lock but joined after it is released: ThreadMain takes
        // m_lock for its last step, so joining with it held would deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_suspendCount > 0) {
            m_abandoned = true;
            m_suspendCount = 0;
            m_changed.notify_all();
        }
        thread = std::move(m_thread);
    }
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach(); // destroyed by its own thread: nothing left to wait for
    else
        thread.join();
}

bool CWinThread::CreateThread(uint32_t createFlags, uint32_t /*stackSize*/) {
    // Held across the start: the new thread blocks at its first lock until m_created and the
    // suspend count are settled.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_created)
        return false;
    m_suspendCount = (createFlags & CREATE_SUSPENDED) ? 1 : 0;
    try {
        m_thread = std::thread(&CWinThread::ThreadMain, this);
    } catch (const std::system_error&) {
        // Back to 0, so the destructor sees no suspended thread and a later call can try again.
        m_suspendCount = 0;
        return false;
    }
    m_created = true;
    return true;
}

uint32_t CWinThread::ResumeThread() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_created)
        return 0xFFFFFFFF;
    uint32_t previous = m_suspendCount;
    // The test before the decrement keeps the count from wrapping below 0; waiters are woken only
    // on the step from 1 to 0.
    if (m_suspendCount > 0 && --m_suspendCount == 0)
        m_changed.notify_all();
    return previous;
}

bool CWinThread::PostThreadMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_ended || m_queue.size() >= kMaxQueuedMessages)
        return false;
    m_queue.push_back(ThreadMessage{message, wParam, lParam});
    // All waiters, not one: a single wake-up could go to a WaitForEnd whose predicate is still
    // false and leave GetMessage asleep.
    m_changed.notify_all();
    return true;
}

// The caller must hold m_lock. Messages outside the range are stepped over and keep their order.
bool CWinThread::TakeMessage(ThreadMessage& msg, uint32_t filterMin, uint32_t filterMax,
                             bool remove) {
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (!InRange(it->message, filterMin, filterMax))
            continue;
        msg = *it;
        if (remove)
            m_queue.erase(it);
        return true;
    }
    return false;
}

int CWinThread::GetMessage(ThreadMessage& msg) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return !m_queue.empty(); });
    // Finds a message without fail: the queue is not empty, the lock has been held since the wait,
    // and 0, 0 matches any number.
    TakeMessage(msg, 0, 0, true);
    return msg.message == WM_QUIT ? 0 : 1;
}

bool CWinThread::PeekMessage(ThreadMessage& msg, uint32_t filterMin, uint32_t filterMax,
                             uint32_t removeFlags) {
    std::lock_guard<std::mutex> guard(m_lock);
    return TakeMessage(msg, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0);
}

void CWinThread::PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Past the queue limit too: the end of a thread is never refused.
    m_queue.push_back(ThreadMessage{WM_QUIT, static_cast<WPARAM>(exitCode), 0});
    m_changed.notify_all();
}

bool CWinThread::WaitForQuitMessage(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    // Scans the whole queue, since WM_QUIT may stand behind other messages.
    auto quitQueued = [this] {
        for (const ThreadMessage& msg : m_queue)
            if (msg.message == WM_QUIT)
                return true;
        return false;
    };
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), quitQueued);
}

bool CWinThread::WaitForEnd(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_created)
        return true;
    auto ended = [this] { return m_ended; };
    // Taken as a number of milliseconds, INFINITE would be a finite wait, hence the untimed one.
    if (timeoutMs == INFINITE) {
        m_changed.wait(guard, ended);
        return true;
    }
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ended);
}

bool CWinThread::GetExitCode(uint32_t& exitCode) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_ended)
        return false;
    exitCode = m_exitCode;
    return true;
}

void CWinThread::ThreadMain() {
    bool abandoned;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_suspendCount == 0; });
        abandoned = m_abandoned;
    }
    uint32_t code = 0;
    if (!abandoned) {
        // No exception ends the process from a thread: the thread ends, and a derived thread
        // still gets its ExitInstance to release what it holds.
        try {
            if (m_proc)
                code = m_proc(m_param);
            else if (!InitInstance())
                code = static_cast<uint32_t>(ExitInstance());
            else
                code = static_cast<uint32_t>(Run());
        } catch (...) {
            code = kExitByException;
            if (!m_proc) {
                try {
                    ExitInstance();
                } catch (...) {
                }
            }
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_exitCode = code;
    m_ended = true;
    m_changed.notify_all();
}

int CWinThread::Run() {
    bool idle = true;
    long idleCount = 0;
    ThreadMessage peeked;
    for (;;) {
        // With the default OnIdle this calls it once and then falls through to PumpMessage, which
        // blocks until a message comes.
        while (idle && !PeekMessage(peeked, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                idle = false;
        }
        do {
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (PeekMessage(peeked, 0, 0, PM_NOREMOVE));
    }
}

bool CWinThread::PreTranslateMessage(ThreadMessage& msg) {
    return DispatchThreadMessage(msg);
}

bool CWinThread::PumpMessage() {
    if (GetMessage(m_msgCur) == 0)
        return false;
    // A WM_KICKIDLE has done its work by waking the loop, so it is not dispatched.
    if (m_msgCur.message != WM_KICKIDLE)
        PreTranslateMessage(m_msgCur);
    return true;
}

bool CWinThread::OnIdle(long) {
    return false;
}

bool CWinThread::IsIdleMessage(const ThreadMessage&) {
    return true;
}

int CWinThread::ExitInstance() {
    // After Run this is the WM_QUIT that GetMessage stored: PostQuitMessage(3) makes the exit code
    // 3.
    return static_cast<int>(m_msgCur.wParam);
}
