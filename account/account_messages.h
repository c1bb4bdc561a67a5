// The window messages and result codes of the account requests. Workers
// post or send them to the page that started them (platform::MessageTarget);
// a text handed over is the message's payload (std::string).
#pragma once

#include <cstdint>

#include "platform/message_target.h"

namespace vt {

// The forced password-change page.
inline constexpr uint32_t kChangePassResultMsg = platform::kWmUser + 33;  // 1057
// The main window: the password change of the settings page.
inline constexpr uint32_t kSettingsChangePassMsg = platform::kWmUser + 7;  // 1031
inline constexpr uint32_t kConnectionStatusMsg = platform::kWmUser + 3;   // 1027

// The forgotten-password page.
inline constexpr uint32_t kResetStepMsg = platform::kWmUser + 24;       // 1048: step 1
inline constexpr uint32_t kResetResultMsg = platform::kWmUser + 25;     // 1049: the reset
inline constexpr uint32_t kResetPhoneCodeMsg = platform::kWmUser + 29;  // 1053: phone code
inline constexpr uint32_t kResetMailCodeMsg = platform::kWmUser + 30;   // 1054: mailbox code

// Codes.
inline constexpr uint32_t kChangeNoToken = 24558;         // 1057: no stored session token
inline constexpr uint32_t kSettingsNoToken = 112;         // 1027: the same on the settings page
inline constexpr uint32_t kResetGeneralFailure = 4081;
inline constexpr uint32_t kResetNotAllowed = 4084;
inline constexpr uint32_t kResetServiceNotFound = 4085;   // the reset-method request answered 404
inline constexpr uint32_t kResetNoContact = 4086;
inline constexpr uint32_t kResetNoPhone = 4087;
inline constexpr uint32_t kResetNoMailbox = 4088;
inline constexpr uint32_t kResetNoticeAnswer = 4089;      // a 502 answered by the notice query
inline constexpr uint32_t kResetPhonePending = 4090;      // the code status stayed 427
inline constexpr uint32_t kResetMailPending = 4091;
inline constexpr uint32_t kResetCaptchaReady = 4092;      // payload: CaptchaImage
inline constexpr uint32_t kResetCaptchaNoImage = 4093;
inline constexpr uint32_t kResetRefusedNoSuccess = 32;    // 1049: a 200 reply with "success" false
inline constexpr int64_t kResetDoneMark = 2;              // 1049 payload of a completed reset
inline constexpr uint32_t kServiceUnavailable = 502;      // answered by the notice query

// A login without a window (ValidateUser, veltrane-cli) whose reply demands a
// new password: the token is stored, the caller changes the password with
// it and signs in again.
inline constexpr uint32_t kLoginPasswordChangeRequired = 24559;

}  // namespace vt
