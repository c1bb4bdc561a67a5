// The login: password mode (user name and password, plain or encrypted) and
// token mode (the session token of an earlier login in the
// "X-DV-AUTH-HEADER:" header line). A password login may be handed over to a
// second factor instead of succeeding: an SMS code ("middleToken"), an
// authenticator code ("otpMiddleToken"), or an approval that the client
// polls for ("requestIdForPoll", "authResultCheckUrl") and then brings back
// in a second login.
#include <cstdlib>
#include <vector>

#include "tools/orchsim/login_credentials.h"
#include "tools/orchsim/otp.h"
#include "tools/orchsim/password_state.h"
#include "tools/orchsim/replies.h"
#include "tools/orchsim/simulator.h"
#include "tools/orchsim/sms_login.h"
#include "tools/orchsim/sso.h"

namespace vt::orchsim {

namespace {

constexpr const char* kLoginPath = "/api/mobile/v2/auth";
constexpr const char* kPollPrefix = "/api/mobile/v2/auth/check/";

// The client's version order: equal texts are equal; with as many parts the
// parts compare as numbers from the left; otherwise more parts is newer.
bool versionOlder(const std::string& a, const std::string& b)
{
    if (a == b)
        return false;
    auto split = [](const std::string& text) {
        std::vector<long long> parts;
        size_t start = 0;
        for (;;) {
            const size_t dot = text.find('.', start);
            parts.push_back(std::atoll(text.substr(start, dot - start).c_str()));
            if (dot == std::string::npos)
                return parts;
            start = dot + 1;
        }
    };
    const auto left = split(a);
    const auto right = split(b);
    if (left.size() != right.size())
        return left.size() < right.size();
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] != right[i])
            return left[i] < right[i];
    return false;
}

Reply success(Simulator& sim, const AccountSpec& account, const Identity& who)
{
    // A password set through a change or reset satisfies the demand for one.
    const bool mustChange = account.needResetPassword && !passwordWasChanged(who.customerId, who.user);
    Json reply = okBody();
    reply["X-DV-AUTH-HEADER"] = sim.sessions.issueToken(who);
    reply["allowChangePass"] = account.allowChangePass;
    reply["needResetPassword"] = mustChange;
    if (!account.otpRecoverCode.empty())
        reply["otpRecoverCode"] = account.otpRecoverCode;
    reply["windowsProcessNameExpression"] = account.processExpression;
    reply["windowsVersionList"] = account.windowsVersionList;
    return Reply::json(reply);
}

// A password login that passed: the account's second factor decides.
Reply handOver(Simulator& sim, const Call& call, const AccountSpec& account, const Identity& who)
{
    Json reply = okBody();
    if (account.secondFactor == "sms") {
        reply["middleToken"] = sim.sessions.issueMiddleToken("sms", who);
        reply["phoneNumber"] = account.phoneNumber;
    } else if (account.secondFactor == "totp") {
        reply["otpMiddleToken"] = sim.sessions.issueMiddleToken("otp", who);
        reply["otpKey"] = otpBoundFor(who, account) ? std::string() : otpSecretFor(sim, who, account);
        reply["accountName"] = account.name;
    } else if (account.secondFactor == "approval") {
        const std::string id = sim.sessions.startApproval(who, account.approval);
        reply["requestIdForPoll"] = id;
        reply["authResultCheckUrl"] = call.baseUrl + kPollPrefix + id;
        reply["authResultCheckInterval"] = account.approval.interval;
        reply["authResultCheckTimes"] = account.approval.times;
    } else {
        return success(sim, account, who);
    }
    return Reply::json(reply);
}

Reply credentialFailure(const Call& call, CredentialProblem problem, const std::string& detail)
{
    switch (problem) {
    case CredentialProblem::Missing:
        return badRequest(call, detail);
    case CredentialProblem::Stale:
        return errorReply(call, 403, kStaleCredential, {{"detail", detail}});
    default:
        return errorReply(call, 403, kCredentialUnreadable, {{"detail", detail}});
    }
}

Reply login(Simulator& sim, const Call& call)
{
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const CustomerSpec* customer = requestCustomer(call, &*body);
    if (!customer)
        return errorReply(call, 403, kCustomerUnknown);
    if (!customer->minClientVersion.empty() && versionOlder(call.header("mobileVersion"), customer->minClientVersion))
        return errorReply(call, 403, kClientVersionLow);

    // A browser sign-on: the identity provider's code (and PKCE verifier).
    if (body->contains("authorizationCode")) {
        Reply refusal;
        const auto who = exchangeAuthorizationCode(call, *body, *customer, refusal);
        if (!who)
            return refusal;
        const auto account = customer->accounts.find(who->user);
        if (account == customer->accounts.end())
            return errorReply(call, 401, kBadCredentials);
        if (account->second.locked)
            return errorReply(call, 403, kAccountLocked);
        Reply reply = success(sim, account->second, *who);
        Json withName = Json::parse(reply.body);
        withName["accountName"] = who->user;
        return Reply::json(withName);
    }

    // A login with an authenticator code (tools/orchsim/otp.cpp).
    if (!textOf(*body, "otpMiddleToken").empty()) {
        Reply refusal;
        std::string recoveryCodes;
        const auto who = checkOtpLogin(sim, call, *body, *customer, recoveryCodes, refusal);
        if (!who)
            return refusal;
        Reply reply = success(sim, customer->accounts.at(who->user), *who);
        if (recoveryCodes.empty())
            return reply;
        Json withCodes = Json::parse(reply.body);
        withCodes["otpRecoverCode"] = recoveryCodes;
        return Reply::json(withCodes);
    }

    Credentials credentials;
    const auto problem = readCredentials(*body, sim.key, *call.scenario, Simulator::nowMs(), credentials);
    if (problem != CredentialProblem::None)
        return credentialFailure(call, problem, credentials.detail);
    const auto found = customer->accounts.find(credentials.user);
    const Identity who{customer->id, credentials.user};

    if (!credentials.password) {
        // Token mode: the token must be ours, alive, and this user's.
        if (call.header("X-DV-AUTH-HEADER").empty())
            return badRequest(call, "neither a password nor a token");
        Reply refusal;
        const auto holder = sim.tokenHolder(call, refusal);
        if (!holder)
            return refusal;
        if (holder->customerId != who.customerId || holder->user != who.user || found == customer->accounts.end())
            return errorReply(call, 401, kTokenInvalid);
        if (found->second.locked)
            return errorReply(call, 403, kAccountLocked);
        if (body->contains("verification")) {
            if (auto refusal = checkSmsCode(call, *customer, who, textOf(*body, "verification")))
                return *refusal;
        }
        return success(sim, found->second, who);
    }

    if (!customer->ordinaryLogin)
        return errorReply(call, 403, kMethodNotOffered);
    if (found == customer->accounts.end() || currentPassword(customer->id, found->second) != *credentials.password)
        return errorReply(call, 401, kBadCredentials);
    const AccountSpec& account = found->second;
    if (account.locked)
        return errorReply(call, 403, kAccountLocked);

    // The login after an SMS step brings the code sent (sms_login.cpp).
    if (account.secondFactor == "sms" && body->contains("verification")) {
        if (auto refusal = checkSmsCode(call, *customer, who, textOf(*body, "verification")))
            return *refusal;
        return success(sim, account, who);
    }
    // The second login after an approval brings the request ID back.
    if (const std::string id = textOf(*body, "requestIdForPoll"); !id.empty()) {
        if (!sim.sessions.consumeApproval(id, who))
            return errorReply(call, 403, kApprovalUnknown);
        return success(sim, account, who);
    }
    return handOver(sim, call, account, who);
}

// The approval poll: an empty JSON body to the address the login named.
Reply poll(Simulator& sim, const Call& call)
{
    const std::string id = call.path.substr(std::string(kPollPrefix).size());
    const CustomerSpec* customer = requestCustomer(call, nullptr);
    if (!customer)
        return errorReply(call, 403, kCustomerUnknown);
    switch (sim.sessions.poll(id, customer->id)) {
    case PollState::Pending: {
        Json reply = okBody();
        reply["resultCode"] = 1;
        return Reply::json(reply);
    }
    case PollState::Approved: {
        Json reply = okBody();
        reply["resultCode"] = 0;
        return Reply::json(reply);
    }
    case PollState::Refused:
        return errorReply(call, 403, kApprovalRefused);
    case PollState::Unknown:
        break;
    }
    return errorReply(call, 404, kApprovalUnknown);
}

} // namespace

void addLogin(Simulator& sim)
{
    sim.router.add("POST", kLoginPath, [&sim](const Call& call) { return login(sim, call); });
    sim.router.addPrefix("POST", kPollPrefix, [&sim](const Call& call) { return poll(sim, call); });
}

} // namespace vt::orchsim
