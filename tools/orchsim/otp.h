// Authenticator (TOTP) sign-in: the code login that follows an "otp"
// hand-over token, the binding of a new authenticator, and the recovery of
// a lost one with a recovery code. Codes are RFC 6238 TOTP: HMAC-SHA-1 of
// the Base32 secret, 30-second steps from the Unix epoch, six digits; the
// steps just before and after the current one are accepted too, and each
// step's code is accepted once per account (a replayed code is refused).
//
// What it remembers (emptied by "/__admin/reset" through resetOtpState):
// the accounts bound through a code login, the last step used by each, the
// secrets made afresh by a recovery and the recovery codes used. Recovery
// codes: the account's scenario "otpRecoverCode" (a comma-separated list)
// and those issued at a binding; each works once.
#pragma once

#include <optional>
#include <string>

#include "tools/orchsim/replies.h"
#include "tools/orchsim/sessions.h"

namespace vt::orchsim {

class Simulator;

// The account's current secret (the one a recovery made, else the
// session store's) and whether an authenticator is bound to it.
std::string otpSecretFor(Simulator& sim, const Identity& who, const AccountSpec& account);
bool otpBoundFor(const Identity& who, const AccountSpec& account);

// A login body with "otpMiddleToken": the hand-over token must be an "otp"
// one, and "supportOtpCode" the account's code of the moment. Success binds
// the authenticator (first time: "otpRecoverCode" carries new recovery
// codes) and uses the hand-over token up. The signed-in identity, or
// nullopt with `refusal` set.
std::optional<Identity> checkOtpLogin(Simulator& sim, const Call& call, const Json& body,
                                      const CustomerSpec& customer, std::string& newRecoveryCodes, Reply& refusal);

// RFC 6238 with SHA-1, six digits, for `step` (Unix time / 30). "" when
// the secret is not Base32.
std::string totpCode(const std::string& base32Secret, int64_t step);

Json describeOtpState();
void resetOtpState();

} // namespace vt::orchsim
