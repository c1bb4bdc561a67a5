// The reset of a forgotten password, without a session: the orchestrator
// address of the typed customer ID, the picture CAPTCHA, the reset channels
// of the account, the verification code by phone or mailbox, and the reset
// itself. Each operation is the body of one worker of the forgotten-password
// page and reports to it with the page's messages (account_messages.h).
// The page keeps the state between them (tokens, channel, counters) and
// hands each worker a copy of what it needs.
//
// Threads: every operation blocks on the network (workers only).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/message_target.h"

namespace vt {

inline constexpr std::string_view kCaptchaImagePath = "/api/mobile/graphCaptcha";
inline constexpr std::string_view kCaptchaCheckPath = "/api/mobile/graphCaptcha/valid";
inline constexpr std::string_view kResetMethodPath = "/api/mobile/v2/forgotpassword/mode";
inline constexpr std::string_view kSendCodePath = "/api/mobile/v2/verification/send";
inline constexpr std::string_view kCodeStatusPath = "/api/mobile/smsStatus";
inline constexpr std::string_view kResetPath = "/api/mobile/v2/forgotpassword";
inline constexpr std::string_view kForgotPasswordTokenHeader = "X-DV-FORGOTPASSWORD-TOKEN";

// Code status polls: at most this many requests, this far apart.
inline constexpr int kCodeStatusPolls = 10;
inline constexpr int64_t kCodeStatusPauseMs = 1500;
inline constexpr int32_t kCodeStatusPending = 427;

enum class ResetChannel { Phone, Mailbox };

// Where the account's requests go.
struct ResetTarget {
    std::string authUrl;     // the orchestrator address
    std::string customerId;  // numeric, as the bodies carry it
};

// Payload of 1048 with 4092 (an image) or 4093 (none): the token to send
// back with the next requests, and the PNG bytes.
struct CaptchaImage {
    std::string token;
    std::string png;
};

// Payload of 1048 with 0: the account's reset channels.
struct ResetMethod {
    ResetTarget target;
    std::string phone, mailbox;  // masked contact texts
    std::string phoneMiddleToken, emailMiddleToken;
    ResetChannel channel = ResetChannel::Phone;
    bool bothAvailable = false;  // the "Use Email" switch is offered
};

// Step 1 ("Submit").
struct ResetAccount {
    std::string customerIdText;  // as typed
    std::string userName;        // trimmed
    std::string captchaText;     // "" requests a CAPTCHA image first
    std::string captchaToken;    // of the last image
};

// The code request of a channel.
struct ResetCodeRequest {
    ResetTarget target;
    std::string userName;
    ResetChannel channel = ResetChannel::Phone;
    std::string middleToken;  // of that channel
};

// The reset ("Confirm").
struct ResetSubmit {
    ResetTarget target;
    std::string userName;
    std::string newPassword;
    std::string verificationCode;  // six decimal digits
    ResetChannel channel = ResetChannel::Phone;
    std::string middleToken;  // of that channel
    int32_t resetTimes = 0;   // refused resets on that channel so far
};

// True while the last request of the page went to the orchestrator (not to
// the auth directory): the page then explains 12002, 12007 and 12029 as
// orchestrator failures.
bool LastResetRequestWentToOrchestrator();

// The orchestrator address of a typed customer ID: "DebugOrchUrl" when set,
// else the auth directory's answer. A failure is posted to `page` with
// `message` (the directory's transport result or status, 4081 for a
// customer ID that is not a number) and false returned.
bool ResolveResetTarget(platform::MessageTarget* page, uint32_t message, const std::string& customerIdText,
                        ResetTarget& target);

// Step 1: the address, the CAPTCHA (checked when typed, else an image is
// requested), the reset method and the password rules; 1048 with 0 and a
// ResetMethod, or with the failure. Returns the code reported.
uint32_t RunResetStep1(platform::MessageTarget* page, const ResetAccount& account);

// A new CAPTCHA image (the refresh mark): 1048 with 4092 or 4093 and a
// CaptchaImage, or with the failure. Returns the code reported.
uint32_t RequestCaptchaImage(platform::MessageTarget* page, const ResetTarget& target,
                             const std::string& previousToken);
// The same after resolving the address of a typed customer ID.
uint32_t RequestCaptchaForCustomer(platform::MessageTarget* page, const std::string& customerIdText,
                                   const std::string& previousToken);

// "Send Code": the code request and the status polls; 1053 (phone) or 1054
// (mailbox) with the outcome. Returns the code reported.
uint32_t SendResetCode(platform::MessageTarget* page, const ResetCodeRequest& request);

// "Confirm": 1049 with 0 and the completed mark 2, 32 for a reply whose
// "success" is false, or the failure. Returns the code reported.
uint32_t SubmitPasswordReset(platform::MessageTarget* page, const ResetSubmit& submit);

// The request bodies (encrypted variants when both ciphers are given).
std::string ResetMethodBody(const ResetTarget& target, std::string_view userName, std::string_view encryptedName,
                            int rsaType);
std::string SendCodeBody(const ResetCodeRequest& request, std::string_view encryptedName, int rsaType,
                         uint32_t uiLanguage);
std::string ResetBody(const ResetSubmit& submit, std::string_view encryptedName, std::string_view encryptedPassword,
                      int rsaType);

}  // namespace vt
