// What orchsim remembers between requests: the session tokens it issued (and
// revoked), pending login approvals, and the tokens that hand a login over
// to a second factor. Every value is random from the OS CSPRNG and checked
// when a later request brings it back.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "tools/orchsim/scenario.h"

namespace vt::orchsim {

struct Identity {
    int64_t customerId = 0;
    std::string user;
};

enum class TokenState { Valid, Unknown, Revoked };
enum class PollState { Pending, Approved, Refused, Unknown };

class SessionStore {
public:
    std::string issueToken(const Identity& who);
    // `who` is filled for a valid token, `reason` (the "invalidReasonCode"
    // to answer with, -1 for none) for a revoked one.
    TokenState checkToken(const std::string& token, Identity& who, int& reason) const;
    // Revokes one token, or every token when `token` is empty; returns how many.
    int revoke(const std::string& token, int reason);

    // A pending approval; returns its request ID.
    std::string startApproval(const Identity& who, const ApprovalSpec& spec);
    // One poll; counts down the pending answers of the scenario.
    PollState poll(const std::string& requestId, int64_t customerId);
    // A login that brings back an approved request ID: true (once) when it
    // belongs to `who`.
    bool consumeApproval(const std::string& requestId, const Identity& who);

    // Tokens that hand over to a second factor ("sms" or "otp").
    std::string issueMiddleToken(const std::string& kind, const Identity& who);
    std::optional<Identity> findMiddleToken(const std::string& kind, const std::string& token) const;

    // The authenticator secret of an account, made once when first needed.
    std::string otpSecret(const Identity& who, const std::string& configured);

    Json describe() const;
    void clear();

private:
    struct Token {
        Identity who;
        bool revoked = false;
        int reason = -1;
    };
    struct Approval {
        Identity who;
        int pendingLeft = 0;
        std::string outcome;
        bool approved = false;
    };

    mutable std::mutex mutex_;
    std::map<std::string, Token> tokens_;
    std::map<std::string, Approval> approvals_;
    std::map<std::string, std::pair<std::string, Identity>> middleTokens_;
    std::map<std::string, std::string> otpSecrets_;
};

} // namespace vt::orchsim
