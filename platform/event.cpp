/*
 * Events keep a signalled flag and a list of registered waiters under their own mutex. waitAny
 * polls the events in list order, then registers one shared Waiter with each and sleeps on it
 * through the platform clock. set only wakes waiters so they poll again, while pulse, whose signal
 * is cleared at once, writes its event's index into the waiter. Each wait deregisters from every
 * event before it returns.
 */
#include "platform/event.h"

#include <algorithm>
#include <condition_variable>

#include "platform/clock.h"

namespace vt::platform {

// One thread's wait on one or more events. Events notify it under its own
// mutex; lock order is always event mutex, then waiter mutex.
struct Event::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool notified = false;
    // Index of the event whose pulse released this wait; stays kWaitTimeout until one does, and
    // the first pulse to write it wins.
    int pulsedIndex = kWaitTimeout;
};

Event::Event(Reset reset, bool initiallySignalled) : manual_(reset == Reset::Manual), signalled_(initiallySignalled) {}

Event::~Event() = default;

void Event::set()
{
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = true;
    for (auto& [waiter, index] : waiters_) {
        std::lock_guard<std::mutex> inner(waiter->mutex);
        waiter->notified = true;
        waiter->cv.notify_all();
    }
}

void Event::reset()
{
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

void Event::pulse()
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [waiter, index] : waiters_) {
        std::lock_guard<std::mutex> inner(waiter->mutex);
        if (waiter->pulsedIndex != kWaitTimeout)
            continue;  // already released by another event
        waiter->pulsedIndex = index;
        waiter->notified = true;
        waiter->cv.notify_all();
        // An auto-reset pulse releases only the first still unreleased waiter in registration
        // order; a manual-reset one releases all of them.
        if (!manual_)
            break;
    }
    signalled_ = false;
}

bool Event::isSignalled() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return signalled_;
}

bool Event::tryConsume()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!signalled_)
        return false;
    if (!manual_)
        signalled_ = false;
    return true;
}

bool Event::wait(uint32_t timeoutMs)
{
    Event* self = this;
    return waitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int Event::waitAny(std::span<Event* const> events, uint32_t timeoutMs)
{
    auto firstSignalled = [&]() -> int {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i]->tryConsume())
                return static_cast<int>(i);
        return kWaitTimeout;
    };

    int result = firstSignalled();
    if (result != kWaitTimeout || timeoutMs == 0)
        return result;

    Clock& clk = clock();
    const MonoTime deadline = clk.deadlineAfter(timeoutMs);
    auto waiter = std::make_shared<Waiter>();
    for (size_t i = 0; i < events.size(); ++i) {
        std::lock_guard<std::mutex> guard(events[i]->mutex_);
        events[i]->waiters_.emplace_back(waiter, static_cast<int>(i));
    }

    for (;;) {
        // Polling again after registration catches a set that came between the first poll and the
        // registration, which would otherwise wake nobody.
        result = firstSignalled();
        if (result != kWaitTimeout)
            break;
        std::unique_lock<std::mutex> lock(waiter->mutex);
        if (waiter->pulsedIndex != kWaitTimeout) {
            result = waiter->pulsedIndex;
            break;
        }
        const bool woke = clk.waitUntil(lock, waiter->cv, deadline, [&] { return waiter->notified; });
        // Cleared so that the next pass sleeps again when another thread consumed the signal this
        // wake-up was for.
        waiter->notified = false;
        if (!woke) {
            lock.unlock();
            // At the deadline one last poll, then a pulse that arrived meanwhile, still count
            // before the wait reports kWaitTimeout.
            result = firstSignalled();
            if (result == kWaitTimeout) {
                std::lock_guard<std::mutex> again(waiter->mutex);
                result = waiter->pulsedIndex;
            }
            break;
        }
    }

    // Once erased under each event's mutex, no later set or pulse can reach this waiter.
    for (Event* event : events) {
        std::lock_guard<std::mutex> guard(event->mutex_);
        auto& list = event->waiters_;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == waiter; }),
                   list.end());
    }
    return result;
}

}  // namespace vt::platform
