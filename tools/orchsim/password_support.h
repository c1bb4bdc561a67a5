// What the password change and reset endpoints share: reading a secret
// member in its plain or encrypted form, the customer's rules, the account a
// request names.
#pragma once

#include <optional>
#include <string>

#include "tools/orchsim/router.h"
#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

class Simulator;

enum class SecretRead { Ok, Missing, Unreadable, Stale };

// The value of `plainName`, or of `encryptedName` opened with the credential
// key and the body's "rsaType" (JSON escapes undone, as for the login).
SecretRead readSecret(const Simulator& sim, const Call& call, const Json& body, const char* plainName,
                      const char* encryptedName, std::string& value);

// The description of the last rule `password` breaks; nullopt when it passes
// (or the customer has no rules).
std::optional<std::string> ruleViolation(const CustomerSpec& customer, const std::string& password);

// A refusal for a secret that could not be read.
Reply secretRefusal(const Call& call, SecretRead problem, const char* name);

} // namespace vt::orchsim
