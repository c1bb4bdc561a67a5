/*
 * Runs a sign-in with no window and turns the login sequence's result into a LoginOutcome. A
 * windowless LoginContext is filled from the caller's input and the saved settings, a device ID is
 * made sure of, and RunLoginSequence does the work. A zero result is only a success when a token
 * came back. Otherwise the last recorded notice, or the unparsable-result error, becomes the
 * outcome's code, with WindowlessOutcomeText giving its text.
 */
#include "auth/windowless_login.h"

#include "auth/login_sequence.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "orch/server_result.h"

namespace vt {

// Only the five window-handled codes get their own text, formatted as "<code> <text>". Every other
// code returns ServerResult's unknown-code text unchanged.
std::string WindowlessOutcomeText(uint32_t code)
{
    const char* text = nullptr;
    switch (code) {
    case kLoginPrivacyPrompt:
        text = "A newer privacy policy must be accepted in the client first";
        break;
    case kLoginMethodNotOffered:
        text = "Password sign-in is not offered to this customer";
        break;
    case kLoginNoticePending:
        text = "The orchestrator announces maintenance; open the client to read the notice";
        break;
    case kLoginNoMethod:
        text = "The customer offers no sign-in method";
        break;
    case kLoginChooseOrganisation:
        text = "Choose a DingTalk organisation in the client first";
        break;
    default:
        return ServerResult::UnknownCodeText(code);
    }
    return format("%u %s", code, text);
}

LoginOutcome RunWindowlessLogin(const std::string& customerId, const std::string& userName,
                                const std::string& password, const std::string& otpMiddleToken,
                                const std::string& otpCode)
{
    LoginContext context;
    context.windowless = true;
    context.otpMiddleToken = otpMiddleToken;
    context.otpCode = otpCode;
    context.customerIdText = customerId;
    context.userName = userName;
    context.password = password;
    // The saved ID and address are taken only on an exact match of the saved "CustomerIdStr".
    // Otherwise customerId and authUrl start empty and the sequence has to find them.
    if (settings().readBinaryText("CustomerIdStr") == customerId) {
        context.customerId = settings().readProtectedString("CustomerId");
        context.authUrl = settings().readProtectedString("AuthUrl");
    }
    // A device ID is made and stored only when none is held, so repeated logins keep the same one.
    if (loginState().deviceId.get().empty())
        loginState().deviceId.set(HostFacts::GetDeviceId());

    RunLoginSequence(context);

    LoginOutcome outcome;
    outcome.code = context.resultCode;
    outcome.errorText = context.message;
    outcome.authUrl = context.authUrl;
    outcome.customerId = context.customerId;
    // Both a zero result and a non-empty token are needed for success; the token is copied only
    // then.
    if (context.resultCode == 0 && !context.authToken.empty()) {
        outcome.token = context.authToken;
    } else if (context.resultCode == 0) {
        // Ended at a step a window would have taken over.
        outcome.code = context.lastNotice != 0 ? context.lastNotice : kLoginUnparsable;
        outcome.errorText = context.lastNotice != 0
                                ? WindowlessOutcomeText(context.lastNotice)
                                : ServerResult::ClientErrorText(ClientError::UnparsableAuthResult);
    }
    // The password never outlives the attempt in this copy.
    context.password.assign(context.password.size(), '\0');
    return outcome;
}

}  // namespace vt
