// The DingTalk sign-in attempt.
#include "auth/dingtalk_signin.h"

#include <openssl/crypto.h>

#include "auth/browser_signin.h"
#include "auth/login_notify.h"
#include "auth/password_login.h"
#include "core/client_log.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"

namespace vt {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

// The name EndOuterSignIn puts in its log line, also given to AwaitBrowserRedirect.
constexpr const char* kSignIn = "DingTalk sign-in";

// Every failure before the exchange ends here, so the log text and the code posted to the window
// keep one form.
void fail(LoginContext& context, uint32_t code, std::string message)
{
    EndOuterSignIn(context, kSignIn, code, std::move(message));
}

}  // namespace

std::string DingTalkAuthorizationUrl(const std::string& configUrl)
{
    if (configUrl.empty())
        return {};
    // The state is this fixed text: the orchestrator's DingTalk application
    // expects it back as it was sent.
    return configUrl + "&state=" + kSsoRedirectUri;
}

void LoginWithDingTalk(const std::string& organizationId, const std::string& serial, LoginContext& context)
{
    LoginState& state = loginState();
    ClearBrowserSignOnStop();  // a stop was meant for an earlier attempt
    CHttpClient client;

    // When a token from an earlier outer sign-in is saved, no browser is opened; that re-login
    // handles its own reply, so nothing below runs.
    if (OuterTokenLoginApplies(context)) {
        OuterTokenLogin(serial, context, client);
        return;
    }

    // A copy of the configured list; chosen points into it, so it must live until the address and
    // ids have been taken from the entry.
    const std::vector<CDingDingAuth> organisations = state.dingTalkConfigs.get();
    const CDingDingAuth* chosen = nullptr;
    // With an id, the entry whose organizationId matches it; without one, the only entry, or 24551
    // when there are zero or several. An id that matches nothing leaves chosen null and the
    // address empty, which ends below with 24569 instead.
    if (!organizationId.empty()) {
        for (const CDingDingAuth& entry : organisations)
            if (entry.organizationId == organizationId) {
                chosen = &entry;
                break;
            }
    } else if (organisations.size() == 1) {
        chosen = &organisations.front();
    } else {
        fail(context, kDingTalkBadConfiguration, "Invalid DingDing auth configuration");
        return;
    }
    std::string address;
    // The provider and organisation are stored before the address is known to be non-empty; the
    // exchange body reads both back.
    if (chosen) {
        state.selectedIdentityProvider.set(chosen->identityProvider);
        context.dingTalkOrgId = chosen->organizationId;
        address = DingTalkAuthorizationUrl(chosen->configUrl);
    }

    // The authenticator-code flag is cleared in these views before the address check, so it is
    // cleared even when the attempt then ends with 24569.
    const int32_t view = EffectiveView(context);
    if (view == kViewCustomer || view == kViewPassword || view == kViewOuterChoice ||
        view == kViewPasswordWithOuter || view == kViewOrganisation)
        state.otpLogin = false;

    if (address.empty()) {
        fail(context, kSsoNotConfigured, "The length of request url is 0");
        return;
    }
    ClientLog::writeDebug("Auth code request URL:" + address);
    // An empty redirect means the attempt already ended and was reported inside
    // AwaitBrowserRedirect.
    std::string redirect = AwaitBrowserRedirect(context, address, kSignIn);
    if (redirect.empty())
        return;

    // A redirect without the text "authCode" anywhere is reported with 24568 and the numbered text
    // (or its fallback), sent synchronously rather than through fail.
    if (redirect.find("authCode") == std::string::npos) {
        OPENSSL_cleanse(redirect.data(), redirect.size());
        const std::string reason = numberedText(kStrSsoNoCode).value_or("no authorization code");
        context.resultCode = kSsoAuthFailed;
        context.message = "Authentication failed(" + reason + ")";
        ClientLog::write(context.message, LogLevel::Error);
        SendNotice(context, kLoginResultMsg, kSsoAuthFailed, reason);
        return;
    }
    // Only a parameter named exactly "authCode" counts, so a redirect holding the text only inside
    // another name or value yields an empty code and 24567.
    std::string code = RedirectParameter(redirect, "authCode");
    OPENSSL_cleanse(redirect.data(), redirect.size());
    if (code.empty()) {
        fail(context, kSsoEmptyCode, "The length of auth code is 0");
        return;
    }

    // The code and names are escaped for JSON, while customerId is placed unquoted, so it must
    // already be a valid JSON value.
    std::string body = format(
        "{\"authorizationCode\":\"%s\",\"redirectUri\":\"%s\",\"customerId\":%s,\"identityProvider\":\"%s\", "
        "\"support2FA\":false, \"supportPollByRequestId\":false,\"agreeToPrivacy\":%s,\"authType\":\"%s\","
        "\"organizationId\":\"%s\"}",
        JsonEscape(code).c_str(), kSsoRedirectUri, context.customerId.c_str(),
        JsonEscape(state.selectedIdentityProvider.get()).c_str(), boolText(state.agreeToPrivacy.load()),
        kDingTalkAuthType, JsonEscape(context.dingTalkOrgId).c_str());
    // Each copy of the code (redirect, code, body) is wiped as soon as it is no longer needed.
    OPENSSL_cleanse(code.data(), code.size());
    AppendTraceInfo(body, serial);
    std::string reply;
    uint32_t status = 0;
    const uint32_t error =
        client.Post(context.authUrl, body, reply, status, context.customerId, serial, true, "",
                    std::string(OrchestratorEndpoint::kTypeHeader), OrchestratorEndpoint::MobileVersionHeader());
    OPENSSL_cleanse(body.data(), body.size());
    std::string requestIdForPoll;
    bool pollAgain = false;
    // The reply is handled as an outer sign-in, which keeps HandleLoginReply from starting an
    // approval poll; requestIdForPoll and pollAgain are discarded.
    HandleLoginReply(error, status, reply, true, context, requestIdForPoll, pollAgain, client);
}

}  // namespace vt
