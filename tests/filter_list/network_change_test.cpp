// The reaction to a change of network connectivity against the real
// veltrane-datapathd: which routes move to the current "PEXLIN" interface.
#include <gtest/gtest.h>

#include <algorithm>

#include "connection/datapath_service.h"
#include "connection/link_statistics.h"
#include "tests/support/datapathd_process.h"

namespace vt {
namespace {

class NetworkChange : public ::testing::Test {
protected:
    // The daemon starts reporting interface index 12 for the tunnel interface.
    void SetUp() override { ASSERT_TRUE(datapathd.start({"--interface-index", "12"})) << datapathd.log(); }

    // The daemon's route state holds "destination interface" strings, so a route counts only on an
    // exact match with " PEXLIN".
    bool routed(const std::string& destination)
    {
        const auto routes = datapathd.stateValues("route");
        return std::find(routes.begin(), routes.end(), destination + " PEXLIN") != routes.end();
    }

    NetworkChangeInputs inputs(ConnectionMode mode)
    {
        NetworkChangeInputs in;
        in.mode = mode;
        in.connectionUp = true;
        in.popIpsEnable = true;
        in.routeList = "192.0.2.10,192.0.2.11";
        in.authUrl = "https://127.0.0.1:8443/api/mobile/v2/auth";
        in.addToAddedRoutes = [this](const std::string& list) { added.push_back(list); };
        return in;
    }

    test::DatapathdProcess datapathd;
    std::vector<std::string> added;
    LinkRouteState state;
};

// In Datapath mode both indexes follow the interface, and the orchestrator host and each route
// list entry are routed. Only the orchestrator address is reported as added.
TEST_F(NetworkChange, DatapathModeRoutesTheOrchestratorAndTheRouteListAgain)
{
    DatapathService service(datapathd.socketFolder());
    onNetworkConnectivityChanged(service, inputs(ConnectionMode::Datapath), state);
    EXPECT_EQ(state.orchRouteIndex.load(), 12);
    EXPECT_EQ(state.tunnelIndex.load(), 12);
    EXPECT_TRUE(routed("127.0.0.1"));
    EXPECT_TRUE(routed("192.0.2.10"));
    EXPECT_TRUE(routed("192.0.2.11"));
    EXPECT_EQ(added, std::vector<std::string>{"127.0.0.1"});
    EXPECT_FALSE(state.forcedInterfaceTest.load());
}

// Vcpe routes the orchestrator but leaves tunnelIndex at -1 and the route list unrouted. Detect
// with the index still 12 does nothing. Setting the stored index to 5 makes the next call see a
// move and force the interface test.
TEST_F(NetworkChange, RasModesNeverTouchTheRouteListAndDetectModeForcesTheInterfaceTest)
{
    DatapathService service(datapathd.socketFolder());
    onNetworkConnectivityChanged(service, inputs(ConnectionMode::Vcpe), state);
    EXPECT_EQ(state.orchRouteIndex.load(), 12);
    EXPECT_EQ(state.tunnelIndex.load(), -1);
    EXPECT_FALSE(routed("192.0.2.10"));

    // The index did not move: nothing happens.
    onNetworkConnectivityChanged(service, inputs(ConnectionMode::Detect), state);
    EXPECT_FALSE(state.forcedInterfaceTest.load());
    state.orchRouteIndex = 5;
    onNetworkConnectivityChanged(service, inputs(ConnectionMode::Detect), state);
    EXPECT_TRUE(state.forcedInterfaceTest.load());
}

TEST_F(NetworkChange, NoTunnelInterfaceChangesNoRoute)
{
    // With the daemon reporting -1 there is no tunnel interface. The stored index becomes -1, no
    // route is added and nothing is reported.
    ASSERT_EQ(datapathd.set("interface-index", "-1"), 0);
    DatapathService service(datapathd.socketFolder());
    onNetworkConnectivityChanged(service, inputs(ConnectionMode::Datapath), state);
    EXPECT_EQ(state.orchRouteIndex.load(), -1);
    EXPECT_TRUE(datapathd.stateValues("route").empty());
    EXPECT_TRUE(added.empty());
}

}  // namespace
}  // namespace vt
