// The frame of the seven exported functions: argument checks, the step
// machine, the texts and codes handed back, the API lock and the statistics
// and monitor threads. The work behind it is a ConnectionEngine.
//
// Threads: init, validateUser, connect, disconnect and exit run on the
// caller's thread; connect and disconnect may be called from different
// threads (the lock serialises them). step() and checkStatus() take no lock
// and may be called from any thread. The engine's heartbeat runs on the
// statistics thread, reconnects on the monitor thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "connection/api_lock.h"
#include "connection/connection_engine.h"
#include "connection/connection_types.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace vt {

// The events Init creates, kept for the life of the process.
struct ApiEvents {
    platform::Event connection{platform::Event::Reset::Manual};     // datapath is up
    platform::Event disconnection{platform::Event::Reset::Manual};  // datapath went down
    platform::Event cancelConnect{platform::Event::Reset::Auto};
    platform::Event heartbeatStop{platform::Event::Reset::Auto};
    platform::Event posture{platform::Event::Reset::Auto};
    platform::Event power{platform::Event::Reset::Manual};
};

// Where the byte counters of CheckStatus come from.
class LinkCounterSource {
public:
    virtual ~LinkCounterSource() = default;
    // Row of the interface described "PEXLIN": 0 and the counters, 0 with
    // found = false when there is none, or the table's error code.
    virtual uint32_t rasCounters(int64_t& sent, int64_t& received, bool& found) = 0;
    // The dispatcher's tunnel counters: 0 or the dispatcher's error code.
    virtual int32_t flowCounters(int64_t& sent, int64_t& received) = 0;
};

class ConnectionApi {
public:
    static ConnectionApi& instance();

    // Returns 1 when initialised (also when it already was), 0 on failure.
    int32_t init(const std::optional<std::string>& logFilePath, const std::optional<std::string>& moduleName);
    // `errorText` null stands for a null error buffer. Null strings are empty.
    uint32_t validateUser(const std::string& customerId, const std::string& userName, const std::string& password,
                          std::string* errorText);
    uint32_t connect(std::string* errorText);
    uint32_t disconnect(std::string* errorText);
    int32_t checkStatus(int64_t& sent, int64_t& received);
    ConnectionStep step() const { return static_cast<ConnectionStep>(step_.load()); }
    void exit();

    // For the connection work that runs inside the frame.
    ApiEvents* events() { return events_.get(); }
    ConnectionContext& context() { return context_; }
    std::atomic<bool>& clientSpecifiedMode() { return clientSpecifiedMode_; }
    bool reconnecting() const { return reconnecting_.load(); }

    // Composition: the engine and the counter source (nullptr restores the
    // defaults: NotImplementedEngine and the real link statistics).
    void setEngine(ConnectionEngine* engine) { engine_ = engine; }
    void setCounterSource(LinkCounterSource* source) { counters_ = source; }

    // Waits for the threads of the last session and returns the frame to its
    // first state. Tests only.
    void resetForTests();

private:
    ConnectionApi();
    ConnectionEngine& engine();
    void setStep(ConnectionStep step) { step_.store(static_cast<int32_t>(step)); }
    bool startStatisticsThread(uint32_t& error);
    std::shared_ptr<platform::Thread> statisticsThread();
    uint32_t monitorThreadBody();
    void reconnect();
    void runTeardown(bool hangUp, bool report, int32_t reason);

    std::atomic<bool> initialised_{false};
    ApiLock lock_;
    std::atomic<int32_t> step_{0};
    ConnectionContext context_;
    std::atomic<bool> autoReconnect_{false};
    std::atomic<bool> reconnecting_{false};
    std::atomic<bool> clientSpecifiedMode_{false};
    std::unique_ptr<ApiEvents> events_;

    std::mutex threadsMutex_;  // guards the two thread objects
    std::shared_ptr<platform::Thread> statisticsThread_;
    std::unique_ptr<platform::Thread> monitorThread_;

    std::atomic<ConnectionEngine*> engine_{nullptr};
    std::atomic<LinkCounterSource*> counters_{nullptr};
};

}  // namespace vt
