// The datapath mode's start and the wiring of the datapath notifications.
#include <memory>
#include <mutex>

#include "connection/connection_controller.h"
#include "connection/controller_state.h"
#include "connection/datapath_channel.h"
#include "connection/datapath_events.h"
#include "connection/datapath_service.h"
#include "connection/gateway_poll.h"
#include "connection/link_statistics.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/orchestrator_endpoint.h"
#include "orch/server_result.h"
#include "platform/service_state.h"

namespace vt {

namespace {

inline constexpr char kDatapathServiceName[] = "DivuDizoRovireZedivev";
inline constexpr char kDriverServiceName[] = "plknet";
// The first attempt (retryCount below 1) waits 30 s for "up"; every later attempt waits 60 s.
constexpr uint32_t kFirstWaitMs = 30000;
constexpr uint32_t kRetryWaitMs = 60000;

constexpr uint32_t kStrDatapathNotice = 2440;   // %s the service's notice
constexpr uint32_t kStrWaitDatapath = 2441;     // %u ms
constexpr uint32_t kStrDatapathUp = 2442;       //
constexpr uint32_t kStrListenerFailed = 2443;   // %u error

// One process-wide listener, together with the events and folder it was started with;
// EnsureDatapathWiring compares these to decide whether it can reuse the listener.
struct Wiring {
    std::mutex mutex;
    std::unique_ptr<DatapathEventListener> listener;
    platform::Event* connection = nullptr;
    platform::Event* disconnection = nullptr;
    std::filesystem::path folder;
};

Wiring& wiring()
{
    // A function-local static, created thread-safely on first use.
    static Wiring instance;
    return instance;
}

bool serviceRunning(const char* name, bool* asked = nullptr)
{
    bool running = false;
    const uint32_t code = platform::serviceState().queryRunning(name, running);
    // `asked` reports whether the query itself succeeded (code 0), so a caller can tell "not
    // running" from "could not ask".
    if (asked)
        *asked = code == 0;
    return code == 0 && running;
}

std::string userForLog()
{
    // ThirdUser wins whenever it is non-empty.
    const std::string third = settings().readBinaryText("ThirdUser");
    return third.empty() ? settings().readProtectedString("Username") : third;
}

// The orchestrator's host, and the heartbeat's host when it is another.
std::string orchestratorHosts()
{
    std::string hosts = OrchestratorEndpoint::HostOf(settings().readProtectedString("AuthUrl"));
    const std::string heartbeat = OrchestratorEndpoint::HostOf(settings().readProtectedString("HeartbeatUrl"));
    // For example, auth host hostA and heartbeat host hostB give "hostA,hostB"; the same host
    // twice, or an empty heartbeat host, gives "hostA".
    if (!heartbeat.empty() && heartbeat != hosts)
        hosts += "," + heartbeat;
    return hosts;
}

}  // namespace

void EnsureDatapathWiring()
{
    static std::once_flag registered;
    // Registered once per process; both names map to "service.sock", and the lambda reads the
    // current folder each time it is called.
    std::call_once(registered, [] {
        const auto socket = [] { return datapathSocketFolder() / kServiceSocketName; };
        platform::registerSocketService(kDatapathServiceName, socket);
        platform::registerSocketService(kDriverServiceName, socket);
    });

    ControllerState& state = controllerState();
    platform::Event& connection = state.connectionEvent();
    platform::Event& disconnection = state.disconnectionEvent();
    Wiring& w = wiring();
    // Serializes with StopDatapathWiring, so the listener is never replaced and stopped at the
    // same moment.
    std::lock_guard<std::mutex> guard(w.mutex);
    const std::filesystem::path folder = datapathSocketFolder();
    // A listener that lost the service (it restarted) subscribes again here,
    // on this thread, so that no notification of the coming start is missed.
    if (w.listener && w.listener->subscribed() && w.connection == &connection && w.disconnection == &disconnection &&
        w.folder == folder)
        return;
    // The old listener is stopped before the new one starts, so only one reader ever sets these
    // events.
    if (w.listener)
        w.listener->stop();
    w.listener = std::make_unique<DatapathEventListener>(folder);
    uint32_t error = 0;
    if (!w.listener->start(connection, disconnection, error)) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrListenerFailed, error);
        // Dropping the failed listener makes the next call try again from scratch.
        w.listener.reset();
        return;
    }
    // Recorded only after a successful start, because the reuse check above depends on them.
    w.connection = &connection;
    w.disconnection = &disconnection;
    w.folder = folder;
}

void StopDatapathWiring()
{
    Wiring& w = wiring();
    std::lock_guard<std::mutex> guard(w.mutex);
    if (w.listener)
        w.listener->stop();
    w.listener.reset();
    w.connection = nullptr;
    w.disconnection = nullptr;
    w.folder.clear();
}

void StartDatapath(const ConnectionProfile& profile, OperationResult& result)
{
    ControllerState& state = controllerState();
    const StatusReporter reporter(state.mainWindow());

    bool bfeAsked = false;
    // Only a query that succeeded and found BFE stopped aborts the start; if its state could not
    // be asked, the start goes on.
    if (!serviceRunning("BFE", &bfeAsked) && bfeAsked) {
        reporter.post(status::kBfeNotRunning);
        fail(result, status::kBfeNotRunning, "The BFE service is not running");
        return;
    }
    LogConnectingUser();
    // The subscription is made before the events are reset and before StartDatapath, so an "up"
    // sent in reply to this start is not lost.
    EnsureDatapathWiring();
    // The listener only sets the events, so a stale "up" or "down" from an earlier session would
    // otherwise end the wait below at once.
    state.connectionEvent().reset();
    state.disconnectionEvent().reset();

    // A failure of the driver, the configuration or the start (or a second
    // time-out) lets the next request ask for the client-specified mode.
    bool offerClientMode = false;
    // Each failure records the code and text, posts the status and decides whether the
    // client-specified mode is offered.
    const auto failWith = [&](uint32_t code, ClientError text, bool offer) {
        fail(result, code, ServerResult::ClientErrorText(text));
        reporter.post(code);
        offerClientMode = offer;
    };

    // A stopped driver offers the client-specified mode; a stopped datapath service does not.
    if (!serviceRunning(kDriverServiceName)) {
        failWith(status::kDriverNotRunning, ClientError::DriverNotRunning, true);
    } else if (!serviceRunning(kDatapathServiceName)) {
        failWith(status::kServiceNotRunning, ClientError::ServiceNotRunning, false);
    } else {
        DatapathService service;
        ClientLog::write(format("orchId=%d,cpeId=%d,customerId=%d,comm=%s,backcommaddrs=%s", profile.orchId,
                                profile.cpeId, profile.customerId, profile.commuServerAddr.c_str(),
                                profile.candidateCommServers.c_str()),
                         LogLevel::Info);
        int32_t noticeLevel = 0, value = 0;
        std::string notice;
        if (service.SaveDatapathConfig(profile.commuServerAddr, profile.orchId, profile.cpeId, profile.customerId,
                                       settings().readProtectedString("AuthToken"), HostFacts::GetSerial(),
                                       profile.candidateCommServers, "") != 0) {
            failWith(status::kConfigSaveFailed, ClientError::ConfigSaveFailed, true);
        } else if (service.StartDatapath(orchestratorHosts(), profile.enableIcs, LinkStatistics::wirelessPresent(), 0,
                                         userForLog(), noticeLevel, static_cast<int32_t>(uiLanguage()), notice,
                                         value) != 0) {
            // The notice is logged even when the start fails, as a warning when noticeLevel is
            // non-zero.
            if (!notice.empty())
                ClientLog::writeResourceFormat(noticeLevel != 0 ? LogLevel::Warn : LogLevel::Info,
                                               kStrDatapathNotice, notice.c_str());
            failWith(status::kDatapathNotStarted, ClientError::DatapathNotStarted, true);
        } else {
            if (!notice.empty())
                ClientLog::writeResourceFormat(noticeLevel != 0 ? LogLevel::Warn : LogLevel::Info,
                                               kStrDatapathNotice, notice.c_str());
            state.setDatapathValue(value);
            const uint32_t waitMs = state.retryCount < 1 ? kFirstWaitMs : kRetryWaitMs;
            ClientLog::writeResourceFormat(LogLevel::Info, kStrWaitDatapath, waitMs);
            // The event order sets the index: 0 connection, 1 cancel, 2 disconnection. Any other
            // return is handled as the time-out.
            const int which = platform::Event::waitAny(
                {&state.connectionEvent(), &state.cancelConnect(), &state.disconnectionEvent()}, waitMs);
            if (which == 0) {
                ClientLog::writeResource(kStrDatapathUp, LogLevel::Info);
                reporter.post(status::kConnected);
            } else if (which == 1) {
                // A cancel fails the request without posting a status or offering the
                // client-specified mode.
                fail(result, kErrorBusy, kStoppedText);
            } else if (which == 2) {
                // A "down" while waiting for the start is reported as an invalid token.
                failWith(status::kDatapathTokenInvalid, ClientError::InvalidToken, false);
            } else {
                // exchange returns the old flag. The first time-out gets false and offers nothing,
                // but sets the flag; every later time-out gets true and offers the
                // client-specified mode.
                failWith(status::kDatapathTimedOut, ClientError::RequestTimeOut, state.firstTimeout.exchange(true));
            }
        }
    }
    // The flag is only ever set here, never cleared, and only when the host is not IsWindows6x()
    // and the profile allows the client to specify the mode.
    if (offerClientMode && !HostFacts::IsWindows6x() && profile.allowClientSpecifyMode)
        state.clientSpecifiedMode() = true;
}

}  // namespace vt
