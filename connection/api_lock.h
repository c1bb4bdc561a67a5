// The lock of the exported connection functions: re-entrant for the thread
// that holds it (the failure path of Connect calls Disconnect while holding
// it), and a waiter may give up when what it waits for is no longer wanted
// (the reconnect routine gives up once Disconnect has cleared auto-reconnect,
// instead of blocking a Disconnect that waits for the monitor thread).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vt {

class ApiLock {
public:
    void lock();
    // Waits until the lock is taken (true) or `wanted()` turns false (false).
    // Callers that change what `wanted` reads call wakeWaiters() afterwards.
    bool lockWhile(const std::function<bool()>& wanted);
    void unlock();
    void wakeWaiters();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
};

class ApiLockGuard {
public:
    explicit ApiLockGuard(ApiLock& lock) : lock_(lock) { lock_.lock(); }
    ~ApiLockGuard() { lock_.unlock(); }
    ApiLockGuard(const ApiLockGuard&) = delete;
    ApiLockGuard& operator=(const ApiLockGuard&) = delete;

private:
    ApiLock& lock_;
};

}  // namespace vt
