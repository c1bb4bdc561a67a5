// How a connect attempt reports: status codes in message 1027 to the main
// window, the end of a connection in message 1037, and the result record
// (code and text) handed to the caller. Without a main window (the exported
// functions) nothing is delivered and only the record counts.
#pragma once

#include <cstdint>
#include <string>

#include "connection/connection_types.h"

namespace vt::platform {
class MessageTarget;
}

namespace vt {

inline constexpr uint32_t kMsgConnectionStatus = 1027;  // WM_USER + 3, code; payload std::string when sent
inline constexpr uint32_t kMsgConnectionEnded = 1037;   // WM_USER + 13, the disconnect reason

// Status codes of a connect attempt (first parameter of 1027).
namespace status {
inline constexpr uint32_t kConnected = 0;
inline constexpr uint32_t kInvalidGateway = 502;
inline constexpr uint32_t kFilterRoutesFileNotFound = 24529;
inline constexpr uint32_t kRefusedKickedOff = 24532;      // 401, "invalidReasonCode" 3
inline constexpr uint32_t kRefusedLdapChange = 24533;     // 401, "invalidReasonCode" 5
inline constexpr uint32_t kNoActiveGateway = 24546;
inline constexpr uint32_t kConfigSaveFailed = 24547;
inline constexpr uint32_t kDatapathNotStarted = 24548;
inline constexpr uint32_t kDatapathTimedOut = 24549;
inline constexpr uint32_t kFilterFailed = 24550;
inline constexpr uint32_t kDriverNotRunning = 24551;
inline constexpr uint32_t kRefusedToken = 24552;          // 401, any other reason
inline constexpr uint32_t kBfeNotRunning = 24553;
inline constexpr uint32_t kIkeDisabled = 24554;
inline constexpr uint32_t kSpecialCase = 24556;           // a notice; the attempt goes on
inline constexpr uint32_t kServiceNotRunning = 24557;
inline constexpr uint32_t kFilterRoutesRefused = 24561;
inline constexpr uint32_t kFilterRoutesFailed = 24562;
inline constexpr uint32_t kRefusedChangePass = 24564;     // 401, "invalidReasonCode" 1
inline constexpr uint32_t kDialTimedOut = 24572;
inline constexpr uint32_t kDatapathTokenInvalid = 24573;
inline constexpr uint32_t kRasDisabled = 24574;
inline constexpr uint32_t kRasRestartFailed = 24575;
}  // namespace status

// The orchestrator refused the session token (status 401): the connect
// request's and the heartbeat's refusal codes.
inline bool isTokenRefusal(uint32_t code)
{
    return code == status::kRefusedChangePass || code == status::kRefusedKickedOff ||
           code == status::kRefusedLdapChange || code == status::kRefusedToken;
}

inline constexpr char kStoppedText[] = "Stopped because of a disconnect command";

class StatusReporter {
public:
    explicit StatusReporter(platform::MessageTarget* mainWindow) : window_(mainWindow) {}
    bool hasWindow() const { return window_ != nullptr; }
    // 1027 with `code` and `detail` as the second parameter (queued).
    void post(uint32_t code, int64_t detail = 0) const;
    // 1027 with `code` and the text, delivered before this returns.
    void send(uint32_t code, const std::string& text) const;
    void postEnded(int32_t reason) const;

private:
    platform::MessageTarget* window_;
};

// Sets the record and returns false, so that a step can end with
// `return fail(result, code, text)`.
inline bool fail(OperationResult& result, uint32_t code, std::string text)
{
    result.code = code;
    result.text = std::move(text);
    return false;
}

}  // namespace vt
