// Authenticator codes: the RFC 6238 helper against the RFC's own vectors,
// orchsim's code login (window, replay, binding, recovery codes) and the
// recovery of a lost authenticator.
#include "tests/orchsim/orchsim_fixture.h"
#include "tests/support/totp.h"

namespace vt::test {
namespace {

// RFC 6238 appendix B, SHA-1: the 20-byte ASCII key "12345678901234567890".
TEST(Totp, MatchesTheRfcVectors)
{
    const std::string secret = base32Encode("12345678901234567890");
    EXPECT_EQ(secret, "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    struct Vector {
        int64_t time;
        const char* code;
    };
    for (const Vector& v : {Vector{59, "94287082"}, Vector{1111111109, "07081804"}, Vector{1111111111, "14050471"},
                            Vector{1234567890, "89005924"}, Vector{2000000000, "69279037"},
                            Vector{20000000000, "65353130"}})
        EXPECT_EQ(totpAtStep(secret, v.time / 30, 8), v.code) << v.time;
    EXPECT_EQ(totpAtStep(secret, 59 / 30), "287082");  // six digits: the last six
    EXPECT_EQ(totpAtStep("not base32!", 1), "");
}

class OrchsimOtp : public OrchsimTest {
protected:
    void SetUp() override
    {
        OrchsimTest::SetUp();
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{
            "tom":{"password":"pw","secondFactor":"totp","otpRecoverCode":"AAAABBBBCCCC1234"},
            "kim":{"password":"pw","secondFactor":"totp","otpKey":"JBSWY3DPEHPK3PXP","otpBound":true}}}}})"))
            << orchsim().lastError();
    }

    Json handOver(const std::string& user)
    {
        const HttpReply reply = login(plainLogin(user, "pw"));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    }

    HttpReply codeLogin(const std::string& user, const std::string& middleToken, const std::string& code)
    {
        std::string body = plainLogin(user, "pw");
        body.pop_back();
        return login(body + R"(,"supportOtpCode":")" + code + R"(","otpMiddleToken":")" + middleToken + "\"}");
    }

    HttpReply recover(const std::string& middleToken, const std::string& code)
    {
        return post("/api/mobile/v2/recoverOtpKey",
                    R"({"otpMiddleToken":")" + middleToken + R"(","recoverCode":")" + code + R"(","customerId":"10001"})",
                    {{"customerId", "10001"}, {"sn", "SN-1"}});
    }
};

TEST_F(OrchsimOtp, BindingWithACodeFromTheSecretSignsInOnceAndIssuesRecoveryCodes)
{
    const Json first = handOver("tom");
    const std::string secret = first.value("otpKey", "");
    ASSERT_FALSE(secret.empty());

    // Wrong, expired (two steps back) and early (three steps ahead, so that
    // a step beginning meanwhile leaves it two ahead) codes are refused.
    for (const std::string& code : {std::string("000000"), totpNow(secret, -2), totpNow(secret, 3), std::string("12345")}) {
        const HttpReply refused = codeLogin("tom", first.value("otpMiddleToken", ""), code);
        EXPECT_EQ(refused.status, 403) << code;
        EXPECT_EQ(refused.json().value("code", 0), 1050) << refused.body;
    }

    // The step before the current one is still accepted: certain when no new
    // step began during the request; otherwise the current code signs in.
    const int64_t stepBefore = totpStepNow();
    std::string code = totpAtStep(secret, stepBefore - 1);
    HttpReply signedIn = codeLogin("tom", first.value("otpMiddleToken", ""), code);
    if (totpStepNow() != stepBefore && signedIn.status != 200) {
        code = totpNow(secret);
        signedIn = codeLogin("tom", first.value("otpMiddleToken", ""), code);
    }
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    EXPECT_FALSE(signedIn.json().value("X-DV-AUTH-HEADER", "").empty());
    // The binding issues four new 16-character recovery codes.
    const std::string codes = signedIn.json().value("otpRecoverCode", "");
    EXPECT_EQ(codes.size(), 4 * 16 + 3) << codes;

    // The hand-over token is used up; the next login finds the authenticator bound.
    EXPECT_EQ(codeLogin("tom", first.value("otpMiddleToken", ""), totpNow(secret)).json().value("code", 0), 1012);
    const Json second = handOver("tom");
    EXPECT_EQ(second.value("otpKey", "x"), "");
    // The code already used is refused as a replay, even with a new token.
    const HttpReply replay = codeLogin("tom", second.value("otpMiddleToken", ""), code);
    EXPECT_EQ(replay.json().value("code", 0), 1050) << replay.body;
}

TEST_F(OrchsimOtp, RecoveryGivesANewSecretOncePerCode)
{
    const Json bound = handOver("kim");
    EXPECT_EQ(bound.value("otpKey", "x"), "");
    const std::string token = bound.value("otpMiddleToken", "");

    EXPECT_EQ(recover(token, "WRONGCODE0000000").json().value("code", 0), 1051);
    EXPECT_EQ(recover("feed", "AAAABBBBCCCC1234").json().value("code", 0), 1012);

    ASSERT_TRUE(orchsim().patchScenario(
        R"({"customers":{"demo":{"accounts":{"kim":{"otpRecoverCode":"AAAABBBBCCCC1234,ZZZZYYYYXXXX9876"}}}}})"));
    const HttpReply recovered = recover(token, "ZZZZYYYYXXXX9876");
    ASSERT_EQ(recovered.status, 200) << recovered.body;
    const Json reply = recovered.json();
    EXPECT_EQ(reply.value("accountName", ""), "kim");
    const std::string secret = reply.value("otpKey", "");
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_NE(secret, "JBSWY3DPEHPK3PXP");
    const std::string newToken = reply.value("otpMiddleToken", "");
    ASSERT_FALSE(newToken.empty());
    EXPECT_NE(newToken, token);

    // The code and the old token are used up; the new secret binds.
    EXPECT_EQ(recover(newToken, "ZZZZYYYYXXXX9876").json().value("code", 0), 1051);
    EXPECT_EQ(recover(token, "AAAABBBBCCCC1234").json().value("code", 0), 1012);
    EXPECT_EQ(handOver("kim").value("otpKey", ""), secret);
    EXPECT_EQ(codeLogin("kim", newToken, totpNow(secret)).status, 200);
}

} // namespace
} // namespace vt::test
