// Secrets in logged request and reply bodies: each secret member's string
// value becomes "***", whatever the layout around it.
#include "core/secret_mask.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

struct MaskCase {
    const char* body;
    const char* masked;
};

class SecretMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SecretMask, HidesEverySecretValue)
{
    EXPECT_EQ(MaskSecrets(GetParam().body), GetParam().masked);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SecretMask,
    ::testing::Values(
        // Sign-in bodies.
        MaskCase{R"({"user":"alice","password":"S3cret","otpKey":"JBSW"})",
                 R"({"user":"alice","password":"***","otpKey":"***"})"},
        MaskCase{R"({"middleToken":"a\"b","oldPassword" : "x"})", R"({"middleToken":"***","oldPassword" : "***"})"},
        MaskCase{R"({"otpMiddleToken":"m1","otpRecoverCode":"r2","token":"t3","userName":"alice"})",
                 R"({"otpMiddleToken":"***","otpRecoverCode":"***","token":"***","userName":"alice"})"},
        // Password change and reset bodies: old and new passwords in clear
        // or encrypted, verification codes and the reset's middle tokens.
        MaskCase{R"({"oldPassword":"a","newPassword":"b","oldEncryptPassword":"c","newEncryptPassword":"d"})",
                 R"({"oldPassword":"***","newPassword":"***","oldEncryptPassword":"***","newEncryptPassword":"***"})"},
        MaskCase{R"({"phone":"138","verification":"123456","phoneMiddleToken":"p","emailMiddleToken":"e"})",
                 R"({"phone":"138","verification":"***","phoneMiddleToken":"***","emailMiddleToken":"***"})"},
        MaskCase{R"({"forgetPasswordMiddleToken" :  "f\\" , "X-DV-AUTH-HEADER": "h"})",
                 R"({"forgetPasswordMiddleToken" :  "***" , "X-DV-AUTH-HEADER": "***"})"},
        // Laid out over lines: the line feed and return are blanks too.
        MaskCase{"{\n  \"password\":\r\n  \"S3cret\",\n  \"encryptPassword\"\n: \"QUJD\"\n}",
                 "{\n  \"password\":\r\n  \"***\",\n  \"encryptPassword\"\n: \"***\"\n}"},
        MaskCase{"{\"newPassword\"\t:\t\"b\"}", "{\"newPassword\"\t:\t\"***\"}"},
        // A key whose closing quote opens the next occurrence of the key.
        MaskCase{R"("otpKey"otpKey" : "JBSW")", R"("otpKey"otpKey" : "***")"},
        MaskCase{R"("token"token":"t")", R"("token"token":"***")"},
        // Every occurrence of a member.
        MaskCase{R"([{"token":"a"},{"token":"b"}])", R"([{"token":"***"},{"token":"***"}])"},
        // Values that are not strings, names that only contain a key, and
        // an unclosed value.
        MaskCase{R"({"supportOtpCode":true,"mypassword":"v","X-DV-AUTH-HEADER":"tok)",
                 R"({"supportOtpCode":true,"mypassword":"v","X-DV-AUTH-HEADER":"***)"},
        MaskCase{R"({"token":null,"accessToken":"v","Password":"v","verification":12})",
                 R"({"token":null,"accessToken":"v","Password":"v","verification":12})"},
        // What a sign-on exchanges for a session.
        MaskCase{R"({"authorizationCode":"c1","codeVerifier":"v2","authCode":"d3","redirectUri":"com.pexlin://redirect"})",
                 R"({"authorizationCode":"***","codeVerifier":"***","authCode":"***","redirectUri":"com.pexlin://redirect"})"},
        // A value that ends in a lone backslash.
        MaskCase{R"({"password":"ab\)", R"({"password":"***)"},
        MaskCase{"", ""}));

TEST(RedirectMask, EveryParameterValueButStateAndErrorsIsHidden)
{
    const MaskCase cases[] = {
        // The code under whatever name the server chose; state stays.
        {"com.pexlin://redirect?code=AbC.123&state=s-9", "com.pexlin://redirect?code=***&state=s-9"},
        {"com.pexlin://redirect?authCode=d1&state=s", "com.pexlin://redirect?authCode=***&state=s"},
        {"com.pexlin://redirect?ticket=t1&x_code=t2", "com.pexlin://redirect?ticket=***&x_code=***"},
        // A fragment, and the errors an identity provider sends back.
        {"com.pexlin://redirect#access_token=a&error=denied&error_description=No+way",
         "com.pexlin://redirect#access_token=***&error=denied&error_description=No+way"},
        // A command line holding the address, quoted or not.
        {R"(veltrane "com.pexlin://redirect?code=q1&state=s" --x)", R"(veltrane "com.pexlin://redirect?code=***&state=s" --x)"},
        {"veltrane com.pexlin://redirect?code=q1 next", "veltrane com.pexlin://redirect?code=*** next"},
        // A state value cannot carry a code past the mask.
        {"com.pexlin://redirect?state=a?code=c2", "com.pexlin://redirect?state=a?code=***"},
        // Names without a value, empty values and plain text stay as they are.
        {"com.pexlin://redirect?flag&code=&x", "com.pexlin://redirect?flag&code=&x"},
        {"no address here", "no address here"},
        {"", ""},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(MaskRedirectParameters(c.body), c.masked) << c.body;
}

}  // namespace
}  // namespace vt::test
