// The login reply: success, the second-factor hand-overs, the approval poll,
// and the failures every sign-in method reports the same way.
#include <openssl/crypto.h>

#include "account/account_messages.h"
#include "account/password_rules.h"
#include "auth/login_notify.h"
#include "auth/password_login.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/json_reader.h"
#include "core/secret_mask.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "orch/server_result.h"
#include "platform/clock.h"

namespace vt {

namespace {

// The views in which an authenticator code is being entered; in them a reply leaves the pending
// otp token, key, bind name and the sign-in method settings as they were.
bool isCodeView(int32_t view) { return view == kViewOtpCode || view == kViewOtpCodeAfterBind; }

void clearOtp(LoginContext& context)
{
    context.otpMiddleToken.clear();
    context.otpCode.clear();
}

// The end of a 200 reply that matched no known shape: no token, no second-factor step and no poll.
void fail501(LoginContext& context)
{
    clearOtp(context);
    context.resultCode = kLoginUnparsable;
    context.message = ServerResult::ClientErrorText(ClientError::UnparsableAuthResult);
    PostNotice(context, kLoginResultMsg, kLoginUnparsable);
}

// The settings every 200 reply leaves, written together: a crash between
// two of them never leaves the posture lists of one reply beside the sign-in
// method of another.
void saveReplySettings(const std::string& body, bool outerSignIn, const LoginContext& context, int32_t view)
{
    SettingsBatch batch(settings());
    // ProcessList and OsList are written on every 200 reply, empty when the reply lacks them, so
    // an older list is replaced rather than kept.
    const std::string processList = JsonGetString(body, "windowsProcessNameExpression");
    batch.addProtectedString("ProcessList", processList);
    if (!processList.empty())
        ClientLog::writeResourceFormatDebug(kStrProcessList, processList.c_str());

    const std::string accountName = JsonGetString(body, "accountName");
    // ThirdUser, which the token re-login requires, is set only by an outer sign-in whose reply
    // names the account.
    if (outerSignIn && !accountName.empty())
        batch.addBinaryText("ThirdUser", accountName);

    // In a code view the method flags of the first step stand; a code step does not rewrite them.
    if (!isCodeView(view)) {
        batch.addInt("EnableOuterAuth2", outerSignIn ? 1 : 0);
        // Example: a DingTalk sign-in with an organisation id stores "dingding" and that id; an
        // SSO sign-in stores "sso" and leaves LastDingDingid as it was.
        if (outerSignIn && (context.outerMethod == kOuterSso || context.outerMethod == kOuterDingTalk)) {
            batch.addProtectedString("LastSsoAuthMethod", context.outerMethod == kOuterSso ? "sso" : "dingding");
            if (context.outerMethod == kOuterDingTalk && !context.dingTalkOrgId.empty())
                batch.addProtectedString("LastDingDingid", context.dingTalkOrgId);
        }
    }

    const std::string osList = JsonGetArrayText(body, "windowsVersionList");
    batch.addProtectedString("OsList", osList);
    if (!osList.empty())
        ClientLog::writeResourceFormatDebug(kStrOsList, osList.c_str());
    batch.write();
}

// A token arrived: the login succeeded.
void succeed(const std::string& body, const std::string& token, LoginContext& context)
{
    LoginState& state = loginState();
    clearOtp(context);
    ClientLog::writeResourceDebug(kStrLoginSucceeded);
    // The recovery codes move from memory to the one place the main window
    // shows them from (once, then cleared there): a later login of this
    // process does not bring them back.
    std::string recoverCode = JsonGetString(body, "otpRecoverCode");
    // Example: a reply without otpRecoverCode while memory holds one from an earlier failed reply
    // stores the kept code; either way the memory copy is wiped and emptied.
    state.otpRecoverCode.update([&](std::string& kept) {
        if (recoverCode.empty())
            recoverCode = kept;
        OPENSSL_cleanse(kept.data(), kept.size());
        kept.clear();
    });
    // ShowChangePass is 1 when the reply lacks allowChangePass.
    SettingsBatch(settings())
        .addProtectedString("AuthToken", token)
        .addProtectedString("OtpRecover", recoverCode)
        .addInt("ShowChangePass", JsonGetBool(body, "allowChangePass", true) ? 1 : 0)
        .write();
    context.authToken = token;
    state.needResetPassword = JsonGetBool(body, "needResetPassword", false);
    if (state.needResetPassword) {
        if (!context.notifyWindow) {
            // Without a window the caller changes the password itself, with
            // the token just stored, and then signs in again.
            context.resultCode = kLoginPasswordChangeRequired;
            context.message = format("%u The password must be changed before connecting", kLoginPasswordChangeRequired);
            ClientLog::write(context.message, LogLevel::Warn);
            return;
        }
        // The window's page 10 checks the new password against the rules
        // fetched here; a failed fetch has told the window already.
        if (!FetchPasswordRules(context.customerId, context.notifyWindow, kLoginResultMsg, context.authUrl))
            return;
    }
    // Reached without a forced password change, or after the rules were fetched for the window;
    // success is posted with code 0.
    context.resultCode = 0;
    context.message.clear();
    PostNotice(context, kLoginResultMsg, 0);
}

}  // namespace

// Classifies a reply in a fixed order: transport or non-200 failure, then a token (success), a
// pending authenticator step, an SMS or middle-token step, an approval poll for non-outer
// sign-ins, and otherwise 501. The settings of every 200 reply are saved before that choice.
void HandleLoginReply(uint32_t transportError, uint32_t status, const std::string& body, bool outerSignIn,
                      LoginContext& context, std::string& requestIdForPoll, bool& pollAgain, CHttpClient& client)
{
    LoginState& state = loginState();
    const int32_t view = EffectiveView(context);

    // A recovery code in a failed reply is kept both in memory and in settings, so it is not lost
    // with the failure.
    if (transportError != 0 || status != 200) {
        clearOtp(context);
        ClientLog::writeResourceDebug(kStrLoginFailed);
        ClientLog::writeResourceFormatDebug(kStrErrorAndStatus, transportError, status);
        if (const std::string recover = JsonGetString(body, "otpRecoverCode"); !recover.empty()) {
            state.otpRecoverCode.set(recover);
            SaveProtected("OtpRecover", recover);
        }
        ReportLoginFailure(body, transportError, status, context);
        return;
    }

    ClientLog::writeResourceDebug(kStrLoginReply);
    // The body is logged only with its secrets masked.
    ClientLog::writeDebug(MaskSecrets(body));

    const std::string token = JsonGetString(body, "X-DV-AUTH-HEADER");
    const std::string phoneNumber = JsonGetString(body, "phoneNumber");
    const std::string middleToken = JsonGetString(body, "middleToken");
    // The caller's requestIdForPoll is overwritten on every 200 reply, also when no poll follows.
    requestIdForPoll = JsonGetString(body, "requestIdForPoll");
    const std::string checkUrl = JsonGetString(body, "authResultCheckUrl");

    if (!isCodeView(view)) {
        // Outside code views these take the reply's values, empty when absent, so an otp token
        // from an earlier reply does not reach the check below.
        state.otpMiddleToken.set(JsonGetString(body, "otpMiddleToken"));
        state.otpKey.set(JsonGetString(body, "otpKey"));
        state.bindAccountName.set(UnescapeSlashQuoteBackslash(JsonGetString(body, "accountName")));
    } else if (const std::string recover = JsonGetString(body, "otpRecoverCode"); !recover.empty()) {
        state.otpRecoverCode.set(recover);
    }

    saveReplySettings(body, outerSignIn, context, view);

    // Example: a reply with both middleToken and a token first marks "Not supported", then succeed
    // sets resultCode to 0; context.middleToken stays set.
    if (!middleToken.empty()) {
        context.middleToken = middleToken;
        context.resultCode = kLoginNotSupported;
        context.message = "Not supported";
    }

    if (!token.empty()) {
        succeed(body, token, context);
        return;
    }
    // The otp token was just set from this reply, and in code views this branch never applies.
    if (!state.otpMiddleToken.get().empty() && !isCodeView(view)) {
        clearOtp(context);
        state.otpLogin = true;
        if (!context.notifyWindow) {
            // The authenticator code is typed into a window; a caller
            // without one cannot go on.
            context.resultCode = kLoginNotSupported;
            context.message = "Not supported";
        }
        // Without a window the post only records 0 in lastNotice, while the result code stays
        // kLoginNotSupported.
        PostNotice(context, kAuthenticatorStepMsg, 0);
        return;
    }
    if (!phoneNumber.empty() || !middleToken.empty()) {
        clearOtp(context);
        context.resultCode = kLoginNotSupported;
        context.message = "Not supported";
        ClientLog::writeResourceFormatDebug(kStrSmsStep, phoneNumber.c_str());
        // The phone number goes with the notice as its text.
        SendNotice(context, kSmsStepMsg, 0, phoneNumber);
        return;
    }
    // An outer sign-in never polls: with a request id and check URL it falls through to 501.
    if (!requestIdForPoll.empty() && !checkUrl.empty() && !outerSignIn) {
        PollApproval(body, checkUrl, context, pollAgain, client);
        return;
    }
    fail501(context);
}

void ReportLoginFailure(const std::string& body, uint32_t transportError, uint32_t status, LoginContext& context)
{
    if (transportError != 0) {
        context.resultCode = transportError;
        context.message = ServerResult::UnknownCodeText(transportError);
        PostNotice(context, kLoginResultMsg, transportError);
        return;
    }
    ClientLog::writeDebug(MaskSecrets(body));
    // A 400 body is never searched for a message. Example: status 400 with any body ends with the
    // generic text for 400, posted without text.
    const std::string reply = status == 400 ? std::string() : body;
    context.resultCode = status;
    if (reply.find("message") != std::string::npos) {
        std::string text = ServerResult::ErrorTextFromReply(reply);
        if (!text.empty()) {
            context.message = text;
            if (text.find(ServerResult::kBindDevice) != std::string::npos)
                loginState().bindAccountName.set(JsonGetString(reply, "accountName"));
            // A too-low client version changes only the posted code; context.resultCode keeps the
            // HTTP status.
            const uint32_t code = ServerResult::IsClientVersionLow(reply) ? kLoginVersionLow : status;
            SendNotice(context, kLoginResultMsg, code, std::move(text));
            return;
        }
    }
    // No usable message: the text for the status read as a signed code, posted without text.
    context.message = ServerResult::UnknownCodeTextSigned(static_cast<int32_t>(status));
    PostNotice(context, kLoginResultMsg, status);
}

}  // namespace vt
