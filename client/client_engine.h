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
    void setConnectStop(bool stop) override;
    void teardown(const TeardownRequest& request) override;
    void clearRasRoutesAndHangUp() override;
    void flushDnsCache() override;
    // The heartbeat of the mode. With no window to react to its events, the
    // ways a window would act on come back as the thread's exit code: a
    // server's reconnect request (action 4) as kHeartbeatServerReconnect, a
    // 401 refusal as its refusal code, a lost link reported with result 0 as
    // kHeartbeatRebuild.
    uint32_t runHeartbeat(const ConnectionContext& context) override;

    // After a successful Init: the controller waits on the frame's events and
    // shares its client-specified-mode flag, the heartbeat stops on the
    // frame's heartbeat-stop event, the posture checker ends on its posture
    // event. No window: nothing is posted. The process check starts with
    // each session's heartbeat; a posture violation stops the heartbeat, the
    // monitor closes the session, and the teardown leaves it as the main
    // window would (reason 3 to the orchestrator, the added routes deleted,
    // then the sign-out that forgets the token), with the code in the log.
    static void attach(ConnectionApi& api);
    // Creates the process-wide objects the session's threads use, so that
    // an object made after this call (the C API's exit guard) goes before
    // them at process end or unload.
    static void prepareProcessObjects();
    // At Exit: the posture checker and the datapath notifications stop.
    static void detach();

private:
    static void leaveForPosture(const TeardownRequest& request, int64_t code);
};

}  // namespace vt
