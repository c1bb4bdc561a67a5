// A main window stand-in that records the connection messages it receives.
#pragma once

#include <any>
#include <mutex>
#include <vector>

#include "connection/connect_status.h"
#include "platform/message_target.h"

namespace vt::test {

class RecordingWindow final : public platform::MessageTarget {
public:
    struct Entry {
        uint32_t id;
        int64_t code;
        int64_t detail;  // the second parameter when it is a number
    };
    void post(platform::Message message) override { record(message); }
    void send(platform::Message message) override { record(message); }

    std::vector<Entry> entries()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return entries_;
    }
    // The codes of message 1027, in order.
    std::vector<int64_t> codes()
    {
        std::vector<int64_t> codes;
        for (const Entry& entry : entries())
            if (entry.id == kMsgConnectionStatus)
                codes.push_back(entry.code);
        return codes;
    }

private:
    void record(const platform::Message& message)
    {
        const int64_t* detail = std::any_cast<int64_t>(&message.payload);
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.push_back({message.id, message.wparam, detail ? *detail : 0});
    }
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace vt::test
