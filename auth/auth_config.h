// The customer's sign-in methods as the orchestrator configures them:
// ordinary password login, browser sign-on and DingTalk organisations. The
// answer fills the LoginState values the login window draws its views from,
// is remembered in the settings for the next start, and is condensed into
// authMode, on which the login sequence dispatches:
//   0  password only (also when the orchestrator has no such service: 404)
//   1  no password login; browser sign-on only, or exactly one DingTalk
//      organisation only
//   2  password plus an outer method, or several outer choices
//   3  nothing offered
// Runs on the login worker; blocks on the network.
#pragma once

#include <string>

#include "auth/login_state.h"

namespace vt {

class CHttpClient;

struct AuthConfig {
    int32_t authMode = 0;
    std::string ssoConfigUrl;      // full address of the browser sign-on configuration
    std::string identityProvider;  // of the browser sign-on entry
    bool forgetPasswordChanged = false;
    bool logoSupported = false;
};

inline constexpr const char* kAuthConfigPath = "api/mobile/auth/config";

// True when the configuration is known (also for a 404 answer); false after
// the failure has been reported through ReportLoginFailure.
bool GetAuthConfig(CHttpClient& client, LoginContext& context, AuthConfig& out);

}  // namespace vt
