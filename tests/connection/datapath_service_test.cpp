/*
 * Tests drive DatapathService against a datapathd daemon run through DatapathdProcess, then read
 * the daemon's recorded state back with stateValue and stateValues to check that each call's
 * arguments arrived and its outputs came back. Outcomes that arrive later are seen through a
 * DatapathEventListener, which signals manual-reset Events on connect and disconnect. In the
 * fixture, startDaemon must run before the service is used, since that is where the service gets
 * the daemon's socket folder. A parameterised suite replaces the daemon with a thread that sends
 * malformed replies, and checks that each one yields a failure code and resets the output.
 */
#include "connection/datapath_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "connection/datapath_channel.h"
#include "connection/datapath_events.h"
#include "platform/event.h"
#include "platform/local_socket.h"
#include "tests/core/log_sandbox.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

using namespace vt;
using platform::Event;
using test::DatapathdProcess;
using test::eventually;

namespace {

// A wait that reaches this limit returns false, so a lost notification fails the test instead of
// hanging it.
constexpr uint32_t kEventLimitMs = 10000; // bound only: the daemon answers in milliseconds

bool contains(const std::vector<std::string>& values, const std::string& wanted)
{
    return std::find(values.begin(), values.end(), wanted) != values.end();
}

// The fixed values are checked field by field in ConfigurationAndFilterReachTheService; the token
// is a parameter so a caller can pass "" to test the missing-token path.
int32_t saveConfig(DatapathService& service, const std::string& token = "token-1")
{
    return service.SaveDatapathConfig("10.1.1.1", 7, 8, 9, token, "SERIAL123456", "10.1.1.2,10.1.1.3", "");
}

// Level, notice and value are output slots that are thrown away; only the returned code matters to
// callers of this helper.
int32_t startDatapath(DatapathService& service)
{
    int32_t level = -1, value = -1;
    std::string notice;
    return service.StartDatapath("orch.example.com", true, false, 0, "alice", level, 1033, notice, value);
}

class DatapathServiceTest : public ::testing::Test {
protected:
    // ASSERT_TRUE in a void helper returns only from the helper, so on a failed start the service
    // keeps its default-constructed state and the test goes on to fail its later checks.
    void startDaemon(const std::vector<std::string>& arguments = {"--up-delay-ms", "5"})
    {
        ASSERT_TRUE(daemon.start(arguments)) << daemon.log();
        // The service is rebuilt here with the daemon's socket folder; before this call the member
        // cannot reach any daemon.
        service = DatapathService(daemon.socketFolder());
    }

    DatapathdProcess daemon;
    DatapathService service;
};

TEST_F(DatapathServiceTest, ConfigurationAndFilterReachTheService)
{
    startDaemon();
    ASSERT_EQ(saveConfig(service), 0);
    // The filter holds a newline inside the JSON and is compared verbatim below, so it must reach
    // the daemon byte for byte.
    const std::string filter = "{\"ipSetMode\":0,\n\"blackIpSet\":[\"10.1.1.1\"]}";
    ASSERT_EQ(service.ApplyFilterConfig(filter), 0);

    EXPECT_EQ(daemon.stateValue("config.commServer"), "10.1.1.1");
    EXPECT_EQ(daemon.stateValue("config.orchId"), "7");
    EXPECT_EQ(daemon.stateValue("config.cpeId"), "8");
    EXPECT_EQ(daemon.stateValue("config.customerId"), "9");
    EXPECT_EQ(daemon.stateValue("config.sessionToken"), "token-1");
    EXPECT_EQ(daemon.stateValue("config.serial"), "SERIAL123456");
    EXPECT_EQ(daemon.stateValue("config.candidateServers"), "10.1.1.2,10.1.1.3");
    EXPECT_EQ(daemon.stateValue("filter"), filter);
    // The daemon's own log never shows the session token.
    EXPECT_EQ(daemon.log().find("token-1"), std::string::npos);
}

TEST_F(DatapathServiceTest, StartIsAnsweredAtOnceAndTheOutcomeArrivesAsNotification)
{
    startDaemon(
        {"--up-delay-ms", "5", "--notice-level", "1", "--notice-text", "Maintenance tonight", "--datapath-value", "3"});
    // Manual reset keeps a signal set until reset() is called, which lets the checks run after the
    // notification has already fired.
    Event connected(Event::Reset::Manual), disconnected(Event::Reset::Manual);
    DatapathEventListener listener(daemon.socketFolder(), 20);
    uint32_t error = 0;
    ASSERT_TRUE(listener.start(connected, disconnected, error));
    EXPECT_TRUE(listener.subscribed());

    ASSERT_EQ(saveConfig(service), 0);
    int32_t level = 0, value = 0;
    std::string notice;
    // The call returns 0 at once, with its outputs taken from the daemon flags: --notice-level 1
    // gives level 1, --notice-text the notice, and --datapath-value 3 gives value 3.
    ASSERT_EQ(
        service.StartDatapath("orch.example.com,hb.example.com", true, true, 0, "alice", level, 2052, notice, value),
        0);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(notice, "Maintenance tonight");
    EXPECT_EQ(value, 3);
    // The journal line records the booleans as 1 and 1 and the language as 2052, which confirms
    // each argument was carried.
    EXPECT_TRUE(contains(daemon.stateValues("call"), "StartDatapath|orch.example.com,hb.example.com|1|1|0|alice|2052"));

    // The "up" state is reached only through the later notification, after the daemon's
    // --up-delay-ms.
    ASSERT_TRUE(connected.wait(kEventLimitMs));
    EXPECT_FALSE(disconnected.isSignalled());
    EXPECT_EQ(daemon.stateValue("datapath"), "up");

    std::string text;
    ASSERT_EQ(service.StopDatapath(text), 0);
    EXPECT_EQ(text, "Datapath stopped");
    ASSERT_TRUE(disconnected.wait(kEventLimitMs));
    EXPECT_EQ(daemon.stateValue("datapath"), "down");
    listener.stop();
    EXPECT_FALSE(listener.subscribed());
}

TEST_F(DatapathServiceTest, StartWithoutSessionTokenEndsInDisconnection)
{
    startDaemon();
    Event connected(Event::Reset::Manual), disconnected(Event::Reset::Manual);
    DatapathEventListener listener(daemon.socketFolder(), 20);
    uint32_t error = 0;
    ASSERT_TRUE(listener.start(connected, disconnected, error));
    // With an empty token the start call still returns 0; the failure shows only as a
    // disconnection, with no connection before it.
    ASSERT_EQ(saveConfig(service, ""), 0);
    ASSERT_EQ(startDatapath(service), 0);
    ASSERT_TRUE(disconnected.wait(kEventLimitMs));
    EXPECT_FALSE(connected.isSignalled());
}

TEST_F(DatapathServiceTest, ListenerNoticesADropAndFollowsTheServiceThroughARestart)
{
    startDaemon();
    Event connected(Event::Reset::Manual), disconnected(Event::Reset::Manual);
    DatapathEventListener listener(daemon.socketFolder(), 20);
    uint32_t error = 0;
    ASSERT_TRUE(listener.start(connected, disconnected, error));
    ASSERT_EQ(saveConfig(service), 0);
    ASSERT_EQ(startDatapath(service), 0);
    ASSERT_TRUE(connected.wait(kEventLimitMs));

    // The drop ends the datapath while the daemon keeps running, so the listener must report it
    // without losing its subscription.
    ASSERT_EQ(daemon.dropDatapath(), 0);
    ASSERT_TRUE(disconnected.wait(kEventLimitMs));

    EXPECT_EQ(daemon.stop(), 0);
    // Unsubscribing happens in the background after the daemon stops, so the state is polled
    // rather than read once.
    ASSERT_TRUE(eventually([&] { return !listener.subscribed(); }));
    // While no daemon listens, calls return kDatapathUnreachable, not a call failure.
    EXPECT_EQ(saveConfig(service), kDatapathUnreachable);
    ASSERT_TRUE(daemon.start({"--up-delay-ms", "5"})) << daemon.log();
    // The listener subscribes again by itself once the daemon is back; start is not called a
    // second time.
    ASSERT_TRUE(eventually([&] { return listener.subscribed(); }));

    // Both events are still set from the first round, so without these resets the waits below
    // would pass at once.
    connected.reset();
    disconnected.reset();
    ASSERT_EQ(saveConfig(service), 0);
    ASSERT_EQ(startDatapath(service), 0);
    ASSERT_TRUE(connected.wait(kEventLimitMs));
    EXPECT_FALSE(disconnected.isSignalled());
}

TEST_F(DatapathServiceTest, ListenerStartedBeforeTheServiceSubscribesWhenItAppears)
{
    Event connected(Event::Reset::Manual), disconnected(Event::Reset::Manual);
    // Start succeeds with no service present; the listener stays unsubscribed until the daemon
    // appears.
    DatapathEventListener listener(daemon.socketFolder(), 20);
    uint32_t error = 0;
    ASSERT_TRUE(listener.start(connected, disconnected, error));
    EXPECT_FALSE(listener.subscribed());
    startDaemon();
    ASSERT_TRUE(eventually([&] { return listener.subscribed(); }));
    listener.stop();
    EXPECT_FALSE(listener.subscribed());
}

TEST_F(DatapathServiceTest, RoutesAreKeptPerInterface)
{
    startDaemon();
    int32_t index = 0;
    // The list contains a space and a trailing comma; the route state below holds only the two
    // addresses, so the blank entry is dropped.
    ASSERT_EQ(service.AddRoutes("PEXLIN", "1.2.3.4, 5.6.7.8,", index), 0);
    EXPECT_EQ(index, 12);
    // The duplicate is refused with kDatapathRouteExists, but index still reports the same
    // interface index.
    EXPECT_EQ(service.AddRoutes("PEXLIN", "1.2.3.4", index), kDatapathRouteExists);
    EXPECT_EQ(index, 12);
    ASSERT_EQ(service.DeleteRoutes("1.2.3.4", 0), 0);
    EXPECT_EQ(daemon.stateValues("route"), std::vector<std::string>{"5.6.7.8 PEXLIN"});

    // Mode 1 installs the white list through the interface; mode 0 the black list, kept outside.
    ASSERT_EQ(service.AddFilterRoutes("9.9.9.9", "10.0.0.0/8", "PEXLIN", 1), 0);
    EXPECT_TRUE(contains(daemon.stateValues("route"), "10.0.0.0/8 PEXLIN"));
    EXPECT_FALSE(contains(daemon.stateValues("route"), "9.9.9.9 bypass"));
    ASSERT_EQ(service.AddFilterRoutes("9.9.9.9", "10.0.0.0/8", "PEXLIN", 0), 0);
    EXPECT_TRUE(contains(daemon.stateValues("route"), "9.9.9.9 bypass"));
    ASSERT_EQ(service.DeleteInterfaceRoutes("10.0.0.0/8,9.9.9.9", "PEXLIN"), 0);
    EXPECT_EQ(daemon.stateValues("route"), (std::vector<std::string>{"5.6.7.8 PEXLIN", "9.9.9.9 bypass"}));

    EXPECT_EQ(service.AddRoutes("PEXLIN", "1.2.3.4,not-an-address", index), kDatapathInvalidArgument);
    EXPECT_EQ(service.GetInterfaceIndex(1, "PEXLIN", index), 0);
    EXPECT_EQ(index, 12);
    // An unknown interface is not an error: the call returns 0 and reports index -1.
    EXPECT_EQ(service.GetInterfaceIndex(1, "eth7", index), 0);
    EXPECT_EQ(index, -1);

    // Once the daemon is made to report -1 for every interface, the lookup still succeeds, but
    // AddRoutes fails with kDatapathNotFound.
    ASSERT_EQ(daemon.set("interface-index", "-1"), 0);
    EXPECT_EQ(service.GetInterfaceIndex(1, "PEXLIN", index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(service.AddRoutes("PEXLIN", "1.2.3.4", index), kDatapathNotFound);
    EXPECT_EQ(index, -1);
}

TEST_F(DatapathServiceTest, RemainingCallsCarryTheirArguments)
{
    startDaemon({"--shared-interface", "wlan0=7"});
    // The log path lies inside the daemon's folder, and the file written there is read back below.
    const auto logPath = daemon.socketFolder() / "rqctl.log";
    struct Case {
        std::string journal;
        std::function<int32_t()> call;
    };
    // Each case pairs the journal line the daemon should record, with its fields joined by '|',
    // and the call that should produce it.
    const Case cases[] = {
        {"RunCommand|ipconfig /flushdns", [&] { return service.RunCommand("ipconfig /flushdns"); }},
        {"FixError|1062", [&] { return service.FixError(1062); }},
        {"AutoFixL2TPRegistry", [&] { return service.AutoFixL2TPRegistry(); }},
        {"DelFile|/opt/veltrane/PersistentConf.db", [&] { return service.DelFile("/opt/veltrane/PersistentConf.db"); }},
        {"ProduceRqCtlLog|/opt/veltrane/rqCtl.exe|" + logPath.string(),
         [&] { return service.ProduceRqCtlLog("/opt/veltrane/rqCtl.exe", logPath.string()); }},
        {"DeleteRoutes|1.1.1.1|0", [&] { return service.DeleteRoutes("1.1.1.1", 0); }},
    };
    for (const auto& entry : cases) {
        // Each failure is labelled with the journal text of its case.
        SCOPED_TRACE(entry.journal);
        EXPECT_EQ(entry.call(), 0);
        EXPECT_TRUE(contains(daemon.stateValues("call"), entry.journal));
    }
    // Only RunCommand adds to the "command" list, so it holds exactly the one command.
    EXPECT_EQ(daemon.stateValues("command"), std::vector<std::string>{"ipconfig /flushdns"});
    std::ifstream written(logPath);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_NE(text.str().find("tool=/opt/veltrane/rqCtl.exe"), std::string::npos);

    int32_t shared = 0;
    std::string message;
    // The --shared-interface wlan0=7 flag yields shared 7 and a message that names wlan0.
    ASSERT_EQ(service.GetShareInterface(shared, 2052, message), 0);
    EXPECT_EQ(shared, 7);
    EXPECT_NE(message.find("wlan0"), std::string::npos);
    bool restarted = false;
    ASSERT_EQ(service.RestartService("RasMan", restarted), 0);
    EXPECT_TRUE(restarted);
    std::string stopText;
    ASSERT_EQ(service.StopDatapath(stopText), 0);
    // The datapath was never started in this test, so the stop call succeeds with a different
    // text.
    EXPECT_EQ(stopText, "Datapath was not running");
}

TEST_F(DatapathServiceTest, ChosenFailuresAreReturnedAndLogged)
{
    // ClientLog is opened while the sandbox exists, so logs.records() at the end can be counted.
    test::LogSandbox logs;
    ClientLog::open();
    // Each --fail flag fixes one call's return: 0x80004005 appears as kDatapathFail and 0x80070005
    // as kDatapathAccessDenied.
    startDaemon({"--fail", "StartDatapath=0x80004005", "--fail", "GetShareInterface=0x80070005"});
    EXPECT_EQ(startDatapath(service), kDatapathFail);
    int32_t shared = 5;
    std::string message = "stale";
    // On failure the outputs are reset rather than left alone: shared goes from 5 to 0 and "stale"
    // becomes empty.
    EXPECT_EQ(service.GetShareInterface(shared, 1033, message), kDatapathAccessDenied);
    EXPECT_EQ(shared, 0);
    EXPECT_EQ(message, "");

    // Failures can be chosen and cleared while the service runs.
    ASSERT_EQ(daemon.failCall("AddFilterRoutes", static_cast<int32_t>(0x80070002u)), 0);
    EXPECT_EQ(service.AddFilterRoutes("1.1.1.1", "", "PEXLIN", -1), kDatapathFileNotFound);
    ASSERT_EQ(daemon.failCall("AddFilterRoutes", 0), 0);
    EXPECT_EQ(service.AddFilterRoutes("1.1.1.1", "", "PEXLIN", -1), 0);

    // A caller may keep a failure out of the log.
    DatapathService quiet(daemon.socketFolder());
    // The same StartDatapath failure through this instance adds no record, which is why its log
    // line counts 1 and not 2.
    quiet.setLogFailures(false);
    EXPECT_EQ(startDatapath(quiet), kDatapathFail);

    const auto records = logs.records();
    // The lambda counts records that contain the text anywhere, so a record may carry other text
    // around it.
    auto count = [&](const std::string& text) {
        return std::count_if(records.begin(), records.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("[ERROR] StartDatapath failed, error code 0x80004005: Unspecified error"), 1);
    EXPECT_EQ(count("[ERROR] GetShareInterface failed, error code 0x80070005: Access is denied."), 1);
    EXPECT_EQ(count("AddFilterRoutes failed, error code 0x80070002"), 1);
}

TEST(DatapathServiceReach, NoServiceMeansUnreachable)
{
    // An empty temporary folder has no service socket, so the lookup reports kDatapathUnreachable
    // and index -1.
    test::TempFolder folder;
    DatapathService service(folder.path());
    int32_t index = 0;
    EXPECT_EQ(service.GetInterfaceIndex(1, "PEXLIN", index), kDatapathUnreachable);
    EXPECT_EQ(index, -1);
}

// What a broken or foreign service could answer, and what the caller sees.
struct BrokenReply {
    // The name becomes the test-name suffix and is printed by PrintTo.
    const char* name;
    std::vector<uint8_t> bytes; // sent after the request was read, then the peer closes
    // This is the code GetInterfaceIndex must return for the reply.
    int32_t expected;
};

// The helper turns an inline WireWriter temporary into its framed bytes inside the Values list.
std::vector<uint8_t> frameOf(const WireWriter& writer)
{
    return writer.frame();
}

// With this, gtest prints a parameter by its name instead of dumping its byte vector.
void PrintTo(const BrokenReply& reply, std::ostream* out)
{
    *out << reply.name;
}

class DatapathServiceBrokenReply : public ::testing::TestWithParam<BrokenReply> {};

TEST_P(DatapathServiceBrokenReply, GivesTheCallFailureAndNoOutput)
{
    test::TempFolder folder;
    platform::LocalListener listener;
    // The listener takes the socket name the service dials inside the folder, which puts this
    // thread in place of the daemon.
    ASSERT_EQ(listener.listen(folder.path() / kServiceSocketName, 4), platform::SocketResult::Ok);
    std::thread peer([&] {
        platform::LocalStream client;
        // One deadline bounds every step, so a client that never connects ends the thread instead
        // of blocking join.
        const auto deadline = platform::clock().deadlineAfter(10000);
        if (listener.accept(client, deadline) != platform::SocketResult::Ok)
            return;
        uint8_t prefix[4];
        if (client.receiveAll(prefix, 4, deadline) != platform::SocketResult::Ok)
            return;
        // The request is read in full, a length prefix and then its body, so the broken reply
        // always comes as an answer to a complete request.
        std::vector<uint8_t> request(loadLe32(prefix));
        client.receiveAll(request.data(), request.size(), deadline);
        client.sendAll(GetParam().bytes.data(), GetParam().bytes.size(), deadline);
    });
    DatapathService service(folder.path());
    int32_t index = 0;
    EXPECT_EQ(service.GetInterfaceIndex(1, "PEXLIN", index), GetParam().expected);
    EXPECT_EQ(index, -1);
    // Joining after the call has returned makes sure the thread's send and close are finished
    // before the folder goes away.
    peer.join();
}

// Every malformed or incomplete success gives kDatapathCallFailed; a well-formed failure code
// without outputs is passed through as that code.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatapathServiceBrokenReply,
    ::testing::Values(BrokenReply{"ClosedWithoutReply", {}, kDatapathCallFailed},
                      BrokenReply{"LengthBeyondTheBound", {0xFF, 0xFF, 0xFF, 0x7F}, kDatapathCallFailed},
                      BrokenReply{"BodyShorterThanItsLength", {20, 0, 0, 0, 'i', 0, 0}, kDatapathCallFailed},
                      BrokenReply{"SuccessWithoutTheOutput", frameOf(WireWriter().putInt(0)), kDatapathCallFailed},
                      BrokenReply{"ResultOfTheWrongType", frameOf(WireWriter().putString("0")), kDatapathCallFailed},
                      BrokenReply{"FailureWithoutTheOutput", frameOf(WireWriter().putInt(kDatapathFail)),
                                  kDatapathFail}),
    [](const ::testing::TestParamInfo<BrokenReply>& info) { return std::string(info.param.name); });

} // namespace
