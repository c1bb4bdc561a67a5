#include "client/client_engine.h"

#include <atomic>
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
#include "core/text.h"
#include "diagnostics/diagnosis.h"
#include "platform/message_target.h"
#include "session/disconnect.h"
#include "session/heartbeat.h"
#include "session/heartbeat_state.h"
#include "session/logout.h"
#include "session/posture.h"

namespace vt {

namespace {

constexpr uint32_t kStrNotAvailable = 2431;  // %s the missing step
constexpr uint32_t kDiagnosisExitWaitMs = 120000;

// What attach() wired: the frame's heartbeat-stop and posture events and
// the posture checker, which lives from Init to Exit; and the posture
// violation that ends the current session (0: none).
struct Wiring {
    std::mutex mutex;
    platform::Event* heartbeatStop = nullptr;
    platform::Event* postureEvent = nullptr;
    std::shared_ptr<PostureChecker> posture;
    std::atomic<int64_t> postureViolation{0};
};

Wiring& wiring()
{
    static Wiring instance;
    return instance;
}

// The LogoutReason the main window leaves with for a posture code.
int32_t postureLeaveReason(int64_t code)
{
    switch (code) {
    case kPostureProcessMissing:
        return static_cast<int32_t>(LogoutReason::NoCheckedProcess);
    case kPostureExpressionInvalid:
        return static_cast<int32_t>(LogoutReason::InvalidProcessExpression);
    case kPostureOsNotAllowed:
        return static_cast<int32_t>(LogoutReason::InvalidVersion);
    default:
        return -1;
    }
}

// Where the posture checks report a violation (from the check thread, the
// controller or the statistics thread): the session that runs must end, as
// the main window would end it. The violation is kept for the teardown and
// the heartbeat is stopped; the monitor then closes the session.
class PostureOutcome final : public platform::MessageTarget {
public:
    void post(platform::Message message) override { note(message); }
    void send(platform::Message message) override { note(message); }

private:
    static void note(const platform::Message& message)
    {
        if (message.id != kMsgConnectionStatus || postureLeaveReason(message.wparam) < 0)
            return;
        ClientLog::write(format("Posture check failed with code %lld: the session ends",
                                static_cast<long long>(message.wparam)),
                         LogLevel::Error);
        std::lock_guard lock(wiring().mutex);
        int64_t none = 0;
        wiring().postureViolation.compare_exchange_strong(none, message.wparam);
        // Stored before the stop is set: a heartbeat that starts after it
        // (the stop is cleared at its start) sees the violation instead.
        if (wiring().heartbeatStop)
            wiring().heartbeatStop->set();
    }
};

PostureOutcome& postureOutcome()
{
    static PostureOutcome instance;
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

OperationResult ClientEngine::runController(ConnectionContext& context)
{
    // A new session is checked afresh when its heartbeat starts.
    wiring().postureViolation = 0;
    return RunConnectionController(context);
}

void ClientEngine::setConnectStop(bool stop) { controllerState().stop = stop; }

void ClientEngine::teardown(const TeardownRequest& request)
{
    // The process check belongs to the session: it ends here and starts
    // again, checking at once, with the next session's heartbeat.
    if (const auto checker = postureChecker())
        checker->stop();
    const int64_t violation = wiring().postureViolation.exchange(0);
    if (violation == 0 || !request.report) {
        TeardownConnection(request);
        return;
    }
    leaveForPosture(request, violation);
}

// What the main window does on a posture violation, without a window: it
// leaves the session (the leave worker's teardown with reason 3, the added
// routes deleted, the checks ended) and the orchestrator hears the sign-out
// the restarted program would send, which also forgets the session token.
void ClientEngine::leaveForPosture(const TeardownRequest& request, int64_t code)
{
    const int32_t reason = postureLeaveReason(code);
    const auto checker = postureChecker();
    LogLeave(reason);

    LeaveRequest leave;
    leave.reason = reason;
    leave.state = ConnectionStep::Connected;
    leave.mode = request.mode;
    leave.statistics = request.statisticsThread;
    LeaveHooks hooks;
    {
        std::lock_guard lock(wiring().mutex);
        hooks.posture = wiring().postureEvent;
        hooks.heartbeatStop = wiring().heartbeatStop;
    }
    hooks.clearRoutesAndHangUp = ClearRasRoutesAndHangUp;
    hooks.teardown = TeardownConnection;
    hooks.addedRoutes = [] { return controllerState().addedRoutes(); };
    hooks.clearAddedRoutes = [] { controllerState().clearAddedRoutes(); };
    RunLeaveWorker(leave, hooks);

    const RestartPlan plan = PlanRestart(reason, checker ? checker->missingProcessName() : std::string());
    SendSignOutNotification(plan.arguments);
    ClientLog::write(format("The session was closed because of the posture check (%lld) and signed out; sign in "
                            "again with ValidateUser before the next Connect",
                            static_cast<long long>(code)),
                     LogLevel::Error);
}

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
    // A violation found before the heartbeat began (the connect reply's
    // rules) ends this session at once.
    if (const int64_t violation = wiring().postureViolation.load())
        return static_cast<uint32_t>(violation);
    if (const auto checker = postureChecker())
        checker->startWithSession();
    HeartbeatOutcome outcome;
    HeartbeatHooks hooks = ConnectionHeartbeatHooks(*stop);
    hooks.checkPosture = applyPostureRules;
    hooks.window = &outcome;
    const uint32_t result = RunHeartbeat(context, hooks);
    if (const int64_t violation = wiring().postureViolation.load())
        return static_cast<uint32_t>(violation);
    return result != 0 ? result : outcome.exitCode();
}

void ClientEngine::prepareProcessObjects()
{
    wiring();
    postureOutcome();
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
        wiring().postureEvent = &events->posture;
        wiring().postureViolation = 0;
        wiring().posture = std::make_shared<PostureChecker>(events->posture, &postureOutcome());
    }
    ControllerEnvironment environment;
    environment.cancelConnect = &events->cancelConnect;
    environment.connectionEvent = &events->connection;
    environment.disconnectionEvent = &events->disconnection;
    environment.clientSpecifiedMode = &api.clientSpecifiedMode();
    environment.hooks.applyPostureRules = applyPostureRules;
    environment.hooks.sendDisconnectNotification = notifyDisconnect;
    // The diagnosis the connect, heartbeat and disconnect replies ask for
    // runs on its own worker; "connection.log" tells the frame's state.
    environment.hooks.startDiagnosis = StartDiagnosisFromHook;
    SetDiagnosisConnectionSource([&api] {
        return ConnectionSnapshot{api.step() == ConnectionStep::Connected, api.mode()};
    });
    installControllerEnvironment(environment);
}

void ClientEngine::detach()
{
    StopDatapathWiring();
    installControllerEnvironment({});
    SetDiagnosisConnectionSource({});
    // A run still uploading ends with its own time-outs; the library must
    // not go away under it.
    if (!WaitForDiagnoses(kDiagnosisExitWaitMs))
        ClientLog::write("A diagnosis still runs at exit", LogLevel::Warn);
    std::shared_ptr<PostureChecker> checker;
    {
        std::lock_guard lock(wiring().mutex);
        wiring().heartbeatStop = nullptr;
        wiring().postureEvent = nullptr;
        checker = std::move(wiring().posture);
    }
    // Its destructor ends a running check thread (outside the lock: the
    // thread may be applying rules of a last reply, or reporting).
    checker.reset();
    wiring().postureViolation = 0;
}

}  // namespace vt
