/*
 * Supplies the real Clock and the process-wide switch that lets tests replace it. clock() returns
 * whatever setClock last installed, or else the steady_clock/system_clock implementation. sleepFor
 * and deadlineAfter use only now() and waitUntil, so they follow whichever clock is installed.
 */
#include "platform/clock.h"

#include <time.h>

#include <atomic>

namespace vt::platform {

void Clock::sleepFor(Millis duration)
{
    // A private mutex and condition variable that nothing notifies, with a predicate that is
    // always false: the wait ends only at the deadline, which on a virtual clock means when test
    // time reaches it.
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(mutex);
    waitUntil(lock, cv, now() + duration, [] { return false; });
}

MonoTime Clock::deadlineAfter(uint32_t timeoutMs) const
{
    // kInfinite maps to max(), which waitUntil treats as no limit; adding Millis(0xFFFFFFFF) would
    // instead give a deadline about 49.7 days away.
    if (timeoutMs == kInfinite)
        return MonoTime::max();
    return now() + Millis(timeoutMs);
}

namespace {

class RealClock final : public Clock {
public:
    MonoTime now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
    Millis sinceBoot() const override
    {
        // CLOCK_BOOTTIME keeps counting while the machine is suspended, unlike steady_clock.
        timespec boot{};
        ::clock_gettime(CLOCK_BOOTTIME, &boot);
        return std::chrono::duration_cast<Millis>(std::chrono::seconds(boot.tv_sec) +
                                                  std::chrono::nanoseconds(boot.tv_nsec));
    }

    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonoTime deadline,
                   const std::function<bool()>& ready) override
    {
        // max() is handled apart so that wait_until is never given a time point at the very end of
        // the clock's range.
        if (deadline == MonoTime::max()) {
            cv.wait(lock, ready);
            return true;
        }
        return cv.wait_until(lock, deadline, ready);
    }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& systemClock()
{
    static RealClock real;
    return real;
}

Clock& clock()
{
    // The acquire load pairs with setClock's release store, so a thread that sees the installed
    // pointer also sees the fully built clock.
    Clock* installed = g_clock.load(std::memory_order_acquire);
    return installed ? *installed : systemClock();
}

void setClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace vt::platform
