// The organisation's password rules: pairs of an expression that the whole
// new password must match and the text shown when it does not,
// plus the text shown when the confirmation differs. Fetched from the
// orchestrator by the login that demands a password change and by the
// password reset; the pages check what the user types against them.
//
// Threads: FetchPasswordRules blocks on the network (workers only). The
// process-wide list is replaced whole; readers get a copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_target.h"

namespace vt {

inline constexpr std::string_view kPasswordRulesPath = "/api/mobile/v2/Cryptographic/rule";
// Longest new password (UTF-16 code units) when the organisation has no rules.
inline constexpr size_t kMaxPasswordLength = 64;
// Numbered texts of the check.
inline constexpr uint32_t kStrPasswordTooLong = 573;
inline constexpr uint32_t kStrConfirmDiffers = 1411;

struct PasswordRule {
    std::string expression;   // "pwdRegularStr", unescaped
    std::string description;  // "clientName"
};

struct PasswordRules {
    std::string confirmDiffers;  // "confirmPwdSame"
    std::vector<PasswordRule> rules;
};

// The rules of a 200 reply. An object without both members is left out.
PasswordRules ParsePasswordRules(std::string_view reply);

// The body of the rules request ("zh" for UI language 2052, else "en").
// `customerId` must be numeric.
std::string PasswordRulesBody(std::string_view customerId, uint32_t uiLanguage);

// The process-wide rules of the last rules request.
PasswordRules CurrentPasswordRules();
void SetPasswordRules(PasswordRules rules);

// What the forced page shows for the typed passwords: nullopt when they
// pass. Without rules a new password longer than 64 characters fails with
// string 573; with rules the description of the last rule the password
// does not match wins. The expressions come from the server and run in
// linear time (RE2; look-aheads at the start of an expression are taken
// apart into checks of their own): an expression that cannot be evaluated
// so (a back-reference, a look-behind) is skipped and logged once, not
// applied. A non-empty confirmation that differs gives the
// "confirmPwdSame" text, or string 1411 when that is empty.
struct RuleVerdict {
    std::string text;           // the text to show ("" with stringNumber set)
    uint32_t stringNumber = 0;  // a numbered text instead, when non-zero
};
std::optional<RuleVerdict> CheckNewPassword(const PasswordRules& rules, std::string_view newPassword,
                                            std::string_view confirmation);

// The rules request of the orchestrator at `authUrl`. True with the rules
// stored (an empty list for a 404: the organisation has none). A failure is
// reported to `window` with `message`: sent with the reply's code and text
// when the reply has "i18nKey", else posted with the transport result or
// the HTTP status. `window` may be null.
bool FetchPasswordRules(const std::string& customerId, platform::MessageTarget* window, uint32_t message,
                        const std::string& authUrl);

}  // namespace vt
