// DingTalk sign-in: the chosen organisation's DingTalk authorization
// address opened in the user's browser, the wait for the redirect to
// "com.pexlin://redirect" (the same mailbox and stop as the browser
// sign-on), and the exchange of its "authCode" at the orchestrator for a
// session token. A user whose token of an earlier outer sign-in is saved
// signs in again with the token alone.
//
// Runs on the login worker; blocks on the network and, without a time
// limit, on the redirect until it arrives or StopBrowserSignOn is called.
#pragma once

#include <cstdint>
#include <string>

#include "auth/login_state.h"

namespace vt {

// Login result code of the DingTalk sign-in besides those it shares with
// the browser sign-on (24564, 24566 to 24569, 24571, 24575).
inline constexpr uint32_t kDingTalkBadConfiguration = 24551;

inline constexpr const char* kDingTalkAuthType = "ding-ding";

// The authorization address of one organisation: its configured address
// followed by "&state=com.pexlin://redirect"; empty when `configUrl` is.
std::string DingTalkAuthorizationUrl(const std::string& configUrl);

// The sign-in. `organizationId` empty: the only configured organisation
// (24551 when there is not exactly one). The outcome is reported as for a
// password login (HandleLoginReply, outer sign-in) or with the codes above.
void LoginWithDingTalk(const std::string& organizationId, const std::string& serial, LoginContext& context);

}  // namespace vt
