// Wake timers on the platform clock's boot time, which keeps running while
// the machine is suspended. Waking a suspended machine needs
// CAP_WAKE_ALARM, which a user program does not have: a timer that fell due
// during a sleep is seen at the resume (the resume's event ends the wait and
// the timer, due first, wins). Waits are slices of the monotonic clock, so
// tests drive them with a virtual clock (and its suspend()).
#include "platform/wake_timer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/clock.h"

namespace vt::platform {

namespace {

class ClockWakeTimer final : public WakeTimer {
public:
    uint32_t set(uint32_t dueMs) override
    {
        due_ = clock().sinceBoot() + Millis(dueMs);
        armed_ = true;
        return 0;
    }

    WakeWait wait(Event& event, uint32_t timeoutMs, uint32_t& error) override
    {
        error = 0;
        const MonoTime limit = clock().deadlineAfter(timeoutMs);
        for (;;) {
            // The timer first: after a long sleep both it and the resume's
            // event are there, and the timer came first.
            const Millis boot = clock().sinceBoot();
            if (armed_ && boot >= due_)
                return WakeWait::Timer;
            const MonoTime now = clock().now();
            if (now >= limit)
                return WakeWait::Timeout;
            uint32_t slice = limit == MonoTime::max()
                                 ? kInfinite
                                 : static_cast<uint32_t>(std::min<int64_t>(
                                       std::chrono::ceil<Millis>(limit - now).count(), kInfinite - 1));
            if (armed_)
                slice = static_cast<uint32_t>(std::min<int64_t>(slice, (due_ - boot).count()));
            if (event.wait(slice))
                return armed_ && clock().sinceBoot() >= due_ ? WakeWait::Timer : WakeWait::Event;
        }
    }

private:
    Millis due_{0};
    bool armed_ = false;
};

class ClockWakeTimerFactory final : public WakeTimerFactory {
public:
    std::unique_ptr<WakeTimer> create(uint32_t& error) override
    {
        error = 0;
        return std::make_unique<ClockWakeTimer>();
    }
};

std::atomic<WakeTimerFactory*> g_factory{nullptr};

}  // namespace

WakeTimerFactory& wakeTimers()
{
    static ClockWakeTimerFactory real;
    WakeTimerFactory* installed = g_factory.load(std::memory_order_acquire);
    return installed ? *installed : real;
}

void setWakeTimerFactory(WakeTimerFactory* factory) { g_factory.store(factory, std::memory_order_release); }

}  // namespace vt::platform
