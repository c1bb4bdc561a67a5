/*
 * Delivers connection messages to the main window: 1027 queued with a code and an optional detail,
 * or sent with text, and 1037 queued with the end reason. With no window, each call returns at
 * once.
 */
#include "connection/connect_status.h"

#include "platform/message_target.h"

namespace vt {

void StatusReporter::post(uint32_t code, int64_t detail) const
{
    if (!window_)
        return;
    platform::Message message;
    message.id = kMsgConnectionStatus;
    message.wparam = code;
    // A zero detail leaves the payload unset.
    if (detail != 0)
        message.payload = detail;
    window_->post(std::move(message));
}

void StatusReporter::send(uint32_t code, const std::string& text) const
{
    if (!window_)
        return;
    window_->send(platform::Message{kMsgConnectionStatus, code, text});
}

void StatusReporter::postEnded(int32_t reason) const
{
    if (!window_)
        return;
    window_->post(platform::Message{kMsgConnectionEnded, reason, {}});
}

}  // namespace vt
