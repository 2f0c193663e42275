// The owner thread's queue in tests: any thread posts closures, the owning thread runs them in
// order when it drains. Stands in for the user-interface thread's event loop.
#pragma once

#include "playback/OwnerPost.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace relay_test {

class OwnerQueue {
public:
    // The post function for PlayerContext::postToOwner.
    COwnerPost::PostFunction Poster() {
        return [this](COwnerPost::Closure c) { Post(std::move(c)); };
    }

    void Post(COwnerPost::Closure c) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_queue.push_back(std::move(c));
            ++m_posted;
        }
        m_cond.notify_all();
    }

    // Runs everything queued now (and what those closures queue); the count run.
    size_t Drain() {
        size_t n = 0;
        for (;;) {
            COwnerPost::Closure c;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_queue.empty())
                    return n;
                c = std::move(m_queue.front());
                m_queue.pop_front();
            }
            c();
            ++n;
        }
    }

    // Waits (at most the time-out) for a closure, then drains; false when none came.
    bool WaitAndDrain(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            if (!m_cond.wait_for(guard, timeout, [this] { return !m_queue.empty(); }))
                return false;
        }
        Drain();
        return true;
    }

    size_t Pending() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_queue.size();
    }
    size_t Posted() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posted;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<COwnerPost::Closure> m_queue; // guarded by m_lock
    size_t m_posted = 0;                     // guarded by m_lock
};

} // namespace relay_test
