#include "client/client_engine.h"

#include <memory>
#include <mutex>

#include "auth/windowless_login.h"
#include "connection/connect_status.h"
#include "connection/connection_api.h"
#include "connection/connection_controller.h"
#include "connection/controller_state.h"
#include "connection/dispatcher.h"
#include "connection/filter_list.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "platform/message_target.h"
#include "session/disconnect.h"
#include "session/heartbeat.h"
#include "session/heartbeat_state.h"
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

// What the heartbeat told the window it does not have: the events a window
// would act on. Only the statistics thread delivers to it.
class HeartbeatOutcome final : public platform::MessageTarget {
public:
    void post(platform::Message message) override { note(message); }
    void send(platform::Message message) override { note(message); }

    // The exit code for the frame when the heartbeat itself ended with 0.
    uint32_t exitCode() const
    {
        if (refusal_ != 0)
            return refusal_;
        if (reconnectAsked_)
            return kHeartbeatServerReconnect;
        if (linkLost_)
            return kHeartbeatRebuild;
        return 0;
    }

private:
    void note(const platform::Message& message)
    {
        if (message.id != kMsgHeartbeatEvent)
            return;
        const uint32_t event = static_cast<uint32_t>(message.wparam);
        if (isTokenRefusal(event))
            refusal_ = event;
        else if (message.wparam == heartbeat_event::kReconnect)
            reconnectAsked_ = true;
        else if (message.wparam == heartbeat_event::kLinkLost)
            linkLost_ = true;
    }

    uint32_t refusal_ = 0;
    bool reconnectAsked_ = false;
    bool linkLost_ = false;
};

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

void ClientEngine::setConnectStop(bool stop) { controllerState().stop = stop; }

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
    HeartbeatOutcome outcome;
    HeartbeatHooks hooks = ConnectionHeartbeatHooks(*stop);
    hooks.checkPosture = applyPostureRules;
    hooks.window = &outcome;
    const uint32_t result = RunHeartbeat(context, hooks);
    return result != 0 ? result : outcome.exitCode();
}

void ClientEngine::prepareProcessObjects()
{
    wiring();
    StopDatapathWiring();  // makes the notification wiring; nothing runs yet
    controllerState();
    heartbeatState();
    filterList();
    processDispatcher();
    settings();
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
