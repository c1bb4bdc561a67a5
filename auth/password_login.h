// The password login: the login request (user name and password, or the
// session token of an earlier login), the interpretation of the reply, the
// approval poll, and the turning of failures into a code, a text and a
// login-result message. The outer sign-ins feed their replies into the same
// HandleLoginReply and ReportLoginFailure.
//
// Runs on the login worker; blocks on the network and, while polling, on
// the platform clock.
#pragma once

#include <string>

#include "auth/login_state.h"

namespace vt {

class CHttpClient;

inline constexpr const char* kPublicKeyPath = "s/mobile/pubkey/obtain";

// One login attempt with the context's credentials. The outcome is left in
// the context and announced to its window.
void LoginWithPassword(const std::string& serial, LoginContext& context);

// Interprets one login reply. `requestIdForPoll` receives the reply's
// approval request; `pollAgain` becomes true when an approval was granted
// and the login must be sent again. `client` makes the poll requests.
void HandleLoginReply(uint32_t transportError, uint32_t status, const std::string& body, bool outerSignIn,
                      LoginContext& context, std::string& requestIdForPoll, bool& pollAgain, CHttpClient& client);

// Turns a failed request into resultCode, message and a login result.
void ReportLoginFailure(const std::string& body, uint32_t transportError, uint32_t status, LoginContext& context);

// Appends the device and trace members to a JSON body that ends with "}".
void AppendTraceInfo(std::string& body, const std::string& serial);

// Bounds of the approval poll the orchestrator asks for: at most
// kMaxApprovalPolls polls, each followed by a pause of 1 to 30 s, whatever
// "authResultCheckTimes" and "authResultCheckInterval" say.
inline constexpr int32_t kMaxApprovalPolls = 120;
inline constexpr int32_t kMinApprovalIntervalS = 1;
inline constexpr int32_t kMaxApprovalIntervalS = 30;

// The approval poll of a login reply that names one: POSTs an empty JSON
// body to `checkUrl` (with "customerId:", "sn:" and "type:windows") until
// its "resultCode" is 0 (`pollAgain` becomes true: the login goes again),
// a poll fails (reported through ReportLoginFailure), or the clamped number
// of polls runs out (24562, "2039 ..."). The login window's stop
// (StopApprovalPoll) ends it at once, between polls or during a pause,
// without a message: the window has given the attempt up.
void PollApproval(const std::string& reply, const std::string& checkUrl, LoginContext& context, bool& pollAgain,
                  CHttpClient& client);
// The login window's stop: ends an approval poll in progress (any thread).
// Each LoginWithPassword starts with the stop cleared.
void StopApprovalPoll();

}  // namespace vt
