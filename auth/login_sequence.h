// The one path by which the client logs a user in: the auth directory, the
// upgrade, privacy and maintenance-notice checks, the error texts, the
// customer's sign-in configuration, and then the method that fits the login
// window's view (password, browser sign-on, DingTalk). Results reach the
// window as messages (login result 1026, directory result 1028, 1052 when
// the forgotten-password link changes); a caller without a window reads
// them from the context (resultCode, message, authToken, lastNotice).
//
// Host routes: the auth directory and orchestrator hosts are routed around
// the tunnel through the datapath service's route object before they are
// asked. The Windows client needs COM for that and skips the routes when
// COM cannot start; Linux has no such step, so the routes are always tried
// (a failure of the service is logged and the login goes on).
//
// Runs on the calling thread (the login worker, or the caller of the
// exported ValidateUser); one sequence at a time per process.
#pragma once

#include <string>

#include "auth/login_state.h"

namespace vt {

void RunLoginSequence(LoginContext& context);

// Resolves the host of `url` and routes its IPv4 addresses through the
// "PEXLIN" interface (deleting any older route to them first); the list
// joins LoginState::routedHosts. Failures are logged.
void RouteHostAroundTunnel(const std::string& url);

// The outer sign-ins: the browser sign-on (LoginWithBrowser,
// auth/browser_signin.h) and DingTalk (LoginWithDingTalk,
// auth/dingtalk_signin.h).
void StartBrowserSignOn(LoginContext& context, const std::string& ssoConfigUrl, const std::string& identityProvider,
                        const std::string& serial);
void StartDingTalkSignIn(LoginContext& context, const std::string& organisationId, const std::string& serial);

}  // namespace vt
