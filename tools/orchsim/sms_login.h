// The SMS step of a login: the verification code sent to the account's
// phone (with its delivery status, shared with the password reset's codes
// in password_state.h under the channel "sms-login"), and its check when
// the login comes back with "verification".
#pragma once

#include <optional>

#include "tools/orchsim/replies.h"
#include "tools/orchsim/sessions.h"

namespace vt::orchsim {

class Simulator;

inline constexpr const char* kSmsLoginChannel = "sms-login";

// POST .../verification/send with the "middleToken:" header of a login's SMS
// step: {"phoneNumber","customerId","accountName"} or with
// "encryptAccountName" and "rsaType". The middle token must be one issued to
// this account; the phone number the account's. Answers "id" (left out
// with the customer's sms.omitId).
Reply sendLoginSms(const Simulator& sim, const Call& call);

// A password or token login that brings "verification": the code must be
// the last one sent to the account, unused and younger than the customer's
// sms.codeLifetimeSeconds. nullopt when it passes (the code is used up by
// its first check, whatever the outcome); otherwise the refusal.
std::optional<Reply> checkSmsCode(const Call& call, const CustomerSpec& customer, const Identity& who,
                                  const std::string& code);

} // namespace vt::orchsim
