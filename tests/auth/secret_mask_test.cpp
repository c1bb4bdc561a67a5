// Secrets in logged request and reply bodies: each secret member's string
// value becomes "***", whatever the layout around it.
#include <gtest/gtest.h>

#include "auth/login_notify.h"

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
        MaskCase{R"({"user":"alice","password":"S3cret","otpKey":"JBSW"})",
                 R"({"user":"alice","password":"***","otpKey":"***"})"},
        MaskCase{R"({"middleToken":"a\"b","oldPassword" : "x"})", R"({"middleToken":"***","oldPassword" : "***"})"},
        // Laid out over lines: the line feed and return are blanks too.
        MaskCase{"{\n  \"password\":\r\n  \"S3cret\",\n  \"encryptPassword\"\n: \"QUJD\"\n}",
                 "{\n  \"password\":\r\n  \"***\",\n  \"encryptPassword\"\n: \"***\"\n}"},
        // A key whose closing quote opens the next occurrence of the key.
        MaskCase{R"("otpKey"otpKey" : "JBSW")", R"("otpKey"otpKey" : "***")"},
        // Values that are not strings, names that only contain a key, and
        // an unclosed value.
        MaskCase{R"({"supportOtpCode":true,"mypassword":"v","X-DV-AUTH-HEADER":"tok)",
                 R"({"supportOtpCode":true,"mypassword":"v","X-DV-AUTH-HEADER":"***)"}));

}  // namespace
}  // namespace vt::test
