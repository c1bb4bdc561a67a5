#include "client/client_engine.h"

#include <memory>
#include <mutex>

#include "auth/windowless_login.h"
#include "connection/connection_api.h"
#include "connection/connection_controller.h"
#include "connection/controller_state.h"
#include "core/client_log.h"
#include "session/disconnect.h"
#include "session/heartbeat.h"
#include "session/posture.h"

namespace vt {

namespace {

constexpr uint32_t kStrNotAvailable = 2431;  // %s the missing step

// What attach() wired: the frame's heartbeat-stop event and the posture
// checker, which lives from Init to Exit.
struct Wiring {
    std::mutex mutex;
    platform::Event* heartbeatStop = nullptr;
    std::shared_ptr<PostureChecker> posture;
};

Wiring& wiring()
{
    static Wiring instance;
    return instance;
}

std::shared_ptr<PostureChecker> postureChecker()
{
    std::lock_guard lock(wiring().mutex);
    return wiring().posture;
}

void applyPostureRules(std::string_view reply)
{
    if (const auto checker = postureChecker())
        checker->applyRules(reply);
}

bool notifyDisconnect(int32_t& reason, ConnectionMode mode)
{
    DisconnectHooks hooks;
    hooks.window = controllerState().mainWindow();
    hooks.startDiagnosis = controllerState().hooks().startDiagnosis;
    return SendDisconnectNotification(reason, mode, hooks);
}

}  // namespace

LoginOutcome ClientEngine::runLoginSequence(const std::string& customerId, const std::string& userName,
                                            const std::string& password)
{
    return RunWindowlessLogin(customerId, userName, password);
}

OperationResult ClientEngine::runController(ConnectionContext& context) { return RunConnectionController(context); }

void ClientEngine::teardown(const TeardownRequest& request) { TeardownConnection(request); }

void ClientEngine::clearRasRoutesAndHangUp() { ClearRasRoutesAndHangUp(); }

void ClientEngine::flushDnsCache() { FlushDnsCache(); }

uint32_t ClientEngine::runHeartbeat(const ConnectionContext& context)
{
    platform::Event* stop = nullptr;
    {
        std::lock_guard lock(wiring().mutex);
        stop = wiring().heartbeatStop;
    }
    if (!stop) {
        ClientLog::writeResourceFormat(LogLevel::Warn, kStrNotAvailable, "heartbeat (not attached)");
        return 0;
    }
    HeartbeatHooks hooks = ConnectionHeartbeatHooks(*stop);
    hooks.checkPosture = applyPostureRules;
    return RunHeartbeat(context, hooks);
}

void ClientEngine::attach(ConnectionApi& api)
{
    ApiEvents* events = api.events();
    if (!events)
        return;
    {
        std::lock_guard lock(wiring().mutex);
        wiring().heartbeatStop = &events->heartbeatStop;
        wiring().posture = std::make_shared<PostureChecker>(events->posture, nullptr);
    }
    ControllerEnvironment environment;
    environment.cancelConnect = &events->cancelConnect;
    environment.connectionEvent = &events->connection;
    environment.disconnectionEvent = &events->disconnection;
    environment.clientSpecifiedMode = &api.clientSpecifiedMode();
    environment.hooks.applyPostureRules = applyPostureRules;
    environment.hooks.sendDisconnectNotification = notifyDisconnect;
    installControllerEnvironment(environment);
}

void ClientEngine::detach()
{
    StopDatapathWiring();
    installControllerEnvironment({});
    std::shared_ptr<PostureChecker> checker;
    {
        std::lock_guard lock(wiring().mutex);
        wiring().heartbeatStop = nullptr;
        checker = std::move(wiring().posture);
    }
    // Its destructor ends a running check thread (outside the lock: the
    // thread may be applying rules of a last reply).
    checker.reset();
}

}  // namespace vt
