// The result codes orchsim puts in the common reply ("code" with "message"
// and "message_cn") and the texts of its default error-text resource.
#pragma once

#include <vector>

#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

enum ErrorCode : int {
    kBadRequest = 400,
    kTokenInvalid = 401,
    kNotFound = 404,
    kPasswordRuleBroken = 406, // "i18nKey" carries the broken rule's description
    kBadCredentials = 1001,
    kCustomerUnknown = 1004,
    kMethodNotOffered = 1005,
    kStaleCredential = 1006,
    kCredentialUnreadable = 1008,
    kApprovalRefused = 1009,
    kApprovalUnknown = 1010,
    kClientVersionLow = 1011,
    kSecondFactorUnknown = 1012,
    kOldPasswordWrong = 1014,
    kCaptchaWrong = 1020,
    kAuthorizationCodeInvalid = 1030, // unknown, used, or for another customer or redirect address
    kCodeVerifierWrong = 1031,        // the PKCE code verifier does not match the challenge
    kIdentityProviderUnknown = 1032,
    kCaptchaRequired = 1021, // no CAPTCHA passed for this token
    kResetExpired = 1043,    // the reset token is unknown: the client starts again
    kCodeWrong = 1046,
    kOtpCodeWrong = 1050,      // the authenticator code is wrong, expired or used
    kRecoveryCodeWrong = 1051, // the recovery code is unknown or used
    kAccountLocked = 1999, // its "message" is a dotted key, not a text
    kNotImplemented = 9001,
};

// The built-in texts; a scenario's "errorTexts" add to and replace them.
const std::vector<ErrorTextSpec>& builtinErrorTexts();

} // namespace vt::orchsim
