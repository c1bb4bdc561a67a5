// The connection engine of the exported interface, the composition root of
// the windowless client: the login sequence runs windowless
// (auth/windowless_login.h); the controller, the teardown, the DNS flush and
// the RAS hang-up are those of connection/connection_controller.h; the
// heartbeat is session/heartbeat.h with the posture checks and the
// disconnect notification wired in.
#pragma once

#include "connection/connection_engine.h"

namespace vt {

class ConnectionApi;

class ClientEngine : public ConnectionEngine {
public:
    LoginOutcome runLoginSequence(const std::string& customerId, const std::string& userName,
                                  const std::string& password) override;
    OperationResult runController(ConnectionContext& context) override;
    void teardown(const TeardownRequest& request) override;
    void clearRasRoutesAndHangUp() override;
    void flushDnsCache() override;
    uint32_t runHeartbeat(const ConnectionContext& context) override;

    // After a successful Init: the controller waits on the frame's events and
    // shares its client-specified-mode flag, the heartbeat stops on the
    // frame's heartbeat-stop event, the posture checker ends on its posture
    // event. No window: nothing is posted.
    static void attach(ConnectionApi& api);
    // At Exit: the posture checker and the datapath notifications stop.
    static void detach();
};

}  // namespace vt
