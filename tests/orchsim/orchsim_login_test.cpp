// The login in password and token modes, plain and encrypted with the
// credential key, its refusals, and the hand-overs to a second factor.
#include "tests/orchsim/orchsim_fixture.h"

namespace vt::test {
namespace {

// `text` is `length` characters, all of `alphabet`.
bool madeOf(const std::string& text, size_t length, const std::string& alphabet)
{
    // find_first_not_of gives npos when every character is in the alphabet, and also for empty
    // text, so the length test decides that case.
    return text.size() == length && text.find_first_not_of(alphabet) == std::string::npos;
}

// Lower case only, so a token written in upper-case hex fails madeOf.
const std::string kHex = "0123456789abcdef";
// The RFC 4648 Base32 alphabet, without the padding character.
const std::string kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

class OrchsimLogin : public OrchsimTest {
protected:
    // Empty when the reply carries no token.
    std::string tokenOf(const HttpReply& reply) { return reply.json().value("X-DV-AUTH-HEADER", ""); }

    void expectRefused(const HttpReply& reply, int status, int code)
    {
        // A refusal must arrive, match both the status and the code, and carry no token.
        ASSERT_TRUE(reply.transport);
        EXPECT_EQ(reply.status, status) << reply.body;
        EXPECT_EQ(reply.json().value("code", 0), code) << reply.body;
        EXPECT_FALSE(reply.json().contains("X-DV-AUTH-HEADER"));
    }
};

TEST_F(OrchsimLogin, PasswordLoginIssuesARandomTokenThatTokenLoginAccepts)
{
    const HttpReply first = login(plainLogin("alice", "Secret123"));
    ASSERT_EQ(first.status, 200) << first.body;
    const Json json = first.json();
    const std::string token = json.value("X-DV-AUTH-HEADER", "");
    // The token is 64 lower-case hex characters.
    EXPECT_TRUE(madeOf(token, 64, kHex)) << token;
    EXPECT_TRUE(json.value("allowChangePass", false));
    EXPECT_FALSE(json.value("needResetPassword", true));
    // With default account settings these fields are still present, holding empty values.
    EXPECT_EQ(json.value("windowsProcessNameExpression", "x"), "");
    EXPECT_EQ(json["windowsVersionList"], Json::array());

    // A second password login issues a different token.
    EXPECT_NE(tokenOf(login(plainLogin("alice", "Secret123"))), token);

    // The token travels in the header, and the body has no password.
    const HttpReply again = login(tokenLogin("alice"), token);
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_FALSE(tokenOf(again).empty());
}

TEST_F(OrchsimLogin, TokenLoginRefusesForeignAndRevokedTokens)
{
    const std::string token = tokenOf(login(plainLogin("alice", "Secret123")));
    ASSERT_FALSE(token.empty());
    // Adds a second account so that a valid token can be presented under another existing user.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{"carol":{"password":"pw"}}}}})"));

    expectRefused(login(tokenLogin("alice"), std::string(64, 'a')), 401, 401); // never issued
    expectRefused(login(tokenLogin("carol"), token), 401, 401);                // another user's token
    expectRefused(login(tokenLogin("alice")), 400, 400);                       // neither password nor token

    // Revokes with reason 3, which the refused reply below must echo as invalidReasonCode.
    ASSERT_TRUE(orchsim().revokeTokens(token, 3));
    const HttpReply revoked = login(tokenLogin("alice"), token);
    expectRefused(revoked, 401, 401);
    EXPECT_EQ(revoked.json().value("invalidReasonCode", 0), 3);
}

struct RefusalCase {
    const char* name;
    // Applied only when non-empty; the loop tests its first character.
    const char* patch; // applied to the scenario first ("" for none)
    std::string body;
    // The client version sent as the mobileVersion header.
    std::string version;
    int status;
    int code;
};

TEST_F(OrchsimLogin, PasswordLoginRefusals)
{
    const RefusalCase cases[] = {
        {"wrong password", "", plainLogin("alice", "secret123"), "1.0.0", 401, 1001},
        {"unknown user", "", plainLogin("mallory", "Secret123"), "1.0.0", 401, 1001},
        {"unknown customer", "", plainLogin("alice", "Secret123", 777), "1.0.0", 403, 1004},
        {"no password login", R"({"customers":{"demo":{"ordinaryLogin":false}}})", plainLogin("alice", "Secret123"),
         "1.0.0", 403, 1005},
        {"locked", R"({"customers":{"demo":{"accounts":{"alice":{"locked":true}}}}})", plainLogin("alice", "Secret123"),
         "1.0.0", 403, 1999},
        {"old client", R"({"customers":{"demo":{"minClientVersion":"1.0.10"}}})", plainLogin("alice", "Secret123"),
         "1.0.9", 403, 1011},
        {"not JSON", "", "customerId=10001", "1.0.0", 400, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from the initial scenario, so one row's patch cannot reach the next.
        ASSERT_TRUE(orchsim().reset());
        if (*c.patch) {
            ASSERT_TRUE(orchsim().patchScenario(c.patch)) << orchsim().lastError();
        }
        const HttpReply reply = login(c.body, {}, c.version);
        expectRefused(reply, c.status, c.code);
    }
    // A locked account's message is the key the client cuts at its first dot.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{"alice":{"locked":true}}}}})"));
    EXPECT_EQ(login(plainLogin("alice", "Secret123")).json().value("message", ""), "user.locked.reason");
}

TEST_F(OrchsimLogin, NewerClientVersionsPassTheMinimum)
{
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"minClientVersion":"1.0.10"}}})"));
    // Versions are compared part by part as numbers: "1.0.10" meets the minimum, while the refusal
    // table shows "1.0.9" failing it.
    EXPECT_EQ(login(plainLogin("alice", "Secret123"), {}, "1.0.10").status, 200);
    EXPECT_EQ(login(plainLogin("alice", "Secret123"), {}, "1.0.10.1").status, 200); // more parts is newer
    EXPECT_EQ(login(plainLogin("alice", "Secret123"), {}, "2.0.0").status, 200);
}

// Runs each of its tests once per padding type given in the instantiation below.
class OrchsimEncryptedLogin : public OrchsimLogin, public ::testing::WithParamInterface<int> {};

TEST_P(OrchsimEncryptedLogin, DecryptsWithTheNegotiatedPadding)
{
    const int rsaType = GetParam();
    const std::string key = publicKey();
    // The client escapes for JSON before it encrypts; orchsim undoes that.
    const std::string password = R"(Se"c\r/et)";
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{"alice":{"password":"Se\"c\\r/et"}}}}})"));
    // Both the user and the password are escaped first and then encrypted with the padding under
    // test.
    const HttpReply reply = login(encryptedLogin(encryptedField(key, clientEscape("alice"), rsaType),
                                                 encryptedField(key, clientEscape(password), rsaType), rsaType));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_FALSE(tokenOf(reply).empty());

    // The plain form with the same password, for comparison.
    EXPECT_EQ(login(plainLogin("alice", password)).status, 200);

    // The other padding than the one named in the body does not decrypt.
    const HttpReply mixed = login(encryptedLogin(encryptedField(key, "alice", 1 - rsaType),
                                                 encryptedField(key, "Secret123", 1 - rsaType), rsaType));
    // The fields use the other padding while the body names this one, so decryption fails with
    // 1008.
    expectRefused(mixed, 403, 1008);
}

// Names the instances Oaep for 1 and Pkcs1 for 0.
INSTANTIATE_TEST_SUITE_P(Paddings, OrchsimEncryptedLogin, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "Oaep" : "Pkcs1"; });

TEST_F(OrchsimLogin, EncryptedCredentialRefusals)
{
    const std::string key = publicKey();
    // A freshly generated key that orchsim never issued, written as Base64 DER so the key text has
    // the right form.
    EVP_PKEY* foreign = EVP_RSA_gen(2048);
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(foreign, &der);
    const std::string foreignKey = base64(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length)));
    OPENSSL_free(der);
    EVP_PKEY* ours = publicKeyOf(key);
    // Encrypted with the right key and padding, but without the line feed and time.
    const std::string noTime = key + ":" + rsaEncrypt(ours, "Secret123", 1);
    EVP_PKEY_free(ours);
    EVP_PKEY_free(foreign);

    // The user field is valid in every row, so the password field alone decides the outcome.
    const std::string user = encryptedField(key, "alice", 1);
    struct Case {
        const char* name;
        std::string password;
        int status;
        int code;
    } cases[] = {
        {"ten minutes old", encryptedField(key, "Secret123", 1, nowMs() - 600000), 403, 1006},
        {"ten minutes ahead", encryptedField(key, "Secret123", 1, nowMs() + 600000), 403, 1006},
        {"another key", encryptedField(foreignKey, "Secret123", 1), 403, 1008},
        {"no time", noTime, 403, 1008},
        {"not Base64", key + ":%%%%", 403, 1008},
        {"no key text", "Secret123", 403, 1008},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(login(encryptedLogin(user, c.password, 1)), c.status, c.code);
    }
    // A padding the key reply did not offer is refused even when it would decrypt.
    ASSERT_TRUE(orchsim().patchScenario(R"({"rsaTypes":[1]})"));
    // With only padding 1 offered, a request using padding 0 is refused even though its fields are
    // consistent.
    expectRefused(login(encryptedLogin(encryptedField(key, "alice", 0), encryptedField(key, "Secret123", 0), 0)), 403,
                  1008);
    // A wider window accepts the old credential.
    ASSERT_TRUE(orchsim().patchScenario(R"({"credentialMaxSkewSeconds":3600})"));
    // A window of 3600 s covers the credential that is 600 s old.
    EXPECT_EQ(login(encryptedLogin(user, encryptedField(key, "Secret123", 1, nowMs() - 600000), 1)).status, 200);
}

TEST_F(OrchsimLogin, SecondFactorsTakeOverFromAPasswordLogin)
{
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{
        "sam":{"password":"pw","secondFactor":"sms","phoneNumber":"139****1234"},
        "tom":{"password":"pw","secondFactor":"totp"},
        "tim":{"password":"pw","secondFactor":"totp","otpBound":true}}}}})"))
        << orchsim().lastError();

    const Json sms = login(plainLogin("sam", "pw")).json();
    EXPECT_FALSE(sms.contains("X-DV-AUTH-HEADER"));
    // The SMS path gives no token; it echoes the phone number as configured and hands over a
    // 48-hex middle token.
    EXPECT_EQ(sms.value("phoneNumber", ""), "139****1234");
    EXPECT_TRUE(madeOf(sms.value("middleToken", ""), 48, kHex));

    const Json unbound = login(plainLogin("tom", "pw")).json();
    EXPECT_FALSE(unbound.contains("X-DV-AUTH-HEADER"));
    EXPECT_FALSE(unbound.value("otpMiddleToken", "").empty());
    // An unbound TOTP account receives a 32-character Base32 secret to bind.
    EXPECT_TRUE(madeOf(unbound.value("otpKey", ""), 32, kBase32));
    EXPECT_EQ(unbound.value("accountName", ""), "tom");
    // The same secret until it is bound.
    EXPECT_EQ(login(plainLogin("tom", "pw")).json().value("otpKey", ""), unbound.value("otpKey", ""));

    const Json bound = login(plainLogin("tim", "pw")).json();
    EXPECT_FALSE(bound.value("otpMiddleToken", "").empty());
    // A bound account gets a hand-over token but no secret.
    EXPECT_EQ(bound.value("otpKey", "x"), "");

    // The follow-up with a code: an unknown hand-over token is refused
    // (the codes themselves: orchsim_otp_test.cpp).
    std::string withCode = plainLogin("tom", "pw");
    // Removes the closing brace so the code fields can be appended.
    withCode.pop_back();
    // The hand-over token "feed" was never issued.
    expectRefused(login(withCode + R"(,"supportOtpCode":"123456","otpMiddleToken":"feed"})"), 403, 1012);
}

TEST_F(OrchsimLogin, AccountSettingsReachTheSuccessReply)
{
    // Each account setting in the scenario is passed through unchanged into the success reply.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{"alice":{
        "needResetPassword":true,"allowChangePass":false,"otpRecoverCode":"RC-1",
        "windowsProcessNameExpression":"^(av|fw)\\.exe$","windowsVersionList":["Windows 10","Windows 11"]}}}}})"))
        << orchsim().lastError();
    const HttpReply reply = login(plainLogin("alice", "Secret123"));
    ASSERT_EQ(reply.status, 200);
    const Json json = reply.json();
    EXPECT_TRUE(json.value("needResetPassword", false));
    EXPECT_FALSE(json.value("allowChangePass", true));
    EXPECT_EQ(json.value("otpRecoverCode", ""), "RC-1");
    EXPECT_EQ(json.value("windowsProcessNameExpression", ""), "^(av|fw)\\.exe$");
    EXPECT_EQ(json["windowsVersionList"], Json::array({"Windows 10", "Windows 11"}));
}

} // namespace
} // namespace vt::test
