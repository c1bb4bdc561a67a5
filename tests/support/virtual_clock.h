// Virtual time for tests. Installed with ScopedClock, it replaces the
// platform clock: time moves only when the test moves it (or at once in
// auto-advance mode), so a 60-second time-out costs nothing.
//
// Tests whose code under test also talks to real processes (orchsim,
// veltrane-datapathd) never let time move by itself: a socket exchange with
// such a process waits on this clock too, and must end by its reply. They
// wait for an event, then finish the one wait that should end by time
// (finishSleep, finishSleepsUntil), recognised by its length.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/clock.h"
#include "tests/support/wait.h"

namespace vt::test {

class VirtualClock final : public platform::Clock {
public:
    // `start` is the calendar time the clock shows at first.
    explicit VirtualClock(platform::WallTime start = std::chrono::system_clock::now());

    platform::MonoTime now() const override;
    platform::WallTime wallNow() const override;
    // The virtual time plus every suspend() so far.
    platform::Millis sinceBoot() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, platform::MonoTime deadline,
                   const std::function<bool()>& ready) override;

    // Moves time forward; waiters whose deadline passed wake up.
    void advance(platform::Millis step);
    // In auto-advance mode a wait with a finite deadline that is not ready
    // moves time to its deadline at once: every time-out fires immediately.
    // Only for code that waits on nothing outside the test process.
    void setAutoAdvance(bool on) { autoAdvance_ = on; }
    // The machine sleeps for `length`: the boot-time clock moves on, the
    // monotonic one stands still (as it does in a real suspend), so no
    // wait on the clock ends by it.
    void suspend(platform::Millis length) { suspendedMs_ += length.count(); }
    // Virtual time that has passed since the clock was made.
    platform::Millis elapsed() const;

    // Number of threads blocked in a wait on this clock right now (a wait
    // that is ready at once does not count).
    int sleepers() const;
    // Waits (in real time, at most `realLimit`) until `count` threads wait.
    bool waitForSleepers(int count, std::chrono::milliseconds realLimit = kWaitLimit) const;

    // Waits (real time, at most `realLimit`) until a thread waits on this
    // clock for `length` (its deadline `length` after a time the clock
    // showed, no later than when the wait began: another thread may have
    // moved time between the deadline's reckoning and the wait),
    // moves time to that deadline and waits until the thread has woken.
    // Other waits in progress (a socket reply) are left to end by themselves.
    ::testing::AssertionResult finishSleep(platform::Millis length, std::chrono::milliseconds realLimit = kWaitLimit);

    // Finishes, one after the other, every wait of one of `lengths` as it
    // begins, until `done()` holds. `done` is checked before each wait is
    // finished, so an event the code posts before its next wait stops the
    // drive at that wait. Fails when for `realLimit` neither `done` held nor
    // such a wait began, or once virtual time passed `virtualLimit`.
    ::testing::AssertionResult finishSleepsUntil(const std::vector<platform::Millis>& lengths,
                                                 const std::function<bool()>& done,
                                                 platform::Millis virtualLimit = std::chrono::hours(1),
                                                 std::chrono::milliseconds realLimit = kWaitLimit);

    // Runs `work` on a thread of its own and finishes every wait of one of
    // `lengths` it begins, until it returns. When that fails, every later
    // wait of the work times out at once so that it ends.
    ::testing::AssertionResult runFinishingSleeps(const std::vector<platform::Millis>& lengths,
                                                  const std::function<void()>& work,
                                                  std::chrono::milliseconds realLimit = kWaitLimit);

private:
    struct Sleep {
        platform::MonoTime since;
        platform::MonoTime deadline;
    };
    uint64_t enter(platform::MonoTime deadline);
    void leave(uint64_t id);
    void moveTo(platform::MonoTime target);
    void moveToLocked(int64_t elapsedNs);  // with mutex_ held
    // The first current wait whose length is one of `lengths`; 0 when none.
    uint64_t findSleep(const std::vector<platform::Millis>& lengths, Sleep& found) const;
    std::string describeSleeps() const;  // with mutex_ held

    const platform::MonoTime monoStart_;
    const platform::WallTime wallStart_;
    std::atomic<int64_t> elapsedNs_{0};
    std::atomic<bool> autoAdvance_{false};
    std::atomic<int64_t> suspendedMs_{0};

    mutable std::mutex mutex_;  // a leaf: nothing else is locked while it is held
    mutable std::condition_variable changed_;
    std::map<uint64_t, Sleep> sleeps_;
    uint64_t nextId_ = 1;
    std::set<int64_t> shown_{0};  // every time (elapsed ns) the clock has shown
};

// Installs a clock for the lifetime of the object.
class ScopedClock {
public:
    explicit ScopedClock(platform::Clock& clock) { platform::setClock(&clock); }
    ~ScopedClock() { platform::setClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace vt::test
