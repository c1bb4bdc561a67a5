// veltrane-cli login with an account whose organisation sends a code by
// SMS: the code is asked for as the next line of standard input, the test
// reads it as the phone would show it (orchsim's admin view of the codes it
// sent) and types it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/secret_scan.h"

namespace vt::test {
namespace {

// Signs in through veltrane-cli with an account that must also type a code sent by SMS, giving the
// password and later the code on standard input that stays open. SetUp starts orchsim with the
// scenario and uses veltrane-reg to point both auth directory entries at it and to set the privacy
// version. Each test starts login, waits for its "was sent to" prompt, reads the code orchsim
// recorded through its admin view and writes it to the login. Every code read is kept in codes_,
// so TearDown can check that it, the issued tokens, the password and the cipher key were never
// written under the private home.
constexpr std::chrono::milliseconds kSmsLimit = std::chrono::seconds(30);

// The only account has the sms second factor, so a password alone cannot finish the login.
constexpr char kSmsScenario[] = R"({
  "credentialMaxSkewSeconds": 8640000,
  "customers": {
    "demo": {
      "id": 10001,
      "accounts": {"carol": {"password": "Secret123", "secondFactor": "sms", "phoneNumber": "138****0000"}}
    }
  }
})";

class CliSmsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(orchsim_.start({false, kSmsScenario, {}})) << orchsim_.log();
        for (const char* name : {"AuthDirectoryPrimary", "AuthDirectoryBackup"})
            ASSERT_EQ(program("veltrane-reg", {"set", name, "sz", orchsim_.directoryUrl()})->waitExit(kSmsLimit), 0);
        ASSERT_EQ(program("veltrane-reg", {"set", "PrivacyVersion", "protected", "newest"})->waitExit(kSmsLimit), 0);
    }
    void TearDown() override
    {
        std::vector<std::string> secrets = orchsim_.issuedTokens();
        // The typed codes count as secrets too: none of them may end up in a file the programs
        // wrote.
        secrets.insert(secrets.end(), codes_.begin(), codes_.end());
        secrets.insert(secrets.end(), {"Secret123", valueCipherKeyText()});
        EXPECT_TRUE(noSecretsUnder(home_.path(), secrets));
    }

    std::unique_ptr<ChildProcess> program(const std::string& name, std::vector<std::string> args,
                                          const std::string& input = {}, bool moreInput = false)
    {
        args.insert(args.begin(), std::string(VT_BIN_DIR) + "/" + name);
        auto child = std::make_unique<ChildProcess>();
        ChildProcess::Options options;
        options.input = input;
        // Keeping input open lets writeInput send further lines after the start; the tests send
        // the code only once the prompt has appeared.
        options.moreInputLater = moreInput;
        EXPECT_TRUE(child->start(args, options)) << name << " did not start";
        return child;
    }
    std::unique_ptr<ChildProcess> login()
    {
        return program("veltrane-cli", {"login", "--customer", "demo", "--user", "carol", "--password-stdin"},
                       "Secret123\n", true);
    }
    // The `count`th code orchsim sent for the SMS step, as the phone shows it.
    std::string codeOnThePhone(size_t count)
    {
        std::string code;
        // eventually repeats the lambda until it returns true or kSmsLimit passes. The admin list
        // holds codes of every channel, so only "sms-login" entries count. count is 1-based: with
        // two codes sent, count 2 picks sent[1], the second one. If that many codes never arrive,
        // code stays empty and the caller's ASSERT_FALSE stops the test.
        eventually(
            [&] {
                const nlohmann::json state =
                    nlohmann::json::parse(orchsim_.call("GET", "/__admin/password-reset").body);
                std::vector<std::string> sent;
                for (const auto& entry : state["codes"])
                    if (entry["channel"] == "sms-login")
                        sent.push_back(entry["code"].get<std::string>());
                if (sent.size() >= count)
                    code = sent[count - 1];
                return !code.empty();
            },
            kSmsLimit);
        // Only a code that was found goes into the list used by the secret scan.
        if (!code.empty())
            codes_.push_back(code);
        return code;
    }

    PrivateHome home_;
    OrchsimProcess orchsim_;
    std::vector<std::string> codes_;
};

TEST_F(CliSmsTest, TheCodeTypedAfterASecondSendSignsIn)
{
    auto cli = login();
    ASSERT_TRUE(cli->waitForOutput("was sent to 138****0000", kSmsLimit)) << cli->output();
    const std::string first = codeOnThePhone(1);
    ASSERT_FALSE(first.empty());
    // An empty line sends a new code, which replaces the first.
    ASSERT_TRUE(cli->writeInput("\n"));
    const std::string second = codeOnThePhone(2);
    ASSERT_FALSE(second.empty());
    // The leading space checks that blanks around a typed code are accepted.
    ASSERT_TRUE(cli->writeInput(" " + second + "\n"));
    EXPECT_EQ(cli->waitExit(kSmsLimit), 0) << cli->output();
    EXPECT_NE(cli->output().find("Signed in as carol (customer demo)"), std::string::npos) << cli->output();

    // The session token is stored for `veltrane-cli connect`, with the account.
    auto token = program("veltrane-reg", {"get", "--protected", "AuthToken"});
    ASSERT_EQ(token->waitExit(kSmsLimit), 0);
    // The last issued token is the one this sign-in produced.
    EXPECT_NE(token->output().find(orchsim_.issuedTokens().back()), std::string::npos);
    auto user = program("veltrane-reg", {"get", "--protected", "Username"});
    ASSERT_EQ(user->waitExit(kSmsLimit), 0);
    EXPECT_NE(user->output().find("carol"), std::string::npos);
    EXPECT_EQ(cli->output().find(second), std::string::npos) << "the code is not echoed";
}

TEST_F(CliSmsTest, AWrongCodeFailsWithTheServersTextAndStoresNothing)
{
    auto cli = login();
    ASSERT_TRUE(cli->waitForOutput("was sent to", kSmsLimit)) << cli->output();
    const std::string sent = codeOnThePhone(1);
    // Picks a six-digit code that differs from the one sent: 111111 if orchsim happened to send
    // 000000, otherwise 000000. The code is then wrong whatever value orchsim chose.
    ASSERT_TRUE(cli->writeInput(std::string(sent == "000000" ? "111111" : "000000") + "\n"));
    EXPECT_EQ(cli->waitExit(kSmsLimit), 1) << cli->output();
    EXPECT_NE(cli->output().find("Sign-in failed with code 403"), std::string::npos) << cli->output();
    auto token = program("veltrane-reg", {"get", "--protected", "AuthToken"});
    // Its exit status is not checked; only its output must hold none of the issued tokens.
    token->waitExit(kSmsLimit);
    for (const std::string& issued : orchsim_.issuedTokens())
        EXPECT_EQ(token->output().find(issued), std::string::npos);
}

}  // namespace
}  // namespace vt::test
