#include "tools/orchsim/sessions.h"

#include "tools/orchsim/crypto_util.h"

namespace vt::orchsim {

std::string SessionStore::issueToken(const Identity& who)
{
    const std::string token = randomHex(32);
    std::lock_guard lock(mutex_);
    tokens_[token] = Token{who, false, -1};
    return token;
}

TokenState SessionStore::checkToken(const std::string& token, Identity& who, int& reason) const
{
    std::lock_guard lock(mutex_);
    const auto found = tokens_.find(token);
    if (token.empty() || found == tokens_.end())
        return TokenState::Unknown;
    if (found->second.revoked) {
        reason = found->second.reason;
        return TokenState::Revoked;
    }
    who = found->second.who;
    return TokenState::Valid;
}

int SessionStore::revoke(const std::string& token, int reason)
{
    std::lock_guard lock(mutex_);
    int count = 0;
    for (auto& [value, entry] : tokens_) {
        if ((token.empty() || value == token) && !entry.revoked) {
            entry.revoked = true;
            entry.reason = reason;
            ++count;
        }
    }
    return count;
}

std::string SessionStore::startApproval(const Identity& who, const ApprovalSpec& spec)
{
    const std::string id = randomHex(16);
    std::lock_guard lock(mutex_);
    approvals_[id] = Approval{who, spec.pendingPolls, spec.outcome, false};
    return id;
}

PollState SessionStore::poll(const std::string& requestId, int64_t customerId)
{
    std::lock_guard lock(mutex_);
    const auto found = approvals_.find(requestId);
    if (found == approvals_.end() || found->second.who.customerId != customerId)
        return PollState::Unknown;
    Approval& approval = found->second;
    if (approval.pendingLeft > 0 || approval.outcome == "never") {
        if (approval.pendingLeft > 0)
            --approval.pendingLeft;
        return PollState::Pending;
    }
    if (approval.outcome == "refuse")
        return PollState::Refused;
    approval.approved = true;
    return PollState::Approved;
}

bool SessionStore::consumeApproval(const std::string& requestId, const Identity& who)
{
    std::lock_guard lock(mutex_);
    const auto found = approvals_.find(requestId);
    if (found == approvals_.end() || !found->second.approved || found->second.who.customerId != who.customerId ||
        found->second.who.user != who.user)
        return false;
    approvals_.erase(found);
    return true;
}

std::string SessionStore::issueMiddleToken(const std::string& kind, const Identity& who)
{
    const std::string token = randomHex(24);
    std::lock_guard lock(mutex_);
    middleTokens_[token] = {kind, who};
    return token;
}

std::optional<Identity> SessionStore::findMiddleToken(const std::string& kind, const std::string& token) const
{
    std::lock_guard lock(mutex_);
    const auto found = middleTokens_.find(token);
    if (found == middleTokens_.end() || found->second.first != kind)
        return std::nullopt;
    return found->second.second;
}

std::string SessionStore::otpSecret(const Identity& who, const std::string& configured)
{
    if (!configured.empty())
        return configured;
    const std::string key = std::to_string(who.customerId) + "/" + who.user;
    std::lock_guard lock(mutex_);
    auto& secret = otpSecrets_[key];
    if (secret.empty())
        secret = randomBase32(32);
    return secret;
}

Json SessionStore::describe() const
{
    std::lock_guard lock(mutex_);
    Json tokens = Json::array();
    for (const auto& [value, entry] : tokens_)
        tokens.push_back({{"token", value},
                          {"customerId", entry.who.customerId},
                          {"user", entry.who.user},
                          {"revoked", entry.revoked},
                          {"invalidReasonCode", entry.reason}});
    Json approvals = Json::array();
    for (const auto& [id, entry] : approvals_)
        approvals.push_back({{"requestIdForPoll", id},
                             {"customerId", entry.who.customerId},
                             {"user", entry.who.user},
                             {"pendingLeft", entry.pendingLeft},
                             {"outcome", entry.outcome},
                             {"approved", entry.approved}});
    return Json{{"tokens", tokens}, {"approvals", approvals}};
}

void SessionStore::clear()
{
    std::lock_guard lock(mutex_);
    tokens_.clear();
    approvals_.clear();
    middleTokens_.clear();
    otpSecrets_.clear();
}

} // namespace vt::orchsim
