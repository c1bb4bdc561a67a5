// Browser sign-on with PKCE: the sign-on parameters of the customer's
// identity provider, and a stand-in for the identity provider's
// authorization endpoint that signs the scenario's account in at once and
// redirects (302) to "com.pexlin://redirect?code=...&state=..." — tests
// follow it without a browser and hand the Location to the client. The code
// exchange is part of the login (login.cpp, exchangeAuthorizationCode).
#include "tools/orchsim/sso.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <map>
#include <mutex>

#include "tools/orchsim/crypto_util.h"
#include "tools/orchsim/dingtalk.h"
#include "tools/orchsim/simulator.h"

namespace vt::orchsim {

namespace {

// Both the route authorize is registered under and, after the base URL, the "authorizationCodeUrl"
// that parameters hands out.
constexpr const char* kAuthorizePath = "/oauth2/authorize";
// The only redirect address authorize accepts, and the address its 302 replies point at.
constexpr const char* kRedirectUri = "com.pexlin://redirect";
// The client_id is this prefix followed by the customer id, e.g. customer 42 gives "veltrane-42";
// authorize reads the id back from what follows the prefix.
constexpr const char* kClientIdPrefix = "veltrane-";

// What authorize keeps for each issued code, so that exchangeAuthorizationCode can compare the
// login body with the values given at issue time.
struct IssuedCode {
    Identity who;
    std::string identityProvider;
    std::string redirectUri;
    std::string challenge;
    std::string method;
};

std::mutex g_codesMutex;
// Keyed by the code itself. An entry is erased by its first lookup in exchangeAuthorizationCode; a
// code that is never exchanged stays.
std::map<std::string, IssuedCode> g_codes;

// The {"key","value"} pair form in which the parameters reply names each query parameter.
Json param(const std::string& key, const std::string& value) { return Json{{"key", key}, {"value", value}}; }

// Standard Base64 to unpadded Base64url: '+' becomes '-', '/' becomes '_', and trailing '=' are
// dropped. A 32-byte digest is 44 characters with one '=' and ends up as 43.
std::string base64Url(std::string text)
{
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

// The S256 derivation: SHA-256 of the verifier bytes, then unpadded Base64url of the digest.
std::string s256(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64Url(base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)));
}

// The sizes are compared first, so texts of different length are refused at once; equal lengths go
// through CRYPTO_memcmp, whose time does not depend on where the bytes differ.
bool sameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Body {"customerId":N, "identityProvider":"..."}.
Reply parameters(const Call& call)
{
    const auto body = jsonBody(call);
    if (!body)
        return badRequest(call, "the body is not a JSON object");
    const CustomerSpec* customer = requestCustomer(call, &*body);
    if (!customer)
        return errorReply(call, 403, kCustomerUnknown);
    // Refused both when the customer has no SSO set up and when the body names a different
    // identity provider.
    if (!customer->sso || textOf(*body, "identityProvider") != customer->sso->identityProvider)
        return errorReply(call, 403, kIdentityProviderUnknown);
    const OuterAuthSpec& sso = *customer->sso;
    Json query = Json::array();
    query.push_back(param("response_type", "code"));
    if (sso.pkce)
        query.push_back(param("code_challenge_method", sso.codeChallengeMethod));
    Json reply = okBody();
    // The "%state", "%codechallenge" and "%redireuri" values go out literally, as placeholders for
    // the client to fill in.
    reply["authCodeConfig"] = Json{
        {"authorizationCodeUrl", call.baseUrl + kAuthorizePath},
        {"scopeParam", param("scope", "openid profile")},
        {"stateParam", param("state", "%state")},
        {"responseCodeKey", "code"},
        {"responseErrorKey", "error"},
        {"reqQuery", query},
    };
    reply["clientIdParam"] = param("client_id", kClientIdPrefix + std::to_string(customer->id));
    reply["pkceEnable"] = sso.pkce;
    reply["codeChallengeMethod"] = sso.codeChallengeMethod;
    reply["codeLength"] = sso.codeLength;
    reply["codeChallengeParam"] = param("code_challenge", "%codechallenge");
    reply["redirectUriParam"] = param("redirect_uri", "%redireuri");
    // Applied last, so the scenario's parameters can override any field above or, with null,
    // remove it.
    reply.merge_patch(sso.parameters);
    return Reply::json(reply);
}

Reply redirectTo(const std::string& location)
{
    Reply reply;
    reply.status = 302;
    reply.contentType = "text/plain";
    reply.headers.emplace_back("Location", location);
    return reply;
}

// GET ?response_type=code&client_id=...&redirect_uri=...&state=...&code_challenge=...
Reply authorize(const Call& call)
{
    const auto& query = call.request;
    const std::string clientId = query.get_param_value("client_id");
    const CustomerSpec* customer = nullptr;
    // rfind at position 0 tests for the prefix. atoll stops at the first non-digit, so a suffix
    // such as "42x" reads as 42.
    if (clientId.rfind(kClientIdPrefix, 0) == 0)
        customer = call.scenario->customerById(std::atoll(clientId.c_str() + std::string(kClientIdPrefix).size()));
    if (!customer || !customer->sso)
        return badRequest(call, "unknown client_id");
    const std::string redirectUri = query.get_param_value("redirect_uri");
    if (redirectUri != kRedirectUri || query.get_param_value("response_type") != "code")
        return badRequest(call, "redirect_uri or response_type not accepted");
    const OuterAuthSpec& sso = *customer->sso;
    const std::string state = query.get_param_value("state");
    // The state is echoed only when the request carried one, on both the error and the code
    // redirect.
    const std::string stateTail = state.empty() ? "" : "&state=" + state;
    // With an identity-provider error configured, the redirect carries it instead of a code, no
    // code is issued, and the challenge is never checked.
    if (!sso.idpError.empty())
        return redirectTo(std::string(kRedirectUri) + "?error=" + sso.idpError + stateTail);

    IssuedCode issued;
    issued.identityProvider = sso.identityProvider;
    issued.redirectUri = redirectUri;
    issued.challenge = query.get_param_value("code_challenge");
    // Without code_challenge_method the method is "plain", so at exchange the verifier must equal
    // the challenge itself.
    issued.method = query.has_param("code_challenge_method") ? query.get_param_value("code_challenge_method") : "plain";
    // Without PKCE a missing challenge is allowed, but a challenge that is sent is still recorded
    // and checked at exchange.
    if (sso.pkce && issued.challenge.empty())
        return badRequest(call, "code_challenge missing");
    // The signed-in account is the SSO spec's account, else the first in the accounts' iteration
    // order; with no accounts at all the user stays empty.
    std::string user = sso.account;
    if (user.empty() && !customer->accounts.empty())
        user = customer->accounts.begin()->first;
    issued.who = Identity{customer->id, user};
    const std::string code = randomHex(16);
    {
        std::lock_guard lock(g_codesMutex);
        g_codes[code] = issued;
    }
    return redirectTo(std::string(kRedirectUri) + "?code=" + code + stateTail);
}

} // namespace

std::optional<Identity> exchangeAuthorizationCode(const Call& call, const Json& body, const CustomerSpec& customer,
                                                  Reply& refusal)
{
    // DingTalk logins are handed over before any lookup, so they never use or consume entries of
    // g_codes.
    if (textOf(body, "authType") == "ding-ding")
        return exchangeDingTalkCode(call, body, customer, refusal);
    IssuedCode issued;
    {
        std::lock_guard lock(g_codesMutex);
        const auto found = g_codes.find(textOf(body, "authorizationCode"));
        if (found == g_codes.end()) {
            refusal = errorReply(call, 403, kAuthorizationCodeInvalid);
            return std::nullopt;
        }
        // Copied and erased while the lock is held, so two exchanges of one code cannot both find
        // it. A later mismatch still leaves the code used up.
        issued = found->second;
        g_codes.erase(found);
    }
    // A code of another customer, another redirect address or another identity provider gets the
    // same refusal as an unknown code.
    if (issued.who.customerId != customer.id || textOf(body, "redirectUri") != issued.redirectUri ||
        textOf(body, "identityProvider") != issued.identityProvider) {
        refusal = errorReply(call, 403, kAuthorizationCodeInvalid);
        return std::nullopt;
    }
    // An empty challenge skips the verifier check, whatever codeVerifier the body brings.
    if (!issued.challenge.empty()) {
        const std::string verifier = textOf(body, "codeVerifier");
        // Both spellings of S256 are accepted; any other method is compared as plain.
        const bool s256Method = issued.method == "S256" || issued.method == "s256";
        const std::string derived = s256Method ? s256(verifier) : verifier;
        if (verifier.empty() || !sameText(derived, issued.challenge)) {
            refusal = errorReply(call, 403, kCodeVerifierWrong);
            return std::nullopt;
        }
    }
    return issued.who;
}

void addSso(Simulator& sim)
{
    sim.router.add("POST", kSsoParametersPath, [](const Call& call) { return parameters(call); });
    sim.router.add("GET", kAuthorizePath, [](const Call& call) { return authorize(call); });
}

} // namespace vt::orchsim
