// The main window of the real program when things go wrong around a
// connected session: the local datapath service dies (the heartbeat loses
// the tunnel counters, the session ends and the window offers "Connect"
// again, which works once the service is back); the orchestrator dies (the
// heartbeat's failures leave the session up, the disconnect still ends it
// without the server, and a connect without a server ends in a failure the
// window shows); a second start of the program while connected brings the
// closed (minimised: the desktop has no tray) window back and ends, the
// session going on; a program that the
// sign-in reply's process rule requires keeps the login window (which names
// it) until it runs, and once it ends and the rule comes again in a
// heartbeat reply, the session ends and the restarted program's login
// window names it. Through every step the window's accessible tree answers
// and its buttons act.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/settings_store.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "tests/ui_atspi/client_desktop.h"

using namespace vt::test;

namespace main_window_trouble {

const Wanted kTroubleWindow{ATSPI_ROLE_DIALOG, "Veltrane"};
const Wanted kTroubleCustomerId{ATSPI_ROLE_TEXT, "Customer ID"};
const Wanted kTroubleContinue{ATSPI_ROLE_PUSH_BUTTON, "Continue"};
const Wanted kTroubleUserName{ATSPI_ROLE_TEXT, "User name"};
const Wanted kTroublePassword{ATSPI_ROLE_PASSWORD_TEXT, "Password"};
const Wanted kTroubleLogin{ATSPI_ROLE_PUSH_BUTTON, "Login"};
const Wanted kTroubleConnect{ATSPI_ROLE_PUSH_BUTTON, "Connect"};
const Wanted kTroubleDisconnect{ATSPI_ROLE_PUSH_BUTTON, "Disconnect"};
const Wanted kTroubleStopOk{ATSPI_ROLE_PUSH_BUTTON, "OK"};
const Wanted kTroubleClose{ATSPI_ROLE_PUSH_BUTTON, "Close"};

constexpr std::chrono::seconds kTroubleLimit{40};
// What the window says when a connect finds no datapath service, or no server.
constexpr char kNoService[] = "datapath service is not installed or not running";
constexpr char kNoServer[] = "Cannot connect to the server";

// The customer's filter list (every connect downloads it) and a heartbeat
// every second, so that the session meets the trouble within a second.
constexpr char kTroubleScenario[] = R"({"customers":{"demo":{"filterList":{"siteTemplateId":"t1","version":1,
    "ipSetMode":0,"whiteIpSet":["10.20.0.0/16"],"blackIpSet":[]},"connect":{"fields":{"heartbeatInterval":1}}}}})";

// Kills the one process started with `argument` (its private folder) at
// once, as a crash would: no clean-up, its sockets left behind.
testing::AssertionResult crash(const std::string& argument)
{
    const std::vector<pid_t> pids = processesWith(argument);
    if (pids.size() != 1)
        return testing::AssertionFailure() << pids.size() << " processes run with " << argument;
    if (::kill(pids.front(), SIGKILL) != 0)
        return testing::AssertionFailure() << "cannot kill " << pids.front();
    return testing::AssertionSuccess();
}

class MainWindowUnderTrouble : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(datapathd_.start({"--up-delay-ms", "20"})) << datapathd_.log(); }

    // Points the client at `server` instead of the program's shared orchsim
    // (a test that kills its orchestrator); before start().
    void useOwnOrchestrator(OrchsimProcess& server)
    {
        OrchsimOptions options;
        options.tls = true;
        ASSERT_TRUE(server.start(options)) << server.log();
        const vt::SettingsStore& store = vt::settings();
        ASSERT_TRUE(store.writeString("AuthDirectoryPrimary", server.directoryUrl()));
        ASSERT_TRUE(store.writeString("AuthDirectoryBackup", server.directoryUrl()));
        orchsim_ = &server;
        extra_["VELTRANE_CA_FILE"] = server.caFile().string();
    }

    // Starts the program, signs in as alice and waits for the connection
    // the window makes by itself.
    void signInAndConnect()
    {
        ASSERT_TRUE(orchsim().patchScenario(kTroubleScenario)) << orchsim().lastError();
        ASSERT_TRUE(client_.start(extra_));
        type(kTroubleCustomerId, "demo");
        pressNamed(kTroubleContinue);
        type(kTroubleUserName, "alice");
        type(kTroublePassword, "Secret123");
        pressNamed(kTroubleLogin);
        ASSERT_TRUE(findShowing(app(), kTroubleWindow, window_)) << client_.output();
        ASSERT_TRUE(shows(kTroubleDisconnect)) << client_.output() << client_.home().logText();
    }

    OrchsimProcess& orchsim() { return orchsim_ ? *orchsim_ : desktopEnvironment().orchsim(); }
    const Accessible& app() const { return client_.application(); }

    void type(const Wanted& wanted, const std::string& text)
    {
        Accessible box;
        ASSERT_TRUE(findShowing(app(), wanted, box)) << client_.output();
        ASSERT_TRUE(typeText(box, text));
    }

    void pressNamed(const Wanted& wanted, std::chrono::milliseconds limit = kWaitLimit)
    {
        Accessible button;
        ASSERT_TRUE(findShowing(app(), wanted, button, limit)) << wanted.name << "\n" << client_.output();
        ASSERT_TRUE(waitUntilEnabled(button, limit)) << wanted.name;
        ASSERT_TRUE(press(button)) << wanted.name;
    }

    // The connect button names the state: "Connect", "Connecting", "Disconnect".
    testing::AssertionResult shows(const Wanted& button)
    {
        Accessible found;
        return findShowing(window_, button, found, kTroubleLimit);
    }

    // The button shows `button` and stays enabled: the window answers and a
    // person can act on it.
    testing::AssertionResult settlesOn(const Wanted& button)
    {
        Accessible found;
        testing::AssertionResult shown = findShowing(window_, button, found, kTroubleLimit);
        if (!shown)
            return shown;
        return waitUntilEnabled(found, kTroubleLimit);
    }

    void disconnectByHand()
    {
        pressNamed(kTroubleDisconnect);
        pressNamed(kTroubleStopOk);
        ASSERT_TRUE(settlesOn(kTroubleConnect)) << client_.home().logText();
    }

    bool logHas(const std::string& text) { return logCount(text) > 0; }
    size_t logCount(const std::string& text)
    {
        const std::string log = client_.home().logText();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++count;
        return count;
    }
    // The window shows `text` (in its prompt at the top, say).
    bool windowHolds(const std::string& text) { return window_.describeTree().find(text) != std::string::npos; }
    size_t requestsTo(const std::string& path) { return orchsim().requestsUnder(path).size(); }

    ClientOnDesktop client_;
    DatapathdProcess datapathd_{client_.home().runtimeFolder()};
    OrchsimProcess* orchsim_ = nullptr;
    std::map<std::string, std::string> extra_;
    Accessible window_;
};

TEST_F(MainWindowUnderTrouble, TheDatapathServiceDiesWhileConnectedAndTheWindowOffersAConnectThatWorksOnceItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(signInAndConnect());
    ASSERT_TRUE(crash(datapathd_.socketFolder().string()));

    // The heartbeat loses the tunnel's counters, the session ends and the
    // new attempts find no service: the window says so and ends on "Connect".
    EXPECT_TRUE(eventually([&] { return windowHolds(kNoService); }, kTroubleLimit))
        << client_.home().logText() << window_.describeTree();
    ASSERT_TRUE(eventually([&] { return logHas("[INFO] Disconnected"); }, kTroubleLimit)) << client_.home().logText();
    ASSERT_TRUE(settlesOn(kTroubleConnect)) << client_.home().logText() << window_.describeTree();
    EXPECT_TRUE(client_.process().running());

    // The service comes back; the person connects again.
    EXPECT_FALSE(datapathd_.running());
    ASSERT_TRUE(datapathd_.start({"--up-delay-ms", "20"})) << datapathd_.log();
    pressNamed(kTroubleConnect);
    ASSERT_TRUE(shows(kTroubleDisconnect)) << client_.home().logText();
    EXPECT_TRUE(eventually([&] { return datapathd_.stateValue("datapath") == "up"; }))
        << "the window shows a connection without a datapath";
    ASSERT_NO_FATAL_FAILURE(disconnectByHand());
}

TEST_F(MainWindowUnderTrouble, TheOrchestratorDiesWhileConnectedTheSessionGoesOnAndEndsWithoutIt)
{
    OrchsimProcess server;
    ASSERT_NO_FATAL_FAILURE(useOwnOrchestrator(server));
    ASSERT_NO_FATAL_FAILURE(signInAndConnect());
    ASSERT_TRUE(crash(server.stateDir().string()));

    // A heartbeat without an answer changes nothing: the next one tries again.
    ASSERT_TRUE(eventually([&] { return logHas("Heartbeat failed"); }, kTroubleLimit))
        << client_.home().logText();
    Accessible disconnect;
    ASSERT_TRUE(findShowing(window_, kTroubleDisconnect, disconnect)) << window_.describeTree();
    EXPECT_EQ(datapathd_.stateValue("datapath"), "up");

    // The disconnect cannot tell the server, and ends the session anyway.
    ASSERT_NO_FATAL_FAILURE(disconnectByHand());
    EXPECT_TRUE(eventually([&] { return datapathd_.stateValue("datapath") == "down"; }))
        << "the datapath still runs after the disconnect";

    // A connect without a server fails (after a silent second attempt) and
    // says so; the window stays usable.
    const size_t ends = logCount("[INFO] Disconnected");
    pressNamed(kTroubleConnect);
    ASSERT_TRUE(eventually([&] { return logCount("[INFO] Disconnected") > ends; }, kTroubleLimit))
        << client_.home().logText();
    EXPECT_TRUE(eventually([&] { return windowHolds(kNoServer); })) << window_.describeTree();
    ASSERT_TRUE(settlesOn(kTroubleConnect)) << client_.home().logText() << window_.describeTree();
    EXPECT_TRUE(client_.process().running());
}

TEST_F(MainWindowUnderTrouble, ASecondStartWhileConnectedBringsTheHiddenWindowBackAndEnds)
{
    ASSERT_NO_FATAL_FAILURE(signInAndConnect());
    const size_t connects = requestsTo("/api/mobile/v2/connect");

    // The close button minimises the window: this desktop has no tray to
    // hide it into.
    pressNamed(kTroubleClose);
    ASSERT_TRUE(eventually([&] {
        return client_.home().logText().find("minimised instead of hidden") != std::string::npos;
    })) << client_.home().logText();
    ASSERT_TRUE(client_.process().running()) << "the program ended with its window\n" << client_.home().logText();

    ChildProcess second;
    ChildProcess::Options options;
    options.environment = client_.environment();
    ASSERT_TRUE(second.start({std::string(VT_BIN_DIR) + "/veltrane"}, options));
    const std::optional<int> status = second.waitExit();
    ASSERT_TRUE(status.has_value()) << "the second start still runs\n"
                                    << second.output() << client_.home().logText();
    EXPECT_EQ(*status, 0) << second.output();

    EXPECT_TRUE(eventually([&] { return window_.showing(); })) << "the window did not come back\n"
                                                               << client_.home().logText();
    Accessible disconnect;
    EXPECT_TRUE(findShowing(window_, kTroubleDisconnect, disconnect)) << window_.describeTree();
    EXPECT_TRUE(client_.process().running());
    EXPECT_EQ(requestsTo("/api/mobile/v2/connect"), connects) << "the second start touched the session";
    EXPECT_EQ(datapathd_.stateValue("datapath"), "up");
    ASSERT_NO_FATAL_FAILURE(disconnectByHand());
}

// A heartbeat reply (status 200) that carries the process rule `expression`.
std::string ruleReply(const std::string& expression)
{
    return R"({"body":"{\"code\":0,\"message\":\"OK\",\"actionDataList\":[],)"
           R"(\"windowsProcessNameExpression\":\")" +
           expression + R"(\",\"windowsVersionList\":[]}"})";
}

TEST_F(MainWindowUnderTrouble, ARequiredProgramKeepsTheLoginWindowUntilItRunsAndItsEndEndsTheSession)
{
    // The sign-in reply requires a program that does not run yet.
    const std::string required = "vtneed" + std::to_string(::getpid());
    ASSERT_LE(required.size(), 15u) << "longer than a process name";
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{"alice":{)"
                                        R"("windowsProcessNameExpression":")" +
                                        required + R"("}}}}})"))
        << orchsim().lastError();
    ASSERT_TRUE(orchsim().patchScenario(kTroubleScenario)) << orchsim().lastError();
    ASSERT_TRUE(client_.start(extra_));
    type(kTroubleCustomerId, "demo");
    pressNamed(kTroubleContinue);
    type(kTroubleUserName, "alice");
    type(kTroublePassword, "Secret123");
    pressNamed(kTroubleLogin);

    // The login window names the program and stays.
    ASSERT_TRUE(eventually([&] { return app().describeTree().find(required) != std::string::npos; }, kTroubleLimit))
        << app().describeTree() << client_.home().logText();
    EXPECT_TRUE(client_.process().running());
    EXPECT_EQ(requestsTo("/api/mobile/v2/connect"), 0u) << "connected without the required program";

    // With the program running the same sign-in reaches the main window and connects.
    TempFolder folder;
    const std::filesystem::path program = folder.path() / required;
    std::filesystem::copy_file("/bin/sleep", program);
    ChildProcess helper;
    ASSERT_TRUE(helper.start({program.string(), "60"}));
    pressNamed(kTroubleLogin);
    ASSERT_TRUE(findShowing(app(), kTroubleWindow, window_)) << client_.home().logText();
    ASSERT_TRUE(shows(kTroubleDisconnect)) << client_.home().logText();

    // The program ends, and the server sends the rule anew (after a reply
    // without it): the check finds it missing, the session ends and the
    // program starts again with a login window that names it.
    helper.stop();
    ASSERT_TRUE(orchsim().queueHeartbeats(R"({"customer":"demo"})",
                                          "[" + ruleReply("") + "," + ruleReply(required) + "]"))
        << orchsim().lastError();
    ASSERT_TRUE(eventually([&] { return !client_.process().running(); }, kTroubleLimit))
        << client_.home().logText();
    std::vector<pid_t> relaunched;
    ASSERT_TRUE(eventually([&] { return !(relaunched = processesWith(required)).empty(); }))
        << client_.home().logText();
    struct EndRelaunched {
        std::vector<pid_t> pids;
        ~EndRelaunched()
        {
            for (pid_t pid : pids)
                ::kill(pid, SIGTERM);
        }
    } end{relaunched};
    EXPECT_TRUE(eventually([&] { return datapathd_.stateValue("datapath") == "down"; }))
        << "the datapath still runs after the session ended";
    Accessible again;
    ASSERT_TRUE(findApplication(relaunched.front(), again, kTroubleLimit));
    EXPECT_TRUE(eventually([&] { return again.describeTree().find(required) != std::string::npos; },
                           kTroubleLimit))
        << again.describeTree();
}

}  // namespace main_window_trouble
