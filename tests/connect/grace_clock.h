// Virtual time for tests that talk to real local processes. A timed wait
// that is still not ready after a short real grace period moves time to its
// deadline, so a 30-second time-out ends after the grace; a wait that its
// peer answers within the grace (a local socket reply, a notification) ends
// as in real life. Waits without a deadline never move time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace vt::test {

class GraceClock final : public platform::Clock {
public:
    explicit GraceClock(std::chrono::milliseconds grace = std::chrono::milliseconds(300)) : grace_(grace) {}

    platform::MonoTime now() const override { return start_ + std::chrono::nanoseconds(elapsedNs_.load()); }
    platform::WallTime wallNow() const override
    {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                std::chrono::nanoseconds(elapsedNs_.load()));
    }

    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, platform::MonoTime deadline,
                   const std::function<bool()>& ready) override
    {
        const auto graceEnd = std::chrono::steady_clock::now() + grace_;
        for (;;) {
            if (ready())
                return true;
            if (now() >= deadline)
                return false;
            if (deadline != platform::MonoTime::max() && std::chrono::steady_clock::now() >= graceEnd) {
                int64_t expected = elapsedNs_.load();
                const int64_t target = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - start_).count();
                while (expected < target && !elapsedNs_.compare_exchange_weak(expected, target)) {
                }
                continue;
            }
            cv.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

    // Virtual time that has passed since the clock was made.
    std::chrono::milliseconds elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(elapsedNs_.load()));
    }

private:
    const std::chrono::milliseconds grace_;
    const platform::MonoTime start_ = std::chrono::steady_clock::now();
    const platform::WallTime wallStart_ = std::chrono::system_clock::now();
    std::atomic<int64_t> elapsedNs_{0};
};

}  // namespace vt::test
