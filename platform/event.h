// Kernel-style events: auto or manual reset, set, reset, pulse, timed wait
// and wait for the first of several. All timed waits go through the
// platform clock, so tests on virtual time never sleep for real.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace vt::platform {

inline constexpr int kWaitTimeout = -1;  // no event became signalled in time

class Event {
public:
    enum class Reset { Auto, Manual };

    explicit Event(Reset reset, bool initiallySignalled = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Releases the threads waiting right now (all of them for a manual-reset
    // event, one for an auto-reset event) and leaves the event non-signalled.
    void pulse();
    bool isSignalled() const;

    // True when the event was signalled within `timeoutMs` (kInfinite: no limit).
    // An auto-reset event is consumed by the wait that sees it.
    bool wait(uint32_t timeoutMs);

    // Index of the first event (in list order) that is or becomes signalled
    // within `timeoutMs`, or kWaitTimeout. Consumes that one event only.
    static int waitAny(std::span<Event* const> events, uint32_t timeoutMs);
    static int waitAny(std::initializer_list<Event*> events, uint32_t timeoutMs)
    {
        return waitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
    }

    struct Waiter;

private:
    bool tryConsume();

    const bool manual_;
    mutable std::mutex mutex_;
    bool signalled_;
    std::vector<std::pair<std::shared_ptr<Waiter>, int>> waiters_;
};

}  // namespace vt::platform
