// A headless session through the exported functions, as another program
// drives it: Init, ValidateUser, Connect in each of the four modes, the
// heartbeat obeying the server's actions, the monitor's reconnect when the
// server ends the session or the datapath service dies, and Disconnect.
// Real orchsim, veltrane-datapathd, SQLite hive and loopback tunnel. Time is
// virtual: the exported calls run on a thread of their own while the test
// finishes the session's waits that end by time (the heartbeat's pauses,
// the teardown's pause, the hang-up polls, the waits between gateway polls);
// every other wait (a socket reply, the datapath's notification) ends by
// its event.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "connection/connection_api.h"
#include "connection/connection_controller.h"
#include "connection/controller_state.h"
#include "connection/datapath_channel.h"
#include "connection/filter_list.h"
#include "connection/link_statistics.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "platform/linux/loopback_tunnel.h"
#include "session/heartbeat_run.h"
#include "session/heartbeat_state.h"
#include "tests/support/client_log_text.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/secret_scan.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/wait.h"
#include "veltrane.h"

namespace vt::test {
namespace {

using Json = nlohmann::json;

constexpr char kScenario[] = R"({
  "credentialMaxSkewSeconds": 8640000,
  "customers": {
    "demo": {
      "id": 10001,
      "accounts": {"alice": {"password": "Secret123"}},
      "filterList": {"siteTemplateId": "t1", "version": 3, "ipSetMode": 0,
                     "whiteIpSet": ["10.20.0.0/16"], "blackIpSet": ["192.0.2.200"]}
    }
  }
})";

constexpr char kHeartbeatPath[] = "/api/mobile/v2/heartbeat";
constexpr char kConnectPath[] = "/api/mobile/v2/connect";
constexpr char kDisconnectPath[] = "/api/mobile/v2/disconnect";

// The exported calls with a buffer, and the text they handed back.
struct Call {
    uint32_t code = 0;
    std::string text;
};

Call connectCall()
{
    char16_t buffer[256];
    Call call;
    call.code = Connect(buffer, 256);
    call.text = toUtf8(buffer);
    return call;
}

Call disconnectCall()
{
    char16_t buffer[256];
    Call call;
    call.code = Disconnect(buffer, 256);
    call.text = toUtf8(buffer);
    return call;
}

Call validateCall()
{
    char16_t buffer[256];
    Call call;
    call.code = ValidateUser(u"demo", u"alice", u"Secret123", buffer, 256);
    call.text = toUtf8(buffer);
    return call;
}

class ApiSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        orchsim_ = new OrchsimProcess();
        ASSERT_TRUE(orchsim_->start({false, kScenario, {}})) << orchsim_->log();
    }
    static void TearDownTestSuite()
    {
        delete orchsim_;
        orchsim_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(orchsim_->reset());
        platform::loopbackTunnel().reset();
        controllerState().resetForTests();
        heartbeatState().resetForTests();
        filterList().setCurrent("");
        ASSERT_TRUE(datapathd_.startForClient({"--up-delay-ms", "20"})) << datapathd_.log();

        settings().writeString("AuthDirectoryPrimary", orchsim_->directoryUrl());
        settings().writeString("AuthDirectoryBackup", orchsim_->directoryUrl());
        settings().writeProtectedString("PrivacyVersion", "newest");
        ASSERT_EQ(Init(logFile().c_str(), nullptr), 1);
        // Reconnect pauses of known lengths (1 s, 2 s, ... less 7 ms), none
        // of them the length of another wait of the session.
        ConnectionApi::instance().setJitterSource([](uint32_t) { return kJitterMs; });
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);

        const Call signedIn = call(validateCall);
        ASSERT_EQ(signedIn.code, 0u) << signedIn.text;
    }

    void TearDown() override
    {
        call(disconnectCall);
        // Exit would close a session still open: on a thread of its own.
        EXPECT_TRUE(clock_.runFinishingSleeps(pauses(), [] { Exit(); }));
        EXPECT_TRUE(clock_.runFinishingSleeps(pauses(), [] { ConnectionApi::instance().resetForTests(); }));
        // The password, every token of the session, the gateway profiles'
        // passwords and keys, the value cipher's key: in no file written.
        std::vector<std::string> secrets = orchsim_->issuedTokens();
        secrets.insert(secrets.end(), {"Secret123", "gw-pass-77", "psk-s3cret", "p-123456", valueCipherKeyText()});
        EXPECT_TRUE(noSecretsUnder(home_.path(), secrets));
        datapathd_.stopForClient();
        platform::loopbackTunnel().reset();
        controllerState().resetForTests();
        filterList().setCurrent("");
        ClientLog::resetForTests();
    }

    // The customer's connect profile: `mode` with a heartbeat every pass.
    void useProfile(const std::string& connect)
    {
        Json patch = Json::parse(connect);
        patch["fields"]["heartbeatInterval"] = 1;
        const std::string mode = patch.value("mode", "");
        gatewayMode_ = mode == "VCPE" || mode == "DCPE";
        ASSERT_TRUE(orchsim_->patchScenario(Json{{"customers", {{"demo", {{"connect", patch}}}}}}.dump()))
            << orchsim_->lastError();
    }

    // The session's waits that end by time: the heartbeat's pauses (2 s,
    // and in datapath mode 0.5 s and 1.5 s), its look at the address watch
    // (0.2 s), the teardown's pause and the
    // notification listener's retry (1 s), the settling after a gateway
    // hang-up (2 s), the hang-up polls (0.3 s) and, in the gateway modes
    // only, the waits between gateway polls (3 s): elsewhere a dispatcher
    // exchange waits 3 s for its reply.
    std::vector<platform::Millis> pauses() const
    {
        std::vector<platform::Millis> lengths{platform::Millis(heartbeat::kFirstPauseMs), platform::Millis(500),
                                              platform::Millis(1500), platform::Millis(1000),
                                              platform::Millis(300), platform::Millis(heartbeat::kWatchTestMs)};
        if (gatewayMode_)
            lengths.push_back(platform::Millis(3000));
        const std::vector<platform::Millis> reconnects = reconnectPauses();
        lengths.insert(lengths.end(), reconnects.begin(), reconnects.end());
        return lengths;
    }
    // The pauses between failed reconnect attempts.
    static std::vector<platform::Millis> reconnectPauses()
    {
        std::vector<platform::Millis> lengths;
        for (uint32_t base = 1000; base <= 64000; base *= 2)
            lengths.push_back(platform::Millis(std::min<uint32_t>(base, 60000) - kJitterMs));
        return lengths;
    }
    std::u16string logFile() const { return toUtf16((home_.path() / "client.log").string()); }
    // An exported call on a thread of its own, the session's pauses finished meanwhile.
    Call call(Call (*exported)())
    {
        Call result;
        EXPECT_TRUE(clock_.runFinishingSleeps(pauses(), [&] { result = exported(); }));
        return result;
    }
    // Moves the session on, pause by pause, until `done` holds.
    ::testing::AssertionResult runUntil(const std::function<bool()>& done)
    {
        return clock_.finishSleepsUntil(pauses(), done);
    }

    // Queues heartbeat replies for alice's session.
    void queueHeartbeats(const Json& replies)
    {
        ASSERT_TRUE(orchsim_->queueHeartbeats(R"({"customer":"demo"})", replies.dump())) << orchsim_->lastError();
    }
    int pendingHeartbeats()
    {
        const Json state = Json::parse(orchsim_->call("GET", "/__admin/heartbeat").body);
        int pending = 0;
        for (const auto& [endpoint, queues] : state["pending"].items())
            for (const auto& [queue, length] : queues.items())
                pending += length.get<int>();
        return pending;
    }

    std::vector<OrchsimJournalEntry> requests(const std::string& path) { return orchsim_->requestsTo(path); }
    size_t count(const std::string& path) { return requests(path).size(); }
    // Moves the session on until `more` further heartbeats than now have reached orchsim.
    ::testing::AssertionResult moreHeartbeats(size_t more)
    {
        const size_t now = count(kHeartbeatPath);
        return runUntil([&] { return count(kHeartbeatPath) >= now + more; });
    }

    std::string logText() { return clientLogText(); }
    bool logged(const std::string& text) { return logText().find(text) != std::string::npos; }
    size_t occurrences(const std::string& text) { return clientLogCount(text); }

    static ConnectionMode mode() { return ConnectionApi::instance().mode(); }
    static constexpr uint32_t kJitterMs = 7;

    static OrchsimProcess* orchsim_;
    PrivateHome home_;
    VirtualClock clock_;
    ScopedClock scopedClock_{clock_};
    DatapathdProcess datapathd_;
    bool gatewayMode_ = false;
};

OrchsimProcess* ApiSessionTest::orchsim_ = nullptr;

struct ModeCase {
    const char* name;
    const char* connect;  // the customer's "connect" object
    ConnectionMode mode;
};

TEST_F(ApiSessionTest, EachModeComesUpKeepsAliveAndGoesDown)
{
    const ModeCase cases[] = {
        {"datapath", R"({"mode":"NATIVE"})", ConnectionMode::Datapath},
        {"VCPE", R"({"mode":"VCPE","gateway":"198.51.100.7","ipsecName":"gwuser","ipsecPassword":"gw-pass-77",)"
                 R"("psk":"psk-s3cret"})",
         ConnectionMode::Vcpe},
        {"DCPE", R"({"mode":"DCPE","readyAfterPolls":1,"ipsecName":"gwuser","ipsecPassword":"gw-pass-77",)"
                 R"("psk":"psk-s3cret"})",
         ConnectionMode::Dcpe},
        {"detect", R"({"mode":"DETECT"})", ConnectionMode::Detect},
    };
    for (const ModeCase& mc : cases) {
        SCOPED_TRACE(mc.name);
        useProfile(mc.connect);
        ASSERT_TRUE(orchsim_->clearJournal());
        const int hangUpsBefore = platform::loopbackTunnel().hangUpCount();

        const Call connected = call(connectCall);
        ASSERT_EQ(connected.code, 0u) << connected.text;
        EXPECT_EQ(connected.text, "");
        EXPECT_EQ(GetConnectionStep(), 1);
        EXPECT_EQ(mode(), mc.mode);
        const Call again = call(connectCall);
        EXPECT_EQ(again.code, 329u);
        EXPECT_EQ(again.text, "Already connected");

        // Alive: heartbeats go out (detect mode says it is on the intranet).
        ASSERT_TRUE(moreHeartbeats(2));
        const auto heartbeat = requests(kHeartbeatPath).back();
        EXPECT_EQ(heartbeat.body, mc.mode == ConnectionMode::Detect ? R"({"intranetMode":true})" : "");
        EXPECT_EQ(heartbeat.header("customerId"), "10001");

        // Traffic: the datapath's flow counters, the gateway tunnel's
        // interface row; detect mode has no tunnel of its own.
        int64_t sent = -1, received = -1;
        const int32_t status = CheckStatus(&sent, &received);
        if (mc.mode == ConnectionMode::Detect) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(sent, 0);
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_GT(received, 0);
        }
        if (isRasMode(mc.mode)) {
            EXPECT_EQ(platform::loopbackTunnel().lastDial()->userName, "gwuser");
        }
        if (mc.mode == ConnectionMode::Datapath) {
            EXPECT_EQ(datapathd_.stateValue("datapath"), "up");
        }

        const Call down = call(disconnectCall);
        EXPECT_EQ(down.code, 0u) << down.text;
        EXPECT_EQ(GetConnectionStep(), 0);
        const auto notices = requests(kDisconnectPath);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(Json::parse(notices[0].body)["mobileActionLogType"], 3);
        if (isRasMode(mc.mode)) {
            EXPECT_GT(platform::loopbackTunnel().hangUpCount(), hangUpsBefore);
        }
        if (mc.mode == ConnectionMode::Datapath) {
            EXPECT_EQ(datapathd_.stateValue("datapath"), "down");
        }
        EXPECT_EQ(call(disconnectCall).text, "Already disconnected");
    }
}

TEST_F(ApiSessionTest, ServerEndingTheSessionRebuildsTheTunnel)
{
    // One case per heartbeat variant.
    const ModeCase cases[] = {
        {"datapath", R"({"mode":"NATIVE"})", ConnectionMode::Datapath},
        {"VCPE", R"({"mode":"VCPE","ipsecName":"gwuser","ipsecPassword":"gw-pass-77","psk":"psk-s3cret"})",
         ConnectionMode::Vcpe},
        {"detect", R"({"mode":"DETECT"})", ConnectionMode::Detect},
    };
    for (const ModeCase& mc : cases) {
        SCOPED_TRACE(mc.name);
        useProfile(mc.connect);
        ASSERT_TRUE(orchsim_->clearJournal());
        const size_t reconnectsBefore = occurrences("Before reconnect");
        ASSERT_EQ(call(connectCall).code, 0u);
        ASSERT_TRUE(moreHeartbeats(1));
        queueHeartbeats(
            Json::array({{{"actions", Json::array({{{"action", 1}, {"reason_en", "Policy changed"}}})}}}));

        // The monitor tears down (telling the orchestrator) and connects again.
        ASSERT_TRUE(runUntil([&] { return count(kConnectPath) >= 2 && GetConnectionStep() == 1; }));
        EXPECT_EQ(mode(), mc.mode);
        const auto notices = requests(kDisconnectPath);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(Json::parse(notices[0].body)["mobileActionLogType"], 3);
        EXPECT_TRUE(logged("Policy changed"));
        EXPECT_EQ(occurrences("Before reconnect"), reconnectsBefore + 1);
        // The new session is kept alive in its turn.
        ASSERT_TRUE(moreHeartbeats(2));
        EXPECT_EQ(call(disconnectCall).code, 0u);
    }
}

TEST_F(ApiSessionTest, ActionsThatKeepTheTunnelAreObeyedAndTheHeartbeatGoesOn)
{
    useProfile(R"({"mode":"NATIVE","fields":{"popIpsEnable":true}})");
    ASSERT_EQ(call(connectCall).code, 0u);
    ASSERT_TRUE(moreHeartbeats(1));
    queueHeartbeats(Json::array({
        {{"actions", Json::array({{{"action", 2}, {"routes", {"10.9.0.0/16"}}}})}},
        {{"actions", Json::array({{{"action", 3}, {"type", "link down"}, {"timestamp", 200}},
                                  {{"action", 5}, {"timestamp", 100}}})}},
        {{"actions", Json::array({{{"action", 9}}})}},                    // unknown
        {{"status", 200}, {"body", R"({"code":0,"actionDataList":[{"action":)"}},  // cut short
        {{"status", 503}},
    }));
    ASSERT_TRUE(runUntil([&] { return pendingHeartbeats() == 0; }));
    ASSERT_TRUE(moreHeartbeats(2));

    // Action 2: the new addresses route through the tunnel, acknowledged.
    const Json callbacks = Json::parse(orchsim_->call("GET", "/__admin/heartbeat").body)["callbacks"];
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0]["fetched"], 1);
    EXPECT_EQ(callbacks[0]["acknowledged"], 1);
    bool routed = false;
    for (const std::string& route : datapathd_.stateValues("route"))
        routed = routed || route.rfind("10.9.0.0/16 ", 0) == 0;
    EXPECT_TRUE(routed);
    EXPECT_NE(controllerState().addedRoutes().find("10.9.0.0/16"), std::string::npos);
    // Nothing of it ended the session.
    EXPECT_EQ(GetConnectionStep(), 1);
    EXPECT_EQ(count(kConnectPath), 1u);
    EXPECT_TRUE(logged("Action seq: 5,3"));
}

TEST_F(ApiSessionTest, TheServersReconnectRequestRebuildsTheTunnel)
{
    useProfile(R"({"mode":"NATIVE"})");
    ASSERT_EQ(call(connectCall).code, 0u);
    ASSERT_TRUE(moreHeartbeats(1));
    queueHeartbeats(Json::array({{{"actions", Json::array({{{"action", 4}, {"reason_en", "Move"}}})}}}));

    // As the window would: disconnect telling the orchestrator why (reason
    // 6), then connect again as a reconnect the server asked for.
    ASSERT_TRUE(runUntil([&] { return count(kConnectPath) >= 2 && GetConnectionStep() == 1; }));
    EXPECT_TRUE(logged("Move"));
    const auto notices = requests(kDisconnectPath);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(Json::parse(notices[0].body)["mobileActionLogType"], 2);
    const auto connects = requests(kConnectPath);
    EXPECT_EQ(Json::parse(connects[0].body)["mobileActionLogType"], 1);
    EXPECT_EQ(Json::parse(connects[1].body)["mobileActionLogType"], 2);
    EXPECT_EQ(datapathd_.stateValue("datapath"), "up");
    // The new session is kept alive in its turn.
    ASSERT_TRUE(moreHeartbeats(2));
    EXPECT_EQ(call(disconnectCall).code, 0u);
}

TEST_F(ApiSessionTest, ARefusedHeartbeatClosesTheSession)
{
    useProfile(R"({"mode":"NATIVE"})");
    ASSERT_EQ(call(connectCall).code, 0u);
    ASSERT_TRUE(moreHeartbeats(1));
    ASSERT_TRUE(orchsim_->revokeTokens({}, 3));

    ASSERT_TRUE(runUntil([&] { return occurrences("Monitor thread exit") == 1; }));
    EXPECT_EQ(GetConnectionStep(), 0);
    EXPECT_EQ(datapathd_.stateValue("datapath"), "down");
    EXPECT_EQ(count(kConnectPath), 1u);  // not retried
    EXPECT_TRUE(logged("[ERROR] The orchestrator refused the session token (24532): the connection is closed"));
    const auto notices = requests(kDisconnectPath);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(Json::parse(notices[0].body)["mobileActionLogType"], 2);
    EXPECT_EQ(call(disconnectCall).text, "Already disconnected");

    // The caller's Connect hears the refusal; a new sign-in connects again.
    const Call refused = call(connectCall);
    EXPECT_EQ(refused.code, 24532u) << refused.text;
    const Call signedIn = call(validateCall);
    ASSERT_EQ(signedIn.code, 0u) << signedIn.text;
    ASSERT_EQ(call(connectCall).code, 0u);
    EXPECT_EQ(call(disconnectCall).code, 0u);
}

TEST_F(ApiSessionTest, AReconnectRefusedForItsTokenStopsRetrying)
{
    useProfile(R"({"mode":"NATIVE"})");
    ASSERT_EQ(call(connectCall).code, 0u);
    ASSERT_TRUE(moreHeartbeats(1));
    // The server ends the session; before the monitor's teardown pause has
    // passed, the token is revoked: the reconnect's request is refused.
    queueHeartbeats(Json::array({{{"actions", Json::array({{{"action", 1}, {"reason_en", "Policy changed"}}})}}}));
    ASSERT_TRUE(runUntil([&] { return pendingHeartbeats() == 0; }));
    ASSERT_TRUE(orchsim_->revokeTokens({}, 3));

    ASSERT_TRUE(runUntil([&] { return occurrences("Monitor thread exit") == 1; }));
    EXPECT_EQ(GetConnectionStep(), 0);
    EXPECT_EQ(count(kConnectPath), 2u);
    EXPECT_TRUE(logged("[ERROR] The orchestrator refused the session token (24532): reconnecting stops"));
    EXPECT_FALSE(logged("next attempt in"));
}

TEST_F(ApiSessionTest, DatapathServiceDyingMidSessionReconnectsOnceItIsBack)
{
    useProfile(R"({"mode":"NATIVE"})");
    ASSERT_EQ(call(connectCall).code, 0u);
    ASSERT_TRUE(moreHeartbeats(1));

    datapathd_.stop();
    // Link lost: the monitor's reconnect attempts fail while the service is
    // gone, one after each pause, each pause longer.
    ASSERT_TRUE(runUntil([&] { return logged("next attempt in 1993 ms"); }));
    EXPECT_TRUE(logged("next attempt in 993 ms"));
    EXPECT_GE(count(kConnectPath), 3u);
    EXPECT_NE(GetConnectionStep(), 1);
    ASSERT_TRUE(datapathd_.startForClient({"--up-delay-ms", "20"})) << datapathd_.log();
    ASSERT_TRUE(runUntil([&] { return GetConnectionStep() == 1; }));
    // An attempt may have been answered by the "up" of the one before it
    // (the restarted service's first start), while its own start still
    // runs; that one comes up too.
    EXPECT_TRUE(eventually([&] { return datapathd_.stateValue("datapath") == "up"; }))
        << datapathd_.stateValue("datapath");
    ASSERT_TRUE(moreHeartbeats(1));
    EXPECT_EQ(call(disconnectCall).code, 0u);
}

TEST_F(ApiSessionTest, DroppedGatewayTunnelIsDialledAgain)
{
    useProfile(R"({"mode":"VCPE","ipsecName":"gwuser","ipsecPassword":"gw-pass-77","psk":"psk-s3cret"})");
    ASSERT_EQ(call(connectCall).code, 0u);
    ASSERT_TRUE(moreHeartbeats(1));
    ASSERT_EQ(platform::loopbackTunnel().dialCount(), 1);

    platform::loopbackTunnel().dropAll();
    ASSERT_TRUE(runUntil([&] { return platform::loopbackTunnel().dialCount() == 2 && GetConnectionStep() == 1; }));
    EXPECT_EQ(count(kConnectPath), 2u);
    ASSERT_TRUE(moreHeartbeats(1));
    EXPECT_EQ(call(disconnectCall).code, 0u);
}

TEST_F(ApiSessionTest, ConnectFailuresHandBackTheirCodeAndText)
{
    struct FailureCase {
        const char* name;
        std::function<void()> cause;
        uint32_t code;
        const char* textStart;
    };
    const FailureCase cases[] = {
        // The refused token last: it ends the session for the rows after it.
        {"dial refused",
         [&] {
             useProfile(R"({"mode":"VCPE","gateway":"198.51.100.7","ipsecName":"u","ipsecPassword":"p-123456",)"
                        R"("psk":"k"})");
             platform::loopbackTunnel().scriptDial({691, 0, true});
         },
         691, "RasDial failed with error code 691"},
        {"token revoked", [&] { ASSERT_TRUE(orchsim_->revokeTokens({}, 3)); }, 24532, "401 The token is invalid"},
    };
    for (const FailureCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        fc.cause();
        const Call failed = call(connectCall);
        EXPECT_EQ(failed.code, fc.code) << failed.text;
        EXPECT_EQ(failed.text.rfind(fc.textStart, 0), 0u) << failed.text;
        EXPECT_EQ(GetConnectionStep(), 0);
    }
}

// The process rule arrives with the login reply, so the session's replies
// bring it unchanged: the check starts with the session all the same, and
// a process that does not run ends the session as the main window would.
TEST_F(ApiSessionTest, TheProcessCheckStartsWithTheSessionAndAViolationEndsIt)
{
    useProfile(R"({"mode":"NATIVE"})");
    const auto signInWithRule = [&](const std::string& rule) {
        ASSERT_TRUE(orchsim_->patchScenario(
            Json{{"customers", {{"demo", {{"accounts", {{"alice", {{"windowsProcessNameExpression", rule}}}}}}}}}}
                .dump()))
            << orchsim_->lastError();
        const Call signedIn = call(validateCall);
        ASSERT_EQ(signedIn.code, 0u) << signedIn.text;
        ASSERT_EQ(settings().readProtectedString("ProcessList"), rule);
    };

    // A rule that holds: the check runs beside the session and keeps it.
    signInWithRule("!vt-absent-process && !vt-absent-too");
    ASSERT_EQ(call(connectCall).code, 0u);
    ASSERT_TRUE(runUntil([&] { return occurrences("Process check started") == 1; }));
    ASSERT_TRUE(moreHeartbeats(2));
    EXPECT_EQ(GetConnectionStep(), 1);
    EXPECT_EQ(call(disconnectCall).code, 0u);
    EXPECT_EQ(occurrences("Process check ended"), 1u);  // with the session

    // A required process that does not run.
    signInWithRule("vt-absent-process");
    ASSERT_TRUE(orchsim_->clearJournal());
    ASSERT_EQ(call(connectCall).code, 0u);
    ASSERT_TRUE(runUntil([&] { return occurrences("Monitor thread exit") == 2; }));
    EXPECT_EQ(GetConnectionStep(), 0);
    EXPECT_EQ(datapathd_.stateValue("datapath"), "down");
    EXPECT_EQ(count(kConnectPath), 1u);  // not rebuilt
    EXPECT_TRUE(logged("A required process is not running: vt-absent-process"));
    EXPECT_TRUE(logged("[ERROR] Posture check failed with code 24563: the session ends"));
    EXPECT_TRUE(logged("Reason: no checked process"));
    // Left as the window leaves: the orchestrator hears a leave (reason 3)
    // and the sign-out of a refused session, and the token is gone.
    const auto notices = requests(kDisconnectPath);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(Json::parse(notices[0].body)["mobileActionLogType"], 1);
    const auto signOuts = requests("/api/mobile/v2/signout");
    ASSERT_EQ(signOuts.size(), 1u);
    EXPECT_EQ(Json::parse(signOuts[0].body)["mobileActionLogType"], 2);
    EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
    const Call refused = call(connectCall);
    EXPECT_NE(refused.code, 0u) << refused.text;
}

TEST_F(ApiSessionTest, AHeartbeatThatAllowsNotThisSystemEndsTheSession)
{
    useProfile(R"({"mode":"NATIVE"})");
    ASSERT_EQ(call(connectCall).code, 0u);
    ASSERT_TRUE(moreHeartbeats(1));
    queueHeartbeats(Json::array({{{"body", R"({"code":0,"windowsProcessNameExpression":"",)"
                                           R"("windowsVersionList":[{"version":"NoSuchSystem"}]})"}}}));

    ASSERT_TRUE(runUntil([&] { return occurrences("Monitor thread exit") == 1; }));
    EXPECT_EQ(GetConnectionStep(), 0);
    EXPECT_EQ(datapathd_.stateValue("datapath"), "down");
    EXPECT_EQ(count(kConnectPath), 1u);
    EXPECT_TRUE(logged("[ERROR] Posture check failed with code 24571: the session ends"));
    EXPECT_TRUE(logged("Reason: system version does not meet the requirements"));
    const auto signOuts = requests("/api/mobile/v2/signout");
    ASSERT_EQ(signOuts.size(), 1u);
    EXPECT_EQ(Json::parse(signOuts[0].body)["mobileActionLogType"], 2);
    EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
}

TEST_F(ApiSessionTest, ExitWhileConnectedClosesTheSessionBeforeItReturns)
{
    useProfile(R"({"mode":"NATIVE"})");
    ASSERT_EQ(call(connectCall).code, 0u);
    ASSERT_TRUE(moreHeartbeats(1));

    ASSERT_TRUE(clock_.runFinishingSleeps(pauses(), [] { Exit(); }));
    EXPECT_EQ(GetConnectionStep(), 0);
    EXPECT_EQ(datapathd_.stateValue("datapath"), "down");
    const auto notices = requests(kDisconnectPath);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(Json::parse(notices[0].body)["mobileActionLogType"], 3);
    EXPECT_EQ(occurrences("Monitor thread exit"), 1u);  // joined before Exit returned
    const Call refused = call(connectCall);
    EXPECT_EQ(refused.code, kErrorInvalidState);
    EXPECT_EQ(refused.text, "Not initialized");
    ASSERT_EQ(Init(logFile().c_str(), nullptr), 1);
}

// Four threads call the exported functions at random for a fixed number of
// calls each. Whatever the order, no call deadlocks or crashes, every answer
// is one the interface promises, and the session ends in a state from which
// it connects and disconnects as usual.
TEST_F(ApiSessionTest, FourThreadsCallingAtRandomLeaveConsistentSteps)
{
    useProfile(R"({"mode":"NATIVE"})");
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 12;
    const std::u16string log = logFile();
    std::mutex faultsMutex;
    std::vector<std::string> faults;
    const auto fault = [&](const std::string& what) {
        std::lock_guard<std::mutex> guard(faultsMutex);
        faults.push_back(what);
    };
    const auto randomCalls = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int i = 0; i < kCallsPerThread; ++i) {
            switch (random() % 6) {
            case 0: {
                const Call c = connectCall();
                if (c.code == 0 && !c.text.empty())
                    fault("Connect 0 with text '" + c.text + "'");
                break;
            }
            case 1: {
                const Call c = disconnectCall();
                if (c.code != 0 && c.code != kErrorBusy && c.code != kErrorInvalidState)
                    fault("Disconnect " + std::to_string(c.code) + " " + c.text);
                break;
            }
            case 2: {
                const Call c = validateCall();
                if (c.code != 0)
                    fault("ValidateUser " + std::to_string(c.code) + " " + c.text);
                break;
            }
            case 3: {
                int64_t sent = -1, received = -1;
                const int32_t delivered = CheckStatus(&sent, &received);
                if ((delivered != 0 && delivered != 1) || (delivered == 0 && (sent != 0 || received != 0)) ||
                    sent < 0 || received < 0)
                    fault("CheckStatus " + std::to_string(delivered));
                break;
            }
            case 4: {
                const int32_t step = GetConnectionStep();
                if (step < 0 || step > 3)
                    fault("GetConnectionStep " + std::to_string(step));
                break;
            }
            default:
                Exit();
                if (Init(log.c_str(), nullptr) != 1)
                    fault("Init after Exit");
                break;
            }
        }
    };
    // Only the waits that end the calls finish by time (the teardown's
    // pause, the notification listener's retry, reconnect pauses); the
    // heartbeats stay in their first pause, so that virtual time moves only
    // as far as the calls need while the HTTP exchanges measure silence on it.
    std::vector<platform::Millis> lengths = reconnectPauses();
    lengths.push_back(platform::Millis(1000));
    const unsigned seed = static_cast<unsigned>(::testing::UnitTest::GetInstance()->random_seed());
    ASSERT_TRUE(clock_.runFinishingSleeps(lengths, [&] {
        std::vector<std::thread> callers;
        for (int t = 0; t < kThreads; ++t)
            callers.emplace_back(randomCalls, seed * kThreads + static_cast<unsigned>(t));
        for (auto& caller : callers)
            caller.join();
    })) << "the calls did not end (seed " << seed << ")";
    for (const std::string& what : faults)
        ADD_FAILURE() << what << " (seed " << seed << ")";

    // No call runs: the step is at rest, and a session goes as usual.
    const int32_t atRest = GetConnectionStep();
    EXPECT_TRUE(atRest == 0 || atRest == 1) << atRest;
    EXPECT_FALSE(ConnectionApi::instance().reconnecting());
    EXPECT_EQ(call(disconnectCall).code, 0u);
    EXPECT_EQ(GetConnectionStep(), 0);
    EXPECT_NE(datapathd_.stateValue("datapath"), "up");
    const Call connected = call(connectCall);
    ASSERT_EQ(connected.code, 0u) << connected.text;
    EXPECT_EQ(GetConnectionStep(), 1);
    EXPECT_EQ(datapathd_.stateValue("datapath"), "up");
    EXPECT_EQ(call(disconnectCall).code, 0u);
    EXPECT_EQ(GetConnectionStep(), 0);
    EXPECT_FALSE(logged("Unexpected failure in the connection API"));
}

}  // namespace
}  // namespace vt::test
