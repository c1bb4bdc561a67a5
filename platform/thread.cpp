/*
 * Runs worker bodies on std::thread and hands back Thread objects that read one SharedState, which
 * the thread's lambda also holds. The lambda stores the exit code, then sets the manual-reset
 * event. The thread is joined once, under joinMutex_, by the first successful wait or by the
 * destructor. Dropping a handle while the body runs detaches the thread, and the lambda's
 * reference keeps the state alive.
 */
#include "platform/thread.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/event.h"

namespace vt::platform {

namespace {

struct SharedState {
    // Holds kStillActive until the body returns; the code is stored before finished is set, so
    // anyone who sees the event reads the final value.
    std::atomic<uint32_t> exitCode{kStillActive};
    Event finished{Event::Reset::Manual};
};

class StdThread final : public Thread {
public:
    StdThread(std::shared_ptr<SharedState> state, std::thread thread)
        : state_(std::move(state)), thread_(std::move(thread))
    {
    }
    ~StdThread() override
    {
        std::lock_guard<std::mutex> guard(joinMutex_);
        if (!thread_.joinable())
            return;
        // The event is set only as the body's last step, so this join waits only for the thread to
        // return; a body still running is detached rather than blocking the owner.
        if (state_->finished.isSignalled())
            thread_.join();
        else
            thread_.detach();
    }
    bool running() const override { return !state_->finished.isSignalled(); }
    uint32_t exitCode() const override { return state_->exitCode.load(); }
    // Several threads may wait for the same thread (the teardown and the
    // monitor both wait for the heartbeat); only one of them joins it.
    bool wait(uint32_t timeoutMs) override
    {
        if (!state_->finished.wait(timeoutMs))
            return false;
        std::lock_guard<std::mutex> guard(joinMutex_);
        // A later waiter finds the thread already joined. When the thread waits on itself, the
        // join is skipped, because std::thread throws on a self-join.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
            thread_.join();
        return true;
    }

private:
    std::shared_ptr<SharedState> state_;
    std::mutex joinMutex_;
    std::thread thread_;
};

class StdThreadFactory final : public ThreadFactory {
public:
    std::unique_ptr<Thread> start(const std::string&, std::function<uint32_t()> body, uint32_t& error) override
    {
        error = 0;
        auto state = std::make_shared<SharedState>();
        try {
            std::thread thread([state, body = std::move(body)] {
                const uint32_t code = body();
                state->exitCode.store(code);
                state->finished.set();
            });
            return std::make_unique<StdThread>(state, std::move(thread));
        } catch (const std::system_error& failure) {
            // Thread creation failure surfaces as std::system_error. A zero code is turned into
            // EAGAIN, so a nullptr result always comes with a non-zero error.
            error = static_cast<uint32_t>(failure.code().value());
            if (error == 0)
                error = EAGAIN;
            return nullptr;
        }
    }
};

std::atomic<ThreadFactory*> g_factory{nullptr};

}  // namespace

ThreadFactory& threads()
{
    static StdThreadFactory real;
    ThreadFactory* installed = g_factory.load(std::memory_order_acquire);
    return installed ? *installed : real;
}

void setThreadFactory(ThreadFactory* factory) { g_factory.store(factory, std::memory_order_release); }

}  // namespace vt::platform
