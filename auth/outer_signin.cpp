// The outer sign-ins the login sequence starts.
#include "auth/browser_signin.h"
#include "auth/dingtalk_signin.h"
#include "auth/login_sequence.h"

namespace vt {

// Both starters only reorder their arguments for the sign-in they forward to. They pass the same
// context by reference and return nothing of their own.
void StartBrowserSignOn(LoginContext& context, const std::string& ssoConfigUrl, const std::string& identityProvider,
                        const std::string& serial)
{
    LoginWithBrowser(ssoConfigUrl, identityProvider, serial, context);
}

void StartDingTalkSignIn(LoginContext& context, const std::string& organisationId, const std::string& serial)
{
    LoginWithDingTalk(organisationId, serial, context);
}

}  // namespace vt
