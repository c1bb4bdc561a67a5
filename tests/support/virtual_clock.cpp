#include "tests/support/virtual_clock.h"

#include <thread>

namespace vt::test {

using namespace std::chrono;

namespace {
// Real-time slice in which a virtual waiter re-checks its condition. Waking
// is driven by notifications; the slice only bounds a missed one.
constexpr auto kPollSlice = milliseconds(1);
}  // namespace

VirtualClock::VirtualClock(platform::WallTime start) : monoStart_(steady_clock::now()), wallStart_(start) {}

platform::MonoTime VirtualClock::now() const { return monoStart_ + nanoseconds(elapsedNs_.load()); }

platform::WallTime VirtualClock::wallNow() const
{
    return wallStart_ + duration_cast<system_clock::duration>(nanoseconds(elapsedNs_.load()));
}

bool VirtualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             platform::MonoTime deadline, const std::function<bool()>& ready)
{
    ++sleepers_;
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        const auto current = now();
        if (current >= deadline)
            break;
        if (autoAdvance_ && deadline != platform::MonoTime::max()) {
            // Move time forward to this deadline unless another thread did.
            int64_t expected = elapsedNs_.load();
            const int64_t target = duration_cast<nanoseconds>(deadline - monoStart_).count();
            while (expected < target && !elapsedNs_.compare_exchange_weak(expected, target)) {
            }
            continue;
        }
        cv.wait_for(lock, kPollSlice);
    }
    --sleepers_;
    return result;
}

void VirtualClock::advance(platform::Millis step) { elapsedNs_ += duration_cast<nanoseconds>(step).count(); }

bool VirtualClock::waitForSleepers(int count, milliseconds realLimit) const
{
    const auto until = steady_clock::now() + realLimit;
    while (sleepers_.load() < count) {
        if (steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(microseconds(200));
    }
    return true;
}

}  // namespace vt::test
