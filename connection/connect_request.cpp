/*
 * Builds the "/connect" request from the stored settings and the host facts, sends it, and returns
 * the HttpExchange. ReportReplyFailure takes a failed exchange and uses MapReplyFailure to choose
 * the code and text. It fills the result record and reports the failure through the
 * StatusReporter.
 */
#include "connection/connect_request.h"

#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "orch/server_result.h"

namespace vt {

namespace {

// All three patterns take the same four arguments in order: internal address, product version,
// serial, and the literal true or false for connectPopFailed. They differ in the support mode and
// the client-specified fields.
constexpr char kBodyVpn[] =
    R"({"internalIp":"%s","deviceModel":"windows","mobileVersion":"%s","sn":"%s","needIpsecKey":true,)"
    R"("deviceSupportMode":"vpn","supportFeature":{"supportHttps":true,"supportIpFilterDownloadUrlV2":true,)"
    R"("supportHeartBeat":true,"supportCheckToken":true}, "clientDeviceInfo":{"windows_32_bit":false},)"
    R"("connectExtraInfo":{"connectPopFailed":%s}})";

constexpr char kBodyClientSpecified[] =
    R"({"internalIp":"%s","deviceModel":"windows","connectMode":3,"mobileVersion":"%s","sn":"%s",)"
    R"("needIpsecKey":true,"deviceSupportMode":"hybird","supportFeature":{"supportHttps":true, )"
    R"("supportIpFilterDownloadUrlV2":true, "supportHeartBeat":true,"supportCheckToken":true},)"
    R"("clientDeviceInfo":{"windows_32_bit":false},"connectExtraInfo":{"connectPopFailed":%s,)"
    R"("useClientSpecifyMode":true}})";

constexpr char kBodyHybrid[] =
    R"({"internalIp":"%s","deviceModel":"windows","mobileVersion":"%s","sn":"%s","needIpsecKey":true,)"
    R"("deviceSupportMode":"hybird","supportFeature":{"supportHttps":true, "supportIpFilterDownloadUrlV2":true, )"
    R"("supportHeartBeat":true,"supportCheckToken":true},"clientDeviceInfo":{"windows_32_bit":false},)"
    R"("connectExtraInfo":{"connectPopFailed":%s}})";

constexpr uint32_t kStrConnectUrl = 2401;     // %s the address
constexpr uint32_t kStrInternalIp = 2402;     // %s the addresses, or "None"
constexpr uint32_t kStrConnectFailed = 2403;  // %u result, %u status, %s body
constexpr uint32_t kStrNone = 2404;           // the word for an empty value

}  // namespace

std::string ConnectRequestUrl(const std::string& authUrl)
{
    const size_t slash = authUrl.rfind('/');
    return (slash == std::string::npos ? authUrl : authUrl.substr(0, slash)) + "/connect";
}

std::string ConnectRequestBody(const ConnectRequestInputs& in)
{
    // Windows 6 wins over the client-specified flag: with both set, the vpn pattern is used.
    const char* pattern = in.windows6 ? kBodyVpn : in.clientSpecifiedMode ? kBodyClientSpecified : kBodyHybrid;
    std::string body = format(pattern, in.internalIp.c_str(), in.productVersion.c_str(), in.serial.c_str(),
                              in.popConnectFailed ? "true" : "false");
    // Reason 1 gives 2, even in client-specified mode. Reason 2 gives 4. Reason 0 gives 4 in
    // client-specified mode and 1 otherwise.
    const int logType = in.connectReason == 1 ? 2 : (in.connectReason == 2 || in.clientSpecifiedMode) ? 4 : 1;
    // The field is spliced in before the closing brace. A body that does not end in one, an empty
    // one included, goes out without it.
    if (!body.empty() && body.back() == '}') {
        body.pop_back();
        body += format(",\"mobileActionLogType\":%d}", logType);
    }
    return body;
}

std::vector<std::string> ConnectRequestHeaders(const std::string& token, const std::string& serial,
                                               const std::string& customerId)
{
    return {OrchestratorEndpoint::AuthTokenHeader(token) + "\r\n", "sn:" + serial,
            std::string(OrchestratorEndpoint::kTypeHeader), "customerId:" + customerId};
}

ReplyFailure MapReplyFailure(const HttpExchange& exchange)
{
    // A transport failure takes precedence over any status or body, and the transport result is
    // the code.
    if (exchange.transport != 0)
        return {exchange.transport, format("Unknow error %u", exchange.transport), false};
    // Without "message" in the body, the reply is not read as a common reply and the HTTP status
    // is the code.
    if (exchange.body.find("message") == std::string::npos)
        return {exchange.status, format("Unknow error %d", static_cast<int>(exchange.status)), false};

    uint32_t code = exchange.status;
    // Only a 401 in the body's "code" field is remapped. A missing or unlisted invalidReasonCode
    // gives kRefusedToken; for example, 401 with reason 3 gives kRefusedKickedOff.
    if (JsonGetInt(exchange.body, "code", -1) == 401) {
        switch (JsonGetInt(exchange.body, "invalidReasonCode", -1)) {
        case 1:
            code = status::kRefusedChangePass;
            break;
        case 3:
            code = status::kRefusedKickedOff;
            break;
        case 5:
            code = status::kRefusedLdapChange;
            break;
        default:
            code = status::kRefusedToken;
        }
    }
    const std::string text = ServerResult::ErrorTextFromReply(exchange.body);
    // Only a reply with error text is sent with that text. Otherwise the code is posted and the
    // result carries the generic text.
    if (!text.empty())
        return {code, text, true};
    return {code, format("Unknow error %d", static_cast<int>(code)), false};
}

void ReportReplyFailure(const HttpExchange& exchange, const StatusReporter& reporter, bool stopRequested,
                        OperationResult& result)
{
    // A stop in progress overrides the reply: nothing is logged or reported, and only the stopped
    // result is set.
    if (stopRequested) {
        fail(result, kErrorBusy, kStoppedText);
        return;
    }
    // The status and body are logged only when the transport succeeded, since otherwise there is
    // no reply to show.
    if (exchange.transport == 0)
        ClientLog::writeResourceFormat(LogLevel::Error, kStrConnectFailed, exchange.transport, exchange.status,
                                       exchange.body.c_str());
    const ReplyFailure failure = MapReplyFailure(exchange);
    fail(result, failure.code, failure.text);
    ClientLog::write(failure.text, LogLevel::Error);
    if (failure.sendText)
        reporter.send(failure.code, failure.text);
    else
        reporter.post(failure.code);
}

HttpExchange SendConnectRequest(int32_t connectReason, bool clientSpecifiedMode, bool popConnectFailed)
{
    // The address, token and customer ID are read on every call, so a sign-in between calls
    // changes the next request.
    const std::string authUrl = settings().readProtectedString("AuthUrl");
    const std::string url = ConnectRequestUrl(authUrl);
    ClientLog::writeResourceFormat(LogLevel::Info, kStrConnectUrl, LoggableUrl(url).c_str());

    ConnectRequestInputs inputs;
    ClientLog::write("Get product version", LogLevel::Info);
    HostFacts::GetClientVersion(inputs.productVersion);
    inputs.internalIp = HostFacts::GetInternalAddresses();
    // The numbered word for an empty value, or "None" if the table has no such entry, stands in
    // the log when no internal address was found.
    const std::string none = numberedText(kStrNone).value_or("None");
    ClientLog::writeResourceFormat(LogLevel::Info, kStrInternalIp,
                                   inputs.internalIp.empty() ? none.c_str() : inputs.internalIp.c_str());
    inputs.serial = HostFacts::GetSerial();
    inputs.windows6 = HostFacts::IsWindows6x();
    inputs.clientSpecifiedMode = clientSpecifiedMode;
    inputs.popConnectFailed = popConnectFailed;
    inputs.connectReason = connectReason;

    HttpExchange exchange;
    CHttpClient client;
    exchange.transport = client.PostWithHeaders(
        url, ConnectRequestBody(inputs), exchange.body, exchange.status,
        ConnectRequestHeaders(settings().readProtectedString("AuthToken"), inputs.serial,
                              settings().readProtectedString("CustomerId")),
        &exchange.rawHeaders);
    return exchange;
}

}  // namespace vt
