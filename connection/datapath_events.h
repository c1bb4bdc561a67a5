// Datapath notifications: the service's way of saying that the datapath is
// up or went down (the client waits on two manual-reset events for them).
//
// Protocol on "events.sock": the client connects and only reads. On every
// subscribed connection the service writes one line per change of the
// datapath: "up\n" when it is up, "down\n" when it went down. Nothing is sent
// on connect. Lines longer than kDatapathEventLineMax end the connection;
// unknown lines are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace vt::platform {
class Event;
class Thread;
} // namespace vt::platform

namespace vt {

inline constexpr size_t kDatapathEventLineMax = 64;

class DatapathEventListener {
public:
    // `socketFolder` empty: the process's folder (datapathSocketFolder()).
    // While the service is away, subscribing is tried again every `retryMs`.
    explicit DatapathEventListener(std::filesystem::path socketFolder = {}, uint32_t retryMs = 1000);
    ~DatapathEventListener();
    DatapathEventListener(const DatapathEventListener&) = delete;
    DatapathEventListener& operator=(const DatapathEventListener&) = delete;

    // Subscribes and stays subscribed until stop(), also across restarts of
    // the service. The first attempt runs on the caller's thread, so a
    // running service has the subscription when this returns. "up" sets
    // `connectionEvent`, "down" sets `disconnectionEvent`; resetting them is
    // the caller's part. The events must outlive stop(). False (with a
    // platform error number in `error`) when the reader thread cannot start.
    bool start(platform::Event& connectionEvent, platform::Event& disconnectionEvent, uint32_t& error);
    // Ends the subscription at once: the reader is woken, never waited for
    // longer than it takes to notice. Any thread but the reader.
    void stop();
    // True while a subscription is open.
    bool subscribed() const;

private:
    struct State;

    std::filesystem::path socketFolder_;
    uint32_t retryMs_;
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::Thread> thread_;
};

} // namespace vt
