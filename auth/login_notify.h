// What the login steps share: telling the window (or, without one, only the
// context), the numbered log texts, the settings the steps write and the
// view they act on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "auth/login_state.h"

namespace vt {

// Numbered log texts of the login.
inline constexpr uint32_t kStrSequenceStart = 239;
inline constexpr uint32_t kStrDirectoryAnswered = 242;
inline constexpr uint32_t kStrPasswordLogin = 245;
inline constexpr uint32_t kStrLoginReply = 246;
inline constexpr uint32_t kStrLoginSucceeded = 247;
inline constexpr uint32_t kStrSmsStep = 248;            // %s phone number
inline constexpr uint32_t kStrLoginFailed = 249;
inline constexpr uint32_t kStrErrorAndStatus = 250;     // %u error, %u status
inline constexpr uint32_t kStrLoginAccount = 251;       // %s customer, %s user
inline constexpr uint32_t kStrPollFailed = 405;
inline constexpr uint32_t kStrProcessList = 1243;       // %s
inline constexpr uint32_t kStrOsList = 1267;            // %s
inline constexpr uint32_t kStrAuthConfigRequest = 1302;
inline constexpr uint32_t kStrAuthModeOuterOnly = 1303;
inline constexpr uint32_t kStrAuthModeMixed = 1304;
inline constexpr uint32_t kStrAuthModeSingle = 1306;

// Posts message `id` with `code` to the context's window, and records the
// code in context.lastNotice (also when there is no window).
void PostNotice(LoginContext& context, uint32_t id, uint32_t code);
// Delivers message `id` with `code` and `text` synchronously.
void SendNotice(LoginContext& context, uint32_t id, uint32_t code, std::string text);

// Writes a setting; a failure is logged by the store and the login goes on.
void SaveInt(std::string_view name, int32_t value);
void SaveProtected(std::string_view name, std::string_view value);

// The view the steps act on: the window's, or the password view without one.
int32_t EffectiveView(const LoginContext& context);

}  // namespace vt
