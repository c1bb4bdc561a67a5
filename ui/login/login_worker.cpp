#include "ui/login/login_worker.h"

namespace vt::ui {

void LoginRelay::detach()
{
    std::lock_guard<std::mutex> guard(mutex_);
    target_ = nullptr;
}

void LoginRelay::post(platform::Message message)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (target_)
        target_->post(std::move(message));
}

void LoginRelay::send(platform::Message message)
{
    platform::MessageTarget* target = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        target = target_;
    }
    // Not under the lock: the window's handler may run for a while (a modal
    // prompt) and detach() must not wait for it. The target outlives a send
    // it is handling: the window detaches before it goes away, and its
    // target answers a waiting send when destroyed.
    if (target)
        target->send(std::move(message));
}

LoginWorker::~LoginWorker() { abandon(); }

void LoginWorker::abandon()
{
    if (relay_)
        relay_->detach();
}

bool LoginWorker::start(const std::shared_ptr<LoginContext>& context, platform::MessageTarget* target,
                        uint32_t& error)
{
    if (relay_)
        relay_->detach();
    relay_ = std::make_shared<LoginRelay>(target);
    context->notifyWindow = relay_.get();
    // The thread keeps the context and the relay alive until it ends.
    auto body = [sequence = sequence_, context, relay = relay_]() -> uint32_t {
        sequence(*context);
        return 0;
    };
    error = 0;
    thread_ = platform::threads().start("login", std::move(body), error);
    return thread_ != nullptr;
}

bool LoginWorker::wait(uint32_t timeoutMs) { return !thread_ || thread_->wait(timeoutMs); }

}  // namespace vt::ui
