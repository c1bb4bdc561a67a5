/*
 * Exercises Event's reset modes, timed and multi-event waits and pulses, the Thread wrapper's exit
 * code and shared waits, and sleeping on a virtual clock. Timed tests install a VirtualClock
 * through ScopedClock, so a wait times out only when the test advances that clock. waitForSleepers
 * holds the test back until the waiter is blocked, and only then does the test advance or pulse.
 * Results from other threads go through atomics that are read after the join.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/clock.h"
#include "platform/thread.h"
#include "tests/support/virtual_clock.h"

using namespace vt::platform;
using vt::test::ScopedClock;
using vt::test::VirtualClock;

TEST(Event, AutoResetIsConsumedByOneWaitManualResetStays)
{
    Event autoEvent(Event::Reset::Auto, true);
    // The second constructor argument starts the event set, and wait(0) only polls, so this poll
    // consumes the auto-reset signal and the next one finds none.
    EXPECT_TRUE(autoEvent.wait(0));
    EXPECT_FALSE(autoEvent.wait(0));

    Event manualEvent(Event::Reset::Manual, true);
    EXPECT_TRUE(manualEvent.wait(0));
    EXPECT_TRUE(manualEvent.wait(0));
    manualEvent.reset();
    EXPECT_FALSE(manualEvent.wait(0));
}

TEST(Event, TimedWaitEndsOnVirtualTime)
{
    VirtualClock clock;
    ScopedClock installed(clock);
    Event event(Event::Reset::Auto);
    std::atomic<bool> done{false};
    std::atomic<bool> result{true};
    std::thread waiter([&] {
        result = event.wait(60000);
        done = true;
    });
    // Advancing first could let the time pass before the waiter has registered its deadline.
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(Millis(59999));
    EXPECT_FALSE(done.load());
    // At exactly 60000 ms the wait times out and returns false; result started true so that this
    // change is visible.
    clock.advance(Millis(1));
    waiter.join();
    EXPECT_FALSE(result.load());
}

TEST(Event, WaitAnyReturnsTheSignalledIndexAndConsumesOnlyIt)
{
    Event first(Event::Reset::Auto), second(Event::Reset::Auto, true), third(Event::Reset::Auto, true);
    // Second is reported even though third is set too, and only second's signal is consumed.
    EXPECT_EQ(Event::waitAny({&first, &second, &third}, 0), 1);
    EXPECT_TRUE(third.isSignalled());
    EXPECT_EQ(Event::waitAny({&first, &second}, 0), kWaitTimeout);
}

TEST(Event, SetWakesAWaiterOnAnotherThread)
{
    Event stop(Event::Reset::Auto), other(Event::Reset::Manual);
    std::atomic<int> index{-2};
    std::thread waiter([&] { index = Event::waitAny({&other, &stop}, kInfinite); });
    stop.set();
    waiter.join();
    EXPECT_EQ(index.load(), 1);
    EXPECT_FALSE(stop.isSignalled());
}

TEST(Event, PulseReleasesACurrentWaiterAndLeavesTheEventReset)
{
    VirtualClock clock;
    ScopedClock installed(clock);
    Event session(Event::Reset::Auto);
    session.pulse();  // nobody waits: lost, as a pulse is
    EXPECT_FALSE(session.isSignalled());

    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = session.wait(kInfinite); });
    // A pulse sent before the waiter blocks would be lost like the first one, leaving the infinite
    // wait hung.
    ASSERT_TRUE(clock.waitForSleepers(1));
    session.pulse();
    waiter.join();
    EXPECT_TRUE(woke.load());
    EXPECT_FALSE(session.isSignalled());
}

TEST(Thread, ExitCodeIsStillActiveUntilTheBodyReturns)
{
    Event release(Event::Reset::Manual);
    uint32_t error = 1;
    auto thread = threads().start("worker", [&] {
        release.wait(kInfinite);
        return 2u;
    }, error);
    ASSERT_TRUE(thread);
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(thread->running());
    // While the body is blocked on release, exitCode gives kStillActive; after the join it gives
    // the body's return value.
    EXPECT_EQ(thread->exitCode(), kStillActive);
    release.set();
    EXPECT_TRUE(thread->wait(kInfinite));
    EXPECT_FALSE(thread->running());
    EXPECT_EQ(thread->exitCode(), 2u);
}

TEST(Clock, SleepOnVirtualTimeAutoAdvances)
{
    VirtualClock clock;
    clock.setAutoAdvance(true);
    ScopedClock installed(clock);
    const auto before = clock.now();
    vt::platform::clock().sleepFor(Millis(120000));
    EXPECT_EQ(clock.now() - before, Millis(120000));
}

TEST(Thread, SeveralThreadsMayWaitForTheSameThread)
{
    Event release(Event::Reset::Manual);
    uint32_t error = 0;
    std::shared_ptr<Thread> worker = threads().start("worker", [&] {
        release.wait(kInfinite);
        return 0u;
    }, error);
    ASSERT_TRUE(worker);
    std::thread first([&] { worker->wait(kInfinite); });
    std::thread second([&] { worker->wait(kInfinite); });
    release.set();
    first.join();
    second.join();
    EXPECT_FALSE(worker->running());
}
