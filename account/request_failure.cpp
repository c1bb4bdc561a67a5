#include "account/request_failure.h"

#include <array>
#include <string_view>

#include "core/client_log.h"
#include "core/json_reader.h"
#include "core/text.h"
#include "orch/server_result.h"

namespace vt {

namespace {

// Members of account requests and replies whose values never reach the log.
constexpr std::array<std::string_view, 13> kSecretMembers = {
    "password",          "encryptPassword",   "oldPassword",  "newPassword",
    "oldEncryptPassword", "newEncryptPassword", "verification", "middleToken",
    "phoneMiddleToken",  "emailMiddleToken",  "forgetPasswordMiddleToken", "token",
    "X-DV-AUTH-HEADER",
};

// Replaces the string value of every `"key":` member (spaces allowed around
// the colon); a backslash escapes the next byte of the value.
void maskMember(std::string& text, std::string_view key)
{
    const std::string quoted = "\"" + std::string(key) + "\"";
    size_t at = 0;
    while ((at = text.find(quoted, at)) != std::string::npos) {
        size_t cursor = at + quoted.size();
        while (cursor < text.size() && text[cursor] == ' ')
            ++cursor;
        if (cursor >= text.size() || text[cursor] != ':') {
            at = cursor;
            continue;
        }
        ++cursor;
        while (cursor < text.size() && text[cursor] == ' ')
            ++cursor;
        if (cursor >= text.size() || text[cursor] != '"') {
            at = cursor;
            continue;
        }
        const size_t start = cursor + 1;
        size_t end = start;
        while (end < text.size() && text[end] != '"')
            end += text[end] == '\\' ? 2 : 1;
        end = std::min(end, text.size());
        text.replace(start, end - start, "***");
        at = start + 3;
    }
}

}  // namespace

std::string MaskAccountSecrets(const std::string& body)
{
    std::string text = body;
    for (const std::string_view key : kSecretMembers)
        maskMember(text, key);
    return text;
}

uint32_t ReportRequestFailure(platform::MessageTarget* window, uint32_t message, uint32_t result, uint32_t status,
                              const std::string& body)
{
    ClientLog::writeFormatDebug("Request failed, error code:%u, status:%u", result, status);
    if (!body.empty())
        ClientLog::writeDebug(MaskAccountSecrets(body));
    if (body.find("i18nKey") != std::string::npos) {
        const int32_t code = JsonGetInt(body, "code", 0);
        std::string text = code == 406 ? JsonGetString(body, "i18nKey") : ServerResult::ErrorTextFromReply(body);
        if (window)
            window->send(platform::Message{message, code, std::move(text)});
        return static_cast<uint32_t>(code);
    }
    const uint32_t code = result != 0 ? result : status;
    if (window)
        window->post(platform::Message{message, code, {}});
    return code;
}

}  // namespace vt
