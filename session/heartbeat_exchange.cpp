// The heartbeat request, its reply and the server actions it carries.
#include <algorithm>
#include <cctype>

#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/message_target.h"
#include "session/heartbeat_run.h"
#include "session/heartbeat_state.h"
#include "session/server_actions.h"

namespace vt::heartbeat {

namespace {

// Only a 401 code inside a refusal's JSON body ends the run; other refusal codes only get logged
// by the caller.
constexpr int32_t kTokenRefused = 401;

// The header line named `name` (any case) of a raw reply head, or "".
std::string headerLine(const std::string& head, std::string_view name)
{
    // The head is split on CRLF, and a line matches when it starts with `name` in any case,
    // directly followed by ':'. Example: "Orch-LogFile: x" matches "orch-logfile" and is returned
    // whole, name included. "orch-logfile : x" does not match.
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos)
            end = head.size();
        const std::string_view line(head.data() + start, end - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                   std::tolower(static_cast<unsigned char>(b)); }))
            return std::string(line);
        start = end + 2;
    }
    return {};
}

}  // namespace

// The settings are read once, so a change made during the run is not seen. Defaults: interval 10,
// timeout 120000.
Run::Run(ConnectionMode mode, HeartbeatHooks& hooks) : mode_(mode), hooks_(hooks)
{
    const SettingsStore& store = settings();
    url_ = store.readProtectedString("HeartbeatUrl");
    interval_ = store.readInt("HeartbeatInterval", 10);
    timeoutSetting_ = store.readInt("HeartbeatTimeout", 120000);
    token_ = store.readProtectedString("AuthToken");
    customerId_ = store.readProtectedString("CustomerId");
    serial_ = HostFacts::GetSerial();
}

int64_t Run::nowMs()
{
    return std::chrono::duration_cast<platform::Millis>(platform::clock().now().time_since_epoch()).count();
}

// Without a stop event the full wait is slept and a stop is never reported.
bool Run::stopRequested(uint32_t waitMs)
{
    if (!hooks_.stop) {
        platform::clock().sleepFor(platform::Millis(waitMs));
        return false;
    }
    return hooks_.stop->wait(waitMs);
}

void Run::missing(const char* step) { ClientLog::writeResourceFormat(LogLevel::Warn, kStrNotAvailable, step); }

// post queues the event and sendText sends it. With no window, both drop the event.
void Run::post(int64_t event, int64_t detail)
{
    if (hooks_.window)
        hooks_.window->post({kMsgHeartbeatEvent, event, detail});
}

void Run::sendText(int64_t event, const std::string& text)
{
    if (hooks_.window)
        hooks_.window->send({kMsgHeartbeatEvent, event, text});
}

std::vector<std::string> Run::requestHeaders() const
{
    return {"customerId:" + customerId_, "sn:" + serial_, std::string(OrchestratorEndpoint::kTypeHeader),
            OrchestratorEndpoint::AuthTokenHeader(token_)};
}

// When no URL is set or the interval has not passed, nothing is sent and sent stays false. The
// send time is marked before the request, so a failing request still holds off the next one for a
// full interval.
Exchange Run::heartbeat(std::string_view body, uint32_t timeoutMs)
{
    Exchange exchange;
    HeartbeatState& state = heartbeatState();
    if (url_.empty() || !state.due(nowMs(), interval_))
        return exchange;
    state.markSent(nowMs());
    exchange.sent = true;

    std::string reply;
    std::string head;
    {
        CHttpClient client(timeoutMs, timeoutMs);
        exchange.result = client.PostWithHeaders(url_, std::string(body), reply, exchange.status, requestHeaders(), &head);
    }
    // Any transport error or any non-200 status goes to the refusal check, and no actions are read
    // from that reply.
    if (exchange.result != 0 || exchange.status != 200) {
        ClientLog::writeResourceFormatDebug(kStrFailed, exchange.result, exchange.status);
        handleRefusal(reply, exchange);
        return exchange;
    }
    handleReply(reply, head, exchange);
    return exchange;
}

// A reply without "message" is skipped without parsing. The run ends only on code 401 when
// refusals are not suppressed, and then with result 0, not a rebuild.
void Run::handleRefusal(const std::string& reply, Exchange& exchange)
{
    if (reply.find("message") == std::string::npos)
        return;
    const int32_t code = JsonGetInt(reply, "code", 0);
    const int32_t reason = JsonGetInt(reply, "invalidReasonCode", -1);
    if (code != kTokenRefused || heartbeatState().suppressTokenRefusal)
        return;
    ClientLog::writeResourceFormat(LogLevel::Error, kStrRefused, code, reason, reply.c_str());
    post(RefusalStatus(reason));
    exchange.ended = true;
    exchange.runResult = 0;
}

void Run::handleReply(const std::string& reply, const std::string& head, Exchange& exchange)
{
    // A reply head carrying an orch-logfile header starts diagnosis with (0, 1, 0).
    if (const std::string line = headerLine(head, "orch-logfile"); !line.empty()) {
        ClientLog::writeResourceFormat(LogLevel::Info, kStrLogRequest, line.c_str());
        if (hooks_.startDiagnosis)
            hooks_.startDiagnosis(0, 1, 0);
        else
            missing("diagnosis");
    }

    // The second argument is true for every mode except the gateway modes.
    std::string sequence = BuildActionSequence(reply, !isRasMode(mode_));
    if (!sequence.empty()) {
        ClientLog::writeResourceFormat(LogLevel::Info, kStrReply, reply.c_str());
        ClientLog::write(format("Action seq: %s", sequence.c_str()), LogLevel::Info);
    }
    std::string element;
    // Actions run in sequence order until none is left or one ends the run. In the second case the
    // posture check below is skipped.
    for (int32_t code = NextAction(sequence, reply, element); code != kNoAction;
         code = NextAction(sequence, reply, element)) {
        ClientLog::write(format(isRasMode(mode_) ? "Action:%d list: %s" : "Action:%d list %s", code, sequence.c_str()),
                         LogLevel::Info);
        if (!element.empty())
            ClientLog::write(element, LogLevel::Info);
        if (handleAction(code, element, reply, exchange))
            return;
    }
    if (hooks_.checkPosture)
        hooks_.checkPosture(reply);
}

// Acts on one action; true when it ends the run.
bool Run::handleAction(int32_t code, const std::string& element, const std::string& reply, Exchange& exchange)
{
    using namespace heartbeat_event;
    const bool datapath = mode_ == ConnectionMode::Datapath;
    // Only the end-session and reconnect actions end the run. The routes, mode-switch and
    // mode-switch-end actions act only in datapath mode, and unknown codes are ignored.
    switch (code) {
    case kActionEndSession:
        // In detect mode, an end-session action flagged subnetIpChange is reported as a reconnect
        // (event 7) with the profile's notice, yet the run still ends with a rebuild.
        if (mode_ == ConnectionMode::Detect && JsonGetBool(element, "subnetIpChange", false)) {
            const std::string notice = hooks_.detectFailedNotice ? hooks_.detectFailedNotice() : std::string();
            reasonEvent(kReconnect, element, LogLevel::Warn, kStrServerReconnect, notice, true);
        } else {
            reasonEvent(kSessionEnded, element, LogLevel::Error, kStrServerEnded, {}, false);
        }
        exchange.ended = true;
        exchange.runResult = kHeartbeatRebuild;
        return true;
    case kActionReconnect:
        reasonEvent(kReconnect, element, LogLevel::Warn, kStrServerReconnect, {}, false);
        exchange.ended = true;
        exchange.runResult = 0;
        return true;
    case kActionRoutes:
        if (datapath)
            updateRoutes(reply);
        return false;
    case kActionModeSwitch:
        if (!datapath)
            return false;
        // A "link down" switch posts event 10 whether or not the client may choose its mode. Any
        // other switch posts event 4 only when it may.
        if (JsonGetString(element, "type") == "link down")
            post(kLinkDown);
        else if (hooks_.clientModePermitted && hooks_.clientModePermitted())
            post(kModeSwitch);
        return false;
    case kActionModeSwitchEnd:
        if (datapath)
            post(kModeSwitchEnd);
        return false;
    default:
        return false;
    }
}

void Run::reasonEvent(int64_t event, const std::string& element, LogLevel level, uint32_t standardText,
                      const std::string& overrideText, bool useOverride)
{
    // The payload tells the window whether a reason was logged: 0 when a text was found, 1 when
    // only the standard resource text was. With useOverride, an empty notice also falls back to
    // payload 1.
    const std::string text = useOverride ? overrideText : ActionReason(element, uiLanguage());
    if (!text.empty()) {
        ClientLog::write(text, level);
        post(event, 0);
    } else {
        ClientLog::writeResource(standardText, level);
        post(event, 1);
    }
}

}  // namespace vt::heartbeat
