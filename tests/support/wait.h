// Bounded real-time waits of the tests. Ordering comes from events; these
// only wait for them, each with a limit and a message when it passes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vt::test {

// How long a test waits for something that should happen at once. Far
// above what anything takes on a loaded machine under sanitizers; reached
// only when the awaited thing never comes.
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(20);

// Checks `done` every `step` until it holds, for at most `limit` of real
// time. For states nothing announces (another process, a file, a server's
// journal). True when `done` held in time. A look that costs the other side
// (a walk of a window's accessibility tree) takes a longer step.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit,
                std::chrono::milliseconds step = std::chrono::milliseconds(2));

// A count that a test thread waits on: the code under test adds, the test
// waits until it reached a number.
class Counter {
public:
    void add()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++value_;
        changed_.notify_all();
    }
    int value() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return value_;
    }
    // True once the count reached `count` within `limit` of real time.
    bool waitFor(int count, std::chrono::milliseconds limit = kWaitLimit) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return value_ >= count; });
    }
    Counter& operator++()
    {
        add();
        return *this;
    }
    int load() const { return value(); }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int value_ = 0;
};

}  // namespace vt::test
