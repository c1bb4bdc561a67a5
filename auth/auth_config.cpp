/*
 * Asks the orchestrator which sign-in methods a customer offers and turns the answer into an
 * AuthConfig and LoginState flags. GetAuthConfig posts the customer ID and treats a 404 as
 * password only. Any other failure goes to ReportLoginFailure. On success it resets the
 * outer-sign-in flags, walks the "authConfigs" objects to pick up browser sign-on and DingTalk
 * organisations, and saves the results to the settings. modeOf then condenses the ordinary, sso
 * and DingTalk flags and the organisation count into authMode.
 */
#include "auth/auth_config.h"

#include "auth/login_notify.h"
#include "auth/password_login.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"

namespace vt {

namespace {

// The array's text cut at every "}", each piece closed again.
std::vector<std::string> splitObjects(const std::string& arrayText)
{
    // Example: `{"a":1},{"b":2}` yields `{"a":1}` and `,{"b":2}`; the leading comma does not
    // hinder the key lookups. Text after the last "}" with no "{" is dropped.
    std::vector<std::string> objects;
    size_t start = 0;
    while (start < arrayText.size()) {
        const size_t close = arrayText.find('}', start);
        std::string piece = arrayText.substr(start, close == std::string::npos ? std::string::npos : close - start);
        start = close == std::string::npos ? arrayText.size() : close + 1;
        if (piece.find('{') == std::string::npos)
            continue;  // the separator between two objects
        piece += '}';
        objects.push_back(std::move(piece));
    }
    return objects;
}

// Trace: ordinary with sso gives 2 and ordinary alone gives 0. Without ordinary: sso only gives 1,
// DingTalk with one organisation gives 1, with three gives 2, both outer methods give 2, and
// nothing gives 3.
int32_t modeOf(bool ordinary, bool sso, bool dingTalk, size_t organisations)
{
    if (ordinary)
        return sso || dingTalk ? 2 : 0;
    if (sso && !dingTalk)
        return 1;
    if (dingTalk && !sso)
        return organisations == 1 ? 1 : 2;
    return sso ? 2 : 3;
}

}  // namespace

bool GetAuthConfig(CHttpClient& client, LoginContext& context, AuthConfig& out)
{
    out = {};
    LoginState& state = loginState();

    // An empty context URL falls back to the stored one. A trailing "/" is ensured because
    // kAuthConfigPath has no leading slash.
    std::string base = context.authUrl.empty() ? OrchestratorEndpoint::StoredAuthUrl() : context.authUrl;
    base = OrchestratorEndpoint::BaseAddress(base);
    if (base.empty() || base.back() != '/')
        base += '/';
    const std::string url = base + kAuthConfigPath;
    const std::string body =
        format("{\"customerId\":%s,\"supportMailboxFind\":true,\"supportDingDing\":true}", context.customerId.c_str());
    ClientLog::writeResourceDebug(kStrAuthConfigRequest);

    std::string reply;
    uint32_t status = 0;
    const uint32_t error =
        client.Post(url, body, reply, status, context.customerId, HostFacts::GetSerial(), true, "", "", "");
    // A 404 returns before any LoginState flag is touched, so the flags of an earlier answer stay
    // as they were.
    if (error == 0 && status == 404) {
        out.authMode = 0;
        return true;
    }
    if (error != 0 || status != 200) {
        ClientLog::writeDebug("Failed to get type of customerID");
        ClientLog::writeResourceFormatDebug(kStrErrorAndStatus, error, status);
        ReportLoginFailure(reply, error, status, context);
        return false;
    }

    // These flags and the DingTalk list are cleared before parsing, so entries from an earlier
    // answer do not survive when this answer omits them.
    state.supportsSso = false;
    state.supportsDingTalk = false;
    state.dingTalkConfigs.set({});
    ClientLog::writeDebug(reply);

    // A reply without "enableForgetPassword" counts as true. forgetPasswordChanged is set only
    // when the value differs from the current state.
    const bool showForget = JsonGetBool(reply, "enableForgetPassword", true);
    if (showForget != state.showForgetPassword.load()) {
        state.showForgetPassword = showForget;
        out.forgetPasswordChanged = true;
    }
    SaveInt("ShowForgetPass", showForget ? 1 : 0);

    std::string ssoConfigPath;
    std::vector<CDingDingAuth> organisations;
    for (const std::string& object : splitObjects(JsonGetArrayText(reply, "authConfigs"))) {
        // Either marker counts as browser sign-on. When several entries match, the last one's
        // identityProvider and configUrl win.
        if (JsonGetString(object, "authenticationProtocol") == "authorization-code" ||
            JsonGetString(object, "authType") == "oauth2") {
            out.identityProvider = JsonGetString(object, "identityProvider");
            ssoConfigPath = JsonGetString(object, "configUrl");
            state.supportsSso = true;
        } else if (JsonGetString(object, "authType") == "ding-ding") {
            organisations.emplace_back(JsonGetString(object, "organizationName"),
                                       JsonGetString(object, "organizationId"), JsonGetString(object, "configUrl"),
                                       JsonGetString(object, "identityProvider"));
            state.supportsDingTalk = true;
        }
    }
    const size_t organisationCount = organisations.size();
    state.dingTalkConfigs.set(std::move(organisations));

    const bool ordinary = JsonGetBool(reply, "supportedOrdinaryAuthentication", false);
    state.supportsOrdinary = ordinary;
    if (!ssoConfigPath.empty()) {
        // A leading "/" is dropped because `base` already ends in one, so "/sso/cfg" becomes base
        // + "sso/cfg".
        if (ssoConfigPath.front() == '/')
            ssoConfigPath.erase(0, 1);
        out.ssoConfigUrl = base + ssoConfigPath;
    }

    const bool sso = state.supportsSso.load();
    const bool dingTalk = state.supportsDingTalk.load();
    out.authMode = modeOf(ordinary, sso, dingTalk, organisationCount);
    ClientLog::writeResourceDebug(out.authMode == 1   ? kStrAuthModeOuterOnly
                                  : out.authMode == 2 ? kStrAuthModeMixed
                                                      : kStrAuthModeSingle);
    ClientLog::writeFormatDebug("Support SSO %d, Support DingDing %d", sso ? 1 : 0, dingTalk ? 1 : 0);

    out.logoSupported = JsonGetBool(reply, "supportCusResource", false);
    SaveInt("SupportCustomLogo", out.logoSupported ? 1 : 0);
    SaveInt("LastSupportDingDing", dingTalk ? 1 : 0);
    SaveInt("LastSupportSso", sso ? 1 : 0);
    return true;
}

}  // namespace vt
