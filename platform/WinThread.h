// A thread with its own message queue, shaped like MFC's CWinThread.
#pragma once

#include "platform/ThreadMessage.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

inline constexpr uint32_t CREATE_SUSPENDED = 0x00000004;
inline constexpr uint32_t PM_NOREMOVE = 0x0000;
inline constexpr uint32_t PM_REMOVE = 0x0001;
inline constexpr uint32_t WM_KICKIDLE = 0x036A;

using AFX_THREADPROC = uint32_t (*)(void* param);

// The object comes first and its queue with it: messages posted before the system thread exists,
// or while it is suspended, are kept and taken in order once it runs.
//
// Two forms: a worker (constructed with a thread procedure, whose result is the exit code), or a
// derived class that overrides InitInstance / Run / ExitInstance and the message hooks. The
// default Run is MFC's loop: idle processing while nothing waits, then one message at a time
// through PumpMessage until WM_QUIT; its exit code is ExitInstance's result, by default the
// WM_QUIT's wParam.
//
// Threads: posting, peeking and waiting may be called from any thread (the queue has its own
// lock); the message hooks, m_msgCur and the virtuals run on the thread itself. The object must
// outlive its thread: the destructor waits without limit for a thread that still runs, and a
// derived class whose Run uses its own members must see the thread ended (WaitForEnd) before its
// own destructor finishes. Destroying a suspended thread that was never resumed ends it unrun.
class CWinThread {
public:
    CWinThread();
    CWinThread(AFX_THREADPROC proc, void* param);
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the system thread (suspended with CREATE_SUSPENDED until ResumeThread). False when
    // it was started before or the system refuses a thread. The stack size is the system's.
    bool CreateThread(uint32_t createFlags = 0, uint32_t stackSize = 0);
    // Lowers the suspend count; the thread runs once it reaches 0. Returns the previous count
    // (0 for a running thread), or 0xFFFFFFFF when no thread was created.
    uint32_t ResumeThread();

    // Appends a message to the queue; never blocks. False once the thread has ended, or when
    // kMaxQueuedMessages are waiting (a stuck receiver never makes its senders grow memory).
    bool PostThreadMessage(uint32_t message, WPARAM wParam, LPARAM lParam);
    // Blocks until a message is queued and removes the oldest. Returns 0 for WM_QUIT (still
    // delivered in msg), else 1.
    int GetMessage(ThreadMessage& msg);
    // The oldest message numbered within [filterMin, filterMax] (0, 0: any), removed with
    // PM_REMOVE, left in place with PM_NOREMOVE; false when there is none. Never blocks.
    // WM_QUIT is an ordinary message here: a range that leaves it out never takes it.
    bool PeekMessage(ThreadMessage& msg, uint32_t filterMin, uint32_t filterMax,
                     uint32_t removeFlags);
    // Queues WM_QUIT with the exit code as wParam, behind the messages already queued.
    void PostQuitMessage(int exitCode);
    // Waits at most timeoutMs for a WM_QUIT to be queued; true when one is (it stays queued).
    // Other messages do not end the wait. A thread's own pauses use it, so an end requested
    // meanwhile never waits behind them.
    bool WaitForQuitMessage(uint32_t timeoutMs);

    // Waits at most timeoutMs (INFINITE: no limit) for the thread's end, ExitInstance included;
    // true when it has ended or was never created.
    bool WaitForEnd(uint32_t timeoutMs);
    // The thread procedure's or Run's result, once WaitForEnd is true; false before.
    bool GetExitCode(uint32_t& exitCode);
    // Unique in the process, never 0, fixed from construction.
    uint32_t GetThreadID() const { return m_nThreadID; }

    // Run on the thread, in this order: InitInstance, then Run when it succeeded, else
    // ExitInstance alone.
    virtual bool InitInstance() { return true; }
    virtual int Run();
    // A message taken by PumpMessage: true when handled. The default hands it to
    // DispatchThreadMessage (the message map); an unhandled thread message is dropped.
    virtual bool PreTranslateMessage(ThreadMessage& msg);
    // One message: false at WM_QUIT, else true after handling it.
    virtual bool PumpMessage();
    // Idle work with a running count; false when there is nothing more to do.
    virtual bool OnIdle(long count);
    // Whether handling msg turns idle processing back on (every thread message does).
    virtual bool IsIdleMessage(const ThreadMessage& msg);
    virtual int ExitInstance();

    static constexpr size_t kMaxQueuedMessages = 10000;
    // The exit code of a thread whose procedure, InitInstance or Run let an exception out (the
    // thread ends there; a derived thread's ExitInstance still runs).
    static constexpr uint32_t kExitByException = 0xFFFFFFFF;

    // The message being handled; only the thread itself reads or writes it.
    ThreadMessage m_msgCur;

protected:
    // The message map: true when the message was handled.
    virtual bool DispatchThreadMessage(const ThreadMessage&) { return false; }

private:
    void ThreadMain();
    bool TakeMessage(ThreadMessage& msg, uint32_t filterMin, uint32_t filterMax, bool remove);

    const uint32_t m_nThreadID;
    AFX_THREADPROC const m_proc = nullptr;
    void* const m_param = nullptr;

    std::mutex m_lock;                 // guards every member below
    std::condition_variable m_changed; // a message arrived, the thread resumed or ended
    std::deque<ThreadMessage> m_queue; // oldest first
    std::thread m_thread;              // set by CreateThread; joined by the destructor
    bool m_created = false;            // CreateThread succeeded
    uint32_t m_suspendCount = 0;       // the thread waits before its first step while > 0
    bool m_abandoned = false;          // destroyed before it was resumed: end unrun
    bool m_ended = false;              // the thread's last step is done
    uint32_t m_exitCode = 0;           // valid once m_ended
};
