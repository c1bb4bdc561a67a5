// The disconnect notification, the leave worker and the sign-out
// notification against orchsim and veltrane-datapathd.
#include "tests/heartbeat/heartbeat_fixture.h"

#include "connection/connect_status.h"
#include "connection/datapath_service.h"
#include "core/host_facts.h"
#include "session/disconnect.h"
#include "session/logout.h"

using namespace vt;
using namespace vt::test;

namespace {

class DisconnectTest : public HeartbeatTest {
protected:
    // The hooks carry the fixture's recording window and its diagnosis starter, so tests can see
    // both the messages posted and the diagnoses started.
    DisconnectHooks disconnectHooks()
    {
        DisconnectHooks hooks;
        hooks.window = &window_;
        hooks.startDiagnosis = hooks_.startDiagnosis;
        return hooks;
    }
};

// An accepted notification returns false and leaves the reason alone. The numeric CustomerId goes
// out as a JSON number, and reason 5 gives mobileActionLogType 3.
TEST_F(DisconnectTest, NotificationBodyAndHeaders)
{
    settings().writeProtectedString("CustomerId", "10001");
    int32_t reason = 5;
    EXPECT_FALSE(SendDisconnectNotification(reason, ConnectionMode::Datapath, disconnectHooks()));
    EXPECT_EQ(reason, 5);
    const auto sent = requests("/api/mobile/v2/disconnect");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].status, 200) << sent[0].response;
    EXPECT_EQ(sent[0].body, R"({"customerId":10001,"sn":")" + HostFacts::GetSerial() +
                                R"(","mobileActionLogType":3,"supportAction":true})");
    // Names are collected in header order, one per matching line, so the comparison requires each
    // of the four headers exactly once and in this order.
    std::vector<std::string> ours;
    for (const auto& line : sent[0].headers)
        for (const char* name : {"customerId:", "sn:", "X-DV-AUTH-HEADER:", "type:"})
            if (line.rfind(name, 0) == 0)
                ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"customerId:", "sn:", "X-DV-AUTH-HEADER:", "type:"}));
    EXPECT_TRUE(window_.received().empty());
}

// A CustomerId that is not a number is sent as an escaped JSON string, so its embedded quotes add
// no keys. With reason 0 the log type is 1, not the 9 the text tries to insert.
TEST_F(DisconnectTest, CustomerIdAsTypedStaysAString)
{
    settings().writeProtectedString("CustomerId", R"(demo","mobileActionLogType":9,"x":")");
    int32_t reason = 0;
    SendDisconnectNotification(reason, ConnectionMode::Datapath, disconnectHooks());
    const auto sent = requests("/api/mobile/v2/disconnect");
    ASSERT_EQ(sent.size(), 1u);
    const auto body = nlohmann::json::parse(sent[0].body);
    EXPECT_EQ(body["customerId"], R"(demo","mobileActionLogType":9,"x":")");
    EXPECT_EQ(body["mobileActionLogType"], 1);
}

// TearDown and SetUp rebuild the fixture so each case starts with a fresh server and window. Once
// the token is revoked, the refusal returns true and posts 24532 only for reasons 6 and 0.
TEST_F(DisconnectTest, RefusalTellsTheWindowForReasonsZeroAndSix)
{
    const struct {
        int32_t reason;
        bool told;
    } cases[] = {{6, true}, {0, true}, {5, false}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TearDown();
        SetUp();
        ASSERT_TRUE(orchsim_->revokeTokens(token_, 3));
        int32_t reason = c.reason;
        EXPECT_EQ(SendDisconnectNotification(reason, ConnectionMode::Datapath, disconnectHooks()), c.told);
        EXPECT_EQ(window_.codes(kMsgConnectionStatus),
                  c.told ? std::vector<int64_t>{24532} : std::vector<int64_t>{});
    }
}

TEST_F(DisconnectTest, EndOfSessionInTheReplyOfALinkFailure)
{
    const struct {
        int32_t reason;
        ConnectionMode mode;
        int32_t after;
    } cases[] = {{2, ConnectionMode::Datapath, 7}, {2, ConnectionMode::Dcpe, 7}, {2, ConnectionMode::Vcpe, 2},
                 {5, ConnectionMode::Datapath, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        TearDown();
        SetUp();
        // The scripted disconnect reply carries action 2 and then action 1 with a reason text.
        script(R"([{"actions":[{"action":2},{"action":1,"reason_en":"Session over"}]}])", "disconnect");
        int32_t reason = c.reason;
        EXPECT_FALSE(SendDisconnectNotification(reason, c.mode, disconnectHooks()));
        // With that reply, reason 2 becomes 7 in Datapath and Dcpe, and the window gets one
        // kNotifiedEnded heartbeat event with detail 0. Vcpe and reason 5 keep their reason and
        // post nothing.
        EXPECT_EQ(reason, c.after);
        if (c.after == 7) {
            ASSERT_EQ(window_.received().size(), 1u);
            EXPECT_EQ(window_.received()[0].id, kMsgHeartbeatEvent);
            EXPECT_EQ(window_.received()[0].code, heartbeat_event::kNotifiedEnded);
            EXPECT_EQ(window_.received()[0].detail, 0);
        } else {
            EXPECT_TRUE(window_.received().empty());
        }
    }
}

TEST_F(DisconnectTest, DiagnosisOnRequestOrAfterAFailedOne)
{
    script(R"([{"headers":{"orch-logfile":"yes"}}])", "disconnect");
    int32_t reason = 5;
    SendDisconnectNotification(reason, ConnectionMode::Datapath, disconnectHooks());
    settings().writeInt("DiagnosisResult", 1);
    SendDisconnectNotification(reason, ConnectionMode::Datapath, disconnectHooks());
    // The first call starts a diagnosis because of the "orch-logfile" header, recorded as {0,1,0}.
    // The second starts one because DiagnosisResult holds 1, recorded as {1,0,0}.
    EXPECT_EQ(diagnoses(), (std::vector<std::array<int, 3>>{{0, 1, 0}, {1, 0, 0}}));
}

// Stands in for the leave worker's collaborators: events it may signal, a record of each teardown
// request and hang-up, and an added-routes string that clearAddedRoutes empties.
struct LeaveFixture {
    platform::Event posture{platform::Event::Reset::Auto};
    platform::Event cancel{platform::Event::Reset::Auto};
    platform::Event heartbeatStop{platform::Event::Reset::Auto};
    std::vector<TeardownRequest> teardowns;
    int hangUps = 0;
    std::string added = "10.9.0.0/16,192.0.2.77";

    LeaveHooks hooks(platform::MessageTarget* window)
    {
        LeaveHooks leave;
        leave.window = window;
        leave.posture = &posture;
        leave.cancelConnect = &cancel;
        leave.heartbeatStop = &heartbeatStop;
        leave.clearRoutesAndHangUp = [this] { ++hangUps; };
        leave.teardown = [this](const TeardownRequest& request) { teardowns.push_back(request); };
        leave.addedRoutes = [this] { return added; };
        leave.clearAddedRoutes = [this] { added.clear(); };
        return leave;
    }
};

// Columns: reason, connection step, mode, whether posture is signalled, the teardown reason (or
// none), its report flag, whether the daemon's routes are gone, whether a restart is posted, and
// the hang-up count.
TEST_F(DisconnectTest, LeaveWorkerByReason)
{
    const struct {
        int32_t reason;
        ConnectionStep state;
        ConnectionMode mode;
        bool posture;
        int teardownReason;  // -1: none
        bool report;
        bool routesDeleted;
        bool restart;
        int hangUps;
    } cases[] = {
        {1, ConnectionStep::Connected, ConnectionMode::Datapath, true, 3, true, true, true, 0},
        {6, ConnectionStep::Connecting, ConnectionMode::Vcpe, true, 3, true, true, true, 1},
        {5, ConnectionStep::Connected, ConnectionMode::Datapath, false, 4, false, false, false, 0},
        {8, ConnectionStep::Disconnected, ConnectionMode::Datapath, true, -1, false, false, true, 0},
        {0, ConnectionStep::Disconnected, ConnectionMode::Dcpe, true, -1, false, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TearDown();
        SetUp();
        int32_t index = -1;
        // Real routes are added to the daemon so the table can check whether the worker deleted
        // them.
        ASSERT_EQ(DatapathService().AddRoutes("PEXLIN", "10.9.0.0/16,192.0.2.77", index), 0);
        LeaveFixture leave;
        LeaveRequest request;
        request.reason = c.reason;
        request.state = c.state;
        request.mode = c.mode;
        // The gateway modes let the hang-up settle for a second after the teardown.
        ASSERT_TRUE(clock_.runFinishingSleeps({platform::Millis(1000)},
                                              [&] { RunLeaveWorker(request, leave.hooks(&window_)); }));

        // The cancel event is signalled in every case. Reason 5 skips posture, keeps the routes,
        // tears down with reason 4 and no report, and posts no restart.
        EXPECT_EQ(leave.posture.isSignalled(), c.posture);
        EXPECT_TRUE(leave.cancel.isSignalled());
        EXPECT_EQ(leave.hangUps, c.hangUps);
        if (c.teardownReason < 0) {
            EXPECT_TRUE(leave.teardowns.empty());
        } else {
            ASSERT_EQ(leave.teardowns.size(), 1u);
            EXPECT_EQ(leave.teardowns[0].reason, c.teardownReason);
            EXPECT_EQ(leave.teardowns[0].report, c.report);
            EXPECT_TRUE(leave.teardowns[0].hangUp);
            // Reason 5 stops the heartbeat only when it still runs (here it does not).
            EXPECT_EQ(leave.heartbeatStop.isSignalled(), c.reason != 5);
        }
        EXPECT_EQ(datapathd_.stateValues("route").empty(), c.routesDeleted);
        // A restart posts kMsgLeaveRestart carrying the original reason. Reasons 1, 6, 8 and 0
        // restart.
        EXPECT_EQ(window_.codes(kMsgLeaveRestart), c.restart ? std::vector<int64_t>{c.reason} : std::vector<int64_t>{});
    }
}

TEST_F(DisconnectTest, SignOutFromTheRestartedProcess)
{
    const struct {
        std::vector<std::string> arguments;
        int logType;
        bool tokenCleared;
    } cases[] = {
        {{"-logout", "-kickoff"}, 2, true},
        {{"-logout", "-noprocess", "-name", "calc.exe"}, 2, true},
        {{"-logout"}, 1, true},
        {{"-invalidToken"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(JoinArguments(c.arguments));
        TearDown();
        SetUp();
        // The flags choose the log type: "-logout" alone gives 1, while with "-kickoff" or
        // "-noprocess" it gives 2. "-invalidToken" also sends 2 but keeps the stored token. The
        // stored token goes in X-DV-AUTH-HEADER.
        SendSignOutNotification(c.arguments);
        const auto sent = requests("/api/mobile/v2/signout");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].status, 200) << sent[0].response;
        EXPECT_EQ(sent[0].body, R"({"mobileActionLogType":)" + std::to_string(c.logType) + "}");
        EXPECT_EQ(sent[0].header("X-DV-AUTH-HEADER"), token_);
        EXPECT_EQ(settings().readProtectedString("AuthToken").empty(), c.tokenCleared);
    }
    // Without a token nothing is sent.
    TearDown();
    SetUp();
    settings().writeProtectedString("AuthToken", "");
    SendSignOutNotification(std::vector<std::string>{"-logout"});
    EXPECT_TRUE(requests("/api/mobile/v2/signout").empty());
}

}  // namespace
