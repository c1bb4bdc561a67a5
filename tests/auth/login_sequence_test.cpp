// The login sequence end to end: auth directory, host routes, upgrade,
// privacy and notice checks, the sign-in configuration and the dispatch on
// the window's view, against the real orchsim and veltrane-datapathd.
#include <algorithm>

#include "auth/auth_config.h"
#include "connection/link_statistics.h"
#include "orch/http_client.h"
#include "tests/auth/auth_fixture.h"
#include "tests/support/loopback_server.h"

namespace vt::test {
namespace {

// Message id the window receives when the directory step ends the sequence; the privacy test also
// expects it, with 10000, when a newer policy stops the login.
constexpr uint32_t kDirectory = 1028;

// Adds nothing to AuthTest; the tests use its helpers run, settings, orchsim, requests, messages
// and loginState, and the window_ it records into.
class LoginSequence : public AuthTest {};

// Returns the position of the first header whose name, the text before the first ':' lower-cased,
// equals name, or npos if none does. Only the header side is lower-cased, so name must be passed
// in lower case, as the tests below do.
size_t indexOfHeader(const OrchsimJournalEntry& entry, const std::string& name)
{
    for (size_t i = 0; i < entry.headers.size(); ++i) {
        // With no ':' in the line, find gives npos and substr keeps the whole line as the name.
        std::string lower = entry.headers[i].substr(0, entry.headers[i].find(':'));
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (lower == name)
            return i;
    }
    return std::string::npos;
}

TEST_F(LoginSequence, PasswordViewResolvesTheCustomerRoutesItsHostsAndSignsIn)
{
    // A full password sign-in: customer text "demo" is resolved through the directory to the
    // numeric ID 10001 that the later checks expect.
    const LoginContext context = run(kViewPassword, "demo", "alice", "Secret123");

    EXPECT_EQ(context.resultCode, 0u) << context.message;
    EXPECT_EQ(messages(), (MessageList{{kResult, 0}}));
    ASSERT_FALSE(context.authToken.empty());
    EXPECT_EQ(context.customerId, "10001");
    EXPECT_EQ(context.authUrl, orchsim().authUrl());
    EXPECT_EQ(settings().readProtectedString("AuthToken"), context.authToken);
    EXPECT_EQ(settings().readProtectedString("CustomerId"), "10001");
    EXPECT_EQ(settings().readBinaryText("CustomerIdStr"), "demo");
    EXPECT_EQ(settings().readProtectedString("AuthUrl"), orchsim().authUrl());
    EXPECT_EQ(settings().readProtectedString("PrivacyVersion"), "20240101");  // "newest" became the version
    EXPECT_EQ(settings().readInt("EnableOuterAuth2", -1), 0);
    EXPECT_EQ(settings().readInt("ShowChangePass", -1), 1);
    EXPECT_EQ(settings().readInt("ShowForgetPass", -1), 1);
    EXPECT_EQ(settings().readInt("LastSupportSso", -1), 0);

    // The exact sequence and order of the seven endpoints; the privacy, notice and upgrade tests
    // below each stop this list before its end.
    EXPECT_EQ(requests(), (std::vector<std::string>{
                              "POST /api/mobile/v1/orchinfo", "POST /s/mobile/v1/upgrade",
                              "POST /api/mobile/v2/upgradeNotice", "POST /s/mobile/error/resource/url",
                              "POST /api/mobile/auth/config", "POST /s/mobile/pubkey/obtain",
                              "POST /api/mobile/v2/auth"}));
    // The serial is read here so the same value can be matched in the directory body, its sn
    // header and the login's trace info.
    const std::string serial = HostFacts::GetSerial();

    const auto directory = requestsTo("/api/mobile/v1/orchinfo");
    ASSERT_EQ(directory.size(), 1u);
    // The directory is asked with the customer text as typed, form-encoded, and the ID travels
    // only in the body, not as a header.
    EXPECT_EQ(directory[0].body, "customerId=demo&sn=" + serial + "&model=windows");
    EXPECT_FALSE(directory[0].hasHeader("customerId"));
    EXPECT_EQ(directory[0].header("sn"), serial);

    const auto config = requestsTo("/api/mobile/auth/config");
    ASSERT_EQ(config.size(), 1u);
    // Unlike the directory request, the configuration request carries the resolved numeric ID in
    // both its JSON body and its customerId header.
    EXPECT_EQ(config[0].body, R"({"customerId":10001,"supportMailboxFind":true,"supportDingDing":true})");
    EXPECT_EQ(config[0].header("customerId"), "10001");

    const auto login = requestsTo("/api/mobile/v2/auth");
    ASSERT_EQ(login.size(), 1u);
    const Json body = Json::parse(login[0].body);
    EXPECT_EQ(body["customerId"], 10001);
    EXPECT_EQ(body["rsaType"], 1);
    EXPECT_EQ(body["agreeToPrivacy"], false);
    EXPECT_EQ(body["otpLogin"], false);
    EXPECT_EQ(body["privacyVersion"], "20240101");
    EXPECT_EQ(body["traceExtraInfo"]["sn"], serial);
    EXPECT_EQ(body["traceExtraInfo"]["opsType"], "Windows");
    EXPECT_FALSE(body.contains("password"));
    EXPECT_FALSE(body.contains("automaticLogin"));  // no saved token
    // Only the encrypted field is sent, and the typed password must not appear in it as plain
    // text.
    EXPECT_EQ(body["encryptPassword"].get<std::string>().find("Secret123"), std::string::npos);
    // Header lines in the order the login sends them.
    EXPECT_EQ(login[0].header("type"), "windows");
    EXPECT_FALSE(login[0].hasHeader("X-DV-AUTH-HEADER"));
    // The three comparisons chain type < mobileversion < customerid < sn, checking the header
    // order in one pass.
    EXPECT_LT(indexOfHeader(login[0], "type"), indexOfHeader(login[0], "mobileversion"));
    EXPECT_LT(indexOfHeader(login[0], "mobileversion"), indexOfHeader(login[0], "customerid"));
    EXPECT_LT(indexOfHeader(login[0], "customerid"), indexOfHeader(login[0], "sn"));

    // The directory and orchestrator host (loopback) is routed around the tunnel.
    EXPECT_EQ(loginState().routedHosts.get(), "127.0.0.1");
    // The route must also be present in the datapath daemon's own state, not only in loginState,
    // for the host to bypass the tunnel.
    const auto routes = datapathd().stateValues("route");
    EXPECT_NE(std::find(routes.begin(), routes.end(), "127.0.0.1 PEXLIN"), routes.end());
    EXPECT_EQ(linkRouteState().orchRouteIndex.load(), 12);
}

TEST_F(LoginSequence, DirectoryFailuresEndTheSequenceWithTheirCodeAndText)
{
    // Gives an address on which nothing listens, used by the "nobody listens" case below.
    const std::string closed = closedUrl("/api/mobile/v1/orchinfo");
    // code and text are what context ends with (text as a prefix of message); notified is the code
    // in the single message the window receives, which can differ from code, e.g. 1004 against 404
    // for an unknown customer.
    struct Case {
        const char* name;
        std::string primary;
        std::string fault;  // on the directory path
        const char* customer;
        uint32_t code;
        std::string text;
        int64_t notified;
    };
    const std::vector<Case> cases = {
        {"unknown customer", orchsim().directoryUrl(), "", "nobody", 1004, "1004", 404},
        {"nobody listens", closed, "", "demo", 12029,
         "Request time out.The network or the server might be unavailable", 12029},
        {"HTML error page", orchsim().directoryUrl(),
         R"({"path":"/api/mobile/v1/orchinfo","status":502,"body":"<html>Bad gateway</html>","contentType":"text/html"})",
         "demo", 502, "Authentication failed with code=502", 502},
        {"customer 0 for a name", orchsim().directoryUrl(),
         R"({"path":"/api/mobile/v1/orchinfo","status":200,"body":"{\"code\":0,\"customerId\":0,\"orchDomain\":\"127.0.0.1\"}"})",
         "demo", 501, "2014 Unable to parse the authorization result", 501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs between its own SetUp and TearDown, so one case's fault, settings and
        // journal do not reach the next.
        SetUp();
        // Primary and backup get the same address, so a failure cannot be rescued by falling back
        // to another directory.
        settings().writeString("AuthDirectoryPrimary", c.primary);
        settings().writeString("AuthDirectoryBackup", c.primary);
        if (!c.fault.empty()) {
            ASSERT_TRUE(orchsim().addFault(c.fault)) << orchsim().lastError();
        }
        RecordingWindow window;
        LoginContext context;
        context.customerIdText = c.customer;
        context.notifyWindow = &window;
        loginState().view = kViewPassword;
        RunLoginSequence(context);

        EXPECT_EQ(context.resultCode, c.code);
        // rfind(text, 0) == 0 holds only when message starts with text, so longer server messages
        // still pass.
        EXPECT_EQ(context.message.rfind(c.text, 0), 0u) << context.message;
        ASSERT_EQ(window.received().size(), 1u);
        EXPECT_EQ(window.received()[0].id, kDirectory);
        EXPECT_EQ(window.received()[0].code, c.notified);
        // Every directory failure stops before the login request is sent.
        EXPECT_TRUE(requestsTo("/api/mobile/v2/auth").empty());
        TearDown();
    }
}

TEST_F(LoginSequence, DirectoryRepliesDecideTheCustomerAndItsRememberedCredentials)
{
    // A numeric ID typed and answered with 0 is taken as it stands.
    ASSERT_TRUE(orchsim().addFault(
        R"({"path":"/api/mobile/v1/orchinfo","times":1,"status":200,"body":"{\"code\":0,\"customerId\":0,\"orchDomain\":\")" +
        orchsim().baseUrl() + R"(\"}"})"));
    // The fault is limited with "times":1 to this first directory request; the ID "10001" is typed
    // as a number and the reply's customerId 0 is ignored.
    LoginContext first = run(kViewPassword, "10001", "alice", "Secret123");
    EXPECT_EQ(first.customerId, "10001");
    EXPECT_EQ(first.resultCode, 0u) << first.message;

    // Another customer: the remembered token, password and user are emptied.
    settings().writeProtectedString("Password", "*********");
    settings().writeProtectedString("Username", "alice");
    // Adds a customer "other" with ID 20002 and no accounts, so the customer-view run below stops
    // after resolving it.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"other":{"id":20002,"accounts":{}}}})"));
    run(kViewCustomer, "other");
    EXPECT_EQ(settings().readProtectedString("CustomerId"), "20002");
    EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
    EXPECT_EQ(settings().readProtectedString("Password"), "");
    EXPECT_EQ(settings().readProtectedString("Username"), "");
}

// A 200 reply that names no customer or no address (a portal's page, a
// broken server) is unparsable: reported with 501, and nothing remembered
// of the earlier sign-in is replaced or emptied.
TEST_F(LoginSequence, UnusableDirectoryReplyKeepsTheRememberedCustomer)
{
    // The first run leaves remembered customer, address and token in settings, which the failing
    // directory replies must not touch.
    const LoginContext first = run(kViewPassword, "demo", "alice", "Secret123");
    ASSERT_EQ(first.resultCode, 0u) << first.message;
    settings().writeProtectedString("Username", "alice");
    settings().writeProtectedString("Password", "*********");
    // Joins the five protected values and CustomerIdStr into one string, so a single comparison
    // detects a change to any of them.
    const auto remembered = [] {
        std::string all;
        for (const char* name : {"CustomerId", "AuthUrl", "AuthToken", "Password", "Username"})
            all += std::string(name) + "=" + settings().readProtectedString(name) + "\n";
        return all + "CustomerIdStr=" + settings().readBinaryText("CustomerIdStr");
    };
    const std::string before = remembered();
    // The quotes are escaped because each body is spliced into the fault's JSON string; each reply
    // lacks customerId, orchDomain or both, and the last is not JSON.
    for (const char* body : {R"({\"code\":0,\"message\":\"OK\"})", R"({\"code\":0,\"customerId\":10001})",
                             R"({\"code\":0,\"orchDomain\":\"127.0.0.1\"})", "<html>portal</html>"}) {
        SCOPED_TRACE(body);
        // Faults and journal are cleared each round, so only this body is served and requestsTo
        // sees only this round's requests.
        ASSERT_TRUE(orchsim().clearFaults());
        ASSERT_TRUE(orchsim().addFault(std::string(R"({"path":"/api/mobile/v1/orchinfo","status":200,"body":")") +
                                       body + "\"}"))
            << orchsim().lastError();
        ASSERT_TRUE(orchsim().clearJournal());
        LoginContext context;
        context.customerIdText = "demo";
        // The context starts as the window would fill it after the first sign-in, and the
        // confirmed flag makes the sequence ask the directory again.
        context.customerId = first.customerId;
        context.authUrl = first.authUrl;
        context.notifyWindow = &window_;
        loginState().view = kViewPassword;
        loginState().customerConfirmed = true;
        RunLoginSequence(context);
        EXPECT_EQ(context.resultCode, 501u) << context.message;
        EXPECT_EQ(context.customerId, first.customerId);
        EXPECT_EQ(context.authUrl, first.authUrl);
        EXPECT_EQ(remembered(), before);
        EXPECT_TRUE(requestsTo("/api/mobile/v2/auth").empty());
    }
}

TEST_F(LoginSequence, UnreachableDirectoryGoesOnWithTheSavedAddressOfTheSameCustomer)
{
    const LoginContext first = run(kViewPassword, "demo", "alice", "Secret123");
    ASSERT_EQ(first.resultCode, 0u) << first.message;
    ASSERT_TRUE(orchsim().clearJournal());
    // Both directory addresses are unreachable, so the only way on is the saved address for the
    // same customer.
    settings().writeString("AuthDirectoryPrimary", closedUrl("/api/mobile/v1/orchinfo"));
    settings().writeString("AuthDirectoryBackup", closedUrl("/api/mobile/v1/orchinfo"));

    // The window loads the saved address and ID; a confirmed customer forces the lookup.
    LoginContext context;
    context.customerIdText = "demo";
    context.customerId = first.customerId;
    // The address comes from settings, as the window would load it, not from the first run's
    // context.
    context.authUrl = settings().readProtectedString("AuthUrl");
    context.userName = "alice";
    context.password = "Secret123";
    loginState().view = kViewPassword;
    loginState().customerConfirmed = true;
    RunLoginSequence(context);
    EXPECT_EQ(context.resultCode, 0u) << context.message;
    // Exactly one login request shows the sequence went on with the saved address instead of
    // failing at the directory.
    EXPECT_EQ(requestsTo("/api/mobile/v2/auth").size(), 1u);
}

TEST_F(LoginSequence, DebugOrchUrlSkipsTheDirectory)
{
    // With this debug address set, the confirmed numeric customer signs in without any directory
    // request, and the address is still saved as AuthUrl.
    settings().writeString("DebugOrchUrl", orchsim().authUrl());
    loginState().customerConfirmed = true;
    const LoginContext context = run(kViewPassword, "10001", "alice", "Secret123");
    EXPECT_EQ(context.resultCode, 0u) << context.message;
    EXPECT_EQ(context.customerId, "10001");
    EXPECT_TRUE(requestsTo("/api/mobile/v1/orchinfo").empty());
    EXPECT_EQ(settings().readProtectedString("AuthUrl"), orchsim().authUrl());
}

TEST_F(LoginSequence, NewerPrivacyPolicyStopsBeforeTheLogin)
{
    // The saved version is older than the "20240101" orchsim serves, so the sequence stops for the
    // privacy notice.
    settings().writeProtectedString("PrivacyVersion", "20231231");
    const LoginContext context = run(kViewPassword, "demo", "alice", "Secret123");
    // Stopping for the privacy notice is not an error: the window gets kDirectory with 10000, the
    // result code stays 0, and the configuration is never requested.
    EXPECT_EQ(messages(), (MessageList{{kDirectory, 10000}}));
    EXPECT_EQ(context.resultCode, 0u);
    EXPECT_EQ(loginState().latestPrivacyVersion.get(), "20240101");
    EXPECT_TRUE(requestsTo("/api/mobile/auth/config").empty());
}

TEST_F(LoginSequence, MaintenanceNoticeIsAnnouncedUnlessItRunsAlready)
{
    // A pending notice that started five minutes ago and ends in an hour stops the login with
    // result 24550.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"notice":{"id":"n1","type":"upgrade",
        "template":"upgrade","title_en":"Maintenance","message_en":"Tonight","startsInMinutes":-5,
        "endsInMinutes":60,"state":"pending"}}}})"));
    run(kViewPassword, "demo", "alice", "Secret123");
    EXPECT_EQ(messages(), (MessageList{{kResult, 24550}}));
    EXPECT_TRUE(requestsTo("/api/mobile/v2/auth").empty());

    // Only the state changes to "run"; the same notice then no longer blocks the sign-in.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"notice":{"state":"run"}}}})"));
    const LoginContext context = run(kViewPassword, "demo", "alice", "Secret123");
    EXPECT_EQ(context.resultCode, 0u) << context.message;
}

// Answers the upgrade offer as the login window would.
class UpgradeWindow final : public platform::MessageTarget {
public:
    // answer_ is the reply given to every upgrade offer this window receives.
    explicit UpgradeWindow(uint32_t answer) : answer_(answer) {}
    // Posted messages are only recorded, never answered.
    void post(platform::Message message) override { ids.push_back(message.id); }
    // The pointer form of std::any_cast yields null for any other payload type, so only an
    // UpgradeOffer is answered; its offered version is kept for the test.
    void send(platform::Message message) override
    {
        ids.push_back(message.id);
        if (const auto* offer = std::any_cast<UpgradeOffer>(&message.payload)) {
            offered = offer->info.newVersion;
            offer->reply(answer_);
        }
    }
    std::vector<uint32_t> ids;
    std::string offered;

private:
    uint32_t answer_;
};

TEST_F(LoginSequence, UpgradeOfferAnsweredByTheWindowStopsOrLetsTheLoginGoOn)
{
    ASSERT_TRUE(orchsim().patchScenario(R"({"upgrade":{"version":"9.9.9"}})"));
    // Answer 1 must stop the login before the auth request and answer 0 must let it continue;
    // clearing the journal each round makes the request count belong to that answer.
    for (const uint32_t answer : {1u, 0u}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(orchsim().clearJournal());
        UpgradeWindow window(answer);
        LoginContext context;
        context.customerIdText = "demo";
        context.userName = "alice";
        context.password = "Secret123";
        context.notifyWindow = &window;
        loginState().view = kViewPassword;
        RunLoginSequence(context);
        EXPECT_EQ(window.offered, "9.9.9");
        EXPECT_EQ(requestsTo("/api/mobile/v2/auth").size(), answer == 0 ? 1u : 0u);
    }
}

TEST_F(LoginSequence, DispatchFollowsTheSignInConfiguration)
{
    // customerPatch is merged into customer "demo"; view, confirmed and outerMethod set the
    // starting state; expected and viewAfter are the window messages and the view left afterwards.
    struct Case {
        const char* name;
        std::string customerPatch;
        int32_t view;
        bool confirmed;
        int32_t outerMethod;
        MessageList expected;
        int32_t viewAfter;
    };
    // A browser sign-on configuration whose configUrl orchsim does not serve, which gives the 404
    // results below.
    const std::string sso = R"("sso":{"identityProvider":"idp","configUrl":"/api/sso/config"})";
    // Two organisations with none chosen make the DingTalk case end with 24553.
    const std::string twoOrgs =
        R"("dingTalk":[{"organizationName":"A","organizationId":"a1"},{"organizationName":"B","organizationId":"b2"}])";
    const std::vector<Case> cases = {
        {"password only, customer confirmed", "{}", kViewCustomer, true, kOuterNone, {{kResult, 10001}}, kViewPassword},
        {"outer offered, customer confirmed", "{" + sso + "}", kViewCustomer, true, kOuterNone, {{kResult, 10001}},
         kViewOuterChoice},
        {"only outer sign-in, password view", R"({"ordinaryLogin":false,)" + sso + "}", kViewPassword, false,
         kOuterNone, {{kResult, 24548}}, kViewPassword},
        {"nothing offered", R"({"ordinaryLogin":false})", kViewCustomer, false, kOuterNone, {{kResult, 24552}},
         kViewCustomer},
        {"two organisations, none chosen", "{" + twoOrgs + "}", kViewOuterChoice, false, kOuterDingTalk,
         {{kResult, 24553}}, kViewOuterChoice},
        // The browser sign-on starts by asking the configured address for its
        // parameters, which orchsim does not serve here: its 404 is the result.
        {"browser sign-on chosen", "{" + sso + "}", kViewOuterChoice, false, kOuterSso, {{kResult, 404}},
         kViewOuterChoice},
        {"automatic outer sign-in from view 0", "{" + sso + "}", kViewCustomer, false, kOuterNone, {{kResult, 404}},
         kViewCustomer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":)" + c.customerPatch + "}}"))
            << orchsim().lastError();
        RecordingWindow window;
        LoginContext context;
        context.customerIdText = "demo";
        context.userName = "alice";
        context.password = "Secret123";
        context.outerMethod = c.outerMethod;
        context.notifyWindow = &window;
        loginState().view = c.view;
        loginState().customerConfirmed = c.confirmed;
        RunLoginSequence(context);
        EXPECT_EQ(messagesOf(window), c.expected);
        EXPECT_EQ(loginState().view.load(), c.viewAfter);
        // No dispatch case reaches the password login request.
        EXPECT_TRUE(requestsTo("/api/mobile/v2/auth").empty());
        TearDown();
    }
}

TEST_F(LoginSequence, ConfigurationModesAndAddresses)
{
    // Reads the configuration once the directory has been asked.
    const LoginContext resolved = run(kViewCustomer, "demo");
    struct Case {
        const char* name;
        std::string patch;
        int32_t mode;
    };
    const std::vector<Case> cases = {
        {"password only", R"({})", 0},
        {"one organisation only", R"({"ordinaryLogin":false,"dingTalk":[{"organizationId":"a1"}]})", 1},
        {"two organisations only",
         R"({"ordinaryLogin":false,"dingTalk":[{"organizationId":"a1"},{"organizationId":"b2"}]})", 2},
        {"oauth2 without protocol", R"({"ordinaryLogin":false,"sso":{"authenticationProtocol":"x","authType":"oauth2","configUrl":"/api/sso/config"}})", 1},
        {"password and browser sign-on", R"({"sso":{"configUrl":"api/sso/config"}})", 2},
        {"nothing", R"({"ordinaryLogin":false})", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting orchsim drops the previous case's patch, so each patch applies to the plain
        // scenario.
        ASSERT_TRUE(orchsim().reset());
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":)" + c.patch + "}}")) << orchsim().lastError();
        LoginContext context = resolved;
        CHttpClient client;
        AuthConfig config;
        ASSERT_TRUE(GetAuthConfig(client, context, config));
        EXPECT_EQ(config.authMode, c.mode);
        // The address is checked only when the configuration turned SSO support on; the configUrl
        // written without a leading slash must still resolve to baseUrl + "/api/sso/config".
        if (loginState().supportsSso) {
            EXPECT_EQ(config.ssoConfigUrl, orchsim().baseUrl() + "/api/sso/config");
        }
    }

    // No configuration service: password login, other values untouched.
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/api/mobile/auth/config","status":404})"));
    // loginState is reset first, so the supportsOrdinary flag checked below comes from this call
    // alone.
    loginState().reset();
    LoginContext context = resolved;
    CHttpClient client;
    AuthConfig config;
    ASSERT_TRUE(GetAuthConfig(client, context, config));
    EXPECT_EQ(config.authMode, 0);
    EXPECT_TRUE(loginState().supportsOrdinary.load());

    // Any other failure is reported.
    ASSERT_TRUE(orchsim().clearFaults());
    // A 502 with an HTML body is a failure that GetAuthConfig reports, unlike the 404 above, and
    // it leaves code 502 and the 2009 message in context.
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/api/mobile/auth/config","status":502,"body":"<html></html>"})"));
    EXPECT_FALSE(GetAuthConfig(client, context, config));
    EXPECT_EQ(context.resultCode, 502u);
    EXPECT_EQ(context.message, "2009 Unknown error code(502)");
}

TEST_F(LoginSequence, ForgottenPasswordLinkChangeIsSentToTheWindow)
{
    // Turning the forgotten-password link off sends an extra message 1052 ahead of the result and
    // stores the flag as 0.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"enableForgetPassword":false}}})"));
    run(kViewPassword, "demo", "alice", "Secret123");
    EXPECT_EQ(messages(), (MessageList{{1052, 0}, {kResult, 0}}));
    EXPECT_FALSE(loginState().showForgetPassword.load());
    EXPECT_EQ(settings().readInt("ShowForgetPass", -1), 0);
}

}  // namespace
}  // namespace vt::test
