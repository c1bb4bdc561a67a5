// The RAS and detect-mode heartbeats: the tunnel connection, the traffic of
// the "PEXLIN" row, the interface watch and the detect mode's failure
// time-out, against orchsim and the route object of veltrane-datapathd.
#include "connection/datapath_service.h"
#include "connection/link_statistics.h"
#include "tests/heartbeat/heartbeat_fixture.h"

using namespace vt;
using namespace vt::test;

namespace {

TEST_F(HeartbeatTest, GatewayActionsOneAndFourOnly)
{
    struct Case {
        const char* actions;
        int64_t event;
        int64_t result;
    } cases[] = {
        {R"([{"action":2,"callbackUrl":"http://127.0.0.1:9/x"},{"action":3,"timestamp":1},{"action":1}])", 6, 2},
        {R"([{"action":5,"timestamp":1},{"action":4,"reason_en":"Reconnect now"}])", 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions);
        TearDown();
        SetUp();
        hooks_.popIpsEnable = [] { return true; };
        script(std::string(R"([{"actions":)") + c.actions + "}]");
        start(ConnectionMode::Vcpe);
        EXPECT_EQ(result(), c.result);
        // Only traffic came before the ending event: 2, 3 and 5 are not the gateway's.
        auto codes = events();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), c.event);
        codes.pop_back();
        for (int64_t code : codes)
            EXPECT_EQ(code, heartbeat_event::kTraffic);
        EXPECT_TRUE(requests("/api/mobile/v2/heartbeat/routes/").empty());
    }
}

TEST_F(HeartbeatTest, GatewayTrafficIsTheTunnelRow)
{
    start(ConnectionMode::Dcpe);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kTraffic));
    EXPECT_EQ(stopAndResult(), 0);
    for (const auto& entry : window_.received())
        if (entry.code == heartbeat_event::kTraffic) {
            EXPECT_EQ(entry.text, "1000,3000");
        }
}

TEST_F(HeartbeatTest, GatewayLinkLoss)
{
    struct Case {
        const char* name;
        platform::TunnelHandle handle;
        platform::TunnelState state;
        uint32_t error;
    } cases[] = {
        {"no connection", 0, platform::TunnelState::Connected, 0},
        {"disconnected", 7, platform::TunnelState::Disconnected, 0},
        {"handle gone", 7, platform::TunnelState::Connected, platform::kTunnelErrorInvalidHandle},
        {"state error", 7, platform::TunnelState::Connected, 621},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        tunnelHandle_ = c.handle;
        tunnelState_ = c.state;
        tunnelError_ = c.error;
        start(ConnectionMode::Vcpe);
        EXPECT_EQ(result(), 2);
        EXPECT_EQ(events(), std::vector<int64_t>{heartbeat_event::kLinkLost});
    }
}

TEST_F(HeartbeatTest, GatewayStartFailsWithoutTheInterfaceTable)
{
    table_.error = 50;
    start(ConnectionMode::Vcpe);
    EXPECT_EQ(result(), 0);
    ASSERT_EQ(window_.received().size(), 1u);
    EXPECT_EQ(window_.received()[0].code, heartbeat_event::kLinkLost);
    EXPECT_EQ(window_.received()[0].detail, 50);
    EXPECT_EQ(heartbeatState().linkFailures.load(), 1);
}

TEST_F(HeartbeatTest, InterfaceChangeThatStaysLosesTheLink)
{
    start(ConnectionMode::Vcpe);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kTraffic));
    ASSERT_EQ(datapathd_.set("interface-index", "13"), 0);
    watches_.shared->change = true;
    ASSERT_TRUE(awaitEvent(heartbeat_event::kInterfaceChanged));
    const auto changedAt = clock_.elapsed();
    EXPECT_EQ(result(), 2);
    EXPECT_GT(clock_.elapsed() - changedAt, std::chrono::milliseconds(15000));
    EXPECT_EQ(events().back(), heartbeat_event::kLinkLost);
    EXPECT_GE(watches_.shared->arms.load(), 2);  // re-armed after the first sign
}

TEST_F(HeartbeatTest, InterfaceChangeThatSettlesKeepsTheLink)
{
    start(ConnectionMode::Vcpe);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kTraffic));
    // The tunnel's row is renamed for a moment, then comes back.
    table_.set({{"eth0", 2, platform::kIfTypeEthernet, 100, 200}, {"ppp0", 12, platform::kIfTypePpp, 3000, 1000}});
    watches_.shared->change = true;
    ASSERT_TRUE(awaitEvent(heartbeat_event::kInterfaceChanged));
    table_.set({{"eth0", 2, platform::kIfTypeEthernet, 100, 200}, {"PEXLIN", 12, platform::kIfTypePpp, 3000, 1000}});
    const auto changedAt = clock_.elapsed();
    // Past the second look at the interface, 15 s after the change.
    ASSERT_TRUE(runUntil([&] { return clock_.elapsed() >= changedAt + std::chrono::milliseconds(20000); }));
    EXPECT_EQ(stopAndResult(), 0);
    EXPECT_FALSE(hasEvent(heartbeat_event::kLinkLost));
}

TEST_F(HeartbeatTest, DetectModeSaysIntranetAndEndsOnSubnetChange)
{
    hooks_.detectFailedNotice = [] { return std::string("Detection failed, connecting the tunnel"); };
    script(R"([{},{"actions":[{"action":1,"subnetIpChange":true}]}])");
    start(ConnectionMode::Detect);
    EXPECT_EQ(result(), 2);
    const auto beats = requests("/api/mobile/v2/heartbeat");
    ASSERT_EQ(beats.size(), 2u);
    EXPECT_EQ(beats[0].body, R"({"intranetMode":true})");
    EXPECT_EQ(events().back(), heartbeat_event::kReconnect);
    EXPECT_EQ(window_.received().back().detail, 0);
}

TEST_F(HeartbeatTest, DetectModeEndOfSessionWithoutSubnetChange)
{
    script(R"([{"actions":[{"action":1,"subnetIpChange":false,"reason_en":"Over"}]}])");
    start(ConnectionMode::Detect);
    EXPECT_EQ(result(), 2);
    EXPECT_EQ(events().back(), heartbeat_event::kSessionEnded);
}

TEST_F(HeartbeatTest, DetectModeTimesOutAfterFailingLongEnough)
{
    settings().writeInt("HeartbeatTimeout", 60000);  // failure time-out 40 s
    ASSERT_TRUE(orchsim_->addFault(R"({"path":"/api/mobile/v2/heartbeat","close":true})"));
    start(ConnectionMode::Detect);
    EXPECT_EQ(result(), 2);
    EXPECT_EQ(events().back(), heartbeat_event::kLinkLost);
    const auto failed = requests("/api/mobile/v2/heartbeat");
    ASSERT_GE(failed.size(), 2u);
    // The first failure is at about 4 s; the run gives up once more than 40 s passed since.
    EXPECT_GT(clock_.elapsed(), std::chrono::milliseconds(44000));
    EXPECT_LT(clock_.elapsed(), std::chrono::milliseconds(52000));
}

TEST_F(HeartbeatTest, DetectModeSuccessResetsTheFailureCount)
{
    settings().writeInt("HeartbeatTimeout", 60000);
    // Failures for a while, then answers: the run keeps going past the time-out.
    ASSERT_TRUE(orchsim_->addFault(R"({"path":"/api/mobile/v2/heartbeat","close":true,"times":8})"));
    start(ConnectionMode::Detect);
    ASSERT_TRUE(runUntil([&] { return clock_.elapsed() >= std::chrono::milliseconds(90000); }));
    EXPECT_EQ(stopAndResult(), 0);
    EXPECT_FALSE(hasEvent(heartbeat_event::kLinkLost));
}

TEST_F(HeartbeatTest, DetectModeSeesTheNetworkChangeReactionsReRoute)
{
    // The login routed the orchestrator through the tunnel's interface 12.
    linkRouteState().orchRouteIndex = 12;
    hooks_.tunnelInterfaceIndex = ConnectionHeartbeatHooks(stop_).tunnelInterfaceIndex;
    start(ConnectionMode::Detect);
    ASSERT_TRUE(runUntil([&] { return !requests("/api/mobile/v2/heartbeat").empty(); }));

    // The network changed and the tunnel's interface moved: the reaction
    // routes the orchestrator again, and the heartbeat tests the interface
    // at its next pass without an address change of its own.
    ASSERT_EQ(datapathd_.set("interface-index", "13"), 0);
    NetworkChangeInputs inputs;
    inputs.mode = ConnectionMode::Detect;
    inputs.connectionUp = true;
    inputs.authUrl = orchsim_->authUrl();
    DatapathService service;
    onNetworkConnectivityChanged(service, inputs);
    EXPECT_EQ(linkRouteState().orchRouteIndex.load(), 13);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kInterfaceChanged));
    EXPECT_FALSE(linkRouteState().forcedInterfaceTest.load());  // the pass took it
    EXPECT_EQ(stopAndResult(), 0);
}

TEST(DetectFailureTimeout, HeartbeatTimeoutLessTwentySecondsAtLeastForty)
{
    EXPECT_EQ(heartbeat::DetectFailureTimeout(120000), 100000);
    EXPECT_EQ(heartbeat::DetectFailureTimeout(60000), 40000);
    EXPECT_EQ(heartbeat::DetectFailureTimeout(50000), 40000);
    EXPECT_EQ(heartbeat::DetectFailureTimeout(0), 40000);
}

}  // namespace
