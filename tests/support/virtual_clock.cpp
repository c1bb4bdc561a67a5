/*
 * Implements platform::Clock on a virtual offset, elapsedNs_, which is read without locking and
 * added to the real monotonic and calendar times taken at construction. Each thread blocked in
 * waitUntil is recorded in sleeps_ under mutex_, with the time it began and its deadline. It polls
 * its own condition variable every millisecond, because moving time notifies no one. The test
 * thread moves time with advance, or with finishSleep and finishSleepsUntil: these find a recorded
 * wait by its length, move time to its deadline, then wait on changed_ until the wait is gone.
 * changed_ is notified by each enter and leave.
 */
#include "tests/support/virtual_clock.h"

#include <algorithm>
#include <future>
#include <string>

namespace vt::test {

using namespace std::chrono;

namespace {
// Real-time slice in which a virtual waiter re-checks its condition and the
// clock. Waking is driven by notifications and by advance(); the slice only
// bounds how late a waiter sees either.
constexpr auto kPollSlice = milliseconds(1);
// How often a drive looks at the test's `done` condition while no wait of
// interest has begun.
constexpr auto kDoneLookSlice = milliseconds(2);

std::string millisText(platform::Millis length) { return std::to_string(length.count()) + " ms"; }
}  // namespace

VirtualClock::VirtualClock(platform::WallTime start) : monoStart_(steady_clock::now()), wallStart_(start) {}

platform::MonoTime VirtualClock::now() const { return monoStart_ + nanoseconds(elapsedNs_.load()); }

platform::WallTime VirtualClock::wallNow() const
{
    return wallStart_ + duration_cast<system_clock::duration>(nanoseconds(elapsedNs_.load()));
}

// Suspended time is counted only here, so it moves the boot-time reading but no deadline.
platform::Millis VirtualClock::sinceBoot() const { return elapsed() + platform::Millis(suspendedMs_.load()); }

platform::Millis VirtualClock::elapsed() const
{
    return duration_cast<platform::Millis>(nanoseconds(elapsedNs_.load()));
}

// The first check keeps a wait that is ready at once out of sleeps_, so sleepers() and the drives
// never see it. The result is true when ready() held and false when virtual time reached the
// deadline. The caller's lock stays held across ready() and is released only inside cv.wait_for.
bool VirtualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                             platform::MonoTime deadline, const std::function<bool()>& ready)
{
    if (ready())
        return true;
    const uint64_t id = enter(deadline);
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        if (now() >= deadline)
            break;
        // Only finite deadlines are jumped to, so an unlimited wait ends only through ready().
        // After the jump the loop checks ready() once more before giving up at the deadline.
        if (autoAdvance_ && deadline != platform::MonoTime::max()) {
            moveTo(deadline);
            continue;
        }
        cv.wait_for(lock, kPollSlice);
    }
    leave(id);
    return result;
}

// Ids start at 1, so findSleep can use 0 for none. The notify wakes waitForSleepers and any drive
// that is looking for this wait.
uint64_t VirtualClock::enter(platform::MonoTime deadline)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const uint64_t id = nextId_++;
    sleeps_[id] = Sleep{now(), deadline};
    changed_.notify_all();
    return id;
}

void VirtualClock::leave(uint64_t id)
{
    std::lock_guard<std::mutex> guard(mutex_);
    sleeps_.erase(id);
    changed_.notify_all();
}

void VirtualClock::moveTo(platform::MonoTime target)
{
    std::lock_guard<std::mutex> guard(mutex_);
    moveToLocked(duration_cast<nanoseconds>(target - monoStart_).count());
}

void VirtualClock::moveToLocked(int64_t elapsedNs)
{
    // Forward only, and never behind another thread's move.
    if (elapsedNs <= elapsedNs_.load())
        return;
    elapsedNs_.store(elapsedNs);
    // Recording each shown time lets findSleep tell whether a deadline was reckoned from a time
    // the clock really showed.
    shown_.insert(elapsedNs);
}

void VirtualClock::advance(platform::Millis step)
{
    std::lock_guard<std::mutex> guard(mutex_);
    moveToLocked(elapsedNs_.load() + duration_cast<nanoseconds>(step).count());
}

int VirtualClock::sleepers() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(sleeps_.size());
}

bool VirtualClock::waitForSleepers(int count, milliseconds realLimit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, realLimit, [&] { return static_cast<int>(sleeps_.size()) >= count; });
}

// Walks sleeps_ in id order, so the oldest matching wait wins. For a length L, the deadline minus
// L is when the deadline was reckoned. Suppose the clock showed 0 and then 500 ms: a wait entered
// at 500 with deadline 1000 matches L = 1000, because 0 is no later than 500 and was shown. A wait
// with deadline 1200 does not match, since 200 was never shown.
uint64_t VirtualClock::findSleep(const std::vector<platform::Millis>& lengths, Sleep& found) const
{
    for (const auto& [id, sleep] : sleeps_) {
        if (sleep.deadline == platform::MonoTime::max())
            continue;
        for (const auto length : lengths) {
            const auto began = sleep.deadline - length;
            if (began <= sleep.since && shown_.count(duration_cast<nanoseconds>(began - monoStart_).count()) != 0) {
                found = sleep;
                return id;
            }
        }
    }
    return 0;
}

std::string VirtualClock::describeSleeps() const
{
    if (sleeps_.empty())
        return "no thread waits on the clock";
    std::string text = "threads wait on the clock for";
    for (const auto& [id, sleep] : sleeps_)
        text += sleep.deadline == platform::MonoTime::max()
                    ? std::string(" (no limit)")
                    : " " + millisText(duration_cast<platform::Millis>(sleep.deadline - sleep.since));
    return text;
}

::testing::AssertionResult VirtualClock::finishSleep(platform::Millis length, milliseconds realLimit)
{
    // A single real-time limit covers both finding the wait and seeing it end.
    const auto until = steady_clock::now() + realLimit;
    std::unique_lock<std::mutex> lock(mutex_);
    Sleep sleep;
    uint64_t id = 0;
    if (!changed_.wait_until(lock, until, [&] { return (id = findSleep({length}, sleep)) != 0; }))
        return ::testing::AssertionFailure() << "no thread began a wait of " << millisText(length) << " within "
                                             << realLimit.count() << " ms of real time; " << describeSleeps();
    // The waiter notices the deadline within one poll slice and its leave() erases the id. Waiting
    // on changed_ releases mutex_, so leave() can take it.
    moveToLocked(duration_cast<nanoseconds>(sleep.deadline - monoStart_).count());
    if (!changed_.wait_until(lock, until, [&] { return sleeps_.count(id) == 0; }))
        return ::testing::AssertionFailure() << "the thread did not wake from its wait of " << millisText(length)
                                             << " within " << realLimit.count() << " ms of real time";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult VirtualClock::finishSleepsUntil(const std::vector<platform::Millis>& lengths,
                                                           const std::function<bool()>& done,
                                                           platform::Millis virtualLimit, milliseconds realLimit)
{
    std::string wanted;
    for (const auto length : lengths)
        wanted += (wanted.empty() ? "" : " or ") + millisText(length);
    // The virtual budget counts from the start of this drive, not from when the clock was made.
    const auto virtualEnd = elapsed() + virtualLimit;
    for (;;) {
        // `done` may itself wait on this clock: it runs without the lock.
        if (done())
            return ::testing::AssertionSuccess();
        if (elapsed() > virtualEnd)
            return ::testing::AssertionFailure() << "still not done after " << virtualLimit.count()
                                                 << " ms of virtual time";
        // The real limit restarts for each wait that is finished, so a long drive of many short
        // waits does not fail on it.
        const auto until = steady_clock::now() + realLimit;
        Sleep sleep;
        uint64_t id = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Looks for a matching wait for at most 2 ms, then drops the lock so that done()
                // can run.
                changed_.wait_for(lock, kDoneLookSlice, [&] { return (id = findSleep(lengths, sleep)) != 0; });
                if (id == 0 && steady_clock::now() >= until)
                    return ::testing::AssertionFailure()
                           << "not done, and no thread began a wait of " << wanted << " within "
                           << realLimit.count() << " ms of real time; " << describeSleeps();
            }
            if (id != 0 || done())
                break;
        }
        if (id == 0)
            return ::testing::AssertionSuccess();
        // The event that ends the drive may have come just before this wait.
        if (done())
            return ::testing::AssertionSuccess();
        std::unique_lock<std::mutex> lock(mutex_);
        moveToLocked(duration_cast<nanoseconds>(sleep.deadline - monoStart_).count());
        if (!changed_.wait_until(lock, steady_clock::now() + realLimit, [&] { return sleeps_.count(id) == 0; }))
            return ::testing::AssertionFailure() << "a thread did not wake from its wait of "
                                                 << millisText(duration_cast<platform::Millis>(sleep.deadline -
                                                                                               sleep.since))
                                                 << " within " << realLimit.count() << " ms of real time";
    }
}

::testing::AssertionResult VirtualClock::runFinishingSleeps(const std::vector<platform::Millis>& lengths,
                                                            const std::function<void()>& work,
                                                            milliseconds realLimit)
{
    // The ended check polls the future without blocking. The 24-hour virtual limit only bounds how
    // much clock time the work may use.
    std::future<void> running = std::async(std::launch::async, work);
    const auto ended = [&] { return running.wait_for(milliseconds(0)) == std::future_status::ready; };
    ::testing::AssertionResult driven = finishSleepsUntil(lengths, ended, std::chrono::hours(24), realLimit);
    if (!driven) {
        // Auto-advance plus a one-day jump makes each wait in progress time out within a poll
        // slice, and each later finite wait time out at once, so the work can return. Without
        // that, the future from std::async would block in its destructor until the work does.
        setAutoAdvance(true);
        advance(std::chrono::hours(24));
        if (running.wait_for(realLimit) != std::future_status::ready)
            driven << "; the work did not end even with every wait timed out";
    }
    return driven;
}

}  // namespace vt::test
