// Recovery of a lost authenticator: a 16-character recovery code sent with
// the hand-over token of the login that asked for an authenticator code;
// the reply carries a new secret to bind and a new hand-over token.
//
// Threads: RecoverAuthenticator runs on the recovery dialog's worker and
// reports to the dialog with message 1046; the checks run anywhere.
#pragma once

#include <cstdint>
#include <string>

#include "platform/message_target.h"

namespace vt {

// Recovery result, to the recovery dialog: code 0 success, else a transport
// result or HTTP status; the payload, when sent, is the server's result text.
inline constexpr uint32_t kOtpRecoverResultMsg = platform::kWmUser + 22;  // 1046

// Texts of the recovery.
inline constexpr uint32_t kStrRecoveryRequestFailed = 284;  // error, reply, status
inline constexpr uint32_t kStrRecoveryReply = 402;          // the reply

// The recovery address: the login address with "/auth" replaced by
// "/recoverOtpKey" wherever it stands in the path (the host is left alone).
std::string OtpRecoveryAddress(const std::string& authUrl);

enum class RecoveryCodeProblem { None, Empty, Malformed };
// Trims `code` in place; a code must then be 16 characters of "0"-"9",
// "A"-"Z" and "a"-"z".
RecoveryCodeProblem CheckRecoveryCode(std::string& code);

// POSTs the recovery request. On success the LoginState's bindAccountName,
// otpKey and otpMiddleToken take the reply's values. Tells `window` (may be
// null) and returns the code it reported.
uint32_t RecoverAuthenticator(const std::string& authUrl, const std::string& otpMiddleToken,
                              const std::string& recoverCode, const std::string& customerId,
                              const std::string& serial, platform::MessageTarget* window);

}  // namespace vt
