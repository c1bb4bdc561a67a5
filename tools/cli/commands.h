// The commands of veltrane-cli other than login.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::cli {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Prints the usage (with `problem` first when given); returns kExitUsage.
int usage(const char* problem = nullptr);

// Connects and keeps the session until a signal or --seconds.
int runConnect(const std::vector<std::string>& args);
// Is a connect process running, and the tunnel counters.
int runStatus(const std::vector<std::string>& args);
// Ends the running connect process and waits for it.
int runDisconnect(const std::vector<std::string>& args);

// login --sso: the browser sign-on of customer `customer`, waiting for
// the redirect that runRedirect hands over (tools/cli/sso_commands.cpp).
// The outer sign-in of `login --sso` or `login --dingtalk [--organization ID]`
// (DingTalk without an organisation: the customer's only one, or the list
// of them in the failure's text).
struct OuterSignIn {
    bool dingTalk = false;
    std::string organization;
};
int runSsoLogin(const std::string& customer, bool acceptPrivacy, const OuterSignIn& method);
// redirect ADDRESS: hands a browser redirect to the waiting login --sso.
int runRedirect(const std::vector<std::string>& args);

// After the library's sign-in ended with 50: signs in again in this
// process and, when the server wants an authenticator code, shows the
// binding address and QR code of a new authenticator, asks for the code and
// signs in with it (tools/cli/otp_commands.cpp). False when the server
// wants another second factor; otherwise `code` and `text` are the outcome.
bool runAuthenticatorLogin(const std::string& customer, const std::string& user, const std::string& password,
                           uint32_t& code, std::string& text);
// The QR code of `text` for a terminal, two modules per line ("" when it
// does not fit a QR symbol).
std::string terminalQrCode(const std::string& text);

// diagnose [--only-if-pending] [--type 0|1] [--crash]: makes and uploads a
// diagnostic bundle with the stored session (tools/cli/diagnose_command.cpp).
int runDiagnose(const std::vector<std::string>& args);

// A whole number from 1 to `max`, or nothing.
bool parseCount(const std::string& text, long max, long& value);

// One line of standard input, without its line end.
bool readInputLine(std::string& line);
// One line of standard input, typed without echo after `prompt` when it is
// a terminal; a line read as it comes otherwise.
bool readSecretLine(const char* prompt, std::string& line);

// login --accept-privacy: shows the privacy policy's address, then records
// the acceptance as the login window does. False (with the reason printed)
// when it could not be saved.
bool acceptPrivacyPolicy();

// The password change the server demands before the account may connect:
// the new password twice (see readSecretLine), a sign-in in this process
// for the session token the change needs (the client library forgets the
// token of a sign-in that did not end in success), the organisation's rules,
// then the change. `newPassword` receives the new password on success.
bool changeRequiredPassword(const std::string& customer, const std::string& user, const std::string& oldPassword,
                            std::string& newPassword);

// login's SMS step, after the client library reported code 50: the sign-in
// again in this process, the code sent and asked for (see readSecretLine;
// an empty line sends a new one, three sends at most), the code login, and
// on success the account stored as the library stores it. Nothing when the
// server asked for another step; otherwise 0 or the failure's code with its
// text in `errorText` (tools/cli/sms_commands.cpp).
std::optional<uint32_t> smsSignIn(const std::string& customer, const std::string& user, const std::string& password,
                                  std::string& errorText);

} // namespace vt::cli
