// The datapath heartbeat against orchsim and veltrane-datapathd: what goes
// out, the server actions, refusals, the route update and link loss.
#include "tests/heartbeat/heartbeat_fixture.h"

#include "connection/datapath_service.h"

using namespace vt;
using namespace vt::test;

namespace {

// The check reads only the first journaled heartbeat; filtering by header name keeps it
// independent of any headers the HTTP engine adds, while the four kept lines must appear in this
// order.
TEST_F(HeartbeatTest, RequestCarriesTheSessionHeadersInOrder)
{
    hooks_.checkPosture = [](std::string_view) {};
    start(ConnectionMode::Datapath);
    // awaitEvent finishes the heartbeat's pauses one by one until the event is posted, and fails
    // if the run ends first.
    ASSERT_TRUE(awaitEvent(heartbeat_event::kTraffic));
    ASSERT_EQ(stopAndResult(), 0);

    const auto beats = requests("/api/mobile/v2/heartbeat");
    ASSERT_FALSE(beats.empty());
    const auto& beat = beats.front();
    EXPECT_EQ(beat.method, "POST");
    EXPECT_EQ(beat.body, "");
    std::vector<std::string> ours;
    for (const auto& line : beat.headers) {
        // A line without a colon makes find return npos, so substr keeps the whole line and it
        // never matches one of the four names.
        const std::string name = line.substr(0, line.find(':'));
        if (name == "customerId" || name == "sn" || name == "type" || name == "X-DV-AUTH-HEADER")
            ours.push_back(line);
    }
    ASSERT_EQ(ours.size(), 4u);
    EXPECT_EQ(ours[0], "customerId:demo");
    EXPECT_EQ(ours[1].rfind("sn:", 0), 0u);
    // Only the "sn:" prefix and the length are checked: 3 prefix characters plus a 32-character
    // value give 35.
    EXPECT_EQ(ours[1].size(), 3u + 32u);
    EXPECT_EQ(ours[2], "type:windows");
    EXPECT_EQ(ours[3], "X-DV-AUTH-HEADER:" + token_);

    // The traffic text is the dispatcher's counters.
    for (const auto& entry : window_.received())
        if (entry.code == heartbeat_event::kTraffic) {
            // An entry without text becomes "" here, so it fails this check instead of throwing.
            EXPECT_NE(entry.text.value_or("").find(','), std::string::npos) << entry.text.value_or("(no text)");
        }
}

// One row per server action; `actions` is a JSON array spliced into the single scripted reply.
struct ActionCase {
    const char* name;
    const char* actions;
    bool permitted;       // the client may choose its mode
    int64_t event;        // the event that must arrive
    int64_t detail;
    // When true, the run must finish without a stop and result() is used; otherwise
    // stopAndResult() sets the stop first.
    bool ends;            // the run ends by itself
    int64_t result;
};

TEST_F(HeartbeatTest, EachServerActionInDatapathMode)
{
    const ActionCase cases[] = {
        {"end of session", R"([{"action":1,"reason_en":"Bye","reason_zh":"再见"}])", false, 6, 0, true, 2},
        {"end without a reason", R"([{"action":1}])", false, 6, 1, true, 2},
        {"reconnect", R"([{"action":4,"reason_en":"Again"}])", false, 7, 0, true, 0},
        {"mode switch allowed", R"([{"action":3,"timestamp":5,"type":"switch"}])", true, 4, 0, false, 0},
        {"link down", R"([{"action":3,"timestamp":5,"type":"link down"}])", false, 10, 0, false, 0},
        {"end of a switch", R"([{"action":5,"timestamp":5}])", false, 8, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp gives each case a fresh orchsim, window, datapathd and default
        // hooks, so the hook and script below must follow SetUp.
        TearDown();
        SetUp();
        // Capturing c by reference holds because the run is ended and hooks_ replaced before the
        // loop moves to the next case.
        hooks_.clientModePermitted = [&c] { return c.permitted; };
        script(std::string(R"([{"actions":)") + c.actions + "}]");
        start(ConnectionMode::Datapath);
        ASSERT_TRUE(awaitEvent(c.event));
        for (const auto& entry : window_.received())
            if (entry.id == kMsgHeartbeatEvent && entry.code == c.event) {
                EXPECT_EQ(entry.detail, c.detail);
            }
        // For example, "reconnect" ends by itself with 0, so result() is read directly, while
        // "link down" keeps running and needs the stop before its 0.
        EXPECT_EQ(c.ends ? result() : stopAndResult(), c.result);
    }
}

TEST_F(HeartbeatTest, ModeSwitchWithoutPermissionPostsNothing)
{
    hooks_.clientModePermitted = [] { return false; };
    // The second reply's action 5 gives an event to wait for, which proves the refused switch was
    // already handled before its absence is checked.
    script(R"([{"actions":[{"action":3,"timestamp":5,"type":"switch"}]},{"actions":[{"action":5,"timestamp":1}]}])");
    start(ConnectionMode::Datapath);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kModeSwitchEnd));
    EXPECT_FALSE(hasEvent(heartbeat_event::kModeSwitch));
    EXPECT_EQ(stopAndResult(), 0);
}

TEST_F(HeartbeatTest, RouteUpdateRoutesTheListAndAcknowledges)
{
    std::string routeList = "127.0.0.1";
    std::string added;
    hooks_.popIpsEnable = [] { return true; };
    hooks_.routeList = [&] { return routeList; };
    // The run reads the current list through routeList and writes the joined list back here; added
    // receives only the new routes.
    hooks_.setRouteList = [&](std::string list) { routeList = std::move(list); };
    hooks_.addAddedRoutes = [&](std::string_view list) { added += std::string(list); };
    script(R"([{"actions":[{"action":2,"routes":["10.9.0.0/16","192.0.2.77"]}]},)"
           R"({"actions":[{"action":5,"timestamp":1}]}])");
    start(ConnectionMode::Datapath);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kModeSwitchEnd));
    ASSERT_EQ(stopAndResult(), 0);

    // Each route value from datapathd is a destination followed by the tunnel row's name.
    const auto routes = datapathd_.stateValues("route");
    EXPECT_NE(std::find(routes.begin(), routes.end(), "10.9.0.0/16 PEXLIN"), routes.end());
    EXPECT_NE(std::find(routes.begin(), routes.end(), "192.0.2.77 PEXLIN"), routes.end());
    EXPECT_EQ(routeList, "127.0.0.1,10.9.0.0/16,192.0.2.77");
    EXPECT_EQ(added, "10.9.0.0/16,192.0.2.77");

    // The fetch carries the query, the acknowledgement does not; both the heartbeat headers.
    const auto callbacks = requests("/api/mobile/v2/heartbeat/routes/");
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_NE(callbacks[0].target.find("?type=windows"), std::string::npos);
    // The acknowledgement goes to the fetch target cut at '?'; without a '?', find gives npos and
    // the whole target is kept.
    EXPECT_EQ(callbacks[1].target, callbacks[0].target.substr(0, callbacks[0].target.find('?')));
    for (const auto& call : callbacks) {
        EXPECT_EQ(call.header("X-DV-AUTH-HEADER"), token_);
        EXPECT_EQ(call.header("type"), "windows");
    }
    // The orchsim admin state confirms from the server's side that the callback was acknowledged
    // once.
    const auto state = nlohmann::json::parse(orchsim_->call("GET", "/__admin/heartbeat").body);
    EXPECT_EQ(state["callbacks"][0]["acknowledged"], 1);
}

TEST_F(HeartbeatTest, RouteUpdateIsIgnoredWithoutPopIps)
{
    hooks_.popIpsEnable = [] { return false; };
    // Both actions come in one reply here, so the mode-switch end arrives in the same pass in
    // which the route update is skipped.
    script(R"([{"actions":[{"action":2,"routes":["10.9.0.0/16"]},{"action":5,"timestamp":1}]}])");
    start(ConnectionMode::Datapath);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kModeSwitchEnd));
    ASSERT_EQ(stopAndResult(), 0);
    EXPECT_TRUE(requests("/api/mobile/v2/heartbeat/routes/").empty());
    EXPECT_TRUE(datapathd_.stateValues("route").empty());
}

TEST_F(HeartbeatTest, TokenRefusalsEndTheRunWithTheirStatus)
{
    // Each pair is the revoke reason passed to orchsim and the status event the run must post;
    // reasons 7 and -1 both expect the same status.
    const std::pair<int, int64_t> cases[] = {{1, 24564}, {3, 24532}, {5, 24533}, {7, 24552}, {-1, 24552}};
    for (const auto& [reason, status] : cases) {
        SCOPED_TRACE(reason);
        TearDown();
        SetUp();
        ASSERT_TRUE(orchsim_->revokeTokens(token_, reason));
        start(ConnectionMode::Datapath);
        // A refusal ends the run by itself, yet with result 0, not 2.
        EXPECT_EQ(result(), 0);
        EXPECT_TRUE(hasEvent(status));
    }
}

TEST_F(HeartbeatTest, RefusalIsIgnoredWhileSuppressed)
{
    // The tokens are revoked before the suppression, so every heartbeat inside the scope is
    // refused.
    ASSERT_TRUE(orchsim_->revokeTokens(token_, 1));
    {
        TokenRefusalSuppression suppression;
        start(ConnectionMode::Datapath);
        // Several refused heartbeats go by without ending the run.
        ASSERT_TRUE(runUntil([&] { return requests("/api/mobile/v2/heartbeat").size() >= 3 || ended(); }));
        ASSERT_GE(requests("/api/mobile/v2/heartbeat").size(), 3u);
        EXPECT_FALSE(ended());
    }
    // Once the flag is clear, the next refusal ends it.
    EXPECT_EQ(result(), 0);
    EXPECT_TRUE(hasEvent(24564));
}

TEST_F(HeartbeatTest, MalformedRepliesAreRetriedNextPass)
{
    // The first three replies are unusable in different ways (a non-JSON body, a 502, and a list
    // of bad actions); each must only be retried, so four requests reach the final end of session.
    script(R"([{"body":"<html>oops</html>"},{"status":502},)"
           R"({"body":"{\"code\":0,\"message\":\"OK\",\"actionDataList\":[{\"action\":\"x\"},{\"action\":9},{\"action\"}]}"},)"
           R"({"actions":[{"action":1}]}])");
    start(ConnectionMode::Datapath);
    EXPECT_EQ(result(), 2);
    EXPECT_EQ(requests("/api/mobile/v2/heartbeat").size(), 4u);
    EXPECT_EQ(events().back(), heartbeat_event::kSessionEnded);
}

TEST_F(HeartbeatTest, OrchestratorLogRequestStartsTheDiagnosis)
{
    script(R"([{"headers":{"orch-logfile":"1"}},{"actions":[{"action":1}]}])");
    start(ConnectionMode::Datapath);
    EXPECT_EQ(result(), 2);
    ASSERT_FALSE(diagnoses().empty());
    // The three diagnosis arguments are compared as a whole; the service-death test below expects
    // {0, 0, 1} instead.
    EXPECT_EQ(diagnoses().front(), (std::array<int, 3>{0, 1, 0}));
}

TEST_F(HeartbeatTest, TwoRunsWithinTheIntervalSendOneHeartbeat)
{
    // This overrides the 2 s interval written in SetUp.
    settings().writeInt("HeartbeatInterval", 10);
    start(ConnectionMode::Datapath);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kTraffic));  // the heartbeat went out before it
    const auto firstBeat = clock_.elapsed();
    ASSERT_EQ(stopAndResult(), 0);
    const size_t firstRunEvents = events().size();

    start(ConnectionMode::Datapath);
    // Driving 7 s past the first beat keeps the second run inside the 10 s interval (checked
    // below), so its passes send nothing.
    ASSERT_TRUE(runUntil([&] { return clock_.elapsed() >= firstBeat + std::chrono::milliseconds(7000); }));
    ASSERT_EQ(stopAndResult(), 0);
    ASSERT_LT(clock_.elapsed(), firstBeat + std::chrono::milliseconds(10000));
    EXPECT_GT(events().size(), firstRunEvents);  // the second run made its passes
    EXPECT_EQ(requests("/api/mobile/v2/heartbeat").size(), 1u);
}

TEST_F(HeartbeatTest, EmptyHeartbeatUrlStillMeasures)
{
    // An empty URL suppresses the requests, but the traffic measurement still posts its event.
    settings().writeProtectedString("HeartbeatUrl", "");
    start(ConnectionMode::Datapath);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kTraffic));
    EXPECT_EQ(stopAndResult(), 0);
    EXPECT_TRUE(requests("/api/mobile/v2/heartbeat").empty());
}

TEST_F(HeartbeatTest, DatapathDownEndsTheRun)
{
    start(ConnectionMode::Datapath);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kTraffic));
    // datapathDown_ is a manual-reset event, so it stays set until the next SetUp resets it.
    datapathDown_.set();
    EXPECT_EQ(result(), 2);
    EXPECT_EQ(events().back(), heartbeat_event::kLinkLost);
}

TEST_F(HeartbeatTest, LinkIsLostWhenTheServiceDies)
{
    start(ConnectionMode::Datapath);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kTraffic));
    datapathd_.stop();
    EXPECT_EQ(result(), 2);
    EXPECT_EQ(events().back(), heartbeat_event::kLinkLost);
    // A single link loss must count exactly one failure in the shared heartbeat state.
    EXPECT_EQ(heartbeatState().linkFailures.load(), 1);
    ASSERT_EQ(diagnoses().size(), 1u);
    EXPECT_EQ(diagnoses().front(), (std::array<int, 3>{0, 0, 1}));
}

TEST_F(HeartbeatTest, TunnelStillDownAfterThirtyPassesIsReported)
{
    // The datapath was never started: its counters say "State: DOWN".
    start(ConnectionMode::Datapath);
    ASSERT_TRUE(awaitEvent(heartbeat_event::kTunnelNotUp));
    EXPECT_EQ(stopAndResult(), 0);
    const auto codes = events();
    const auto first = std::find(codes.begin(), codes.end(), heartbeat_event::kTunnelNotUp);
    // Only traffic events before the first tunnel-not-up event are counted; there must be exactly
    // 30 of them.
    EXPECT_EQ(std::count(codes.begin(), first, heartbeat_event::kTraffic), 30);
}

}  // namespace
