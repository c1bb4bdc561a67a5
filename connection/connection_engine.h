// The work behind the exported connection functions: the login sequence,
// the controller, the teardown, the DNS flush and the heartbeat loop. The
// exported frame (connection_api.h) calls them; the sign-in and connection
// code supplies them. Until it does, NotImplementedEngine answers every
// call with a clear "not implemented" failure.
#pragma once

#include <string>

#include "connection/connection_types.h"

namespace vt {

struct LoginOutcome {
    uint32_t code = 0;       // 0 on success
    std::string errorText;   // "code text" for the caller, may be empty
    std::string token;       // the session token, empty when none was handed back
    std::string authUrl;     // the orchestrator address the sequence resolved ("AuthUrl")
    std::string customerId;  // the numeric customer ID the directory resolved; empty: the caller's
};

class ConnectionEngine {
public:
    virtual ~ConnectionEngine() = default;

    // One windowless login attempt (password sign-in) with the caller's values.
    virtual LoginOutcome runLoginSequence(const std::string& customerId, const std::string& userName,
                                          const std::string& password) = 0;
    // One connect attempt, synchronously on the caller's thread. Fills the
    // context; returns 0 or a controller code with its text.
    virtual OperationResult runController(ConnectionContext& context) = 0;
    // Sets (Disconnect and Exit, from any thread, while an attempt may run)
    // or clears (before each attempt) the controller's stop flag: an attempt
    // in progress ends at its next step with 329. The frame's cancel-connect
    // event ends the attempt's waits.
    virtual void setConnectStop(bool stop) = 0;
    // Leaves the connected state (waits for the heartbeat, hangs up or stops
    // the datapath, reports the disconnect when asked).
    virtual void teardown(const TeardownRequest& request) = 0;
    // RAS modes, Disconnect while connecting: clear the RAS routes and hang up.
    virtual void clearRasRoutesAndHangUp() = 0;
    virtual void flushDnsCache() = 0;
    // The heartbeat loop of the mode: 0 when it simply ended (stopped),
    // kHeartbeatRebuild when the tunnel must be rebuilt; an engine without a
    // window also hands back kHeartbeatServerReconnect (action 4) and the
    // token-refusal codes (connection_types.h).
    virtual uint32_t runHeartbeat(const ConnectionContext& context) = 0;
};

// Answers every call with a "not implemented" failure (code 120), never a
// fake success, and logs which step is missing. The client's engine derives
// from it and overrides the steps that are built.
class NotImplementedEngine : public ConnectionEngine {
public:
    LoginOutcome runLoginSequence(const std::string&, const std::string&, const std::string&) override;
    OperationResult runController(ConnectionContext&) override;
    void setConnectStop(bool) override {}  // its controller never runs: nothing to stop
    void teardown(const TeardownRequest&) override;
    void clearRasRoutesAndHangUp() override;
    void flushDnsCache() override;
    uint32_t runHeartbeat(const ConnectionContext&) override;
};

}  // namespace vt
