// veltrane-cli as a user runs it: sign in, keep a session with `connect`,
// look at it with `status` from another process and end it with
// `disconnect`. Real programs throughout: orchsim, veltrane-datapathd,
// veltrane-reg and veltrane-cli on libveltrane.so, in a private home.
// Every wait is for something to happen, bounded far above what it takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_socket.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace vt::test {
namespace {

constexpr auto kLimit = std::chrono::seconds(30);
constexpr auto kPollStep = std::chrono::milliseconds(10);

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

// A program of the build run as a child, standard input from a file and
// its output (both streams) into another, so that the test can wait for a
// line to appear.
class Child {
public:
    Child(const std::filesystem::path& folder, const std::string& name, std::vector<std::string> args,
          const std::string& input = {})
        : output_(folder / (name + "-" + std::to_string(++count_) + ".out"))
    {
        const auto inputPath = folder / (name + "-" + std::to_string(count_) + ".in");
        std::ofstream(inputPath) << input;
        const std::string program = std::string(VT_BIN_DIR) + "/" + name;
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (finish() == kStillRunning) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    static constexpr int kStillRunning = -1000;

    pid_t pid() const { return pid_; }
    std::string output() const
    {
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The exit status once the program has ended (-1 for a signal), or
    // kStillRunning after the limit.
    int finish()
    {
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (!ended()) {
            if (std::chrono::steady_clock::now() > until)
                return kStillRunning;
            std::this_thread::sleep_for(kPollStep);
        }
        return status_;
    }
    // Waits until the output holds `text`; false when the program ended or
    // the limit passed first.
    bool waitForOutput(const std::string& text)
    {
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < until) {
            if (output().find(text) != std::string::npos)
                return true;
            if (ended())
                return output().find(text) != std::string::npos;
            std::this_thread::sleep_for(kPollStep);
        }
        return false;
    }

private:
    // Reaps the program when it has ended and keeps its exit status.
    bool ended()
    {
        if (pid_ <= 0)
            return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return false;
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

    static inline int count_ = 0;
    std::filesystem::path output_;
    pid_t pid_ = -1;
    int status_ = -1;
};

struct Finished {
    int status = 0;
    std::string output;
};

class CliSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env_.set("XDG_DATA_HOME", (home_.path() / "data").string());
        env_.set("XDG_CONFIG_HOME", (home_.path() / "config").string());
        env_.set("XDG_RUNTIME_DIR", (home_.path() / "run").string());
        env_.set("VELTRANE_FILTER_DIR", home_.path().string());
        env_.unset("VELTRANE_CA_FILE");
        std::filesystem::create_directories(sockets());
        std::filesystem::permissions(home_.path() / "run", std::filesystem::perms::owner_all);
        std::filesystem::permissions(sockets(), std::filesystem::perms::owner_all);

        ASSERT_TRUE(orchsim_.start({false, kScenario, {}})) << orchsim_.log();
        datapathd_.emplace(home_.path(), "veltrane-datapathd",
                           std::vector<std::string>{"--socket-dir", sockets().string(), "--up-delay-ms", "20"});
        ASSERT_TRUE(socketsAnswer()) << datapathd_->output();
        for (const char* name : {"AuthDirectoryPrimary", "AuthDirectoryBackup"})
            ASSERT_EQ(run({"veltrane-reg", "set", name, "sz", orchsim_.directoryUrl()}).status, 0);
    }

    std::filesystem::path sockets() const { return home_.path() / "run" / "pexlin"; }
    std::filesystem::path pidFile() const { return sockets() / "veltrane-cli.pid"; }

    bool socketsAnswer()
    {
        const auto until = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < until) {
            bool all = true;
            for (const char* name : {"service.sock", "dispatch.sock", "events.sock"}) {
                platform::LocalStream probe;
                all = all && probe.connect(sockets() / name, 0) == platform::SocketResult::Ok;
            }
            if (all)
                return true;
            std::this_thread::sleep_for(kPollStep);
        }
        return false;
    }

    Finished run(std::vector<std::string> words, const std::string& input = {})
    {
        const std::string name = words.front();
        words.erase(words.begin());
        Child child(home_.path(), name, words, input);
        Finished result;
        result.status = child.finish();
        result.output = child.output();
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

    TempFolder home_;
    ScopedEnv env_;
    OrchsimProcess orchsim_;
    std::optional<Child> datapathd_;
};

TEST_F(CliSessionTest, ConnectStatusAndDisconnectFromAnotherProcess)
{
    signIn();
    Child connect(home_.path(), "veltrane-cli", {"connect", "--interval-ms", "100", "--follow-log"});
    // The connecting step may be over between two looks at it.
    ASSERT_TRUE(connect.waitForOutput(" -> connected")) << connect.output();
    ASSERT_TRUE(connect.waitForOutput("received")) << connect.output();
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
    EXPECT_EQ(connect.finish(), 0);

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
