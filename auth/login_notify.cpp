#include "auth/login_notify.h"

#include <array>

#include "core/settings_store.h"

namespace vt {

namespace {

// Members whose values never reach the log.
constexpr std::array<std::string_view, 9> kSecretKeys = {
    "password",       "encryptPassword", "X-DV-AUTH-HEADER", "middleToken",    "otpMiddleToken",
    "supportOtpCode", "otpKey",          "otpRecoverCode",   "oldPassword",
};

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

void PostNotice(LoginContext& context, uint32_t id, uint32_t code)
{
    context.lastNotice = code;
    if (context.notifyWindow)
        context.notifyWindow->post(platform::Message{id, code, {}});
}

void SendNotice(LoginContext& context, uint32_t id, uint32_t code, std::string text)
{
    context.lastNotice = code;
    if (context.notifyWindow)
        context.notifyWindow->send(platform::Message{id, code, std::move(text)});
}

std::string MaskSecrets(std::string_view body)
{
    // Blanks as JSON has them: a body laid out over several lines hides
    // nothing more.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string text(body);
    for (const std::string_view key : kSecretKeys) {
        const std::string quoted = "\"" + std::string(key) + "\"";
        size_t at = 0;
        while ((at = text.find(quoted, at)) != std::string::npos) {
            size_t cursor = at + quoted.size();
            while (cursor < text.size() && blank(text[cursor]))
                ++cursor;
            if (cursor >= text.size() || text[cursor] != ':') {
                // The closing quote may open the next occurrence of the key.
                at += quoted.size() - 1;
                continue;
            }
            ++cursor;
            while (cursor < text.size() && blank(text[cursor]))
                ++cursor;
            if (cursor < text.size() && text[cursor] == '"')
                at = maskValue(text, cursor + 1);
            else
                at = cursor;
        }
    }
    return text;
}

void SaveInt(std::string_view name, int32_t value) { settings().writeInt(name, value); }

void SaveProtected(std::string_view name, std::string_view value) { settings().writeProtectedString(name, value); }

int32_t EffectiveView(const LoginContext& context)
{
    return context.windowless ? kViewPassword : loginState().view.load();
}

}  // namespace vt
