// The frame of the seven exported functions: argument checks, the step
// machine, the texts and codes handed back, the API lock and the statistics
// and monitor threads. The work behind it is a ConnectionEngine.
//
// Threads: init, validateUser, connect, disconnect and exit run on the
// caller's thread, any of them from any thread. connect, disconnect, exit
// and the reconnect routine are serialised by the API lock; disconnect and
// exit interrupt a connect attempt in progress (stop flag and cancel-connect
// event, set before they wait for the lock) and end a reconnect pause at
// once. validateUser calls are serialised among themselves. step() and
// checkStatus() take no lock and may be called from any thread. The engine's
// heartbeat runs on the statistics thread, reconnects and the end of a
// session the server refused on the monitor thread; exit() returns only
// after both have ended.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "connection/api_lock.h"
#include "connection/connection_engine.h"
#include "connection/connection_types.h"
#include "connection/reconnect_backoff.h"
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
    // `wire` (the composition root's wiring of the engine to the events) runs
    // once the events exist and before Connect is allowed, only when this
    // call initialises.
    int32_t init(const std::optional<std::string>& logFilePath, const std::optional<std::string>& moduleName,
                 const std::function<void(ConnectionApi&)>& wire = {});
    // `errorText` null stands for a null error buffer. Null strings are empty.
    uint32_t validateUser(const std::string& customerId, const std::string& userName, const std::string& password,
                          std::string* errorText);
    uint32_t connect(std::string* errorText);
    uint32_t disconnect(std::string* errorText);
    int32_t checkStatus(int64_t& sent, int64_t& received);
    ConnectionStep step() const { return static_cast<ConnectionStep>(step_.load()); }
    // The mode of the last connect attempt (any thread).
    ConnectionMode mode() const { return static_cast<ConnectionMode>(mode_.load()); }
    // Ends the use of the API: Connect and Disconnect refuse from now on; a
    // session (connected, connecting or reconnecting) goes through the
    // disconnect path, and both threads have ended when it returns.
    void exit();

    // For the connection work that runs inside the frame.
    ApiEvents* events() { return events_.get(); }
    ConnectionContext& context() { return context_; }
    std::atomic<bool>& clientSpecifiedMode() { return clientSpecifiedMode_; }
    bool reconnecting() const { return reconnecting_.load(); }

    // Composition: the engine and the counter source (nullptr restores the
    // defaults: NotImplementedEngine and the real link statistics), and the
    // jitter of the reconnect pauses (empty: the OS random generator).
    void setEngine(ConnectionEngine* engine) { engine_ = engine; }
    void setCounterSource(LinkCounterSource* source) { counters_ = source; }
    void setJitterSource(JitterSource jitter);

    // Tests only: sets the mode as a connect attempt would.
    void setModeForTests(ConnectionMode mode);
    // Waits for the threads of the last session and returns the frame to its
    // first state. Tests only.
    void resetForTests();

private:
    ConnectionApi();
    ConnectionEngine& engine();
    void setStep(ConnectionStep step) { step_.store(static_cast<int32_t>(step)); }
    bool sessionLive() const;
    // The body of disconnect() after its argument and state checks; also Exit's.
    uint32_t endSession(std::string& text);
    // One controller run (the lock held): the stop flag and the cancel-connect
    // event cleared, step 2, the mode published afterwards. A reconnect
    // attempt that Disconnect no longer wants answers 329 without running.
    OperationResult runAttempt(bool reconnect);
    bool startStatisticsThread(uint32_t& error);
    std::shared_ptr<platform::Thread> statisticsThread();
    void joinSessionThreads();
    uint32_t monitorThreadBody();
    void reconnect(int32_t teardownReason, int32_t connectReason);
    void closeSession(int32_t teardownReason, const std::string& why);
    void runTeardown(bool hangUp, bool report, int32_t reason);
    JitterSource jitter();

    std::atomic<bool> initialised_{false};
    ApiLock lock_;
    std::atomic<int32_t> step_{0};
    std::atomic<int32_t> mode_{0};  // context_.mode as the last attempt left it
    ConnectionContext context_;     // written by the controller under the lock
    std::atomic<bool> autoReconnect_{false};
    std::atomic<bool> reconnecting_{false};
    std::atomic<bool> clientSpecifiedMode_{false};
    std::unique_ptr<ApiEvents> events_;
    // Set by Disconnect and Exit before they wait for the lock: ends the
    // pause between reconnect attempts. Cleared when a session starts.
    platform::Event reconnectStop_{platform::Event::Reset::Manual};
    std::mutex validateMutex_;  // one ValidateUser at a time

    std::mutex threadsMutex_;  // guards the two thread objects and the jitter source
    std::shared_ptr<platform::Thread> statisticsThread_;
    std::unique_ptr<platform::Thread> monitorThread_;
    JitterSource jitter_;

    std::atomic<ConnectionEngine*> engine_{nullptr};
    std::atomic<LinkCounterSource*> counters_{nullptr};
};

}  // namespace vt
