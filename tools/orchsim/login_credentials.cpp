/*
 * Reads the user name and password from a login body. Plain fields are copied as they are.
 * Encrypted fields first need an integer rsaType that the scenario offers. Each value is then
 * opened with the key against the given time and the allowed skew, and its JSON escapes are
 * undone. On failure a CredentialProblem comes back with out.detail set, and out may already hold
 * some fields.
 */
#include "tools/orchsim/login_credentials.h"

#include <algorithm>

#include "tools/orchsim/replies.h"

namespace vt::orchsim {

std::string undoJsonEscapes(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() &&
            (text[i + 1] == '"' || text[i + 1] == '\\' || text[i + 1] == '/')) {
            out.push_back(text[++i]);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

CredentialProblem readCredentials(const Json& body, const CredentialKey& key, const ScenarioData& scenario,
                                  int64_t nowMs, Credentials& out)
{
    // Either encrypted field selects the encrypted form, and the plain fields are then ignored.
    out.encrypted = body.contains("encryptAccountName") || body.contains("encryptPassword");
    if (!out.encrypted) {
        out.user = textOf(body, "accountName");
        // An absent key leaves password unset, which the caller reads as a token login.
        if (body.contains("password"))
            out.password = textOf(body, "password");
        if (out.user.empty()) {
            out.detail = "accountName is missing";
            return CredentialProblem::Missing;
        }
        return CredentialProblem::None;
    }

    const auto type = body.find("rsaType");
    // A non-integer rsaType counts as not offered, not as missing.
    if (type == body.end() || !type->is_number_integer()) {
        out.detail = "rsaType is missing";
        return CredentialProblem::TypeNotOffered;
    }
    const int rsaType = type->get<int>();
    if (std::find(scenario.rsaTypes.begin(), scenario.rsaTypes.end(), rsaType) == scenario.rsaTypes.end()) {
        out.detail = "rsaType " + std::to_string(rsaType) + " was not offered";
        return CredentialProblem::TypeNotOffered;
    }

    // Widened before multiplying so a large setting cannot overflow int; 300 seconds gives 300000
    // ms.
    const int64_t maxSkewMs = static_cast<int64_t>(scenario.credentialMaxSkewSeconds) * 1000;
    auto open = [&](const char* name, std::string& value) {
        std::string secret;
        const OpenResult result = key.open(textOf(body, name), static_cast<RsaType>(rsaType), nowMs, maxSkewMs, secret);
        if (result != OpenResult::Ok) {
            out.detail = std::string(name) + ": " + describe(result);
            // Only a stale timestamp maps to Stale; every other open failure is Unreadable, and
            // detail names the field.
            return result == OpenResult::Stale ? CredentialProblem::Stale : CredentialProblem::Unreadable;
        }
        value = undoJsonEscapes(secret);
        return CredentialProblem::None;
    };

    // Checked after rsaType, so a body with only encryptPassword and a bad rsaType reports
    // TypeNotOffered.
    if (!body.contains("encryptAccountName")) {
        out.detail = "encryptAccountName is missing";
        return CredentialProblem::Missing;
    }
    if (const auto problem = open("encryptAccountName", out.user); problem != CredentialProblem::None)
        return problem;
    if (body.contains("encryptPassword")) {
        std::string password;
        if (const auto problem = open("encryptPassword", password); problem != CredentialProblem::None)
            return problem;
        // Set only after a successful open, so on failure password stays unset even though user is
        // already filled.
        out.password = password;
    }
    return CredentialProblem::None;
}

} // namespace vt::orchsim
