/*
 * Starts a periodic timer with callbacks that count or signal events, and checks when ticks begin,
 * when they end, and what happens if a callback blocks, throws or stops its own timer. Each test
 * waits on an event set from the callback instead of sleeping, so it goes on as soon as the tick
 * it needs has come. The callbacks capture locals by reference, which is why Stop has to mean that
 * no callback is still running.
 */
#include "platform/PeriodicTimer.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

namespace {

// An upper bound for waits that normally end after a few ticks.
constexpr uint32_t kWait = 10000;

TEST(PeriodicTimer, TicksUntilStoppedAndNotAfter) {
    CPeriodicTimer timer;
    std::atomic<int> ticks{0};
    CEvent third(false, true);
    ASSERT_TRUE(timer.Start(1, [&] {
        if (++ticks == 3)
            third.SetEvent();
    }));
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_FALSE(timer.Start(1, [] {})); // one run at a time
    ASSERT_TRUE(third.Lock(kWait));
    timer.Stop();
    EXPECT_FALSE(timer.IsRunning());
    int atStop = ticks.load();
    EXPECT_GE(atStop, 3);
    // Started again, it ticks again; the count only moved while it ran.
    CEvent again(false, true);
    ASSERT_TRUE(timer.Start(1, [&] { again.SetEvent(); }));
    ASSERT_TRUE(again.Lock(kWait));
    timer.Stop();
    // The second run has its own callback, so this count could change only if the first one were
    // still being called.
    EXPECT_EQ(atStop, ticks.load());
}

TEST(PeriodicTimer, RefusesNothingToDo) {
    CPeriodicTimer timer;
    EXPECT_FALSE(timer.Start(0, [] {}));
    EXPECT_FALSE(timer.Start(50, nullptr));
    EXPECT_FALSE(timer.IsRunning());
    timer.Stop(); // stopping a stopped timer is harmless
}

TEST(PeriodicTimer, StopWaitsForTheRunningCallback) {
    CPeriodicTimer timer;
    CEvent inside(false, true), release(false, true);
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    ASSERT_TRUE(timer.Start(1, [&] {
        // Only the first call is held; later ticks return at once.
        if (++calls > 1)
            return;
        inside.SetEvent();
        release.Lock(kWait);
        finished = true;
    }));
    ASSERT_TRUE(inside.Lock(kWait));
    std::atomic<bool> finishedAtStop{false};
    std::thread stopper([&] {
        timer.Stop();
        // Read straight after Stop returns, so true means the callback had already got to its last
        // line.
        finishedAtStop = finished.load();
    });
    release.SetEvent();
    stopper.join();
    EXPECT_TRUE(finishedAtStop);
}

TEST(PeriodicTimer, ACallbackThatThrowsMissesItsTickOnly) {
    CPeriodicTimer timer;
    CEvent third(false, true);
    std::atomic<int> calls{0};
    ASSERT_TRUE(timer.Start(1, [&] {
        const int n = ++calls;
        if (n == 3)
            third.SetEvent();
        // The first two calls throw, so the third comes only if the timer outlives both
        // exceptions.
        if (n <= 2)
            throw std::bad_alloc();
    }));
    EXPECT_TRUE(third.Lock(kWait));
    timer.Stop();
}

TEST(PeriodicTimer, CallbackMayStopItsOwnTimer) {
    CPeriodicTimer timer;
    CEvent stopped(false, true);
    std::atomic<int> calls{0};
    ASSERT_TRUE(timer.Start(1, [&] {
        ++calls;
        timer.Stop(); // must not wait for itself
        stopped.SetEvent();
    }));
    ASSERT_TRUE(stopped.Lock(kWait));
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(1, calls.load());
}

TEST(PeriodicTimer, TimeMovesForward) {
    uint32_t a = CPeriodicTimer::GetTime();
    uint32_t b = CPeriodicTimer::GetTime();
    EXPECT_LE(static_cast<uint32_t>(b - a), 1000u); // wrap-safe difference
}

} // namespace
