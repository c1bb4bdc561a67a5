// DingTalk's authorization page, as orchsim stands in for it: it signs the
// organisation's account in at once and redirects (302) to
// "com.pexlin://redirect?authCode=...&state=..." (tests follow it without a
// browser and hand the Location to the client).
#include "tools/orchsim/dingtalk.h"

#include <map>
#include <mutex>

#include "tools/orchsim/crypto_util.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace dingtalk_page {

constexpr const char* kAuthorizePath = "/dingtalk/oauth2/auth";
// authorize requires this exact redirect_uri, and exchangeDingTalkCode requires it as redirectUri.
constexpr const char* kRedirectUri = "com.pexlin://redirect";
constexpr const char* kClientIdPrefix = "ding-";

// What a code stands for until it is exchanged: the signed-in identity and the organisation entry
// that issued it.
struct IssuedCode {
    Identity who;
    std::string organizationId;
    std::string identityProvider;
};

std::mutex g_codesMutex;
// Codes live here, under g_codesMutex, from authorize until exchangeDingTalkCode removes them.
std::map<std::string, IssuedCode> g_codes;

// The customer and organisation whose entry has `organizationId`.
const OuterAuthSpec* findOrganisation(const ScenarioData& scenario, const std::string& organizationId,
                                      const CustomerSpec*& customer)
{
    // Customers and their DingTalk entries are searched in order, and the first match wins. An
    // empty id never matches, even an entry whose organizationId is empty.
    for (const CustomerSpec& candidate : scenario.customers)
        for (const OuterAuthSpec& organisation : candidate.dingTalk)
            if (!organizationId.empty() && organisation.organizationId == organizationId) {
                // customer is set only on a match; callers read it only when a non-null entry
                // comes back.
                customer = &candidate;
                return &organisation;
            }
    return nullptr;
}

// GET ?client_id=ding-<organizationId>&response_type=code&redirect_uri=...&state=...
Reply authorize(const Call& call)
{
    const auto& query = call.request;
    const std::string clientId = query.get_param_value("client_id");
    const CustomerSpec* customer = nullptr;
    // The client_id must start with "ding-". The rest is the organisation id, so "ding-org7" looks
    // up "org7".
    const OuterAuthSpec* organisation =
        clientId.rfind(kClientIdPrefix, 0) == 0
            ? findOrganisation(*call.scenario, clientId.substr(std::string(kClientIdPrefix).size()), customer)
            : nullptr;
    if (!organisation)
        return badRequest(call, "unknown client_id");
    // Both values must match exactly; scope and other parameters are not checked.
    if (query.get_param_value("redirect_uri") != kRedirectUri || query.get_param_value("response_type") != "code")
        return badRequest(call, "redirect_uri or response_type not accepted");
    const std::string state = query.get_param_value("state");
    // state is echoed only when non-empty, and it is appended as received.
    const std::string stateTail = state.empty() ? "" : "&state=" + state;
    // An organisation set up with idpError redirects with that error, and no code is issued.
    if (!organisation->idpError.empty()) {
        Reply reply;
        reply.status = 302;
        reply.contentType = "text/plain";
        reply.headers.emplace_back("Location", std::string(kRedirectUri) + "?error=" + organisation->idpError + stateTail);
        return reply;
    }
    // Without an account on the entry, the first entry of the customer's accounts is used. If both
    // are empty, the user stays empty.
    std::string user = organisation->account;
    if (user.empty() && !customer->accounts.empty())
        user = customer->accounts.begin()->first;
    // 16 random bytes give a 32-character hex code.
    const std::string code = randomHex(16);
    {
        std::lock_guard lock(g_codesMutex);
        g_codes[code] = IssuedCode{Identity{customer->id, user}, organisation->organizationId,
                                   organisation->identityProvider};
    }
    Reply reply;
    reply.status = 302;
    reply.contentType = "text/plain";
    reply.headers.emplace_back("Location", std::string(kRedirectUri) + "?authCode=" + code + stateTail);
    return reply;
}

} // namespace dingtalk_page


std::string dingTalkAuthorizeUrl(const std::string& baseUrl, const OuterAuthSpec& organisation)
{
    // Builds the address authorize accepts. It carries no state, and its scope parameter is
    // ignored there.
    return baseUrl + dingtalk_page::kAuthorizePath + "?client_id=" + dingtalk_page::kClientIdPrefix + organisation.organizationId +
           "&response_type=code&redirect_uri=" + dingtalk_page::kRedirectUri + "&scope=openid";
}

std::optional<Identity> exchangeDingTalkCode(const Call& call, const Json& body, const CustomerSpec& customer,
                                             Reply& refusal)
{
    dingtalk_page::IssuedCode issued;
    {
        std::lock_guard lock(dingtalk_page::g_codesMutex);
        // The code is looked up by the body's authorizationCode.
        const auto found = dingtalk_page::g_codes.find(textOf(body, "authorizationCode"));
        if (found == dingtalk_page::g_codes.end()) {
            refusal = errorReply(call, 403, kAuthorizationCodeInvalid);
            return std::nullopt;
        }
        issued = found->second;
        // The code is removed before the remaining checks. A code whose later checks fail is still
        // used up, so each code can be exchanged at most once.
        dingtalk_page::g_codes.erase(found);
    }
    // The exchange must come from the same customer, repeat the redirect URI, and name the
    // organisation and identity provider the code was issued for.
    if (issued.who.customerId != customer.id || textOf(body, "redirectUri") != dingtalk_page::kRedirectUri ||
        textOf(body, "organizationId") != issued.organizationId ||
        textOf(body, "identityProvider") != issued.identityProvider) {
        refusal = errorReply(call, 403, kAuthorizationCodeInvalid);
        return std::nullopt;
    }
    return issued.who;
}

void addDingTalk(Simulator& sim)
{
    sim.router.add("GET", dingtalk_page::kAuthorizePath, [](const Call& call) { return dingtalk_page::authorize(call); });
}

} // namespace vt::orchsim
