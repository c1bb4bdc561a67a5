// The workers of an account page and the message target they report to.
// A worker keeps the target alive until it has returned, so a page that
// goes away while a request runs costs nothing but the dropped result: the
// page removes its handlers when it is destroyed, and the target is deleted
// on the GUI thread once the last worker is done.
//
// Threads: construct, on(), start() and the destructor on the GUI thread;
// the workers post or send from their own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/message_target.h"

namespace vt::ui {

class QtMessageTarget;

class PageWorkers {
public:
    PageWorkers();
    ~PageWorkers();
    PageWorkers(const PageWorkers&) = delete;
    PageWorkers& operator=(const PageWorkers&) = delete;

    // A handler for message `id` (GUI thread).
    void on(uint32_t id, std::function<void(platform::Message&)> handler);
    // Runs `body` with the target on a new worker; false when no thread
    // could be started (nothing runs then).
    bool start(const char* name, std::function<uint32_t(platform::MessageTarget*)> body);
    // Workers still running.
    bool busy() const { return running_->load() > 0; }

private:
    std::shared_ptr<QtMessageTarget> target_;
    std::shared_ptr<std::atomic<int>> running_;
    std::vector<uint32_t> ids_;
};

}  // namespace vt::ui
