// veltrane-cli login's account steps as a user runs them: the new password
// the server demands, read from standard input, and the privacy policy
// accepted on the command line.
#include "tests/auth/auth_fixture.h"
#include "tests/support/child_process.h"

namespace vt::test {
namespace {

// Runs the built veltrane-cli as a child process against the orchsim scenario served by AuthTest,
// feeding passwords on standard input and checking its exit status and output. SetUp gives carol
// the password Old-pass1, flags the account for a forced password change and installs one rule of
// at least eight characters. Each test then drives login_ with different input lines. The child's
// XDG configuration and runtime directories point into the fixture's home_, so it uses the
// directory whose settings the tests write and read.
class CliAccountTest : public AuthTest {
protected:
    void SetUp() override
    {
        AuthTest::SetUp();
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{
            "accounts":{"carol":{"password":"Old-pass1","needResetPassword":true}},
            "passwordRules":{"rules":[{"pwdRegularStr":"^.{8,}$","clientName":"At least 8 characters"}]}}}})"))
            << orchsim().lastError();
    }

    // veltrane-cli with `args` and `input`; its exit status and output.
    int cli(std::vector<std::string> args, const std::string& input, std::string& output)
    {
        // The binary path goes first, so args becomes the full argument vector. args is taken by
        // value, so login_ is left unchanged.
        args.insert(args.begin(), std::string(VT_BIN_DIR) + "/veltrane-cli");
        ChildProcess child;
        ChildProcess::Options options;
        options.input = input;
        options.environment = {{"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                               {"XDG_RUNTIME_DIR", home_.path().string()}};
        // A child that cannot start, or whose exit status is unknown, gives -1. No test expects
        // -1, so such a run fails its check.
        if (!child.start(args, options))
            return -1;
        const std::optional<int> status = child.waitExit();
        output = child.output();
        return status.value_or(-1);
    }

    const std::vector<std::string> login_{"login", "--customer", "demo", "--user", "carol", "--password-stdin"};
};

TEST_F(CliAccountTest, TheDemandedPasswordChangeTakesTheNewPasswordTwiceAndSignsInWithIt)
{
    std::string output;
    // The input lines are the old password, the new one and its confirmation. Five characters
    // break the eight-character rule, so the run exits 1 and prints the rule's text.
    EXPECT_EQ(cli(login_, "Old-pass1\nshort\nshort\n", output), 1) << output;
    EXPECT_NE(output.find("At least 8 characters"), std::string::npos) << output;
    // This new password keeps the rule but the confirmation differs, which also exits 1. Neither
    // refusal may reach the reset endpoint.
    EXPECT_EQ(cli(login_, "Old-pass1\nNew-pass22\nNew-pass2\n", output), 1) << output;
    EXPECT_NE(output.find("not taken"), std::string::npos) << output;
    EXPECT_TRUE(orchsim().requestsTo("/api/mobile/v2/resetpassword").empty());

    EXPECT_EQ(cli(login_, "Old-pass1\nNew-pass22\nNew-pass22\n", output), 0) << output;
    EXPECT_NE(output.find("The password was changed"), std::string::npos) << output;
    EXPECT_NE(output.find("Signed in as carol"), std::string::npos) << output;
    // Neither the old nor the new password may appear in the CLI's output or in the log.
    for (const char* secret : {"Old-pass1", "New-pass22"}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret;
        EXPECT_EQ(logText().find(secret), std::string::npos) << secret;
    }
    // A later login with the new password alone must not be asked for another change.
    EXPECT_EQ(cli(login_, "New-pass22\n", output), 0) << output;
    EXPECT_EQ(output.find("requires a new password"), std::string::npos) << output;
}

TEST_F(CliAccountTest, AcceptPrivacyShowsThePolicyAndRecordsTheAcceptance)
{
    // Turns off the forced change so only the privacy step applies. It also clears the stored
    // policy version and the agreement flag, so the policy counts as not accepted.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{"carol":{"needResetPassword":false}}}}})"));
    settings().writeProtectedString("PrivacyVersion", "");
    settings().writeInt("AgreePrivacyPolicy", 0);
    std::string output;
    EXPECT_EQ(cli(login_, "Old-pass1\n", output), 1) << output;
    EXPECT_NE(output.find("--accept-privacy"), std::string::npos) << output;

    std::vector<std::string> accepting = login_;
    accepting.push_back("--accept-privacy");
    EXPECT_EQ(cli(accepting, "Old-pass1\n", output), 0) << output;
    EXPECT_NE(output.find("Privacy policy: https://"), std::string::npos) << output;
    // The policy line must be printed before the sign-in message.
    EXPECT_LT(output.find("Privacy policy: "), output.find("Signed in as carol")) << output;
    EXPECT_EQ(settings().readInt("AgreePrivacyPolicy", 0), 1);
    EXPECT_EQ(settings().readProtectedString("PrivacyVersion"), "20240101");
}

}  // namespace
}  // namespace vt::test
