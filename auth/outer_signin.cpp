// The outer sign-ins the login sequence starts. DingTalk is not built yet:
// where the sequence starts it, the attempt ends with a clear failure that
// the window shows and an exported-API caller receives.
#include "auth/browser_signin.h"
#include "auth/login_notify.h"
#include "auth/login_sequence.h"
#include "core/client_log.h"
#include "core/text.h"

namespace vt {

namespace {

void notImplemented(LoginContext& context, const char* method)
{
    context.resultCode = kLoginNotImplemented;
    context.message = format("%u Not implemented: %s", kLoginNotImplemented, method);
    ClientLog::write(context.message, LogLevel::Error);
    SendNotice(context, kLoginResultMsg, kLoginNotImplemented, context.message);
}

}  // namespace

void StartBrowserSignOn(LoginContext& context, const std::string& ssoConfigUrl, const std::string& identityProvider,
                        const std::string& serial)
{
    LoginWithBrowser(ssoConfigUrl, identityProvider, serial, context);
}

void StartDingTalkSignIn(LoginContext& context, const std::string&, const std::string&)
{
    notImplemented(context, "DingTalk sign-in");
}

}  // namespace vt
