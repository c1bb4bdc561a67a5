// Browser sign-on in orchsim: the sign-on parameters, the identity
// provider's redirect with a one-time code, and the exchange that checks the
// PKCE verifier against the challenge.
#include <openssl/sha.h>

#include "tests/orchsim/orchsim_fixture.h"

namespace vt::test {
namespace {

// Builds a PKCE S256 challenge: SHA-256 of the verifier, base64, then '+' becomes '-' and '/'
// becomes '_', and the trailing '=' padding is cut. A 32-byte digest gives 44 base64 characters
// with one '=', so the result has 43.
std::string s256Challenge(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    std::string text = base64(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    text.erase(text.find_last_not_of('=') + 1);
    return text;
}

class OrchsimSso : public OrchsimTest {
protected:
    void SetUp() override
    {
        OrchsimTest::SetUp();
        // Every test starts with the demo customer's identity provider named corp-idp, the name
        // that exchange() sends.
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"sso":{"identityProvider":"corp-idp"}}}})"))
            << orchsim().lastError();
    }
    void setSso(const std::string& json)
    {
        // Merges `json` in as the demo customer's sso block, on top of what SetUp set.
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"sso":)" + json + "}}}"))
            << orchsim().lastError();
    }

    // The identity provider's answer: the status and the Location.
    std::pair<int, std::string> authorize(const std::string& query)
    {
        const auto result = client()->Get(("/oauth2/authorize?" + query).c_str());
        // A transport failure is reported as status 0 with an empty Location, which fails any
        // status check.
        if (!result)
            return {0, {}};
        return {result->status, result->get_header_value("Location")};
    }
    // The code of a successful authorization with `challenge`.
    std::string codeFor(const std::string& challenge, const std::string& method)
    {
        // The redirect address is sent with its colon percent-encoded; state=ST must come back
        // unchanged in the redirect.
        const auto [status, location] = authorize("response_type=code&client_id=veltrane-10001"
                                                  "&redirect_uri=com.pexlin%3A//redirect&state=ST&code_challenge=" +
                                                  challenge + "&code_challenge_method=" + method);
        EXPECT_EQ(status, 302);
        EXPECT_EQ(location.rfind("com.pexlin://redirect?code=", 0), 0u) << location;
        EXPECT_NE(location.find("&state=ST"), std::string::npos) << location;
        return location.substr(27, location.find('&') - 27);
    }
    HttpReply exchange(const std::string& code, const std::string& verifier,
                       const std::string& redirectUri = "com.pexlin://redirect")
    {
        return login(withTrace(R"({"authorizationCode":")" + code + R"(","redirectUri":")" + redirectUri +
                               R"(","codeVerifier":")" + verifier +
                               R"(","customerId":10001,"identityProvider":"corp-idp", "support2FA":false, )"
                               R"("supportPollByRequestId":false,"agreeToPrivacy":true})"));
    }
};

TEST_F(OrchsimSso, ParametersDescribeTheProviderAndItsPkceMethod)
{
    // Both the PKCE method and codeLength come from the scenario and must be reported back as set
    // here.
    setSso(R"({"identityProvider":"corp-idp","codeChallengeMethod":"plain","codeLength":90})");
    const HttpReply reply = post("/api/mobile/v2/sso/parameters", R"({"customerId":10001, "identityProvider":"corp-idp"})",
                                 {{"type", "windows"}, {"customerId", "10001"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json params = reply.json();
    EXPECT_EQ(params["authCodeConfig"]["authorizationCodeUrl"], orchsim().url("/oauth2/authorize"));
    EXPECT_EQ(params["authCodeConfig"]["responseCodeKey"], "code");
    EXPECT_EQ(params["pkceEnable"], true);
    EXPECT_EQ(params["codeChallengeMethod"], "plain");
    EXPECT_EQ(params["codeLength"], 90);
    EXPECT_EQ(params["redirectUriParam"]["value"], "%redireuri");
    // The auth configuration names the same address.
    const HttpReply config = post("/api/mobile/auth/config", R"({"customerId":10001})");
    EXPECT_NE(config.body.find(R"("configUrl":"/api/mobile/v2/sso/parameters")"), std::string::npos) << config.body;

    // Parameters are only given for the identity provider the customer has configured.
    EXPECT_EQ(post("/api/mobile/v2/sso/parameters", R"({"customerId":10001, "identityProvider":"other"})").status,
              403);
}

TEST_F(OrchsimSso, ExchangeChecksTheVerifierAndUsesACodeOnce)
{
    // A 60-character verifier; PKCE requires one of 43 to 128 characters.
    const std::string verifier(60, 'V');
    struct Case {
        const char* name;
        std::string challenge;
        std::string method;
        std::string sentVerifier;
        int status;
        int code;  // the reply's "code" when refused
    };
    // Each case gets a fresh code from codeFor, so one case's exchange cannot use up another's
    // code.
    const Case cases[] = {
        {"S256 matching", s256Challenge(verifier), "S256", verifier, 200, 0},
        {"S256 with another verifier", s256Challenge(verifier), "S256", std::string(60, 'W'), 403, 1031},
        {"S256 without a verifier", s256Challenge(verifier), "S256", "", 403, 1031},
        {"plain matching", verifier, "plain", verifier, 200, 0},
        {"plain with the challenge's hash", verifier, "plain", s256Challenge(verifier), 403, 1031},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = codeFor(c.challenge, c.method);
        const HttpReply reply = exchange(code, c.sentVerifier);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 200) {
            EXPECT_FALSE(reply.json()["X-DV-AUTH-HEADER"].get<std::string>().empty());
            EXPECT_EQ(reply.json()["accountName"], "alice");
        } else {
            EXPECT_EQ(reply.json()["code"], c.code);
        }
        // Whatever the outcome, the code counts once.
        EXPECT_EQ(exchange(code, c.sentVerifier).json()["code"], 1030);
    }
    const std::string code = codeFor(s256Challenge(verifier), "S256");
    // A fresh code sent with a redirect address other than the one it was issued for is refused
    // with the same 1030 as a code already used.
    EXPECT_EQ(exchange(code, verifier, "https://elsewhere/").json()["code"], 1030);
}

TEST_F(OrchsimSso, AuthorizationRefusesStrangeRequestsAndPassesTheProvidersError)
{
    const std::string good = "response_type=code&client_id=veltrane-10001&redirect_uri=com.pexlin%3A//redirect"
                             "&code_challenge=abc&state=ST";
    // Refused with 400: a client id naming another customer, then a redirect address outside the
    // app's scheme, then a response_type other than code, then a request with no code_challenge.
    EXPECT_EQ(authorize("response_type=code&client_id=veltrane-99&redirect_uri=com.pexlin%3A//redirect"
                        "&code_challenge=abc").first,
              400);
    EXPECT_EQ(authorize("response_type=code&client_id=veltrane-10001&redirect_uri=https%3A//evil/"
                        "&code_challenge=abc").first,
              400);
    EXPECT_EQ(authorize("response_type=token&client_id=veltrane-10001&redirect_uri=com.pexlin%3A//redirect"
                        "&code_challenge=abc").first,
              400);
    EXPECT_EQ(authorize("response_type=code&client_id=veltrane-10001&redirect_uri=com.pexlin%3A//redirect").first,
              400);
    setSso(R"({"identityProvider":"corp-idp","idpError":"access_denied"})");
    // With idpError set, the redirect carries the error and the state instead of a code.
    EXPECT_EQ(authorize(good), std::make_pair(302, std::string("com.pexlin://redirect?error=access_denied&state=ST")));
}

}  // namespace
}  // namespace vt::test
