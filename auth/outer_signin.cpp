// The outer sign-ins (browser sign-on, DingTalk) are not built yet. Where the
// login sequence starts one, the attempt ends with a clear failure that the
// window shows and an exported-API caller receives.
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

void StartBrowserSignOn(LoginContext& context, const std::string&, const std::string&, const std::string&)
{
    notImplemented(context, "browser sign-on");
}

void StartDingTalkSignIn(LoginContext& context, const std::string&, const std::string&)
{
    notImplemented(context, "DingTalk sign-in");
}

}  // namespace vt
