// Time for the whole client. Every sleep and every timed wait goes through a
// Clock so that tests can run on virtual time (tests/support/virtual_clock.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vt::platform {

using Millis = std::chrono::milliseconds;
using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Timeout value that means "wait without limit" (INFINITE).
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time, for deadlines and intervals.
    virtual MonoTime now() const = 0;
    // Calendar time, for log records and dates shown to the user.
    virtual WallTime wallNow() const = 0;
    // Time since boot on a clock that keeps running while the machine is
    // suspended (the monotonic time of now() stands still then): for the
    // timers that must count a sleep.
    virtual Millis sinceBoot() const = 0;

    // Waits on `cv` (with `lock` held) until `ready()` holds or the clock
    // reaches `deadline`. Returns ready(). MonoTime::max() waits without limit.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           MonoTime deadline, const std::function<bool()>& ready) = 0;

    // Sleeps for `duration` of this clock's time.
    void sleepFor(Millis duration);

    // Deadline `timeoutMs` from now; kInfinite gives MonoTime::max().
    MonoTime deadlineAfter(uint32_t timeoutMs) const;
};

// The real clock (steady_clock and system_clock).
Clock& systemClock();

// The clock used by the process. Defaults to systemClock(); tests install a
// virtual clock before they start any worker and restore it afterwards.
Clock& clock();
void setClock(Clock* clock);  // nullptr restores the real clock

}  // namespace vt::platform
