// The "/connect" request: its address, body and header lines, the exchange
// with the orchestrator, and how a failed reply becomes a result and a
// status code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "connection/connect_status.h"
#include "connection/connection_types.h"

namespace vt {

// Base address of the stored "AuthUrl" (up to its last "/") + "/connect".
std::string ConnectRequestUrl(const std::string& authUrl);

struct ConnectRequestInputs {
    std::string internalIp;
    std::string productVersion;
    std::string serial;
    bool windows6 = false;             // major version 6 always uses the "vpn" body
    bool clientSpecifiedMode = false;  // asks for the client-specified mode
    bool popConnectFailed = false;
    int32_t connectReason = 0;         // 0 user, 1 and 2 automatic reconnects
};

// The body as the orchestrator expects it, spellings included.
std::string ConnectRequestBody(const ConnectRequestInputs& inputs);

// "X-DV-AUTH-HEADER:<token>", "sn:<serial>", "type:windows", "customerId:<id>".
std::vector<std::string> ConnectRequestHeaders(const std::string& token, const std::string& serial,
                                               const std::string& customerId);

struct HttpExchange {
    uint32_t transport = 0;  // 0, or the transport's result
    uint32_t status = 0;
    std::string body;
    std::string rawHeaders;
    bool ok() const { return transport == 0 && status == 200; }
};

// A failed reply as the caller reports it.
struct ReplyFailure {
    uint32_t code = 0;
    std::string text;
    bool sendText = false;  // 1027 is sent with the text, else posted with the code
};

// Transport failure: "Unknow error %u" with its code. Other status: a body
// with "message" is a common reply (401 mapped by "invalidReasonCode" to
// 24564, 24532, 24533 or 24552; otherwise the HTTP status is the code) whose
// text, when there is one, goes out with the code; else "Unknow error %d".
ReplyFailure MapReplyFailure(const HttpExchange& exchange);

// Sets the result and reports the failure to the main window. A stop in
// progress turns every failure into 329.
void ReportReplyFailure(const HttpExchange& exchange, const StatusReporter& reporter, bool stopRequested,
                        OperationResult& result);

// Builds and sends the request from the stored settings and the host facts.
HttpExchange SendConnectRequest(int32_t connectReason, bool clientSpecifiedMode, bool popConnectFailed);

}  // namespace vt
