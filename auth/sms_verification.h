// SMS verification of a login: the orchestrator sends a code to the
// account's phone, the client follows its delivery status, and the login is
// repeated with the code the user typed. The two workers of the
// verification dialog run the bodies below and report only through the
// dialog's messages (1035 SMS status, 1036 code-login result), posted, or
// sent when they carry a text.
//
// Threads: RunSmsSend and RunSmsCodeLogin block on the network (and the
// status poll on the platform clock); call them on a worker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/event.h"
#include "platform/message_target.h"

namespace vt {

inline constexpr uint32_t kSmsStatusMsg = platform::kWmUser + 11;       // 1035
inline constexpr uint32_t kSmsLoginResultMsg = platform::kWmUser + 12;  // 1036

// Codes of the two messages besides transport errors, HTTP and delivery statuses.
inline constexpr uint32_t kSmsSending = 4080;           // 1035: the send request is being made
inline constexpr uint32_t kSmsNoResult = 4081;          // no status / neither a token nor an approval
inline constexpr uint32_t kSmsApprovalTimedOut = 4082;  // 1036
inline constexpr uint32_t kSmsBindDevice = 4083;        // 1036: the device must be bound
inline constexpr uint32_t kSmsNotDelivered = 4084;      // 1035: still pending after every poll
inline constexpr int32_t kSmsStatusPending = 427;
inline constexpr int kSmsStatusPolls = 10;
inline constexpr uint32_t kSmsStatusPauseMs = 1500;

// Numbered log texts.
inline constexpr uint32_t kStrSmsPollFailed = 284;   // %u error, %s body, %u status
inline constexpr uint32_t kStrSmsStatusReply = 399;  // %u status, %s body
inline constexpr uint32_t kStrSmsSendFailed = 400;
inline constexpr uint32_t kStrSmsSendError = 401;    // %u error, %u status
inline constexpr uint32_t kStrSmsSendReply = 402;    // %s body
inline constexpr uint32_t kStrSmsLoginDone = 403;

// What the dialog was opened with (copied when it is created).
struct SmsVerification {
    std::string phoneNumber;  // the login reply's "phoneNumber"
    std::string userName;
    std::string customerId;
    std::string password;
    std::string middleToken;  // the login reply's "middleToken"
    bool autoLogin = false;
    bool credentialsEdited = false;
    // No window drives the login (veltrane-cli): the password view's rules.
    bool windowless = false;
};

// The text of an SMS status other than 4080 and 0 (`sent`: the server's
// text, which wins).
std::string SmsStatusText(uint32_t code, const std::optional<std::string>& sent);
// The text of a code-login result other than 0 and 4083: the code's own for
// 4081, 4082 and the network errors, else the server's, else text 410.
std::string CodeLoginText(uint32_t code, const std::optional<std::string>& sent);

// "AuthUrl" cut at its last "/", then "/verification/send".
std::string SmsSendAddress(std::string_view authUrl);
// The send address cut before its first "/api", then "/api/mobile/smsStatus".
std::string SmsStatusAddress(std::string_view sendAddress);

// The send request's body (the user name encrypted with the orchestrator's
// key when there is one); logged with its secrets masked.
std::string SmsSendBody(const SmsVerification& input);

// The send worker: 1035 with 4080, the send request, then at most
// kSmsStatusPolls status polls kSmsStatusPauseMs apart until the status is
// not 427 (that status is reported); 4084 when it stayed 427, 4081 when no
// poll succeeded. A send reply without "id" reports nothing more. `stop`
// (set when the dialog goes) ends the poll at once without a report.
// Returns the last code reported (for the thread's exit code).
uint32_t RunSmsSend(const SmsVerification& input, const std::string& authUrl, const std::string& body,
                    platform::MessageTarget& dialog, platform::Event* stop = nullptr);

// The code-login worker: the login of the password (or saved-token) sign-in
// with "verification", its reply handled as a login reply is; reported as
// one 1036: 0 success (the token stored), 4081, 4082, 4083 (the bind
// account name is the payload and LoginState's bindAccountName), a
// transport error or status, sent with the server's text when there is one.
uint32_t RunSmsCodeLogin(const SmsVerification& input, const std::string& code, const std::string& authUrl,
                         platform::MessageTarget& dialog);

}  // namespace vt
