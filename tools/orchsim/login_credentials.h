// Reading the user name and password of a login body, in either form: plain
// ("accountName", "password") or encrypted with the credential key
// ("encryptAccountName", "encryptPassword", with "rsaType" naming the
// padding). The client escapes both values for JSON before it encrypts
// them, so the escapes are undone after decryption: both forms give the
// same text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/orchsim/credential_key.h"
#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

enum class CredentialProblem {
    None,
    Missing,        // a field the request needs is absent
    TypeNotOffered, // "rsaType" missing, or a padding the key reply did not offer
    Unreadable,     // cannot be decrypted, wrong key, no timestamp
    Stale,          // the timestamp is too far from orchsim's clock
};

struct Credentials {
    bool encrypted = false;
    std::string user;
    std::optional<std::string> password; // absent in a token login
    std::string detail;                  // why reading failed, for the reply
};

CredentialProblem readCredentials(const Json& body, const CredentialKey& key, const ScenarioData& scenario,
                                  int64_t nowMs, Credentials& out);

// Undoes the JSON escapes the client adds before it encrypts: \" \\ \/.
std::string undoJsonEscapes(const std::string& text);

} // namespace vt::orchsim
