/*
 * Sends the disconnect and sign-out notices to the orchestrator and runs the leave sequence that
 * ends a session. SendDisconnectNotification posts the reason and then acts on the reply: a 401
 * refusal becomes a status for the window, end-session actions change the caller's reason to 7,
 * and an orch-logfile header or the DiagnosisResult setting starts a diagnosis. RunLeaveWorker
 * signals the hooks' events, waits for the controller, tears down a live connection, deletes the
 * added routes and finally posts kMsgLeaveRestart. The URLs, customer ID and token come from the
 * protected settings.
 */
#include "session/disconnect.h"

#include "connection/connect_status.h"
#include "connection/datapath_service.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/message_target.h"
#include "platform/thread.h"
#include "session/heartbeat.h"
#include "session/logout.h"
#include "session/server_actions.h"

namespace vt {

namespace {

constexpr uint32_t kStrServerEnded = 2508;
constexpr uint32_t kStrNotifyRefused = 2540;  // %d code, %d reason
constexpr uint32_t kStrNotifyDiagnosis = 2541;  // %s header line
constexpr uint32_t kStrLeaving = 2542;
constexpr uint32_t kStrLeaveStarted = 2543;
constexpr uint32_t kStrLeaveEnded = 2544;
constexpr uint32_t kStrSignOut = 2545;  // %u result, %u status
constexpr uint32_t kNotifyTimeoutMs = 5000;
constexpr uint32_t kControllerWaitMs = 30000;
constexpr uint32_t kGatewaySettleMs = 1000;

// "AuthUrl" cut before its last "/", then `path`; "" without an address.
std::string siblingUrl(const std::string& authUrl, const char* path)
{
    const size_t slash = authUrl.rfind('/');
    if (authUrl.empty() || slash == std::string::npos)
        return {};
    return authUrl.substr(0, slash) + path;
}

// The customer ID as the body carries it: a number stays bare; anything
// else (an ID as typed) goes in as a JSON string so it cannot change the body.
std::string customerIdValue(const std::string& id)
{
    // "12345" goes in bare as 12345, while "ab1" goes in as the JSON string "ab1". An empty ID is
    // not numeric, so it goes in as an empty JSON string.
    const bool numeric = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
    return numeric ? id : "\"" + JsonEscape(id) + "\"";
}

bool hasHeader(const std::string& head, const char* name)
{
    std::string lower;
    for (char c : head)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The whole head is lower-cased, so `name` must be given in lower case. The caller's leading
    // newline makes the match hit only at the start of a header line, never in the status line.
    return lower.find(name) != std::string::npos;
}

}  // namespace

bool SendDisconnectNotification(int32_t& reason, ConnectionMode mode, const DisconnectHooks& hooks)
{
    const SettingsStore& store = settings();
    const std::string customerId = store.readProtectedString("CustomerId");
    const std::string token = store.readProtectedString("AuthToken");
    const std::string url = siblingUrl(store.readProtectedString("AuthUrl"), "/disconnect");
    const std::string serial = HostFacts::GetSerial();
    bool answered = false;

    const std::string body = format(R"({"customerId":%s,"sn":"%s","mobileActionLogType":%d,"supportAction":true})",
                                    customerIdValue(customerId).c_str(), serial.c_str(), DisconnectLogType(reason));
    std::string reply;
    std::string head;
    uint32_t status = 0;
    uint32_t result = 0;
    {
        CHttpClient client(kNotifyTimeoutMs, kNotifyTimeoutMs);
        result = client.PostWithHeaders(url, body, reply, status,
                                        {"customerId:" + customerId, "sn:" + serial,
                                         OrchestratorEndpoint::AuthTokenHeader(token),
                                         std::string(OrchestratorEndpoint::kTypeHeader)},
                                        &head);
    }

    // Both a transport failure (non-zero result) and any non-200 status come here.
    if (result != 0 || status != 200) {
        ClientLog::write(format("Failed to notify orch, status code: %d, ret: %u, result %s", static_cast<int>(status),
                                result, reply.c_str()),
                         LogLevel::Error);
        // A refusal is acted on only for reasons 0 and 6, and only when the reply's JSON code is
        // 401. This is the only path that returns true, and returning here skips the diagnosis
        // step below.
        if ((reason == 0 || reason == 6) && JsonGetInt(reply, "code", 0) == 401) {
            const int32_t invalidReason = JsonGetInt(reply, "invalidReasonCode", -1);
            ClientLog::writeResourceFormat(LogLevel::Error, kStrNotifyRefused, 401, invalidReason);
            answered = true;
            StatusReporter(hooks.window).post(RefusalStatus(invalidReason));
            return answered;
        }
    } else if (reason == 2 && (mode == ConnectionMode::Datapath || mode == ConnectionMode::Dcpe)) {
        std::string sequence = BuildActionSequence(reply, true);
        std::string element;
        // Only end-session actions are handled and all others are passed over; each end-session
        // action in the reply logs and posts once.
        for (int32_t code = NextAction(sequence, reply, element); code != kNoAction;
             code = NextAction(sequence, reply, element)) {
            if (code != kActionEndSession)
                continue;
            const std::string text = ActionReason(element, uiLanguage());
            if (!text.empty())
                ClientLog::write(text, LogLevel::Error);
            else
                ClientLog::writeResource(kStrServerEnded, LogLevel::Error);
            // The caller sees the new reason through the reference. The message's payload is 1
            // when the server gave no reason text, otherwise 0.
            reason = 7;
            if (hooks.window)
                hooks.window->post({kMsgHeartbeatEvent, heartbeat_event::kNotifiedEnded, int64_t{text.empty() ? 1 : 0}});
        }
    }

    // The header is checked after any completed exchange (result 0), whatever the status. A server
    // request starts diagnosis with (0, 1, 0); a stored DiagnosisResult of 1 starts it with (1, 0,
    // 0).
    const bool logRequested = result == 0 && hasHeader(head, "\norch-logfile:");
    if (logRequested || settings().readInt("DiagnosisResult", 0) == 1) {
        if (logRequested)
            ClientLog::writeResourceFormat(LogLevel::Info, kStrNotifyDiagnosis, "orch-logfile");
        if (hooks.startDiagnosis)
            logRequested ? hooks.startDiagnosis(0, 1, 0) : hooks.startDiagnosis(1, 0, 0);
        else
            ClientLog::writeResourceFormat(LogLevel::Warn, 2431, "diagnosis");
    }
    return answered;
}

void LogLeave(int32_t reason)
{
    if (reason != 5)
        ClientLog::writeResource(kStrLeaving, LogLevel::Info);
    if (const std::string text = LogoutLogText(reason); !text.empty())
        ClientLog::write(text, LogLevel::Info);
}

void RunLeaveWorker(const LeaveRequest& request, const LeaveHooks& hooks)
{
    const int32_t reason = request.reason;
    ClientLog::writeResource(kStrLeaveStarted, LogLevel::Info);
    // Reason 5 leaves the posture event unset, and later skips the leaving log, the route cleanup
    // and the restart message.
    if (reason != 5 && hooks.posture)
        hooks.posture->set();
    if (hooks.cancelConnect)
        hooks.cancelConnect->set();
    if (isRasMode(request.mode) && hooks.clearRoutesAndHangUp)
        hooks.clearRoutesAndHangUp();
    // Gives the controller thread up to 30 s to stop after the cancel, so that the teardown
    // follows it; the wait's result is not checked.
    if (request.controller)
        request.controller->wait(kControllerWaitMs);

    if (request.state == ConnectionStep::Connected || request.state == ConnectionStep::Connecting) {
        TeardownRequest teardown;
        teardown.hangUp = true;
        teardown.mode = request.mode;
        teardown.statisticsThread = request.statistics;
        // Reason 5 tears down without a report (teardown reason 4) and stops the heartbeat only
        // while the statistics thread still runs. Any other reason stops the heartbeat and reports
        // with teardown reason 3.
        if (reason == 5) {
            if (request.statistics && request.statistics->running() && hooks.heartbeatStop)
                hooks.heartbeatStop->set();
            teardown.report = false;
            teardown.reason = 4;
        } else {
            if (hooks.heartbeatStop)
                hooks.heartbeatStop->set();
            teardown.report = true;
            teardown.reason = 3;
        }
        if (hooks.teardown)
            hooks.teardown(teardown);
        // In RAS modes, a one-second pause on the platform clock (virtual in tests) separates the
        // hang-up from the route cleanup.
        if (isRasMode(request.mode))
            platform::clock().sleepFor(platform::Millis(kGatewaySettleMs));
    }

    // Only reasons 0 to 15, other than 5 and 8, clean up routes. The list is logged even when it
    // is empty, and it is cleared in either case.
    if (reason >= 0 && reason <= 15 && reason != 5 && reason != 8) {
        const std::string routes = hooks.addedRoutes ? hooks.addedRoutes() : std::string();
        ClientLog::write("Router to delete:" + routes, LogLevel::Info);
        if (!routes.empty())
            routeObject()->DeleteRoutes(routes, 0);
        if (hooks.clearAddedRoutes)
            hooks.clearAddedRoutes();
    }
    ClientLog::writeResource(kStrLeaveEnded, LogLevel::Info);
    // The leave reason is carried as the wparam of the restart message.
    if (reason != 5 && hooks.window)
        hooks.window->post({kMsgLeaveRestart, reason, int64_t{0}});
}

void SendSignOutNotification(const std::string& commandLine)
{
    SendSignOutNotification(commandLine, settings().readProtectedString("AuthToken"));
}

void SendSignOutNotification(const std::string& commandLine, const std::string& token)
{
    static const char* const kRefusals[] = {"noprocess",      "invalidToken", "invalidAgentToken",
                                            "invalidVersion", "invalidexpress", "changepass",
                                            "noUkey",         "bussiness_change", "kickoff"};
    // If any refusal word appears anywhere in the command line as a substring, the log type is 2;
    // otherwise it stays 1.
    int32_t logType = 1;
    for (const char* word : kRefusals)
        if (commandLine.find(word) != std::string::npos)
            logType = 2;

    const SettingsStore& store = settings();
    const std::string authUrl = store.readProtectedString("AuthUrl");
    const std::string customerId = store.readProtectedString("CustomerId");
    // A "logout" command clears the stored token before the request. The request still carries
    // `token`, which the one-argument form read before this call.
    if (commandLine.find("logout") != std::string::npos)
        store.writeProtectedString("AuthToken", "");

    const std::string url = siblingUrl(authUrl, "/signout");
    // Without an address or a token nothing is sent, even though the stored token may already have
    // been cleared above.
    if (url.empty() || token.empty())
        return;
    std::string reply;
    uint32_t status = 0;
    // Built without the explicit 5 s timeouts that the disconnect notice gives its client.
    CHttpClient client;
    const uint32_t result = client.PostWithHeaders(
        url, format(R"({"mobileActionLogType":%d})", logType), reply, status,
        {"customerId:" + customerId, "sn:" + HostFacts::GetSerial(), OrchestratorEndpoint::AuthTokenHeader(token),
         std::string(OrchestratorEndpoint::kTypeHeader)});
    ClientLog::writeResourceFormat(LogLevel::Info, kStrSignOut, result, status);
}

void SendSignOutNotification(const std::vector<std::string>& arguments)
{
    // The arguments are joined into one line, so the word checks above look across the whole
    // argument list.
    SendSignOutNotification(JoinArguments(arguments));
}

}  // namespace vt
