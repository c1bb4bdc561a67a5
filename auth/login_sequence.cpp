/*
 * Runs one login attempt from start to finish. It applies an optional debug address, routes the
 * directory hosts around the tunnel and asks the auth directory when needed. It then runs the
 * upgrade, privacy and notice checks, loads the error texts and dispatches on the window's view.
 * Each helper returns false once it has reported an outcome, and the sequence then stops early.
 * Outcomes go to the window as messages and are also recorded in the LoginContext. Shared values
 * live in the loginState() singleton and the settings store.
 */
#include "auth/login_sequence.h"

#include "auth/auth_config.h"
#include "auth/login_notify.h"
#include "auth/password_login.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "orch/server_result.h"
#include "updates/customer_logo.h"
#include "updates/notices.h"
#include "updates/privacy.h"
#include "updates/upgrade_check.h"

namespace vt {

namespace {

bool digitsOnly(const std::string& text)
{
    // True only for a non-empty text of ASCII digits: "0123" passes, while "" and "12a" fail.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Ordinal comparison of the UTF-16 code units, as the version texts are compared.
bool newerVersion(const std::string& latest, const std::string& saved)
{
    // The comparison is lexicographic on code units: "3.1" is newer than "3.0". An empty saved
    // version is older than any non-empty latest, so a first run prompts.
    return toUtf16(latest) > toUtf16(saved);
}

// No usable orchestrator address or customer (501).
void reportUnparsable(LoginContext& context)
{
    // The code is set in the context as well as posted, so a caller without a window sees 501 in
    // resultCode.
    context.resultCode = kLoginUnparsable;
    context.message = ServerResult::ClientErrorText(ClientError::UnparsableAuthResult);
    PostNotice(context, kDirectoryResultMsg, kLoginUnparsable);
}

// Both directory hosts failed: the customer's remembered address, or the
// failure reported. True when the sequence goes on.
bool directoryFailed(const DirectoryResult& lookup, LoginContext& context)
{
    // When the typed customer matches the remembered CustomerIdStr, the failure is not reported.
    // The sequence then goes on with whatever authUrl and customerId the context already holds,
    // and RunLoginSequence still rejects an empty address.
    if (settings().readBinaryText("CustomerIdStr") == context.customerIdText)
        return true;
    ClientLog::writeResourceFormatDebug(kStrDirectoryFailed, lookup.result, lookup.status, lookup.reply.c_str());
    // A reply containing "message" is treated as a server error body. A non-zero "code" with a
    // non-empty error text is sent with the HTTP status. Otherwise the unknown-code text for that
    // status is posted.
    if (lookup.reply.find("message") != std::string::npos) {
        const int32_t code = JsonGetInt(lookup.reply, "code", 0);
        if (code != 0) {
            context.resultCode = static_cast<uint32_t>(code);
            context.message = ServerResult::ErrorTextFromReply(lookup.reply);
            if (!context.message.empty()) {
                SendNotice(context, kDirectoryResultMsg, lookup.status, context.message);
                return false;
            }
        }
        context.message = ServerResult::UnknownCodeText(lookup.status);
        context.resultCode = lookup.status;
        PostNotice(context, kDirectoryResultMsg, lookup.status);
        return false;
    }
    // With no error body, a non-zero transport result is reported together with its failure text.
    if (lookup.result != 0) {
        context.resultCode = lookup.result;
        context.message = ServerResult::FailureText(lookup.result, lookup.status, lookup.reply);
        PostNotice(context, kDirectoryResultMsg, lookup.result);
        return false;
    }
    // Only the status is left to report; a status of 403 gives "Authentication failed with
    // code=403".
    context.resultCode = lookup.status;
    context.message = format("Authentication failed with code=%d", static_cast<int32_t>(lookup.status));
    PostNotice(context, kDirectoryResultMsg, lookup.status);
    return false;
}

// The directory lookup of a customer ID. True when the sequence goes on.
bool lookUpOrchestrator(CHttpClient& client, const std::string& serial, LoginContext& context)
{
    const DirectoryResult lookup = OrchestratorEndpoint::ResolveOrchestrator(client, context.customerIdText, "", serial);
    if (!lookup.succeeded())
        return directoryFailed(lookup, context);

    ClientLog::writeResourceDebug(kStrDirectoryAnswered);
    // The reply is logged (text 253) with the address made from it.
    std::string customerId = format("%d", JsonGetInt(lookup.reply, "customerId", 0));
    if (customerId == "0" && digitsOnly(context.customerIdText))
        customerId = context.customerIdText;
    // A reply without a customer or an address (a portal's page, a broken
    // server) leaves the store and the context as they are: saving it would
    // forget the remembered customer, its address and its credentials.
    if (customerId == "0" || JsonGetString(lookup.reply, "orchDomain").empty()) {
        ClientLog::write("The auth directory's reply names no customer or orchestrator: " + lookup.reply.substr(0, 200),
                         LogLevel::Error);
        reportUnparsable(context);
        return false;
    }
    context.customerId = customerId;

    uint32_t saveError = 0;
    // The call fills saveError. It is checked only after the customer settings below have been
    // written.
    context.authUrl = OrchestratorEndpoint::AuthUrlFromDirectoryReply(lookup.reply, &saveError);

    settings().writeBinaryText("CustomerIdStr", context.customerIdText);
    const std::string previous = settings().readProtectedString("CustomerId");
    SaveProtected("CustomerId", context.customerId);
    if (previous != context.customerId) {
        // Another customer starts without remembered credentials.
        SaveProtected("AuthToken", "");
        SaveProtected("Password", "");
        SaveProtected("Username", "");
    }
    if (saveError != 0) {
        context.resultCode = kLoginSaveFailed;
        context.message = "Failed to save registry";
        // This is set by hand because the message is posted directly, carrying saveError as its
        // third value, rather than through PostNotice.
        context.lastNotice = kLoginSaveFailed;
        if (context.notifyWindow)
            context.notifyWindow->post(platform::Message{kDirectoryResultMsg, kLoginSaveFailed, saveError});
        return false;
    }
    return true;
}

// The privacy version check. True when the sequence goes on.
bool privacyAccepted(LoginContext& context)
{
    const std::string latest = FetchPrivacyVersion();
    // The latest version is published to the shared state even when empty. An empty fetch skips
    // the check and lets the sequence go on.
    loginState().latestPrivacyVersion.set(latest);
    if (latest.empty())
        return true;
    std::string saved = settings().readProtectedString("PrivacyVersion");
    // "newest" is a marker: it is replaced by the fetched version, so this run passes and later
    // runs compare against a real version.
    if (saved == "newest") {
        SaveProtected("PrivacyVersion", latest);
        saved = latest;
    }
    if (!newerVersion(latest, saved))
        return true;
    // The window receives 10000, and the sequence stops here.
    PostNotice(context, kDirectoryResultMsg, kLoginPrivacyPrompt);
    return false;
}

void updateLogo(const AuthConfig& config, const LoginContext& context)
{
    // The logo is refreshed only when the configuration says it is supported.
    if (config.logoSupported)
        UpdateCustomerLogo(context.authUrl, context.customerId, context.logoScale);
}

// After a DingTalk or browser sign-on, the window signs in again the same way.
void automaticOuterSignIn(LoginContext& context, const AuthConfig& config, const std::string& serial)
{
    // The method used last time, kept in LastSsoAuthMethod, must still be offered, or 24548 is
    // posted. A remembered organisation must appear in the current list. An empty one leaves
    // organisation empty.
    LoginState& state = loginState();
    const std::string lastMethod = settings().readProtectedString("LastSsoAuthMethod");
    const std::string lastOrganisation = settings().readProtectedString("LastDingDingid");
    std::string organisation;
    if (lastMethod == "sso" && !state.supportsSso) {
        PostNotice(context, kLoginResultMsg, kLoginMethodNotOffered);
        return;
    }
    if (lastMethod == "dingding") {
        if (!state.supportsDingTalk) {
            PostNotice(context, kLoginResultMsg, kLoginMethodNotOffered);
            return;
        }
        if (!lastOrganisation.empty()) {
            bool configured = false;
            for (const CDingDingAuth& entry : state.dingTalkConfigs.get())
                configured = configured || entry.organizationId == lastOrganisation;
            if (!configured) {
                PostNotice(context, kLoginResultMsg, kLoginMethodNotOffered);
                return;
            }
            organisation = lastOrganisation;
        }
    }
    // Before the outer sign-in starts, the previous view is recorded as the customer view.
    state.previousView = kViewCustomer;
    // The branch follows supportsSso, not lastMethod: browser sign-on is taken whenever it is
    // supported.
    if (state.supportsSso) {
        context.outerMethod = kOuterSso;
        StartBrowserSignOn(context, config.ssoConfigUrl, config.identityProvider, serial);
    } else {
        context.outerMethod = kOuterDingTalk;
        StartDingTalkSignIn(context, organisation, serial);
    }
}

void outerSignIn(LoginContext& context, const AuthConfig& config, const std::string& serial)
{
    LoginState& state = loginState();
    // authMode 0 posts 24548 (not offered) and authMode 3 posts 24552 (no method). Neither starts
    // a sign-in.
    if (config.authMode == 0 || config.authMode == 3) {
        PostNotice(context, kLoginResultMsg, config.authMode == 0 ? kLoginMethodNotOffered : kLoginNoMethod);
        return;
    }
    if ((context.outerMethod == kOuterSso && !state.supportsSso) ||
        (context.outerMethod == kOuterDingTalk && !state.supportsDingTalk)) {
        PostNotice(context, kLoginResultMsg, kLoginMethodNotOffered);
        return;
    }
    if (context.outerMethod == kOuterSso) {
        StartBrowserSignOn(context, config.ssoConfigUrl, config.identityProvider, serial);
        return;
    }
    if (context.outerMethod == kOuterDingTalk) {
        // The list is copied once under its lock. Both the membership test and the size test below
        // use this one copy.
        const std::vector<CDingDingAuth> organisations = state.dingTalkConfigs.get();
        // An explicitly chosen organisation must be in the list. Without a choice, zero or one
        // entry starts with an empty ID, and two or more post 24553 so the window can ask.
        if (!context.dingTalkOrgId.empty()) {
            bool configured = false;
            for (const CDingDingAuth& entry : organisations)
                configured = configured || entry.organizationId == context.dingTalkOrgId;
            if (!configured)
                PostNotice(context, kLoginResultMsg, kLoginMethodNotOffered);
            else
                StartDingTalkSignIn(context, context.dingTalkOrgId, serial);
        } else if (organisations.size() < 2) {
            StartDingTalkSignIn(context, "", serial);
        } else {
            PostNotice(context, kLoginResultMsg, kLoginChooseOrganisation);
        }
        return;
    }
    // An outerMethod that is neither SSO nor the organisation method (kOuterNone) reaches here. It
    // starts the organisation sign-in with whatever ID the context holds.
    StartDingTalkSignIn(context, context.dingTalkOrgId, serial);
}

// Reads the configuration for a view that draws it; false when the failure
// has been reported.
bool configure(CHttpClient& client, LoginContext& context, AuthConfig& config, bool tellLinkChange)
{
    // GetAuthConfig reports its own failures, so a false result is only passed on.
    if (!GetAuthConfig(client, context, config))
        return false;
    loginState().authMode = config.authMode;
    // The forgotten-password link message (1052) is sent only from password and outer views. It
    // also needs the configuration to flag a change and a window to be present.
    if (tellLinkChange && config.forgetPasswordChanged && context.notifyWindow)
        context.notifyWindow->send(platform::Message{kForgetPasswordLinkMsg, 0, {}});
    updateLogo(config, context);
    return true;
}

void dispatch(CHttpClient& client, const std::string& serial, LoginContext& context)
{
    LoginState& state = loginState();
    AuthConfig config;
    switch (EffectiveView(context)) {
    case kViewCustomer:
        if (!configure(client, context, config, false))
            return;
        if (config.authMode == 3) {
            PostNotice(context, kLoginResultMsg, kLoginNoMethod);
        } else if (state.customerConfirmed) {
            // A confirmed customer goes to the outer-choice view when authMode is non-zero and to
            // the password view otherwise. Code 10001 tells the window.
            state.view = config.authMode != 0 ? kViewOuterChoice : kViewPassword;
            PostNotice(context, kLoginResultMsg, kLoginViewChosen);
        } else if (config.authMode != 0) {
            // An unconfirmed customer with outer methods offered repeats the last outer sign-in
            // automatically.
            automaticOuterSignIn(context, config, serial);
        } else {
            PostNotice(context, kLoginResultMsg, kLoginMethodNotOffered);
        }
        return;
    case kViewPassword:
    case kViewPasswordWithOuter:
        if (!configure(client, context, config, true))
            return;
        // Missing ordinary-login support is checked before authMode 3. The two cases therefore
        // post different codes in that order.
        if (!state.supportsOrdinary)
            PostNotice(context, kLoginResultMsg, kLoginMethodNotOffered);
        else if (config.authMode == 3)
            PostNotice(context, kLoginResultMsg, kLoginNoMethod);
        else
            LoginWithPassword(serial, context);
        return;
    case kViewOuterChoice:
    case kViewOrganisation:
        if (configure(client, context, config, true))
            outerSignIn(context, config, serial);
        return;
    case kViewOtpCode:
    case kViewOtpCodeAfterBind:
        // The OTP views go straight to the password login without reading the configuration again.
        LoginWithPassword(serial, context);
        return;
    // Other views (OTP binding, forgotten and changed password) start nothing.
    default:
        return;
    }
}

}  // namespace

void RunLoginSequence(LoginContext& context)
{
    LoginState& state = loginState();
    CHttpClient client;
    const std::string serial = HostFacts::GetSerial();
    // This is cleared at the start of every run, so a reset request from an earlier attempt does
    // not carry over.
    state.needResetPassword = false;
    ClientLog::writeResourceDebug(kStrSequenceStart);

    const std::string debugUrl = OrchestratorEndpoint::DebugAuthUrl();
    ClientLog::writeDebug("DebugUrl:" + debugUrl);
    // A debug address replaces the orchestrator address and takes the typed ID as the customer. It
    // is saved as AuthUrl, and the directory lookup below is skipped.
    if (!debugUrl.empty()) {
        context.authUrl = debugUrl;
        context.customerId = context.customerIdText;
        SaveProtected("AuthUrl", debugUrl);
    }

    // Both directory hosts are routed before any directory request is made.
    RouteHostAroundTunnel(OrchestratorEndpoint::PrimaryDirectory());
    RouteHostAroundTunnel(OrchestratorEndpoint::BackupDirectory());

    // A lookup is needed without an address or customer, after the customer was just confirmed, or
    // for a windowless caller.
    const bool lookUp = context.authUrl.empty() || state.customerConfirmed || context.customerId.empty() ||
                        context.windowless;
    if (debugUrl.empty() && lookUp && !lookUpOrchestrator(client, serial, context))
        return;

    // This guards the paths that skipped the lookup, such as the debug address or remembered
    // values, where the address may be empty or the customer "0".
    if (context.authUrl.empty() || context.customerId == "0") {
        reportUnparsable(context);
        return;
    }
    // The orchestrator host can be routed only once its address is known.
    RouteHostAroundTunnel(context.authUrl);

    // A non-zero DisableUpgrade setting skips the upgrade check entirely.
    if (settings().readInt("DisableUpgrade", 0) == 0) {
        std::string version;
        HostFacts::GetClientVersion(version);
        UpgradeRequest request;
        request.authUrl = context.authUrl;
        request.clientVersion = version;
        request.customerId = context.customerId;
        request.window = context.notifyWindow;
        request.reportErrors = true;
        // Any non-zero result ends the sequence. A windowless caller still at code 0 gets, for
        // example, stop 7 as "7 The upgrade check stopped the sign-in".
        if (const uint32_t stop = CheckForUpgrade(request); stop != 0) {
            // The upgrade check has reported to the window or taken over;
            // a caller without a window only learns that it stopped.
            if (context.windowless && context.resultCode == 0) {
                context.resultCode = stop;
                context.message = format("%u The upgrade check stopped the sign-in", stop);
            }
            return;
        }
    }

    if (!privacyAccepted(context))
        return;

    // The query time is recorded whenever a query was made, even when no notice was found.
    const NoticeQuery notice = QueryNotice(context.customerId, serial);
    if (notice.queried)
        RecordNoticeQueryTime();
    // Only a found notice that is already announced stops the sign-in with 24550.
    if (notice.found && IsNoticeAnnounced(LastNotice())) {
        PostNotice(context, kLoginResultMsg, kLoginNoticePending);
        return;
    }

    // Error texts are loaded from the orchestrator's base address after every earlier check has
    // passed and before the dispatch.
    ServerResult::LoadErrorTexts(ServerResult::kErrorResourcePath, OrchestratorEndpoint::BaseAddress(context.authUrl));
    dispatch(client, serial, context);
}

}  // namespace vt
