// Window-message delivery. Workers never touch windows: they hand a message
// (number, code, owned payload in place of the second parameter) to the
// target of the window. The Qt adapter runs the handler on the GUI thread;
// the C API has no target and nothing is delivered.
#pragma once

#include <any>
#include <cstdint>

namespace vt::platform {

inline constexpr uint32_t kWmUser = 1024;

struct Message {
    uint32_t id = 0;        // kWmUser + n
    int64_t wparam = 0;     // the code of the producer
    std::any payload;       // owned by the receiver (a text, a record)
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Queues the message and returns at once.
    virtual void post(Message message) = 0;
    // Delivers the message and returns once the window has handled it.
    virtual void send(Message message) = 0;
};

}  // namespace vt::platform
