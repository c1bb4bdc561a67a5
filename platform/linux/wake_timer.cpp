// Wake timers on the platform clock. Waking a suspended machine needs
// CAP_WAKE_ALARM, which a user program does not have: the timer runs on the
// monotonic clock, which stands still while the machine sleeps, so a timer
// due during a sleep fires that much later after the resume.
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
        due_ = clock().now() + Millis(dueMs);
        armed_ = true;
        return 0;
    }

    WakeWait wait(Event& event, uint32_t timeoutMs, uint32_t& error) override
    {
        error = 0;
        const MonoTime limit = clock().deadlineAfter(timeoutMs);
        for (;;) {
            const MonoTime now = clock().now();
            if (armed_ && now >= due_)
                return WakeWait::Timer;
            if (now >= limit)
                return WakeWait::Timeout;
            const MonoTime until = armed_ ? std::min(due_, limit) : limit;
            const uint32_t slice =
                until == MonoTime::max()
                    ? kInfinite
                    : static_cast<uint32_t>(std::min<int64_t>(
                          std::chrono::ceil<Millis>(until - now).count(), kInfinite - 1));
            if (event.wait(slice))
                return WakeWait::Event;
        }
    }

private:
    MonoTime due_{};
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
