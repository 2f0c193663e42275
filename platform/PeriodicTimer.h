// A periodic timer on its own thread, in place of the multimedia timer (timeSetEvent).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The callback runs on the timer's thread every period, measured on steady_clock from the start
// (a late tick is not repeated to catch up), until Stop. It must not block for long: the next
// tick waits for it.
//
// Threads: Start and Stop may be called from any thread, including the callback itself.
// Stop returns only after a callback that is running has returned, except when the callback
// stops its own timer (it cannot wait for itself); afterwards no callback begins. One of two
// concurrent Stops may return before the running callback ends.
class CPeriodicTimer {
public:
    using Callback = std::function<void()>;

    CPeriodicTimer() = default;
    ~CPeriodicTimer() { Stop(); }
    CPeriodicTimer(const CPeriodicTimer&) = delete;
    CPeriodicTimer& operator=(const CPeriodicTimer&) = delete;

    // False (nothing started) when it runs already, the period is 0, there is no callback, or
    // the system refuses a thread.
    bool Start(uint32_t periodMs, Callback callback);
    void Stop();
    bool IsRunning();

    // Milliseconds on steady_clock from an arbitrary start, wrapping at 2^32 (timeGetTime).
    static uint32_t GetTime();

private:
    // Shared with the timer thread, which so never touches the timer object itself.
    struct State {
        std::mutex lock;              // guards stop
        std::condition_variable wake; // Stop was called
        bool stop = false;
    };
    static void Loop(std::shared_ptr<State> state, std::chrono::milliseconds period,
                     Callback callback);

    std::mutex m_control;           // guards m_state and m_thread
    std::shared_ptr<State> m_state; // null while stopped
    std::thread m_thread;
};
