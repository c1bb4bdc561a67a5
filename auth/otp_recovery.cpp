/*
 * Builds and sends the request that recovers a lost authenticator. OtpRecoveryAddress derives the
 * endpoint from the login address, and CheckRecoveryCode trims and checks the typed code.
 * RecoverAuthenticator then POSTs the code, the hand-over token and the customer ID as JSON. A 200
 * reply with no transport error stores the new account name, secret and hand-over token in the
 * shared LoginState. Any other outcome is logged with secrets masked. Either way, report tells the
 * dialog the result and returns the same code to the worker.
 */
#include "auth/otp_recovery.h"

#include "auth/login_state.h"
#include "core/client_log.h"
#include "core/json_reader.h"
#include "core/secret_mask.h"
#include "core/text.h"
#include "core/text_escape.h"
#include "orch/http_client.h"
#include "orch/server_result.h"

namespace vt {

namespace {

constexpr size_t kRecoveryCodeLength = 16;

bool alphanumeric(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Strips leading and trailing ASCII whitespace. An empty or all-whitespace text gives an empty
// string, which CheckRecoveryCode reports as Empty rather than Malformed.
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// A code that has text goes out by send with the text as payload. A bare code is posted with an
// empty payload. With a null window nothing is delivered, but the code is still returned.
uint32_t report(platform::MessageTarget* window, uint32_t code, std::string text = {})
{
    if (window) {
        if (text.empty())
            window->post(platform::Message{kOtpRecoverResultMsg, code, {}});
        else
            window->send(platform::Message{kOtpRecoverResultMsg, code, std::move(text)});
    }
    return code;
}

}  // namespace

std::string OtpRecoveryAddress(const std::string& authUrl)
{
    // The path starts at the first "/" after the scheme's "//" (or at the
    // first "/" of an address without one).
    size_t pathStart = 0;
    if (const size_t scheme = authUrl.find("://"); scheme != std::string::npos)
        pathStart = authUrl.find('/', scheme + 3);
    // A scheme and host with no "/" after them leave no path, so the address is returned
    // unchanged.
    if (pathStart == std::string::npos)
        return authUrl;
    std::string address = authUrl.substr(0, pathStart);
    const std::string_view from = "/auth";
    for (size_t at = pathStart; at < authUrl.size();) {
        // Each match consumes all five characters of "/auth", so matches never overlap. Every
        // other character is copied one at a time.
        if (authUrl.compare(at, from.size(), from) == 0) {
            address += "/recoverOtpKey";
            at += from.size();
        } else {
            address.push_back(authUrl[at++]);
        }
    }
    return address;
}

RecoveryCodeProblem CheckRecoveryCode(std::string& code)
{
    // The trimmed form is written back so that the caller sends exactly what passed the check.
    code = trimmed(code);
    if (code.empty())
        return RecoveryCodeProblem::Empty;
    // Length is checked before content: a 15- or 17-character code is Malformed even if it is all
    // letters and digits.
    if (code.size() != kRecoveryCodeLength)
        return RecoveryCodeProblem::Malformed;
    for (const char c : code)
        if (!alphanumeric(c))
            return RecoveryCodeProblem::Malformed;
    return RecoveryCodeProblem::None;
}

uint32_t RecoverAuthenticator(const std::string& authUrl, const std::string& otpMiddleToken,
                              const std::string& recoverCode, const std::string& customerId,
                              const std::string& serial, platform::MessageTarget* window)
{
    // Each value is JSON-escaped before insertion, so a quote or backslash in a token or code
    // cannot end its string early.
    const std::string body = format(R"({"otpMiddleToken":"%s","recoverCode":"%s","customerId":"%s"})",
                                    JsonEscape(otpMiddleToken).c_str(), JsonEscape(recoverCode).c_str(),
                                    JsonEscape(customerId).c_str());
    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    const uint32_t error =
        client.Post(OtpRecoveryAddress(authUrl), body, reply, status, customerId, serial, true);

    if (error == 0 && status == 200) {
        ClientLog::writeDebug("Using recovery code: " + MaskSecrets(reply));
        LoginState& state = loginState();
        // The account name alone is unescaped after extraction; the secret and the token are
        // stored as JsonGetString returns them.
        state.bindAccountName.set(UnescapeSlashQuoteBackslash(JsonGetString(reply, "accountName")));
        state.otpKey.set(JsonGetString(reply, "otpKey"));
        state.otpMiddleToken.set(JsonGetString(reply, "otpMiddleToken"));
        return report(window, 0);
    }

    const std::string masked = MaskSecrets(reply);
    ClientLog::write("Failed to send recovery code", LogLevel::Error);
    ClientLog::writeResourceFormat(LogLevel::Error, kStrRecoveryRequestFailed, error, masked.c_str(), status);
    if (!reply.empty())
        ClientLog::writeResourceFormat(LogLevel::Error, kStrRecoveryReply, masked.c_str());
    // With a "message" member and no transport error, the server's result text becomes the
    // payload. If that text is empty, only the HTTP status is reported.
    if (error == 0 && reply.find("\"message\"") != std::string::npos) {
        if (std::string text = ServerResult::ErrorTextFromReply(reply); !text.empty())
            return report(window, status, std::move(text));
        return report(window, status);
    }
    // A transport error takes precedence over the HTTP status; a non-200 reply without "message"
    // reports its status.
    return report(window, error != 0 ? error : status);
}

}  // namespace vt
