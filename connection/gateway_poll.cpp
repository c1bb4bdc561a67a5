/*
 * Finds the tunnel gateway for the two gateway modes and dials it. It POSTs to the profile's
 * status URL up to checkRepeatTimes times and waits on the cancel-connect event between attempts.
 * The VCPE poll only looks for "true" in the reply and then dials the preset vgwIp. The DCPE poll
 * sends customer, serial and auth headers and dials the popIp parsed from the reply. In both modes
 * a found gateway is stored as "GatewayIp", the user is logged, and the entry is created and
 * dialled. Failure paths that end a search post a status to the reporter, fill the result, or
 * both.
 */
#include "connection/gateway_poll.h"

#include "connection/connect_request.h"
#include "connection/controller_state.h"
#include "connection/tunnel_dialer.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "orch/ipv4.h"
#include "platform/service_state.h"

namespace vt {

namespace {

constexpr uint32_t kStrConnectingUser = 2420;   // %s user, %s customer, %s serial
constexpr uint32_t kStrGatewayNotReady = 2421;  // %d attempt, %d of
constexpr uint32_t kStrDcpePollFailed = 2422;   // %u result, %u status, %s body
constexpr uint32_t kStrCommServers = 2423;      // %s the list

// Gathers the transport result, HTTP status and body of one POST with an empty body, so callers
// can test ok() and log all three.
HttpExchange postEmpty(const std::string& url, const std::vector<std::string>& headers)
{
    HttpExchange exchange;
    CHttpClient client;
    exchange.transport = client.PostWithHeaders(url, "", exchange.body, exchange.status, headers);
    return exchange;
}

// Waits between polls; false (and the result set) when a disconnect came.
bool waitBeforeNextPoll(OperationResult& result)
{
    // A timeout (the event not set) means no disconnect came, so polling goes on; a set event ends
    // the loop with kErrorBusy.
    if (!controllerState().cancelConnect().wait(kGatewayPollWaitMs))
        return true;
    return fail(result, kErrorBusy, kStoppedText);
}

bool storeGatewayAndDial(const std::string& gateway, const GatewayFields& fields, const StatusReporter& reporter,
                         OperationResult& result)
{
    // The gateway is stored before the entry is created, so it stays stored even when creating the
    // entry or dialling fails.
    settings().writeProtectedString("GatewayIp", gateway);
    LogConnectingUser();
    if (!TunnelDialer::CreateEntry(gateway, fields.ipsecName, fields.ipsecPassword, fields.psk, result))
        return false;
    return TunnelDialer::Dial(fields.ipsecName, fields.ipsecPassword, reporter, result);
}

bool serviceDisabled(const char* name)
{
    platform::ServiceStartType type{};
    // A failed query counts as not disabled, so the dial attempt goes ahead.
    return platform::serviceState().queryStartType(name, type) == 0 && type == platform::ServiceStartType::Disabled;
}

std::string hostBeforeColon(const std::string& address) { return address.substr(0, address.find(':')); }

}  // namespace

std::string ResolveFirstIpv4(const std::string& host)
{
    if (host.empty())
        return {};
    if (IsIpv4Literal(host))
        return host;
    std::string list;
    if (!ResolveIpv4List(host, list)) {
        // On failure the list holds the resolver's error text, which is logged.
        ClientLog::write(list, LogLevel::Error);
        return {};
    }
    const std::string first = list.substr(0, list.find(','));
    return IsIpv4Literal(first) ? first : std::string();
}

void LogConnectingUser()
{
    // "ThirdUser" takes precedence; "Username" is only the fallback when it is empty.
    std::string user = settings().readBinaryText("ThirdUser");
    if (user.empty())
        user = settings().readProtectedString("Username");
    std::string customer = settings().readBinaryText("CustomerIdStr");
    const std::string customerId = settings().readProtectedString("CustomerId");
    // The id is appended only when it differs from the label, e.g. "abc" and "42" give "abc(42)".
    if (customer != customerId)
        customer += "(" + customerId + ")";
    const std::string serial = settings().readProtectedString("Serial").substr(0, 12);
    ClientLog::writeResourceFormat(LogLevel::Info, kStrConnectingUser, user.c_str(), customer.c_str(),
                                   serial.c_str());
}

bool FindVcpeGatewayAndDial(const ConnectionProfile& profile, const StatusReporter& reporter,
                            OperationResult& result)
{
    const GatewayFields& fields = profile.gateway;
    // Code 1 only posts a status; the search continues.
    if (fields.specialCaseCode == 1)
        reporter.post(status::kSpecialCase);
    ClientLog::write(format("Get gateway: %s, public IP: %s and checkurl: %s", fields.vgwIp.c_str(),
                            fields.publicIp.c_str(), LoggableUrl(fields.checkStatusUrl).c_str()),
                     LogLevel::Info);
    if (fields.vgwIp.empty() || fields.checkStatusUrl.empty()) {
        reporter.post(status::kInvalidGateway);
        return fail(result, status::kInvalidGateway,
                    fields.vgwIp.empty() ? "Invalid gateway" : "Invalid check url");
    }
    // With checkRepeatTimes of 0 or less no poll is made and the search fails at once.
    for (int32_t attempt = 1; attempt <= fields.checkRepeatTimes; ++attempt) {
        const HttpExchange poll = postEmpty(fields.checkStatusUrl, {});
        // Any "true" anywhere in the body counts as ready; a transport or HTTP failure is just
        // another not-ready attempt here.
        if (poll.ok() && poll.body.find("true") != std::string::npos)
            return storeGatewayAndDial(fields.vgwIp, fields, reporter, result);
        ClientLog::writeResourceFormat(LogLevel::Info, kStrGatewayNotReady, attempt, fields.checkRepeatTimes);
        // The wait also follows the last attempt, so three attempts take about three waits before
        // the failure is reported.
        if (!waitBeforeNextPoll(result))
            return false;
    }
    reporter.post(status::kNoActiveGateway);
    return fail(result, status::kNoActiveGateway, "No active VCPE found");
}

bool FindDcpeGatewayAndDial(const ConnectionProfile& profile, const std::string& authHeader,
                            const StatusReporter& reporter, OperationResult& result)
{
    // Without the IKE or RAS service nothing can be dialled. The window
    // explains the code; the caller learns it as the result too, so that no
    // caller takes the attempt for a success.
    if (serviceDisabled("IKEEXT")) {
        reporter.post(status::kIkeDisabled);
        return fail(result, status::kIkeDisabled, "The IKEEXT service is disabled");
    }
    // Checked only once IKEEXT has passed, so only one of the two codes is reported.
    if (serviceDisabled("RasMan")) {
        reporter.post(status::kRasDisabled);
        return fail(result, status::kRasDisabled, "The RasMan service is disabled");
    }
    const GatewayFields& request = profile.gateway;
    if (request.checkStatusUrl.empty()) {
        reporter.post(status::kInvalidGateway);
        return fail(result, status::kInvalidGateway, "Check URL returned by Orch is null");
    }
    if (request.specialCaseCode == 1)
        reporter.post(status::kSpecialCase);

    // Built once and sent unchanged with every attempt.
    const std::vector<std::string> headers{"customerId:" + settings().readProtectedString("CustomerId"),
                                           "sn:" + HostFacts::GetSerial(), authHeader};
    for (int32_t attempt = 1; attempt <= request.checkRepeatTimes; ++attempt) {
        const HttpExchange poll = postEmpty(request.checkStatusUrl, headers);
        if (!poll.ok()) {
            ClientLog::writeResourceFormat(LogLevel::Error, kStrDcpePollFailed, poll.transport, poll.status,
                                           poll.body.c_str());
            // A failed poll ends the search only on the last attempt or when the body's "code" is
            // 401; otherwise it falls through to the wait and retries.
            if (attempt == request.checkRepeatTimes || JsonGetInt(poll.body, "code", -1) == 401) {
                ReportReplyFailure(poll, reporter, controllerState().stop.load(), result);
                return false;
            }
        } else {
            // Each reply is parsed onto a fresh copy of the request, so fields from an earlier
            // reply never carry over.
            GatewayFields fields = request;
            ParseGatewayFields(poll.body, fields);
            // Ready means a non-empty popIp and statusCode 0; the dial uses popIp, not vgwIp.
            if (!fields.popIp.empty() && fields.statusCode == 0)
                return storeGatewayAndDial(fields.popIp, fields, reporter, result);
            ClientLog::writeResourceFormat(LogLevel::Info, kStrGatewayNotReady, attempt, request.checkRepeatTimes);
        }
        if (!waitBeforeNextPoll(result))
            return false;
    }
    reporter.post(status::kNoActiveGateway);
    return fail(result, status::kNoActiveGateway, "No active DCPE found");
}

void ReportDetectModeConnected(const StatusReporter& reporter)
{
    LogConnectingUser();
    reporter.post(status::kConnected);
}

std::string CommunicationServers(const ConnectionProfile& profile)
{
    // The main address leads the list; when it resolves to nothing the list starts empty.
    std::string list = ResolveFirstIpv4(hostBeforeColon(profile.commuServerAddr));
    size_t start = 0;
    const std::string& candidates = profile.candidateCommServers;
    while (start < candidates.size()) {
        size_t end = candidates.find(',', start);
        if (end == std::string::npos)
            end = candidates.size();
        const std::string address = ResolveFirstIpv4(hostBeforeColon(candidates.substr(start, end - start)));
        start = end + 1;
        if (address.empty() || ("," + list + ",").find("," + address + ",") != std::string::npos)
            continue;
        if (!list.empty())
            list += ',';
        list += address;
    }
    ClientLog::writeResourceFormat(LogLevel::Info, kStrCommServers, list.c_str());
    return list;
}

}  // namespace vt
