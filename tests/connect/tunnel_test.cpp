// The tunnel of the gateway modes on the loopback backend: the phone book,
// the dial with its routes and watchdog, hang-up, leftovers and the two
// machine values.
#include "connection/tunnel_dialer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "connection/connect_status.h"
#include "connection/controller_state.h"
#include "connection/datapath_channel.h"
#include "connection/filter_list.h"
#include "connection/phone_book.h"
#include "core/client_log.h"
#include "connection/link_statistics.h"
#include "platform/interface_table.h"
#include "platform/linux/loopback_tunnel.h"
#include "platform/linux/tunnel_protocol.h"
#include "platform/message_target.h"
#include "tests/support/recording_window.h"
#include "tests/support/client_log_text.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/memory_hive.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_clock.h"

using namespace vt;
using platform::loopbackTunnel;

namespace {

using test::RecordingWindow;

// Reads the whole file through its stream buffer in one insertion, so line breaks come back
// exactly as written; the exact-text comparisons of the phone book below depend on that.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Members are built in declaration order and destroyed in reverse, so hive_ exists before
// scopedHive_ takes it and clock_ before scopedClock_, and both scopes end before the objects they
// refer to.
class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The phone book is read from the data home (the first test finds it at
        // home_/pexlin/ras.pbk), so pointing XDG_DATA_HOME at the temporary folder gives each test
        // a book of its own.
        env_.set("XDG_DATA_HOME", home_.path().string());
        ClientLog::resetForTests();
        // Reset here and again in TearDown so connections, scripted dials and counters such as
        // hangUpCount start at zero in every test; the leftover test expects a count of 0 before
        // its first hang-up.
        loopbackTunnel().reset();
        controllerState().resetForTests();
        // An empty current list keeps a list set by an earlier test from changing the options of
        // the entries written here.
        filterList().setCurrent("");
    }
    void TearDown() override
    {
        controllerState().resetForTests();
        loopbackTunnel().reset();
        filterList().setCurrent("");
        // Undoes the socket folder that the route test points at its own datapathd, which ends
        // with that test.
        setDatapathSocketFolder({});
        ClientLog::resetForTests();
    }

    test::TempFolder home_;
    test::ScopedEnv env_;
    test::MemoryHive hive_;
    test::ScopedHive scopedHive_{hive_};
    test::VirtualClock clock_;
    test::ScopedClock scopedClock_{clock_};
};

TEST_F(TunnelTest, PhoneBookHoldsTheEntryAndNoSecret)
{
    OperationResult result;
    // The key is passed in but not written to the book; keyMatches below finds it through the
    // tunnel backend instead.
    ASSERT_TRUE(TunnelDialer::CreateEntry("198.51.100.7", "ipuser", "ip-pass-1", "psk-secret-9", result));
    const std::string book = readFile(home_.path() / "pexlin" / "ras.pbk");
    EXPECT_EQ(book,
              "[PEXLIN]\nEntryType=Vpn\nNetworkProtocols=Ip\nEncryptionType=Optional\nPhoneNumber=198.51.100.7\n"
              "DeviceType=vpn\nVpnStrategy=L2tpOnly\nOptions=RequireEncryptedPw,RemoteDefaultGateway\n"
              "Options2=UsePreSharedKey,IPv4ExplicitMetric\nIPv4InterfaceMetric=1\nNetworkOutageTime=60\n");
    EXPECT_TRUE(loopbackTunnel().keyMatches(PhoneBookPath(), "PEXLIN", "psk-secret-9"));
    // It names the gateway and the tunnel's user: this user's file alone.
    EXPECT_EQ(std::filesystem::status(PhoneBookPath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A white list in force: no default route, no class-based route.
    filterList().setCurrent(R"({"ipSetMode":1,"whiteIpSet":["10.1.0.0/16"],"blackIpSet":[]})");
    // With the white list in force the rewrite drops RemoteDefaultGateway from Options and adds
    // DisableClassBasedStaticRoute to Options2.
    ASSERT_TRUE(TunnelDialer::CreateEntry("gw.example", "u", "p", "k", result));
    const std::string again = readFile(PhoneBookPath());
    EXPECT_NE(again.find("Options=RequireEncryptedPw\n"), std::string::npos);
    EXPECT_NE(again.find("Options2=UsePreSharedKey,IPv4ExplicitMetric,DisableClassBasedStaticRoute\n"),
              std::string::npos);
    // The first and last positions of the header match only when it occurs once, so a second
    // CreateEntry replaces the entry rather than appending another.
    EXPECT_EQ(again.find("[PEXLIN]"), again.rfind("[PEXLIN]"));  // still one entry
}

TEST_F(TunnelTest, PhoneBookKeepsOtherEntriesAndRefusesLineBreaks)
{
    // A book with a foreign entry and an old PEXLIN entry already in place, to check that the
    // rewrite touches only its own section.
    std::filesystem::create_directories(PhoneBookPath().parent_path());
    std::ofstream(PhoneBookPath()) << "[Other]\nPhoneNumber=1.1.1.1\n\n[PEXLIN]\nPhoneNumber=old\n";
    OperationResult result;
    ASSERT_TRUE(TunnelDialer::CreateEntry("192.0.2.1", "u", "p", "k", result));
    const std::string book = readFile(PhoneBookPath());
    // rfind from position 0 is a starts-with test: the other entry and its blank line survive byte
    // for byte, followed by the new PEXLIN header.
    EXPECT_EQ(book.rfind("[Other]\nPhoneNumber=1.1.1.1\n\n[PEXLIN]\n", 0), 0u);
    EXPECT_EQ(book.find("old"), std::string::npos);

    // A gateway from the server never writes lines of its own.
    EXPECT_FALSE(TunnelDialer::CreateEntry("192.0.2.1\n[Evil]", "u", "p", "k", result));
    // The refusal gives code 87 and its text, and the file compared after it is still the book
    // read before, so nothing was written.
    EXPECT_EQ(result.code, 87u);
    EXPECT_EQ(result.text, "RasSetEntry failed with error code 87");
    EXPECT_EQ(readFile(PhoneBookPath()), book);
}

// From the rows: mode -1 gives Black, mode 1 gives White, mode 0 gives Black when the black list
// is non-empty and White when it is empty, and modes 2 and 99 give None.
TEST(FilterChoice, ByIpSetMode)
{
    struct Case {
        int32_t mode;
        const char* black;
        FilterChoice choice;
    } cases[] = {
        {-1, "", FilterChoice::Black},  {-1, "1.1.1.1", FilterChoice::Black}, {1, "1.1.1.1", FilterChoice::White},
        {0, "1.1.1.1", FilterChoice::Black}, {0, "", FilterChoice::White},   {2, "1.1.1.1", FilterChoice::None},
        {99, "", FilterChoice::None},
    };
    // Streaming the mode and black list names the failing row in the message.
    for (const Case& c : cases)
        EXPECT_EQ(ChooseFilterList(c.mode, c.black), c.choice) << c.mode << " " << c.black;
}

// Each row sets both values, so no row leans on the one before; allowed only in rows with
// ProhibitIpSec absent or 0 and the UDP rule absent or 2, refused with ProhibitIpSec 1, rule 0 or
// rule 1.
TEST_F(TunnelTest, L2tpMachineValues)
{
    struct Case {
        std::optional<uint32_t> prohibit;
        std::optional<uint32_t> udpRule;
        bool allows;
    } cases[] = {
        {std::nullopt, std::nullopt, true}, {0, 2, true},  {1, 2, false}, {0, 0, false},
        {std::nullopt, 1, false},           {0, std::nullopt, true},
    };
    for (const Case& c : cases) {
        loopbackTunnel().setMachineValue(kRasManParametersKey, "ProhibitIpSec", c.prohibit);
        loopbackTunnel().setMachineValue(kPolicyAgentKey, "AssumeUDPEncapsulationContextOnSendRule", c.udpRule);
        EXPECT_EQ(TunnelDialer::L2tpRegistryAllows(), c.allows);
    }
}

// Routes go through a real datapathd; the client must be pointed at its socket folder before the
// first dial.
TEST_F(TunnelTest, DialInstallsTheChosenListThroughTheRouteObject)
{
    test::DatapathdProcess datapathd;
    ASSERT_TRUE(datapathd.start()) << datapathd.log();
    setDatapathSocketFolder(datapathd.socketFolder());
    RecordingWindow window;
    const StatusReporter reporter(&window);

    // Mode 0 with a black entry routes that entry as bypass, mode 0 with no black entries routes
    // the white range through PEXLIN, and mode 2 is only checked to dial.
    struct Case {
        const char* filter;
        const char* routeLine;  // expected route, "" for none
        int64_t code;
    } cases[] = {
        {R"({"ipSetMode":0,"whiteIpSet":["10.9.0.0/16"],"blackIpSet":["192.0.2.50"]})", "192.0.2.50 bypass", 0},
        {R"({"ipSetMode":0,"whiteIpSet":["10.9.0.0/16"],"blackIpSet":[]})", "10.9.0.0/16 PEXLIN", 0},
        {R"({"ipSetMode":2,"whiteIpSet":["10.8.0.0/16"],"blackIpSet":["192.0.2.51"]})", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        filterList().setCurrent(c.filter);
        OperationResult result;
        ASSERT_TRUE(TunnelDialer::CreateEntry("192.0.2.1", "u", "p", "k", result));
        ASSERT_TRUE(TunnelDialer::Dial("u", "p", reporter, result));
        EXPECT_EQ(result.code, 0u);
        EXPECT_EQ(window.codes(kMsgConnectionStatus).back(), c.code);
        const auto routes = datapathd.stateValues("route");
        // An empty routeLine means the row checks no route.
        if (*c.routeLine) {
            EXPECT_NE(std::find(routes.begin(), routes.end(), c.routeLine), routes.end());
        }
        // Clearing before the hang-up must leave no route state, so the next row starts from an
        // empty table.
        TunnelDialer::ClearFilterRoutes(true);
        EXPECT_TRUE(datapathd.stateValues("route").empty());
        TunnelDialer::HangUp();
    }

    // Route failures map to their status codes; the tunnel stays dialled.
    filterList().setCurrent(R"({"ipSetMode":-1,"whiteIpSet":[],"blackIpSet":["192.0.2.60"]})");
    // Each service code is made to fail AddFilterRoutes; the dial still returns true and only the
    // last status message carries the mapped code.
    const std::pair<int32_t, int64_t> failures[] = {
        {static_cast<int32_t>(0x80004005u), 24562}, {static_cast<int32_t>(0x80070002u), 24529},
        {static_cast<int32_t>(0x80070490u), 24561}};
    // No CreateEntry here: the entry written by the last row of the loop above is dialled again.
    for (const auto& [serviceCode, status] : failures) {
        datapathd.failCall("AddFilterRoutes", serviceCode);
        OperationResult result;
        ASSERT_TRUE(TunnelDialer::Dial("u", "p", reporter, result));
        EXPECT_EQ(window.codes(kMsgConnectionStatus).back(), status);
        TunnelDialer::HangUp();
    }
}

TEST_F(TunnelTest, DialFailureAndWatchdog)
{
    RecordingWindow window;
    const StatusReporter reporter(&window);
    OperationResult result;
    ASSERT_TRUE(TunnelDialer::CreateEntry("192.0.2.1", "u", "p", "k", result));

    // A scripted 691 shows in three places: the return value, the result's code and text, and a
    // single status message.
    loopbackTunnel().scriptDial({691, 0, true});
    EXPECT_FALSE(TunnelDialer::Dial("u", "p", reporter, result));
    EXPECT_EQ(result.code, 691u);
    EXPECT_EQ(result.text, "RasDial failed with error code 691");
    EXPECT_EQ(window.codes(kMsgConnectionStatus), std::vector<int64_t>{691});
    TunnelDialer::HangUp();

    // The watchdog fires while the dial hangs: the window has shown 24572,
    // so the dial's own failure is not reported again.
    int armed = 0, killed = 0;
    ControllerEnvironment environment;
    environment.mainWindow = &window;
    // The hook fires the watchdog at the moment it is armed, so the whole dial runs with the
    // time-out already raised; the armed length of 120000 ms is checked too.
    environment.hooks.setDialWatchdog = [&](uint32_t ms) {
        EXPECT_EQ(ms, 120000u);
        ++armed;
        DialWatchdogFired();
    };
    environment.hooks.killDialWatchdog = [&] { ++killed; };
    installControllerEnvironment(environment);
    loopbackTunnel().scriptDial({678, 0, true});
    OperationResult timedOut;
    EXPECT_FALSE(TunnelDialer::Dial("u", "p", reporter, timedOut));
    EXPECT_EQ(timedOut.code, 24572u);
    // Still only the 691 of the first dial: a dial failure after the watchdog has fired is not
    // posted again.
    EXPECT_EQ(window.codes(kMsgConnectionStatus), std::vector<int64_t>{691});
    EXPECT_EQ(armed, 1);
    EXPECT_EQ(killed, 1);
    // The time-out flag is cleared by the time Dial returns, so a later dial does not start with a
    // stale time-out.
    EXPECT_FALSE(controllerState().dialTimeout);
}

TEST_F(TunnelTest, HangUpPollsUntilTheConnectionHasGone)
{
    RecordingWindow window;
    OperationResult result;
    ASSERT_TRUE(TunnelDialer::CreateEntry("192.0.2.1", "u", "p", "k", result));
    ASSERT_TRUE(TunnelDialer::Dial("u", "p", StatusReporter(&window), result));
    const auto start = clock_.now();
    TunnelDialer::HangUp();
    // Time has not moved, so the first poll already found the connection gone and no pause was
    // taken.
    EXPECT_EQ(clock_.now(), start);  // gone at the first poll: no sleep
    EXPECT_EQ(TunnelDialer::Handle(), 0u);

    // Auto-advance lets each pause move virtual time; a linger of 3 polls at 300 ms each gives the
    // 900 ms checked below.
    clock_.setAutoAdvance(true);
    loopbackTunnel().setHangUpLinger(3);
    ASSERT_TRUE(TunnelDialer::Dial("u", "p", StatusReporter(&window), result));
    const auto second = clock_.now();
    TunnelDialer::HangUp();
    EXPECT_EQ(clock_.now() - second, std::chrono::milliseconds(900));

    // A connection that never goes: 20 polls, then the handle is forgotten.
    loopbackTunnel().setHangUpLinger(1000);
    ASSERT_TRUE(TunnelDialer::Dial("u", "p", StatusReporter(&window), result));
    const auto third = clock_.now();
    TunnelDialer::HangUp();
    // 20 polls at 300 ms each make 6000 ms; after the last one the handle is cleared although the
    // connection still lingers.
    EXPECT_EQ(clock_.now() - third, std::chrono::milliseconds(6000));
    EXPECT_EQ(TunnelDialer::Handle(), 0u);
}

TEST_F(TunnelTest, ClearOldConnectionsHangsUpOnlyAConnectedLeftover)
{
    // A connected entry under another name is never hung up; only PEXLIN entries are candidates.
    loopbackTunnel().addConnection("Other", platform::TunnelState::Connected);
    const auto connecting = loopbackTunnel().addConnection("PEXLIN", platform::TunnelState::Connecting);
    TunnelDialer::ClearOldConnections();
    EXPECT_EQ(loopbackTunnel().hangUpCount(), 0);  // the first "PEXLIN" is not connected: left alone

    loopbackTunnel().drop(connecting);
    const auto connected = loopbackTunnel().addConnection("PEXLIN", platform::TunnelState::Connected);
    // The connected PEXLIN entry is the one hung up, so hangUpCount rises from 0 to 1.
    TunnelDialer::ClearOldConnections();  // two connections: the enumeration asks again
    EXPECT_EQ(loopbackTunnel().hangUpCount(), 1);
    platform::TunnelState state;
    // The hung-up handle is no longer known to the backend.
    EXPECT_EQ(loopbackTunnel().connectionState(connected, state), platform::kTunnelErrorInvalidHandle);
}

// The simulator only when chosen: without VT_TUNNEL_BACKEND=simulator the
// real backend dials, and on a machine without its helper the dial fails
// with 711 and says what is missing; no tunnel or traffic shows anywhere.
TEST_F(TunnelTest, WithoutTheSimulatorChosenNoTunnelIsReported)
{
    // The log is opened so the backend lines of each dial can be counted.
    ClientLog::open();
    RecordingWindow window;
    OperationResult result;
    ASSERT_TRUE(TunnelDialer::CreateEntry("192.0.2.1", "u", "p", "k", result));
    ASSERT_TRUE(TunnelDialer::Dial("u", "p", StatusReporter(&window), result));
    EXPECT_EQ(test::clientLogCount("Dialing PEXLIN through the tunnel backend: simulator"), 1u);
    TunnelDialer::HangUp();

    // With the backend variable gone and the helper socket set to a path in the temporary home
    // where no socket is created, the real backend finds no helper.
    env_.unset(platform::kTunnelBackendVariable);
    env_.set(platform::kTunneldSocketVariable, (home_.path() / "no-helper.sock").string());
    ASSERT_TRUE(TunnelDialer::CreateEntry("192.0.2.1", "u", "p", "k", result));
    OperationResult failed;
    EXPECT_FALSE(TunnelDialer::Dial("u", "p", StatusReporter(&window), failed));
    EXPECT_EQ(failed.code, platform::kTunnelErrorHelperUnavailable);
    EXPECT_NE(failed.text.find("RasDial failed with error code 711 (the tunnel helper veltrane-tunneld is not running"),
              std::string::npos)
        << failed.text;
    // One window serves both dials: 0 from the earlier simulator dial, then 711 from this one.
    EXPECT_EQ(window.codes(kMsgConnectionStatus), (std::vector<int64_t>{0, 711}));
    // Without a helper there is no old tunnel to end: said in these words, not as an error.
    TunnelDialer::ClearOldConnections();
    // The missing helper is logged once at info level, and the enumeration error line never
    // appears.
    EXPECT_EQ(test::clientLogCount("[INFO] No old tunnel to end: the tunnel helper veltrane-tunneld is not running"), 1u);
    EXPECT_EQ(test::clientLogCount("RasEnumConnections failed"), 0u);
    EXPECT_EQ(test::clientLogCount("through the tunnel backend: simulator"), 1u);
    EXPECT_EQ(test::clientLogCount("through the tunnel backend: L2TP/IPsec"), 1u);

    // A dialled simulator connection that was never hung up still shows
    // nowhere once the simulator is not the backend.
    env_.set(platform::kTunnelBackendVariable, platform::kTunnelBackendSimulator);
    // This dial is never hung up, yet once the variable is unset neither the interface table nor
    // the counters show it.
    ASSERT_TRUE(TunnelDialer::Dial("u", "p", StatusReporter(&window), result));
    env_.unset(platform::kTunnelBackendVariable);
    std::vector<platform::InterfaceRow> rows;
    ASSERT_EQ(platform::interfaceTable().read(rows), 0u);
    for (const platform::InterfaceRow& row : rows)
        EXPECT_NE(row.description, "PEXLIN");
    // Both counters start at -1 and found at true, so the checks below pass only if rasCounters
    // wrote all three.
    int64_t sent = -1, received = -1;
    bool found = true;
    LinkStatistics().rasCounters(sent, received, found);
    EXPECT_FALSE(found);
    EXPECT_EQ(sent + received, 0);
}

}  // namespace
