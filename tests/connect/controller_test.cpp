// The connection controller brings up each mode against orchsim,
// veltrane-datapathd and the loopback tunnel, and reports every failure
// with its code, text and status message.
#include "tests/connect/controller_fixture.h"
#include "tests/support/file_text.h"

#include <functional>

using namespace vt;
using namespace vt::test;

namespace {

// Exact-match lookup, used on the datapath daemon's recorded call names.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ControllerTest, DatapathModeComesUpAndTearsDown)
{
    ConnectionContext context;
    // Starting from VCPE shows that a successful attempt overwrites the mode with the one in the
    // reply.
    context.mode = ConnectionMode::Vcpe;  // the previous attempt's mode
    const OperationResult result = run(context);
    ASSERT_EQ(result.code, 0u) << result.text;
    EXPECT_EQ(context.mode, ConnectionMode::Datapath);
    // A success posts exactly one status message, with code 0.
    EXPECT_EQ(codes(), std::vector<int64_t>{0});

    // The request as the orchestrator saw it.
    const auto connects = requests("/api/mobile/v2/connect");
    ASSERT_EQ(connects.size(), 1u);
    const auto& request = connects[0];
    ASSERT_GE(request.headers.size(), 4u);
    std::vector<std::string> names;
    for (const auto& line : request.headers)
        names.push_back(line.substr(0, line.find(':')));
    // Names are cut at the first colon and their positions compared; a missing name yields the
    // header count, so the ordering checks would then fail.
    const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(at("X-DV-AUTH-HEADER"), at("sn"));
    EXPECT_LT(at("sn"), at("type"));
    EXPECT_LT(at("type"), at("customerId"));
    EXPECT_EQ(request.header("customerId"), "demo");
    // A first attempt with no retry and no client mode sends log type 1.
    EXPECT_EQ(nlohmann::json::parse(request.body)["mobileActionLogType"], 1);

    // The profile's settings, the service's configuration and the filter.
    EXPECT_EQ(settings().readInt("CpeId", 0), 501);
    EXPECT_EQ(settings().readProtectedString("HeartbeatUrl"), orchsim_->url("/api/mobile/v2/heartbeat"));
    EXPECT_EQ(datapathd_.stateValue("config.sessionToken"), token_);
    EXPECT_EQ(datapathd_.stateValue("config.orchId"), "7");
    EXPECT_EQ(datapathd_.stateValue("config.cpeId"), "501");
    // The header carries the customer's name, but the service is configured with the numeric id
    // from the scenario.
    EXPECT_EQ(datapathd_.stateValue("config.customerId"), "10001");
    EXPECT_EQ(datapathd_.stateValue("config.commServer"), "198.51.100.20:4500");
    EXPECT_EQ(datapathd_.stateValue("datapath"), "up");
    const std::string filter = datapathd_.stateValue("filter");
    // The filter keeps the loopback address, both communication servers and the scenario's
    // black-list entry.
    for (const char* kept : {"127.0.0.1", "198.51.100.20", "198.51.100.21", "192.0.2.200"})
        EXPECT_NE(filter.find(kept), std::string::npos) << kept;
    EXPECT_EQ(controllerState().routeList(), "127.0.0.1,,198.51.100.20,198.51.100.21");

    // The third field, 4, comes back as the code of the connection-ended message checked below.
    teardown({true, false, 4, ConnectionMode::Datapath, nullptr});
    EXPECT_EQ(datapathd_.stateValue("datapath"), "down");
    EXPECT_EQ(window_.received().back().id, kMsgConnectionEnded);
    EXPECT_EQ(window_.received().back().code, 4);

    // Unchanged digest and version: the second connect fetches no filter.
    ASSERT_EQ(run(context).code, 0u);
    EXPECT_EQ(requests("/static/filter/").size(), 1u);
}

TEST_F(ControllerTest, VcpeGatewayReadyAfterPollsThenDial)
{
    // readyAfterPolls 2 yields three status polls, with two 3 s waits between them, hence at least
    // 6000 ms of virtual time.
    useConnect(R"({"mode":"VCPE","readyAfterPolls":2,"gateway":"198.51.100.7","ipsecName":"gwuser",)"
               R"("ipsecPassword":"gw-pass-77","psk":"psk-s3cret"})");
    ConnectionContext context;
    const OperationResult result = run(context);
    ASSERT_EQ(result.code, 0u) << result.text;
    EXPECT_EQ(context.mode, ConnectionMode::Vcpe);
    EXPECT_EQ(requests("/api/mobile/v2/gateway/status/").size(), 3u);
    EXPECT_GE(clock_.elapsed(), std::chrono::milliseconds(6000));  // two waits between polls

    const auto dial = platform::loopbackTunnel().lastDial();
    ASSERT_TRUE(dial);
    EXPECT_EQ(dial->gateway, "198.51.100.7");
    EXPECT_EQ(dial->userName, "gwuser");
    // TearDown's secret scan also requires that the key kept in this phonebook never appears in
    // clear under the home.
    EXPECT_TRUE(platform::loopbackTunnel().keyMatches(ClientLog::dataFolder() / "ras.pbk", "PEXLIN", "psk-s3cret"));
    EXPECT_EQ(settings().readProtectedString("GatewayIp"), "198.51.100.7");
    EXPECT_EQ(codes().back(), 0);
    // In VCPE the datapath daemon may be called for other things, but never asked to
    // StartDatapath.
    EXPECT_TRUE(datapathd_.stateValues("call").empty() ||
                !contains(datapathd_.stateValues("call"), "StartDatapath"));

    // Secrets of the profile and the session never reach the log.
    const std::string log = logText();
    // Requiring this line first keeps an empty or unopened log from passing the secret checks
    // trivially.
    ASSERT_NE(log.find("ValidateUserAndConnectThread inited"), std::string::npos);
    for (const std::string& secret : {std::string("gw-pass-77"), std::string("psk-s3cret"), token_})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;

    teardown({true, true, 5, ConnectionMode::Vcpe, nullptr});
    // Teardown hangs the tunnel up exactly once.
    EXPECT_EQ(platform::loopbackTunnel().hangUpCount(), 1);
}

// A backend that routes its tunnels itself (as the real one does through its
// helper): the loopback simulator's dial, with the route calls recorded.
class RoutingBackend final : public platform::TunnelBackend {
public:
    std::vector<std::string> calls;

    // The tunnel calls forward to the loopback simulator, so dialing and tunnel state behave as in
    // the other tests.
    uint32_t setPreSharedKey(const std::filesystem::path& book, const std::string& entry, const std::string& key) override
    {
        return platform::loopbackTunnel().setPreSharedKey(book, entry, key);
    }
    uint32_t dial(const std::filesystem::path& book, const std::string& entry, const std::string& user,
                  const std::string& password, platform::TunnelHandle& handle) override
    {
        return platform::loopbackTunnel().dial(book, entry, user, password, handle);
    }
    uint32_t hangUp(platform::TunnelHandle handle) override { return platform::loopbackTunnel().hangUp(handle); }
    uint32_t connectionState(platform::TunnelHandle handle, platform::TunnelState& state) override
    {
        return platform::loopbackTunnel().connectionState(handle, state);
    }
    uint32_t enumConnections(size_t capacity, std::vector<platform::TunnelConnection>& out, size_t& needed) override
    {
        return platform::loopbackTunnel().enumConnections(capacity, out, needed);
    }
    // Returns 2 for every machine value and never writes the output.
    uint32_t readMachineValue(const std::string&, const std::string&, uint32_t&) override { return 2; }
    std::string name() const override { return "routing test backend"; }
    // True here is what makes the controller hand filter routes and the DNS flush to this backend.
    bool ownsRoutes() const override { return true; }
    uint32_t addRoutes(platform::TunnelHandle, const std::vector<std::string>& destinations,
                       platform::TunnelRouteWay way, int32_t& index) override
    {
        calls.push_back(std::string(way == platform::TunnelRouteWay::Tunnel ? "tunnel " : "outside ") +
                        join(destinations));
        // 42 is handed back as the route index of every add.
        index = 42;
        return 0;
    }
    uint32_t deleteRoutes(platform::TunnelHandle, const std::vector<std::string>& destinations,
                          const platform::TunnelRouteWay* way) override
    {
        // A null way is recorded as "any"; a non-null one as "tunnel", whatever it points to.
        calls.push_back(std::string("delete ") + (way ? "tunnel " : "any ") + join(destinations));
        return 0;
    }
    uint32_t flushDnsCache() override
    {
        calls.push_back("flush");
        return 0;
    }

private:
    // Comma join without a trailing comma; an empty list gives an empty string.
    static std::string join(const std::vector<std::string>& all)
    {
        std::string text;
        for (const std::string& each : all)
            text += (text.empty() ? "" : ",") + each;
        return text;
    }
};

// In the remote-access modes the routing backend takes the filter routes
// and the DNS flush: the datapath service is not needed at all, and the
// filter file is the client's own.
TEST_F(ControllerTest, RemoteAccessNeedsNoDatapathServiceWhereTheBackendRoutes)
{
    RoutingBackend backend;
    platform::setTunnelBackend(&backend);
    // The daemon is stopped before the attempt, so a success shows the service was not needed.
    datapathd_.stop();
    useConnect(R"({"mode":"DCPE","readyAfterPolls":0,"gateway":"198.51.100.77"})");
    ConnectionContext context;
    const OperationResult result = run(context);
    ASSERT_EQ(result.code, 0u) << result.text;
    EXPECT_EQ(codes().back(), 0);
    // Mode 0 with a black list: the black list is kept outside the tunnel.
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"outside 192.0.2.200"}));
    EXPECT_NE(readFile(filterConfigPath()).find("192.0.2.200"), std::string::npos);
    // Called directly, the flush also reaches the backend.
    FlushDnsCache();
    EXPECT_EQ(backend.calls.back(), "flush");

    teardown({true, true, 5, ConnectionMode::Dcpe, nullptr});
    // Only the last two calls are compared: the black-list route is deleted with no way, the
    // white-list range through the tunnel.
    const std::vector<std::string> cleared(backend.calls.end() - 2, backend.calls.end());
    EXPECT_EQ(cleared, (std::vector<std::string>{"delete any 192.0.2.200", "delete tunnel 10.20.0.0/16"}));
    // The log must not claim the service is missing.
    EXPECT_EQ(logText().find("datapath service is not installed"), std::string::npos) << logText();
    platform::setTunnelBackend(nullptr);
}

TEST_F(ControllerTest, DcpeStatusHandsOutTheGateway)
{
    // readyAfterPolls 1 yields two status polls.
    useConnect(R"({"mode":"DCPE","readyAfterPolls":1,"gateway":"198.51.100.77"})");
    ConnectionContext context;
    const OperationResult result = run(context);
    ASSERT_EQ(result.code, 0u) << result.text;
    EXPECT_EQ(context.mode, ConnectionMode::Dcpe);
    const auto polls = requests("/api/mobile/v2/gateway/status/");
    ASSERT_EQ(polls.size(), 2u);
    // Each status poll carries the session token, the customer's name and a serial number.
    EXPECT_EQ(polls[0].header("X-DV-AUTH-HEADER"), token_);
    EXPECT_EQ(polls[0].header("customerId"), "demo");
    EXPECT_FALSE(polls[0].header("sn").empty());
    EXPECT_EQ(platform::loopbackTunnel().lastDial()->gateway, "198.51.100.77");
    EXPECT_EQ(platform::loopbackTunnel().lastDial()->userName, "pxln");  // the deployment's default
}

TEST_F(ControllerTest, DetectModeNeedsNoTunnel)
{
    useConnect(R"({"mode":"DETECT"})");
    // Left by an earlier datapath session: not this connection's.
    controllerState().setTunnelInterfaceIndex(12);
    ConnectionContext context;
    ASSERT_EQ(run(context).code, 0u);
    EXPECT_EQ(context.mode, ConnectionMode::Detect);
    EXPECT_EQ(controllerState().tunnelInterfaceIndex(), -1);
    EXPECT_EQ(codes(), std::vector<int64_t>{0});
    // Detect mode neither dials a tunnel nor starts the datapath.
    EXPECT_EQ(platform::loopbackTunnel().dialCount(), 0);
    EXPECT_EQ(datapathd_.stateValue("datapath"), "down");
}

struct ControllerFailureCase {
    const char* name;
    // Scripts the failure through the test, the datapath daemon, orchsim and the fake service
    // table before the attempt.
    std::function<void(ControllerTest&, DatapathdProcess&, OrchsimProcess&, FakeServiceState&)> setUp;
    uint32_t code;
    std::string text;
    int64_t posted;  // -1: no status message
    // Nonzero routes the row through runToDatapathTimeOut with this wait.
    uint32_t datapathWaitMs = 0;  // the datapath never comes up: this wait times out
};

// Writes whatever connect object it is given, so DCPE rows use it too; its ASSERT returns only
// from this helper.
void vcpe(ControllerTest&, OrchsimProcess& orch, const std::string& connect)
{
    ASSERT_TRUE(orch.patchScenario(R"({"customers":{"demo":{"connect":)" + connect + "}}}"));
}

TEST_F(ControllerTest, FailuresGiveTheirCodesTextsAndStatus)
{
    using D = DatapathdProcess;
    using O = OrchsimProcess;
    using S = FakeServiceState;
    using T = ControllerTest;
    // Codes and texts are matched exactly; rows with posted -1 only require that no final status
    // of 0 was posted.
    const ControllerFailureCase cases[] = {
        {"token revoked, kicked off",
         [](T&, D&, O& o, S&) { o.revokeTokens({}, 3); }, 24532, "401 The token is invalid, please login again",
         24532},
        {"server error without common reply",
         [](T&, D&, O& o, S&) { o.addFault(R"({"path":"/api/mobile/v2/connect","status":503,"body":"busy"})"); },
         503, "Unknow error 503", 503},
        {"VCPE without gateway",
         [](T& t, D&, O& o, S&) { vcpe(t, o, R"({"mode":"VCPE","fields":{"vgwIp":""}})"); }, 502,
         "Invalid gateway", 502},
        {"VCPE with no polls allowed",
         [](T& t, D&, O& o, S&) { vcpe(t, o, R"({"mode":"VCPE","checkRepeatTimes":0})"); }, 24546,
         "No active VCPE found", 24546},
        {"VCPE never ready",
         [](T& t, D&, O& o, S&) { vcpe(t, o, R"({"mode":"VCPE","checkRepeatTimes":2,"readyAfterPolls":9})"); },
         24546, "No active VCPE found", 24546},
        {"VCPE poll stopped by a disconnect",
         [](T& t, D&, O& o, S&) {
             vcpe(t, o, R"({"mode":"VCPE","readyAfterPolls":9})");
             // Set before the attempt starts, with readyAfterPolls 9, so the gateway is still not
             // ready when the poll loop sees the cancel.
             controllerState().cancelConnect().set();
         },
         329, "Stopped because of a disconnect command", -1},
        {"DCPE without status address",
         [](T& t, D&, O& o, S&) { vcpe(t, o, R"({"mode":"DCPE","fields":{"checkStatusUrl":""}})"); }, 502,
         "Check URL returned by Orch is null", 502},
        {"DCPE never ready",
         [](T& t, D&, O& o, S&) { vcpe(t, o, R"({"mode":"DCPE","checkRepeatTimes":2,"readyAfterPolls":9})"); },
         24546, "No active DCPE found", 24546},
        {"DCPE poll refused",
         [](T& t, D&, O& o, S&) {
             vcpe(t, o, R"({"mode":"DCPE","readyAfterPolls":9})");
             o.addFault(R"({"path":"/api/mobile/v2/gateway/status/*","status":401,)"
                        R"("body":"{\"code\":401,\"message\":\"x\",\"message_cn\":\"y\",\"invalidReasonCode\":1}"})");
         },
         24564, "401 x", 24564},
        {"DCPE with IKE disabled",
         [](T& t, D&, O& o, S& s) {
             vcpe(t, o, R"({"mode":"DCPE"})");
             // The query succeeds (error 0) but reports the service stopped and disabled.
             s.answers["IKEEXT"] = {0, false, platform::ServiceStartType::Disabled};
         },
         24554, "The IKEEXT service is disabled", 24554},
        {"DCPE with RAS disabled",
         [](T& t, D&, O& o, S& s) {
             vcpe(t, o, R"({"mode":"DCPE"})");
             s.answers["RasMan"] = {0, false, platform::ServiceStartType::Disabled};
         },
         24574, "The RasMan service is disabled", 24574},
        {"dial refused",
         [](T& t, D&, O& o, S&) {
             vcpe(t, o, R"({"mode":"VCPE"})");
             // The dial's scripted error 691 is passed through as the result code and in the text.
             platform::loopbackTunnel().scriptDial({691, 0, true});
         },
         691, "RasDial failed with error code 691", 691},
        {"packet filter service stopped", [](T&, D&, O&, S& s) { s.answers["BFE"] = {0, false}; }, 24553,
         "The BFE service is not running", 24553},
        {"driver not running", [](T&, D&, O&, S& s) { s.answers["plknet"] = {0, false}; }, 24551,
         "2013 The driver is not running, reinstall and try again", 24551},
        {"service not running", [](T&, D&, O&, S& s) { s.answers["DivuDizoRovireZedivev"] = {0, false}; }, 24557,
         "2033 The service is not running, reinstall and try again", 24557},
        // Without the service nobody applies the filter: that is what is said.
        {"service not installed", [](T&, D& d, O&, S&) { d.stop(); }, 24557,
         "2033 The service is not running, reinstall and try again", 24557},
        {"configuration refused", [](T&, D& d, O&, S&) { d.failCall("SaveDatapathConfig", 0x80004005); }, 24547,
         "2018 Failed to save configuration file", 24547},
        {"start refused", [](T&, D& d, O&, S&) { d.failCall("StartDatapath", 0x80004005); }, 24548,
         "2019 Can not start datapath", 24548},
        {"datapath went down", [](T&, D& d, O&, S&) { d.set("start-outcome", "down"); }, 24573,
         "2020 Invalid Token", 24573},
        {"datapath never came up", [](T&, D& d, O&, S&) { d.set("start-outcome", "none"); }, 24549,
         "2010 Request time out. The network might be unavailable", 24549, 30000},
        {"filter list missing",
         [](T&, D&, O& o, S&) { o.addFault(R"({"path":"/static/filter/*","status":404})"); }, 24550,
         "2012 Can not get filter list", 24550},
        {"RAS restart refused",
         [](T&, D& d, O&, S&) {
             // With the restart flag set, the controller asks the datapath service to
             // RestartService, and that call is made to fail.
             controllerState().restartRasService = true;
             d.failCall("RestartService", 0x80004005);
         },
         24575, "Failed to restart the RasMan service", 24575},
        {"stop before the request", [](T&, D&, O&, S&) { controllerState().stop = true; }, 329,
         "Stopped because of a disconnect command", -1},
    };
    for (const ControllerFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row reruns TearDown and SetUp by hand, so every case starts from a fresh orchsim,
        // daemon, log and settings, and the secret scan runs between rows.
        TearDown();
        SetUp();
        FakeServiceState services;
        // Installed before setUp so rows can add answers; names not in the table fall through to
        // the real service state.
        platform::setServiceState(&services);
        c.setUp(*this, datapathd_, *orchsim_, services);
        ConnectionContext context;
        const OperationResult result =
            c.datapathWaitMs != 0 ? runToDatapathTimeOut(context, c.datapathWaitMs) : run(context);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.text, c.text);
        const auto statuses = codes();
        // Without an expected message, any posted status must not end at 0; otherwise the last
        // posted code must match, -1 standing for none posted.
        if (c.posted < 0) {
            EXPECT_TRUE(statuses.empty() || statuses.back() != 0);
        } else {
            EXPECT_EQ(statuses.empty() ? -1 : statuses.back(), c.posted);
        }
        // Uninstalled before the next row's TearDown.
        platform::setServiceState(nullptr);
    }
}

TEST_F(ControllerTest, FilterFailureCarriesTheHttpStatus)
{
    ASSERT_TRUE(orchsim_->addFault(R"({"path":"/static/filter/*","status":404})"));
    ConnectionContext context;
    run(context);
    const auto entries = window_.received();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().code, 24550);
    // The window entry carries the HTTP status of the failed filter fetch in detail, next to the
    // 24550 code.
    EXPECT_EQ(entries.back().detail, 404);
}

TEST_F(ControllerTest, TimeOutsWaitLongerOnRetriesAndThenAskForTheClientMode)
{
    useConnect(R"({"fields":{"allowClientSpecifyMode":true}})");
    datapathd_.set("start-outcome", "none");
    ConnectionContext context;

    auto before = clock_.elapsed();
    // First time-out: a 30000 ms wait, at least 30 s but less than 60 s of virtual time, and the
    // client mode is not yet requested.
    EXPECT_EQ(runToDatapathTimeOut(context, 30000).code, 24549u);
    EXPECT_GE(clock_.elapsed() - before, std::chrono::milliseconds(30000));
    EXPECT_LT(clock_.elapsed() - before, std::chrono::milliseconds(60000));
    EXPECT_FALSE(controllerState().clientSpecifiedMode());

    // With retryCount 1 the datapath wait doubles to 60000 ms, and this second time-out turns the
    // client-specified mode on.
    controllerState().retryCount = 1;
    before = clock_.elapsed();
    EXPECT_EQ(runToDatapathTimeOut(context, 60000).code, 24549u);
    EXPECT_GE(clock_.elapsed() - before, std::chrono::milliseconds(60000));
    EXPECT_TRUE(controllerState().clientSpecifiedMode());  // the second time-out

    datapathd_.set("start-outcome", "up");
    // The next request carries the client-specified marker and log type 4, as in the body table.
    ASSERT_EQ(run(context).code, 0u);
    const auto connects = requests("/api/mobile/v2/connect");
    const auto body = nlohmann::json::parse(connects.back().body);
    EXPECT_EQ(body["connectExtraInfo"]["useClientSpecifyMode"], true);
    EXPECT_EQ(body["mobileActionLogType"], 4);
}

TEST_F(ControllerTest, AStopDuringTheRequestEndsTheAttemptWhenTheReplyArrives)
{
    // orchsim holds the reply until its faults are cleared.
    ASSERT_TRUE(orchsim_->addFault(R"({"path":"/api/mobile/v2/connect","delayMs":600000})"));
    ConnectionContext context;
    // run itself goes on another thread, since the controller blocks on the held reply.
    std::future<OperationResult> attempt = std::async(std::launch::async, [&] { return run(context); });
    // One use of fault 0 shows that the request reached orchsim and is being held.
    const bool held = eventually([&] { return orchsim_->faultUses(0) == 1; });
    controllerState().stop = true;
    ASSERT_TRUE(orchsim_->clearFaults());  // the reply goes out
    // Checked only after the faults are cleared, so the reply is released and the attempt can end
    // even when this fails.
    ASSERT_TRUE(held) << "the connect request never reached orchsim";
    const OperationResult result = attempt.get();
    EXPECT_EQ(result.code, 329u);
    // The attempt ends on the reply, before any filter fetch.
    EXPECT_EQ(requests("/static/filter/").size(), 0u);
}

}  // namespace
