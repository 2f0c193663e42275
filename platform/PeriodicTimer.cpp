#include "platform/PeriodicTimer.h"

#include <system_error>

bool CPeriodicTimer::Start(uint32_t periodMs, Callback callback) {
    if (periodMs == 0 || !callback)
        return false;
    std::lock_guard<std::mutex> guard(m_control);
    if (m_state)
        return false;
    auto state = std::make_shared<State>();
    try {
        m_thread = std::thread(&CPeriodicTimer::Loop, state, std::chrono::milliseconds(periodMs),
                               std::move(callback));
    } catch (const std::system_error&) {
        return false;
    }
    // Set only once the thread exists, so a refused thread leaves the timer stopped and ready for
    // another Start.
    m_state = std::move(state);
    return true;
}

void CPeriodicTimer::Stop() {
    std::shared_ptr<State> state;
    std::thread thread;
    {
        // The join happens after this lock is released, because a running callback may itself need
        // m_control for IsRunning or Stop.
        std::lock_guard<std::mutex> guard(m_control);
        state = std::move(m_state);
        thread = std::move(m_thread);
    }
    if (!state)
        return;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->stop = true;
    }
    state->wake.notify_all();
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach(); // the callback stopped its own timer; the loop ends when it returns
    else
        thread.join();
}

bool CPeriodicTimer::IsRunning() {
    std::lock_guard<std::mutex> guard(m_control);
    return m_state != nullptr;
}

uint32_t CPeriodicTimer::GetTime() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

void CPeriodicTimer::Loop(std::shared_ptr<State> state, std::chrono::milliseconds period,
                          Callback callback) {
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock<std::mutex> guard(state->lock);
    for (;;) {
        if (state->wake.wait_until(guard, next, [&] { return state->stop; }))
            return;
        guard.unlock();
        try {
            callback();
        } catch (...) {
            // A tick that failed is a tick missed; the timer goes on (the process must not end).
        }
        guard.lock();
        if (state->stop)
            return;
        next += period;
        auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;
    }
}
