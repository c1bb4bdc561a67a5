// The connection engine of the exported interface: the login sequence runs
// windowless (auth/windowless_login.h); the controller, the teardown, the
// DNS flush and the RAS hang-up are those of connection/connection_controller.h.
// The heartbeat is still that of NotImplementedEngine.
#pragma once

#include "connection/connection_engine.h"

namespace vt {

class ConnectionApi;

class ClientEngine : public NotImplementedEngine {
public:
    LoginOutcome runLoginSequence(const std::string& customerId, const std::string& userName,
                                  const std::string& password) override;
    OperationResult runController(ConnectionContext& context) override;
    void teardown(const TeardownRequest& request) override;
    void clearRasRoutesAndHangUp() override;
    void flushDnsCache() override;

    // After a successful Init: the controller waits on the frame's events and
    // shares its client-specified-mode flag. No window: nothing is posted.
    static void attach(ConnectionApi& api);
    // At Exit: the datapath notifications stop.
    static void detach();
};

}  // namespace vt
