// Virtual time for tests. Installed with ScopedClock, it replaces the
// platform clock: waits end when the test advances time (or at once in
// auto-advance mode), so a 60-second time-out costs nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/clock.h"

namespace vt::test {

class VirtualClock final : public platform::Clock {
public:
    // `start` is the calendar time the clock shows at first.
    explicit VirtualClock(platform::WallTime start = std::chrono::system_clock::now());

    platform::MonoTime now() const override;
    platform::WallTime wallNow() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, platform::MonoTime deadline,
                   const std::function<bool()>& ready) override;

    // Moves time forward; waiters whose deadline passed wake up.
    void advance(platform::Millis step);
    // In auto-advance mode a wait with a finite deadline that is not ready
    // moves time to its deadline at once: every time-out fires immediately.
    void setAutoAdvance(bool on) { autoAdvance_ = on; }
    // Number of threads blocked in a wait on this clock right now.
    int sleepers() const { return sleepers_.load(); }
    // Waits (in real time, at most `realLimit`) until `count` threads wait.
    bool waitForSleepers(int count, std::chrono::milliseconds realLimit = std::chrono::seconds(20)) const;

private:
    const platform::MonoTime monoStart_;
    const platform::WallTime wallStart_;
    std::atomic<int64_t> elapsedNs_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> autoAdvance_{false};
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
