// What orchsim remembers of password changes and resets between requests:
// the passwords set through them (a later login must use the new one), the
// CAPTCHA tokens with their texts, the reset tokens of each channel, and
// the verification codes sent. Tokens and codes come from the OS CSPRNG.
// Emptied by "/__admin/reset".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

class Simulator;

// The account's password: the one set through a change or reset, else the scenario's.
std::string currentPassword(int64_t customerId, const AccountSpec& account);
// True once the account's password was changed or reset (it is then no
// longer asked to change it at login).
bool passwordWasChanged(int64_t customerId, const std::string& user);
void setPassword(int64_t customerId, const std::string& user, const std::string& password);

// CAPTCHA tokens: a new one replaces `previous`; check() marks it passed.
std::string issueCaptcha(int64_t customerId, const std::string& text, const std::string& previous);
enum class CaptchaCheck { Passed, Wrong, Unknown };
CaptchaCheck checkCaptcha(int64_t customerId, const std::string& token, const std::string& typed);
bool captchaPassed(int64_t customerId, const std::string& token);

// Reset tokens of a channel ("phone" or "mailbox") for one account.
std::string issueResetToken(int64_t customerId, const std::string& user, const std::string& channel);
bool resetTokenMatches(int64_t customerId, const std::string& user, const std::string& channel,
                       const std::string& token);

// A code sent on a channel; returns the id the status requests name.
std::string recordCode(int64_t customerId, const std::string& user, const std::string& channel,
                       const std::string& code, int pendingPolls, int finalStatus);
// The next status answer of a code id (427 while pending); nullopt for an unknown id.
std::optional<int> codeStatus(const std::string& id);
// True (once) when `code` is the last code sent to the account on the channel.
bool consumeCode(int64_t customerId, const std::string& user, const std::string& channel, const std::string& code);

// Six random decimal digits.
std::string randomDigits(size_t count);

// The state for "/__admin/password-reset": CAPTCHA texts, codes sent, the
// accounts whose password changed (never the passwords).
Json describePasswordState();
void resetPasswordState();

} // namespace vt::orchsim
