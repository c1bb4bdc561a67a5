// The login worker: runs one login sequence at a time on a thread of the
// platform's factory, on a context shared with the window, so that a window
// closed during a slow request leaves the worker a live context.
//
// LoginRelay is the worker's message target: it forwards to the window's
// target while one is attached and drops messages after detach(), so that
// a worker still running when the window goes away never reaches it. A
// delivery in progress holds the target (shared) until it returns.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "auth/login_state.h"
#include "platform/message_target.h"
#include "platform/thread.h"

namespace vt::ui {

class LoginRelay final : public platform::MessageTarget {
public:
    explicit LoginRelay(std::shared_ptr<platform::MessageTarget> target) : target_(std::move(target)) {}
    void detach();
    void post(platform::Message message) override;
    void send(platform::Message message) override;

private:
    std::shared_ptr<platform::MessageTarget> current();

    std::mutex mutex_;
    std::shared_ptr<platform::MessageTarget> target_;
};

class LoginWorker {
public:
    using Sequence = std::function<void(LoginContext&)>;

    explicit LoginWorker(Sequence sequence) : sequence_(std::move(sequence)) {}
    ~LoginWorker();  // detaches the relay; a running worker finishes alone

    // Starts the sequence on `context`, its messages going to `target`
    // through a relay. False (with `error`) when the thread cannot start.
    bool start(const std::shared_ptr<LoginContext>& context, std::shared_ptr<platform::MessageTarget> target,
               uint32_t& error);
    bool running() const { return thread_ && thread_->running(); }
    // The window gives the running attempt up: its messages go nowhere.
    void abandon();
    // Waits for the running sequence, at most `timeoutMs`; true when none runs.
    bool wait(uint32_t timeoutMs);

private:
    Sequence sequence_;
    std::unique_ptr<platform::Thread> thread_;
    std::shared_ptr<LoginRelay> relay_;
};

}  // namespace vt::ui
