// The Qt side of window-message delivery: a window (or the application)
// owns one of these, registers a handler per message number, and hands the
// target to workers. Handlers always run on the thread the target lives on
// (the GUI thread).
//
// Threads: post() and send() may be called from any thread; on() and off()
// only from the target's own thread. A message whose number has no handler
// is dropped. Messages still queued when the target is destroyed are dropped,
// and a send() waiting for a destroyed target returns.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "platform/message_target.h"

namespace vt::ui {

class QtMessageTarget final : public QObject, public platform::MessageTarget {
    Q_OBJECT
public:
    // The handler owns the message (and so its payload) while it runs.
    using Handler = std::function<void(platform::Message&)>;

    explicit QtMessageTarget(QObject* parent = nullptr);
    ~QtMessageTarget() override;

    void on(uint32_t id, Handler handler);
    void off(uint32_t id);

    // Queues the message for the target's thread and returns at once.
    void post(platform::Message message) override;
    // Runs the handler and returns when it has finished: directly when called
    // on the target's thread, else through that thread's event loop, which
    // must be running (the caller blocks until it is).
    void send(platform::Message message) override;

private:
    void deliver(platform::Message& message);

    std::unordered_map<uint32_t, Handler> handlers_;
};

}  // namespace vt::ui
