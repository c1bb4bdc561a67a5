// The password change: one orchestrator request, sent by the login
// window's forced change page and by the settings page. The old and new
// passwords travel encrypted with the orchestrator's credential key when
// one can be obtained, else as escaped JSON text.
//
// Threads: the Change* functions block on the network and run on a worker
// of the page; Start* start that worker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/message_target.h"
#include "platform/thread.h"

namespace vt {

struct CredentialKey;

inline constexpr std::string_view kChangePasswordPath = "/api/mobile/v2/resetpassword";
inline constexpr uint32_t kStrChangeRefused = 284;  // %u result, %s reply, %u status

struct PasswordChange {
    std::string oldPassword;
    std::string newPassword;
    std::string customerId;  // "" takes the stored "CustomerId"
    std::string authUrl;     // "" takes the stored "AuthUrl"
};

// The change body: the encrypted form when `key` gives both fields, else
// the plain one. The passwords are cleaned of control characters and
// escaped for JSON first.
std::string PasswordChangeBody(const CredentialKey& key, std::string_view oldPassword, std::string_view newPassword);

// The forced page's change: 1057 to `page` with 0 when it succeeded, 24558
// without a stored token, else the failure (account/request_failure.h).
// Returns the code reported.
uint32_t ChangePasswordForced(platform::MessageTarget* page, const PasswordChange& change);

// The settings page's change (its worker; the caller holds the heartbeat's
// token-refusal suppression while it runs): 1031 to `window` with 0 on
// success; a refusal with "message": 1, 2, 4 or 3 for a 401 by
// "invalidReasonCode" 1, 3, 5 or other, the HTTP status for another code,
// sent with the text when there is one; otherwise the transport result or
// status. Without a stored token 1027 with 112. Returns the code reported.
uint32_t ChangePasswordFromSettings(platform::MessageTarget* window, const PasswordChange& change);

}  // namespace vt
