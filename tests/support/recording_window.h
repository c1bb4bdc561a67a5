// A window stand-in that keeps every message it gets, for tests that look
// at what the code posted or sent, or wait for one message to arrive.
#pragma once

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_target.h"
#include "tests/support/wait.h"

namespace vt::test {

class RecordingWindow final : public platform::MessageTarget {
public:
    struct Received {
        uint32_t id = 0;
        int64_t code = 0;                // the first parameter
        bool sent = false;               // delivered with send(): the sender waited for it
        bool hasPayload = false;         // a second parameter came with it
        int64_t detail = 0;              // the second parameter when it is a number
        std::optional<std::string> text; // the second parameter when it is a text
        std::any payload;                // the second parameter as it came

        template <typename T>
        const T* payloadAs() const
        {
            return std::any_cast<T>(&payload);
        }
    };

    // Runs on the delivering thread before a message is kept; a test answers
    // what a sent message asks with it.
    std::function<void(const platform::Message&)> onMessage;

    void post(platform::Message message) override { keep(std::move(message), false); }
    void send(platform::Message message) override { keep(std::move(message), true); }

    std::vector<Received> received() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return received_;
    }
    // The codes of every message, in order.
    std::vector<int64_t> codes() const
    {
        std::vector<int64_t> found;
        for (const Received& entry : received())
            found.push_back(entry.code);
        return found;
    }
    // The codes of message `id`, in order.
    std::vector<int64_t> codes(uint32_t id) const
    {
        std::vector<int64_t> found;
        for (const Received& entry : received())
            if (entry.id == id)
                found.push_back(entry.code);
        return found;
    }
    // The texts that came with message `id`, in order.
    std::vector<std::string> texts(uint32_t id) const
    {
        std::vector<std::string> found;
        for (const Received& entry : received())
            if (entry.id == id && entry.text)
                found.push_back(*entry.text);
        return found;
    }
    // The last message `id` with `code`, if any came.
    std::optional<Received> last(uint32_t id, int64_t code) const
    {
        const auto all = received();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->id == id && it->code == code)
                return *it;
        return std::nullopt;
    }
    bool has(uint32_t id, int64_t code) const { return count(id, code) > 0; }
    size_t count(uint32_t id, int64_t code) const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return countLocked(id, code);
    }
    // Waits (real time, at most `limit`) until `times` messages `id` with
    // `code` have come in all.
    bool waitFor(uint32_t id, int64_t code, size_t times = 1, std::chrono::milliseconds limit = kWaitLimit) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return countLocked(id, code) >= times; });
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        received_.clear();
    }

private:
    void keep(platform::Message message, bool sent)
    {
        if (onMessage)
            onMessage(message);
        Received entry;
        entry.id = message.id;
        entry.code = message.wparam;
        entry.sent = sent;
        entry.hasPayload = message.payload.has_value();
        if (const auto* number = std::any_cast<int64_t>(&message.payload))
            entry.detail = *number;
        if (const auto* text = std::any_cast<std::string>(&message.payload))
            entry.text = *text;
        entry.payload = std::move(message.payload);
        std::lock_guard<std::mutex> guard(mutex_);
        received_.push_back(std::move(entry));
        changed_.notify_all();
    }
    size_t countLocked(uint32_t id, int64_t code) const
    {
        return static_cast<size_t>(std::count_if(received_.begin(), received_.end(), [&](const Received& entry) {
            return entry.id == id && entry.code == code;
        }));
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Received> received_;
};

}  // namespace vt::test
