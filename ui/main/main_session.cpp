/*
 * MainSession runs the main window's connection work on workers of its own and installs the
 * controller environment, which points the connection controller at the window and at the
 * session's events. create() builds the session and installs it. services() wraps each method in a
 * lambda that holds a shared pointer, so the session lives as long as the window keeps the
 * services. Every worker starts through startWorker, which records it in workers_ under mutex_ so
 * that release() can wait for it; controller_ and statistics_ also keep the connect and heartbeat
 * threads, so that a second connect is refused and disconnect and leave can pass them on.
 * release() comes last: it sets the stop events, waits at most kReleaseWaitMs in all, then empties
 * the environment and the diagnosis source.
 */
#include "ui/main/main_session.h"

#include "connection/connection_controller.h"
#include "connection/controller_state.h"
#include "connection/datapath_service.h"
#include "connection/dispatcher.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/clock.h"
#include "diagnostics/diagnosis.h"
#include "session/disconnect.h"
#include "session/heartbeat.h"
#include "session/heartbeat_state.h"
#include "session/logout.h"
#include "session/session_events.h"
#include "ui/main/main_presenter.h"
#include "ui/main/main_notice.h"

namespace vt::ui {

namespace {

// One budget shared by every worker in release(), not a wait per worker.
constexpr int64_t kReleaseWaitMs = 5000;

// Maps the window's state to the step the leave worker starts its teardown from. Reconnecting is
// reported as Disconnecting, and Disconnected, like any value outside the switch, ends as
// Disconnected.
ConnectionStep stepOf(MainState state)
{
    switch (state) {
    case MainState::Connected:
        return ConnectionStep::Connected;
    case MainState::Connecting:
        return ConnectionStep::Connecting;
    case MainState::Reconnecting:
        return ConnectionStep::Disconnecting;
    case MainState::Disconnected:
        break;
    }
    return ConnectionStep::Disconnected;
}

// A datapath an earlier run left behind goes before the first attempt. Only
// a machine with the datapath service can have one: where nothing answers
// (the remote-access modes) there is nothing to stop, and that is no error.
void stopLeftoverDatapath()
{
    // The dispatcher stops first. The service's own failure logging is switched off, so this
    // function does the only logging.
    processDispatcher().stop();
    DatapathService service;
    service.setLogFailures(false);
    std::string text;
    const int32_t code = service.StopDatapath(text);
    // kDatapathUnreachable is logged at debug level only, any other nonzero code as a warning with
    // its hex value and text, and 0 logs nothing.
    if (code == kDatapathUnreachable)
        ClientLog::write("No datapath service runs on this machine: no datapath of an earlier run to stop",
                         LogLevel::Debug);
    else if (code != 0)
        ClientLog::write(format("Stopping the datapath of an earlier run failed, error code 0x%08X: %s",
                                static_cast<unsigned>(code), datapathErrorText(code).c_str()),
                         LogLevel::Warn);
}

}  // namespace

ConnectionSnapshot connectionSnapshot()
{
    ConnectionSnapshot snapshot;
    // Only the atomic main state and the controller's profile are read, so a diagnosis worker can
    // call this without touching widgets.
    snapshot.connected = mainConnectionState().load() == static_cast<int32_t>(MainState::Connected);
    snapshot.mode = controllerState().profile().mode;
    return snapshot;
}

void startCrashReportDiagnosis()
{
    DiagnosisRequest request;
    request.crashUpload = true;
    // The request carries the function itself, so the snapshot is taken when the run asks for it
    // rather than now.
    request.connection = connectionSnapshot;
    StartDiagnosis(request);
}

std::shared_ptr<MainSession> MainSession::create(std::shared_ptr<platform::MessageTarget> window)
{
    // The constructor is private, and install() needs weak_from_this(), so a shared_ptr must own
    // the session before install() runs.
    std::shared_ptr<MainSession> session(new MainSession(std::move(window)));
    session->install();
    return session;
}

MainSession::MainSession(std::shared_ptr<platform::MessageTarget> window) : window_(std::move(window)) {}

MainSession::~MainSession() = default;

void MainSession::install()
{
    ControllerEnvironment environment;
    // The controller gets raw pointers to the window and to the session's events. The empty
    // environment that release() installs takes them back.
    environment.mainWindow = window_.get();
    environment.cancelConnect = &cancelConnect_;
    environment.connectionEvent = &connection_;
    environment.disconnectionEvent = &disconnection_;
    environment.clientSpecifiedMode = &clientSpecifiedMode_;
    // The hooks capture only a weak pointer, so a hook that fires after the window is gone posts
    // nothing and does not keep the window alive.
    std::weak_ptr<platform::MessageTarget> window = window_;
    // The window and the diagnosis hook come from controllerState() at call time. reason is passed
    // by reference and may change.
    environment.hooks.sendDisconnectNotification = [window](int32_t& reason, ConnectionMode mode) {
        DisconnectHooks hooks;
        hooks.window = controllerState().mainWindow();
        hooks.startDiagnosis = controllerState().hooks().startDiagnosis;
        return SendDisconnectNotification(reason, mode, hooks);
    };
    // The hooks post rather than call, so the controller's thread never waits on the window.
    environment.hooks.killConnectWatchdog = [window] {
        if (const auto target = window.lock())
            target->post(platform::Message{kMsgConnectAttemptEnded, 0, {}});
    };
    // The period travels in the first parameter. killDialWatchdog posts the same message with 0,
    // which the window reads as a stop.
    environment.hooks.setDialWatchdog = [window](uint32_t ms) {
        if (const auto target = window.lock())
            target->post(platform::Message{kMsgDialWatchdog, int64_t{ms}, {}});
    };
    environment.hooks.killDialWatchdog = [window] {
        if (const auto target = window.lock())
            target->post(platform::Message{kMsgDialWatchdog, 0, {}});
    };
    // The runs the controller, the heartbeat and the disconnect notification
    // start when the server asks for logs; their "connection.log" reads the
    // window's state.
    environment.hooks.startDiagnosis = StartDiagnosisFromHook;
    // A weak pointer here too: posture replies from a controller that outlives the session are
    // dropped.
    std::weak_ptr<MainSession> session = weak_from_this();
    environment.hooks.applyPostureRules = [session](std::string_view reply) {
        if (const auto self = session.lock())
            self->applyPostureRules(reply);
    };
    // This replaces the controller's global environment until release() installs an empty one.
    installControllerEnvironment(environment);
    SetDiagnosisConnectionSource([] { return connectionSnapshot(); });
}

bool MainSession::startWorker(const char* name, std::function<uint32_t()> body, uint32_t& error,
                              std::shared_ptr<platform::Thread>* kept)
{
    // On failure the thread is null, error holds the platform's code, and nothing is recorded.
    std::unique_ptr<platform::Thread> thread = platform::threads().start(name, std::move(body), error);
    if (!thread)
        return false;
    // Shared ownership lets workers_, controller_ or statistics_, and requests such as
    // LeaveRequest hold the same thread.
    std::shared_ptr<platform::Thread> shared(std::move(thread));
    std::lock_guard lock(mutex_);
    // Finished workers are pruned each time a new one starts, so the list keeps roughly only the
    // workers that still run.
    std::erase_if(workers_, [](const auto& worker) { return !worker->running(); });
    workers_.push_back(shared);
    if (kept)
        *kept = shared;
    return true;
}

bool MainSession::startConnect(int32_t connectReason, uint32_t& error)
{
    // After release() no connect starts; the result is false and error is left untouched.
    if (released_)
        return false;
    {
        std::lock_guard lock(mutex_);
        // Only one controller may run at a time; a running one gives kErrorBusy.
        if (controller_ && controller_->running()) {
            error = kErrorBusy;
            return false;
        }
    }
    // Clears the stop flag and the cancel event that stopConnectAttempt() sets, so an earlier stop
    // request does not carry into this attempt.
    controllerState().stop = false;
    cancelConnect_.reset();
    // The worker holds a shared pointer, which keeps the session alive while it runs.
    auto self = shared_from_this();
    std::shared_ptr<platform::Thread> controller;
    const bool started = startWorker(
        "connect",
        [self, connectReason]() -> uint32_t {
            // A datapath an earlier run left behind goes before the first attempt.
            if (!self->leftoverStopped_.exchange(true))
                stopLeftoverDatapath();
            ConnectionContext context;
            context.connectReason = connectReason;
            const OperationResult result = RunConnectionController(context);
            // A nonzero result is logged at info level and becomes the thread's exit code.
            if (result.code != 0)
                ClientLog::write(format("Connect attempt ended with code %u", result.code), LogLevel::Info);
            return result.code;
        },
        error, &controller);
    if (started) {
        std::lock_guard lock(mutex_);
        // Kept so that the next startConnect sees the controller running and leave() can hand it
        // to the leave worker.
        controller_ = controller;
    }
    return started;
}

bool MainSession::startHeartbeat(uint32_t& error)
{
    if (released_)
        return false;
    // The mode is read on the calling thread when the heartbeat starts, and the worker keeps that
    // value for its whole run.
    const ConnectionMode connected = mode();
    auto self = shared_from_this();
    std::shared_ptr<platform::Thread> statistics;
    const bool started = startWorker(
        "statistics",
        [self, connected]() -> uint32_t {
            ConnectionContext context;
            context.mode = connected;
            // heartbeatStop_ ends this run; disconnect() and release() set it, and the leave
            // worker receives it.
            HeartbeatHooks hooks = ConnectionHeartbeatHooks(self->heartbeatStop_);
            hooks.window = self->window_.get();
            // Each reply goes to whatever session events are attached when it arrives, under
            // eventsMutex_.
            hooks.checkPosture = [self](std::string_view reply) { self->applyPostureRules(reply); };
            return RunHeartbeat(context, hooks);
        },
        error, &statistics);
    if (started) {
        std::lock_guard lock(mutex_);
        statistics_ = statistics;
    }
    return started;
}

void MainSession::stopConnectAttempt()
{
    // Sets both the controller's shared stop flag and the cancel event; startConnect clears both
    // again.
    controllerState().stop = true;
    cancelConnect_.set();
}

void MainSession::disconnect(int32_t reason)
{
    std::shared_ptr<platform::Thread> statistics;
    {
        std::lock_guard lock(mutex_);
        statistics = statistics_;
    }
    // Only a heartbeat that runs is signalled.
    if (statistics && statistics->running())
        heartbeatStop_.set();
    // hangUp and report are always set; the reason comes from the caller and the mode from the
    // controller's profile.
    TeardownRequest request;
    request.hangUp = true;
    request.report = true;
    request.reason = reason;
    request.mode = mode();
    request.statisticsThread = statistics;
    uint32_t error = 0;
    auto self = shared_from_this();
    // The teardown runs on a worker of its own. If that worker fails to start, this is only logged
    // and no teardown happens.
    if (!startWorker("teardown", [self, request]() -> uint32_t {
            TeardownConnection(request);
            return 0;
        }, error))
        ClientLog::write(format("Failed to start the disconnect, error code %u", error), LogLevel::Error);
}

void MainSession::leave(int32_t reason, MainState state)
{
    LeaveRequest request;
    request.reason = reason;
    // Besides the state as a step, the request takes the controller and statistics threads
    // recorded so far, which may already have ended.
    request.state = stepOf(state);
    request.mode = mode();
    {
        std::lock_guard lock(mutex_);
        request.controller = controller_;
        request.statistics = statistics_;
    }
    auto self = shared_from_this();
    uint32_t error = 0;
    if (!startWorker("leave", [self, request]() -> uint32_t {
            LeaveHooks hooks;
            hooks.window = self->window_.get();
            // The desktop's posture event when one is attached, otherwise the session's own
            // posture_.
            hooks.posture = &self->postureEvent();
            hooks.cancelConnect = &self->cancelConnect_;
            hooks.heartbeatStop = &self->heartbeatStop_;
            hooks.clearRoutesAndHangUp = ClearRasRoutesAndHangUp;
            hooks.teardown = TeardownConnection;
            hooks.addedRoutes = [] { return controllerState().addedRoutes(); };
            hooks.clearAddedRoutes = [] { controllerState().clearAddedRoutes(); };
            RunLeaveWorker(request, hooks);
            return 0;
        }, error)) {
        ClientLog::write(format("Failed to start the leave worker, error code %u", error), LogLevel::Error);
        // The window must still go: the restart runs without the worker.
        window_->post(platform::Message{kMsgLeaveRestart, reason, int64_t{0}});
    }
}

void MainSession::attachSessionEvents(SessionEvents* events)
{
    // eventsMutex_ guards events_ against workers calling applyPostureRules; passing null detaches
    // the events.
    std::lock_guard lock(eventsMutex_);
    events_ = events;
}

void MainSession::applyPostureRules(std::string_view reply)
{
    std::lock_guard lock(eventsMutex_);
    // With no events attached the reply is dropped.
    if (events_)
        events_->applyPostureRules(reply);
}

platform::Event& MainSession::postureEvent()
{
    std::lock_guard lock(eventsMutex_);
    // Falls back to posture_, which release() sets.
    return events_ ? events_->postureEvent() : posture_;
}

void MainSession::flushDnsCache()
{
    uint32_t error = 0;
    // The flush runs on a worker kept only in workers_, and nothing waits for its result.
    if (!startWorker("dns flush", []() -> uint32_t {
            FlushDnsCache();
            return 0;
        }, error))
        ClientLog::write(format("Failed to start the DNS flush, error code %u", error), LogLevel::Error);
}

void MainSession::queryNotice()
{
    // The thread is added straight to workers_, not through startWorker, so no pruning happens
    // here; a null result means no query started.
    std::unique_ptr<platform::Thread> query = startNoticeQueryAfter502(window_.get());
    if (!query)
        return;
    std::lock_guard lock(mutex_);
    workers_.push_back(std::shared_ptr<platform::Thread>(std::move(query)));
}

void MainSession::activated()
{
    // A periodic query starts only before release(), when one is due, and when no earlier one
    // still runs; noticeQuery_ remembers the last one for that check.
    if (released_ || !noticeQueryDue())
        return;
    {
        std::lock_guard lock(mutex_);
        if (noticeQuery_ && noticeQuery_->running())
            return;
    }
    std::unique_ptr<platform::Thread> query = startPeriodicNoticeQuery(window_.get());
    if (!query)
        return;
    std::lock_guard lock(mutex_);
    noticeQuery_ = std::shared_ptr<platform::Thread>(std::move(query));
    workers_.push_back(noticeQuery_);
}

// Read from the controller's profile on each call, never cached.
ConnectionMode MainSession::mode() const { return controllerState().profile().mode; }

void MainSession::release()
{
    // The exchange makes release() run once; any later call returns at once.
    if (released_.exchange(true))
        return;
    // This runs on the window's thread when the leave worker has finished:
    // the controller, the heartbeat and the teardown, the workers that
    // deliver to the window synchronously, have ended by then. What may
    // still run (a DNS flush, a notice query) only posts, so a bounded wait
    // here cannot hold a worker up; the program ends after this, and no
    // worker should outlive it.
    stopConnectAttempt();
    // Every stop event is set before the wait, so the controller, the heartbeat and a posture
    // check waiting on posture_ can end.
    heartbeatStop_.set();
    posture_.set();
    std::vector<std::shared_ptr<platform::Thread>> workers;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock so that the wait does not hold mutex_.
        workers = workers_;
    }
    // Example: if the first worker takes 3 s, the second gets at most 2 s; once the deadline has
    // passed, each worker still running is logged without any wait.
    const auto deadline = platform::clock().now() + platform::Millis(kReleaseWaitMs);
    for (const auto& worker : workers) {
        const auto left = std::chrono::duration_cast<platform::Millis>(deadline - platform::clock().now()).count();
        // A worker that has already ended costs no wait. One that does not end in time is only
        // logged and left running.
        if (worker->running() && (left <= 0 || !worker->wait(static_cast<uint32_t>(left))))
            ClientLog::write("A worker of the main window still runs as the window closes", LogLevel::Warn);
    }
    // The wiring, the diagnosis source and the environment are emptied only after the wait, so
    // workers that end during it can still use them.
    StopDatapathWiring();
    SetDiagnosisConnectionSource({});
    installControllerEnvironment({});
}

MainServices MainSession::services()
{
    auto self = shared_from_this();
    MainServices services;
    // Each service captures a shared pointer, so the session lives as long as any copy of these
    // MainServices.
    services.startConnect = [self](int32_t reason, uint32_t& error) { return self->startConnect(reason, error); };
    services.startHeartbeat = [self](uint32_t& error) { return self->startHeartbeat(error); };
    services.stopConnectAttempt = [self] { self->stopConnectAttempt(); };
    services.disconnect = [self](int32_t reason) { self->disconnect(reason); };
    services.leave = [self](int32_t reason, MainState state) { self->leave(reason, state); };
    services.mode = [self] { return self->mode(); };
    // These services read or reset the controller's and the heartbeat's global state directly,
    // without the session.
    services.modeSwitchSeconds = [] { return controllerState().profile().connModeSwitchTime; };
    services.linkFailures = [] { return heartbeatState().linkFailures.load(); };
    services.resetLinkFailures = [] { heartbeatState().linkFailures = 0; };
    services.clearSleepMark = [] { heartbeatState().datapathStoppedForSleep = false; };
    services.clearReconnectCounters = [] {
        controllerState().retryCount = 0;
        controllerState().firstTimeout = false;
    };
    services.flushDnsCache = [self] { self->flushDnsCache(); };
    services.dialTimedOut = DialWatchdogFired;
    // Always an empty name.
    services.missingProcessName = [] { return std::string(); };
    services.releaseSession = [self] { self->release(); };
    services.attachSessionEvents = [self](SessionEvents* events) { self->attachSessionEvents(events); };
    services.queryNotice = [self] { self->queryNotice(); };
    services.activated = [self] { self->activated(); };
    services.startupDiagnosis = startCrashReportDiagnosis;
    return services;
}

MainServices MainServices::real(const std::shared_ptr<platform::MessageTarget>& window)
{
    // Only the returned services keep the session created here alive.
    return MainSession::create(window)->services();
}

}  // namespace vt::ui
