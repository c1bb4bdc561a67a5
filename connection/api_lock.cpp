/*
 * A re-entrant lock built on a mutex and a condition variable. An owner thread and a depth count
 * decide who may enter, and every release wakes all waiters to look again.
 */
#include "connection/api_lock.h"

namespace vt {

void ApiLock::lock()
{
    lockWhile([] { return true; });
}

bool ApiLock::lockWhile(const std::function<bool()>& wanted)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
        if (depth_ == 0 || owner_ == self) {
            owner_ = self;
            ++depth_;
            return true;
        }
        if (!wanted())
            return false;
        released_.wait(guard);
    }
}

void ApiLock::unlock()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id())
            return;
        if (--depth_ == 0)
            owner_ = {};
    }
    released_.notify_all();
}

void ApiLock::wakeWaiters()
{
    { std::lock_guard<std::mutex> guard(mutex_); }
    released_.notify_all();
}

}  // namespace vt
