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
        // A value that ends in a lone backslash.
        MaskCase{R"({"password":"ab\)", R"({"password":"***)"},
        MaskCase{"", ""}));

}  // namespace
}  // namespace vt::test
