// veltrane-cli as a user runs it: sign in, keep a session with `connect`,
// look at it with `status` from another process and end it with
// `disconnect`. Real programs throughout: orchsim, veltrane-datapathd,
// veltrane-reg and veltrane-cli on libveltrane.so, in a private home.
// Every wait is for something to happen, bounded far above what it takes.
#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/scoped_env.h"
#include "tests/support/secret_scan.h"

namespace vt::test {
namespace {

constexpr std::chrono::milliseconds kLimit = std::chrono::seconds(30);
constexpr int kStillRunning = -1000;

constexpr char kScenario[] = R"({
  "credentialMaxSkewSeconds": 8640000,
  "customers": {
    "demo": {
      "id": 10001,
      "accounts": {"alice": {"password": "Secret123"}},
      "filterList": {"siteTemplateId": "t1", "version": 1, "ipSetMode": 0,
                     "whiteIpSet": ["10.20.0.0/16"], "blackIpSet": []}
    }
  }
})";

// A program of the build started with its arguments and standard input.
std::unique_ptr<ChildProcess> startProgram(const std::string& name, std::vector<std::string> args,
                                           const std::string& input = {})
{
    args.insert(args.begin(), std::string(VT_BIN_DIR) + "/" + name);
    auto child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.input = input;
    EXPECT_TRUE(child->start(args, options)) << name << " did not start";
    return child;
}

struct Finished {
    int status = 0;
    std::string output;
};

class CliSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(orchsim_.start({false, kScenario, {}})) << orchsim_.log();
        ASSERT_TRUE(datapathd_.start({"--up-delay-ms", "20"})) << datapathd_.log();
        for (const char* name : {"AuthDirectoryPrimary", "AuthDirectoryBackup"})
            ASSERT_EQ(run({"veltrane-reg", "set", name, "sz", orchsim_.directoryUrl()}).status, 0);
    }

    // No file the programs wrote holds the password, a token or the key.
    void TearDown() override
    {
        std::vector<std::string> secrets = orchsim_.issuedTokens();
        secrets.insert(secrets.end(), {"Secret123", valueCipherKeyText()});
        EXPECT_TRUE(noSecretsUnder(home_.path(), secrets));
    }

    std::filesystem::path pidFile() const { return home_.runtimeFolder() / "veltrane-cli.pid"; }

    // Runs a program of the build to its end.
    Finished run(std::vector<std::string> words, const std::string& input = {})
    {
        const std::string name = words.front();
        words.erase(words.begin());
        const auto child = startProgram(name, words, input);
        Finished result;
        result.status = child->waitExit(kLimit).value_or(kStillRunning);
        result.output = child->output();
        return result;
    }

    Finished cli(std::vector<std::string> words, const std::string& input = {})
    {
        words.insert(words.begin(), "veltrane-cli");
        return run(words, input);
    }

    void signIn()
    {
        const Finished login =
            cli({"login", "--customer", "demo", "--user", "alice", "--password-stdin"}, "Secret123\n");
        ASSERT_EQ(login.status, 0) << login.output;
    }

    PrivateHome home_;
    OrchsimProcess orchsim_;
    // The CLI finds the datapath service in its private runtime folder.
    DatapathdProcess datapathd_{home_.runtimeFolder()};
};

// The connect command sleeps until something happens; each way a session
// ends wakes it: a signal, or the time --seconds gave it.
TEST_F(CliSessionTest, ConnectEndsOnASignalOrWhenItsTimeIsUp)
{
    signIn();
    struct Case {
        std::vector<std::string> args;
        int signal;  // 0: none sent
        const char* reason;
    };
    const Case cases[] = {
        {{"connect"}, SIGINT, "Disconnecting (interrupted)"},
        {{"connect"}, SIGHUP, "Disconnecting (the terminal went away)"},
        {{"connect", "--seconds", "2"}, 0, "Disconnecting (time is up)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto session = startProgram("veltrane-cli", c.args);
        ChildProcess& connect = *session;
        ASSERT_TRUE(connect.waitForOutput(" -> connected", kLimit)) << connect.output();
        if (c.signal != 0)
            connect.kill(c.signal);
        EXPECT_EQ(connect.waitExit(kLimit), 0) << connect.output();
        const std::string shown = connect.output();
        for (const char* line : {c.reason, "Disconnect finished with code 0"})
            EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
        EXPECT_FALSE(std::filesystem::exists(pidFile()));
    }
}

TEST_F(CliSessionTest, ConnectStatusAndDisconnectFromAnotherProcess)
{
    signIn();
    const auto session = startProgram("veltrane-cli", {"connect", "--interval-ms", "100", "--follow-log"});
    ChildProcess& connect = *session;
    // The connecting step may be over between two looks at it.
    ASSERT_TRUE(connect.waitForOutput(" -> connected", kLimit)) << connect.output();
    ASSERT_TRUE(connect.waitForOutput("received", kLimit)) << connect.output();
    const std::string running = "process " + std::to_string(connect.pid()) + ")";

    const Finished status = cli({"status"});
    EXPECT_EQ(status.status, 0) << status.output;
    EXPECT_NE(status.output.find("A connect session is running (" + running), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("Tunnel counters (from the datapath service): sent "), std::string::npos)
        << status.output;

    const Finished second = cli({"connect"});
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_NE(second.output.find("already running (" + running), std::string::npos) << second.output;

    const Finished disconnect = cli({"disconnect"});
    EXPECT_EQ(disconnect.status, 0) << disconnect.output;
    EXPECT_NE(disconnect.output.find("has ended"), std::string::npos) << disconnect.output;
    // The pid file is released last, so the session is over once disconnect returns.
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    EXPECT_EQ(connect.waitExit(kLimit), 0);

    const std::string shown = connect.output();
    for (const char* line :
         {"step: disconnected -> ", "Connect finished with code 0", "log  ", "Start connecting", "Heartbeat started",
          "Disconnecting (asked to end)", "step: disconnecting -> disconnected", "Disconnect finished with code 0"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;

    bool reported = false;
    for (const auto& entry : orchsim_.journal())
        reported = reported || (entry.method == "POST" && entry.target == "/api/mobile/v2/disconnect");
    EXPECT_TRUE(reported) << "the orchestrator was not told about the disconnect";

    for (const char* command : {"status", "disconnect"}) {
        const Finished none = cli({command});
        EXPECT_EQ(none.status, 1) << command << ": " << none.output;
        EXPECT_NE(none.output.find("No connect session is running"), std::string::npos) << none.output;
    }
}

TEST_F(CliSessionTest, FailedConnectReportsTheCodeAndLeavesNoSession)
{
    // No sign-in: the controller has no account and no token to connect with.
    const Finished connect = cli({"connect"});
    EXPECT_EQ(connect.status, 1) << connect.output;
    EXPECT_NE(connect.output.find("Connect failed with code "), std::string::npos) << connect.output;
    EXPECT_FALSE(std::filesystem::exists(pidFile()));
    EXPECT_EQ(cli({"status"}).status, 1);
}

// A remote-access connect on the real backend without its helper: the
// person reads what is missing as a sentence, then the code.
TEST_F(CliSessionTest, ATunnelFailureIsSaidInASentence)
{
    ASSERT_TRUE(orchsim_.patchScenario(
        R"({"customers":{"demo":{"connect":{"mode":"VCPE","readyAfterPolls":0,"gateway":"192.0.2.9"}}}})"))
        << orchsim_.lastError();
    signIn();
    ScopedEnv env;
    env.unset("VT_TUNNEL_BACKEND");
    env.set("VT_TUNNELD_SOCKET", (home_.path() / "no-helper.sock").string());
    const Finished connect = cli({"connect"});
    EXPECT_EQ(connect.status, 1) << connect.output;
    const size_t sentence = connect.output.find("Connect failed: The tunnel helper (veltrane-tunneld) is not running.");
    const size_t code = connect.output.find("Connect failed with code 711: RasDial failed with error code 711");
    ASSERT_NE(sentence, std::string::npos) << connect.output;
    ASSERT_NE(code, std::string::npos) << connect.output;
    EXPECT_LT(sentence, code);
}

TEST_F(CliSessionTest, UsageErrorsStartNothing)
{
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"connect", "--interval-ms", "5"},
                                               {"connect", "--seconds", "-1"},
                                               {"connect", "--bogus"},
                                               {"status", "extra"},
                                               {"disconnect", "--wait-seconds", "x"}}) {
        const Finished result = cli(words);
        EXPECT_EQ(result.status, 2) << words.front() << ": " << result.output;
        EXPECT_FALSE(std::filesystem::exists(pidFile()));
    }
}

} // namespace
} // namespace vt::test
