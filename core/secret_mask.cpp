#include "core/secret_mask.h"

#include <algorithm>
#include <array>

namespace vt {

namespace {

// Members of sign-in and account requests and replies whose values never
// reach the log.
constexpr std::array<std::string_view, 20> kSecretKeys = {
    // Passwords, in clear or encrypted.
    "password",
    "encryptPassword",
    "oldPassword",
    "newPassword",
    "oldEncryptPassword",
    "newEncryptPassword",
    // The session token and the tokens between the steps of a sign-in or a
    // reset.
    "X-DV-AUTH-HEADER",
    "token",
    "middleToken",
    "otpMiddleToken",
    "phoneMiddleToken",
    "emailMiddleToken",
    "forgetPasswordMiddleToken",
    // Codes sent to the user and authenticator keys.
    "verification",
    "supportOtpCode",
    "otpKey",
    "otpRecoverCode",
    // What a browser or DingTalk sign-on exchanges for a session.
    "authorizationCode",
    "authCode",
    "codeVerifier",
};

// Redirect parameters that hold no secret and tell what went wrong.
constexpr std::array<std::string_view, 4> kReadableParameters = {"state", "error", "error_description", "error_uri"};

// Blanks as JSON has them: a body laid out over several lines hides nothing
// more.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Replaces the string value that starts at `valueStart` (just after its
// opening quote) up to its closing quote; a backslash escapes the next byte.
size_t maskValue(std::string& text, size_t valueStart)
{
    size_t end = valueStart;
    while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
    end = std::min(end, text.size());
    text.replace(valueStart, end - valueStart, "***");
    return valueStart + 3;
}

}  // namespace

std::string MaskSecrets(std::string_view body)
{
    std::string text(body);
    for (const std::string_view key : kSecretKeys) {
        const std::string quoted = "\"" + std::string(key) + "\"";
        size_t at = 0;
        while ((at = text.find(quoted, at)) != std::string::npos) {
            size_t cursor = at + quoted.size();
            while (cursor < text.size() && isBlank(text[cursor]))
                ++cursor;
            if (cursor >= text.size() || text[cursor] != ':') {
                // The closing quote may open the next occurrence of the key.
                at += quoted.size() - 1;
                continue;
            }
            ++cursor;
            while (cursor < text.size() && isBlank(text[cursor]))
                ++cursor;
            if (cursor < text.size() && text[cursor] == '"')
                at = maskValue(text, cursor + 1);
            else
                at = cursor;
        }
    }
    return text;
}

std::string MaskRedirectParameters(std::string_view text)
{
    std::string masked;
    masked.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const size_t mark = text.find_first_of("?&#", at);
        if (mark == std::string_view::npos) {
            masked.append(text.substr(at));
            break;
        }
        masked.append(text.substr(at, mark + 1 - at));
        at = mark + 1;
        const size_t nameEnd = text.find_first_of("=&#? \t\r\n\"'", at);
        if (nameEnd == std::string_view::npos || text[nameEnd] != '=')
            continue;
        const std::string_view name = text.substr(at, nameEnd - at);
        const size_t valueEnd = std::min(text.find_first_of("?&# \t\r\n\"'", nameEnd + 1), text.size());
        masked.append(text.substr(at, nameEnd + 1 - at));
        const bool readable =
            std::find(kReadableParameters.begin(), kReadableParameters.end(), name) != kReadableParameters.end();
        if (readable || valueEnd == nameEnd + 1)
            masked.append(text.substr(nameEnd + 1, valueEnd - nameEnd - 1));
        else
            masked.append("***");
        at = valueEnd;
    }
    return masked;
}

}  // namespace vt
