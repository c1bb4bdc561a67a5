#include "ui/login/login_worker.h"

namespace vt::ui {

void LoginRelay::detach()
{
    std::lock_guard<std::mutex> guard(mutex_);
    target_.reset();
}

std::shared_ptr<platform::MessageTarget> LoginRelay::current()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return target_;
}

void LoginRelay::post(platform::Message message)
{
    if (const auto target = current())
        target->post(std::move(message));
}

void LoginRelay::send(platform::Message message)
{
    // Not under the lock: the window's handler may run for a while (a modal
    // prompt) and detach() must not wait for it; the copy keeps the target.
    if (const auto target = current())
        target->send(std::move(message));
}

LoginWorker::~LoginWorker() { abandon(); }

void LoginWorker::abandon()
{
    if (relay_)
        relay_->detach();
}

bool LoginWorker::start(const std::shared_ptr<LoginContext>& context,
                        std::shared_ptr<platform::MessageTarget> target, uint32_t& error)
{
    if (relay_)
        relay_->detach();
    relay_ = std::make_shared<LoginRelay>(std::move(target));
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
