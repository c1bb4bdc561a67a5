// The password login end to end: the reply kinds, the failures, approval
// polling on virtual time, the saved-token login, the exported ValidateUser
// and veltrane-cli, and that no secret reaches the log.
#include <algorithm>
#include <thread>

#include "auth/password_login.h"
#include "client/client_engine.h"
#include "connection/connection_api.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "tests/auth/auth_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/virtual_clock.h"

namespace vt::test {
namespace {

// Returns the index of the first header whose name, meaning the text before its first colon in
// lowercase, equals name. Only the header side is lowercased, so name must be passed in lowercase.
// When nothing matches it returns npos, which is larger than any real index; a missing header
// therefore makes an ordering check against a present one fail.
size_t headerIndex(const OrchsimJournalEntry& entry, const std::string& name)
{
    for (size_t i = 0; i < entry.headers.size(); ++i) {
        // A header with no colon makes find return npos, and substr then uses the whole entry as
        // the name; "X-DV-AUTH-HEADER: t" gives "x-dv-auth-header".
        std::string lower = entry.headers[i].substr(0, entry.headers[i].find(':'));
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (lower == name)
            return i;
    }
    return std::string::npos;
}

// Extends AuthTest with opt-in virtual time and helpers that add scenario accounts and read back
// the login bodies orchsim received.
class PasswordLogin : public AuthTest {
protected:
    // Virtual time for the approval waits. The datapath service is left out
    // so that no socket wait jumps the clock.
    void useVirtualClock()
    {
        // With auto-advance on, each pause in the code under test returns at once but still moves
        // the virtual clock, so a test can measure the pauses as clock.now() - start.
        clock_.setAutoAdvance(true);
        scoped_ = std::make_unique<ScopedClock>(clock_);
        setDatapathSocketFolder(home_.path() / "no-service");
    }
    void TearDown() override
    {
        // The scoped clock is released before the base teardown; in tests that never called
        // useVirtualClock, scoped_ is null and reset does nothing.
        scoped_.reset();
        AuthTest::TearDown();
    }
    VirtualClock clock_;
    std::unique_ptr<ScopedClock> scoped_;

    // The name is pasted into the patch JSON unescaped, so a name with quotes or backslashes must
    // be given already JSON-escaped, as R"(al/i\"ce)" is below. ASSERT_TRUE here returns only from
    // this helper, so the calling test goes on after a failed patch.
    void addAccount(const std::string& name, const std::string& json)
    {
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{")" + name + "\":" + json + "}}}}"))
            << orchsim().lastError();
    }
    // Bodies come in journal order. In the approval test five requests contain this path but only
    // two bodies come back, so the /check/ polls are not among the entries requestsTo returns.
    std::vector<std::string> loginBodies()
    {
        std::vector<std::string> bodies;
        for (const auto& entry : requestsTo("/api/mobile/v2/auth"))
            bodies.push_back(entry.body);
        return bodies;
    }
};

TEST_F(PasswordLogin, WrongPasswordReportsTheOrchestratorsCodeAndText)
{
    // The orchestrator's refusal keeps its HTTP status as the result code, and its message starts
    // with its own error number, 1001.
    const LoginContext context = run(kViewPassword, "demo", "alice", "Wrong1234");
    EXPECT_EQ(context.resultCode, 401u);
    EXPECT_EQ(context.message.rfind("1001 ", 0), 0u) << context.message;
    EXPECT_TRUE(context.authToken.empty());
    auto received = window_.received();
    received.erase(received.begin());  // the upgrade check's "nothing to offer"
    // Once the upgrade check's message is removed, exactly one message remains: the sent result,
    // whose code and text match the context.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].id, kResult);
    EXPECT_EQ(received[0].code, 401);
    EXPECT_TRUE(received[0].sent);
    EXPECT_EQ(received[0].text, context.message);
}

// Each case installs one fault on the login path. A 200 reply that cannot be parsed, or whose
// token is not a string, ends as 501 with 2014. Other statuses end as 2009 with the status in
// brackets. A 401 carrying invalidReasonCode 1, 3, 5 or 2 ends with the matching named reason.
TEST_F(PasswordLogin, BadRepliesBecomeClearFailures)
{
    struct Case {
        const char* name;
        std::string fault;  // on the login path
        uint32_t code;
        std::string text;
        // The second value of the single window message. In every case here it equals code.
        int64_t notified;
    };
    const std::string f = R"({"path":"/api/mobile/v2/auth",)";
    const std::vector<Case> cases = {
        {"200 that is not JSON", f + R"("status":200,"body":"all good","contentType":"text/plain"})", 501,
         "2014 Unable to parse the authorization result", 501},
        {"token of the wrong type", f + R"("status":200,"body":"{\"code\":0,\"X-DV-AUTH-HEADER\":12345}"})", 501,
         "2014 Unable to parse the authorization result", 501},
        {"HTML error page", f + R"("status":502,"body":"<html><body>Bad gateway</body></html>","contentType":"text/html"})",
         502, "2009 Unknown error code(502)", 502},
        {"400 with a message", f + R"("status":400,"body":"{\"code\":400,\"message\":\"bad\"}"})", 400,
         "2009 Unknown error code(400)", 400},
        {"401 password change", f + R"("status":401,"body":"{\"code\":401,\"message\":\"x\",\"invalidReasonCode\":1}"})",
         401, "401 ChangePass", 401},
        {"401 kicked off", f + R"("status":401,"body":"{\"code\":401,\"message\":\"x\",\"invalidReasonCode\":3}"})", 401,
         "401 OrchKickOff", 401},
        {"401 directory change", f + R"("status":401,"body":"{\"code\":401,\"message\":\"x\",\"invalidReasonCode\":5}"})",
         401, "401 LdapConfigChange", 401},
        {"401 unbound device",
         f + R"("status":401,"body":"{\"code\":401,\"message\":\"x\",\"invalidReasonCode\":2,\"mobileBindDevice\":false,\"accountName\":\"alice\"}"})",
         401, "401 BindDevice", 401},
    };
    // gtest has already run SetUp once before this body and runs TearDown once after it. The loop
    // adds its own SetUp/TearDown pair around each case, so no fault carries over to the next
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(orchsim().addFault(c.fault)) << orchsim().lastError();
        // A window local to the case, so messagesOf sees only this case's messages and not those
        // kept in window_.
        RecordingWindow window;
        LoginContext context;
        context.customerIdText = "demo";
        context.userName = "alice";
        context.password = "Secret123";
        context.notifyWindow = &window;
        // The context is built by hand instead of through run, so the view must be set on the
        // login state before RunLoginSequence.
        loginState().view = kViewPassword;
        RunLoginSequence(context);
        EXPECT_EQ(context.resultCode, c.code);
        EXPECT_EQ(context.message, c.text);
        ASSERT_EQ(messagesOf(window).size(), 1u);
        EXPECT_EQ(messagesOf(window)[0].second, c.notified);
        TearDown();
    }
    // The unbound-device case was last, and its reply named alice. That value is still in the
    // login state after that case's TearDown.
    EXPECT_EQ(loginState().bindAccountName.get(), "alice");
}

TEST_F(PasswordLogin, TransportFailureAndTooOldClient)
{
    // The fault closes the connection on the login path. Whatever nonzero code the transport
    // failure yields becomes the result, and the text is 2009 with that same code.
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/api/mobile/v2/auth","close":true})"));
    LoginContext context = run(kViewPassword, "demo", "alice", "Secret123");
    EXPECT_NE(context.resultCode, 0u);
    EXPECT_EQ(context.message, format("2009 Unknown error code(%u)", context.resultCode));
    EXPECT_EQ(messages().back(), (std::pair<uint32_t, int64_t>{kResult, context.resultCode}));

    SetUp();
    // A required client version above this client's gives 403 with a text starting 1011, and the
    // last window message carries code 24546.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"minClientVersion":"99.0.0"}}})"));
    context = run(kViewPassword, "demo", "alice", "Secret123");
    EXPECT_EQ(context.resultCode, 403u);
    EXPECT_EQ(context.message.rfind("1011 ", 0), 0u) << context.message;
    EXPECT_EQ(window_.received().back().code, 24546);
}

// The default scenario puts bob behind approval. The expected tail (login, three polls, login)
// together with two seconds of virtual time means two pending answers each paused one second, then
// an approving poll with no pause, then the login again.
TEST_F(PasswordLogin, ApprovalIsPolledOnTheClockThenTheLoginGoesAgain)
{
    useVirtualClock();
    VirtualClock& clock = clock_;
    const auto start = clock.now();

    const LoginContext context = run(kViewPassword, "demo", "bob", "Secret123");
    EXPECT_EQ(context.resultCode, 0u) << context.message;
    EXPECT_FALSE(context.authToken.empty());
    EXPECT_EQ(messages(), (MessageList{{kResult, 0}}));
    // Two pending answers, each followed by the one-second pause.
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(2));

    std::vector<std::string> tail;
    for (const std::string& request : requests())
        if (request.find("/api/mobile/v2/auth") != std::string::npos)
            tail.push_back(request.find("/check/") != std::string::npos ? "poll" : "login");
    EXPECT_EQ(tail, (std::vector<std::string>{"login", "poll", "poll", "poll", "login"}));
    const auto bodies = loginBodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The first login carries no requestIdForPoll. The repeated login carries a non-empty one,
    // which ties it to the approval that was just granted.
    EXPECT_FALSE(Json::parse(bodies[0]).contains("requestIdForPoll"));
    EXPECT_FALSE(Json::parse(bodies[1])["requestIdForPoll"].get<std::string>().empty());
    // Every poll has an empty body and the headers type "windows" and the numeric customerId
    // 10001, even though the user typed "demo".
    for (const auto& poll : orchsim().journal())
        if (poll.target.find("/check/") != std::string::npos) {
            EXPECT_EQ(poll.body, "");
            EXPECT_EQ(poll.header("type"), "windows");
            EXPECT_EQ(poll.header("customerId"), "10001");
        }
}

TEST_F(PasswordLogin, ApprovalThatNeverComesTimesOutAndARefusalIsReported)
{
    useVirtualClock();
    VirtualClock& clock = clock_;
    // Outcome "never" with interval 2 and times 3: three polls, each followed by a 2-second pause,
    // so 3 × 2 = 6 seconds pass before the timeout 24562 with the 2039 text.
    addAccount("nat", R"({"password":"Secret123","secondFactor":"approval",
        "approval":{"outcome":"never","interval":2,"times":3}})");
    const auto start = clock.now();
    LoginContext context = run(kViewPassword, "demo", "nat", "Secret123");
    EXPECT_EQ(context.resultCode, 24562u);
    EXPECT_EQ(context.message, "2039 Asynchronous authentication timed out, please try again");
    EXPECT_EQ(messages(), (MessageList{{kResult, 24562}}));
    EXPECT_EQ(clock.now() - start, std::chrono::seconds(6));
    size_t polls = 0;
    for (const std::string& request : requests())
        polls += request.find("/check/") != std::string::npos ? 1 : 0;
    EXPECT_EQ(polls, 3u);

    SetUp();
    // With pendingPolls 0 and outcome "refuse", the first poll already refuses, and the login ends
    // as 403 with a text starting 1009.
    addAccount("rex", R"({"password":"Secret123","secondFactor":"approval","approval":{"pendingPolls":0,"outcome":"refuse"}})");
    context = run(kViewPassword, "demo", "rex", "Secret123");
    EXPECT_EQ(context.resultCode, 403u);
    EXPECT_EQ(context.message.rfind("1009 ", 0), 0u) << context.message;
}

TEST_F(PasswordLogin, TheApprovalPollIsBoundedAndEndsOnTheWindowsStop)
{
    useVirtualClock();
    addAccount("nat", R"({"password":"Secret123","secondFactor":"approval",
        "approval":{"outcome":"never","interval":1,"times":1}})");
    // This login is run only to get a real /check/ target from the journal. The later PollApproval
    // calls reuse that target directly.
    run(kViewPassword, "demo", "nat", "Secret123");
    std::string checkTarget;
    for (const auto& entry : orchsim().journal())
        if (entry.target.find("/check/") != std::string::npos)
            checkTarget = entry.target;
    ASSERT_FALSE(checkTarget.empty()) << "no approval was pending";
    // Counts /check/ requests in the journal since the last clearJournal.
    const auto pollCount = [&] {
        size_t polls = 0;
        for (const auto& entry : orchsim().journal())
            polls += entry.target.find("/check/") != std::string::npos ? 1 : 0;
        return polls;
    };

    // A server asking for endless polls without a pause gets the bounds.
    ASSERT_TRUE(orchsim().clearJournal());
    LoginContext context;
    context.customerId = "10001";
    context.notifyWindow = &window_;
    bool pollAgain = false;
    CHttpClient client;
    const auto start = clock_.now();
    // The reply asks for 100000 polls with no pause between them. PollApproval stops after
    // kMaxApprovalPolls polls and pauses at least kMinApprovalIntervalS between them, so the
    // elapsed time is their product. It still times out with 24562 and leaves pollAgain false.
    PollApproval(R"({"authResultCheckTimes":100000,"authResultCheckInterval":0})", orchsim().url(checkTarget),
                 context, pollAgain, client);
    EXPECT_FALSE(pollAgain);
    EXPECT_EQ(context.resultCode, 24562u);
    EXPECT_EQ(pollCount(), static_cast<size_t>(kMaxApprovalPolls));
    EXPECT_EQ(clock_.now() - start, std::chrono::seconds(kMaxApprovalPolls * kMinApprovalIntervalS));

    // The login window's stop ends the poll in its pause, with no message:
    // the window gave the attempt up. Time moves only when the test says.
    ASSERT_TRUE(orchsim().clearJournal());
    window_.clear();
    // With auto-advance off, the poller's pause blocks until the test acts, so waitForSleepers can
    // catch it in the middle of its pause.
    clock_.setAutoAdvance(false);
    LoginContext stopped;
    stopped.customerId = "10001";
    stopped.notifyWindow = &window_;
    // The poll runs on its own thread because its pause would otherwise block the test itself.
    std::thread poller([&] {
        PollApproval(R"({"authResultCheckTimes":3,"authResultCheckInterval":2})", orchsim().url(checkTarget),
                     stopped, pollAgain, client);
    });
    // The result is checked only after join, so the thread is always joined before an ASSERT can
    // leave the test.
    const bool paused = clock_.waitForSleepers(1);
    StopApprovalPoll();
    poller.join();
    ASSERT_TRUE(paused) << "the poll never began its pause: " << stopped.message;
    EXPECT_EQ(pollCount(), 1u);
    EXPECT_EQ(stopped.resultCode, 0u);
    EXPECT_TRUE(messages().empty());
    // A stop that came first: not even the first poll goes out.
    PollApproval(R"({"authResultCheckTimes":3,"authResultCheckInterval":2})", orchsim().url(checkTarget), stopped,
                 pollAgain, client);
    EXPECT_EQ(pollCount(), 1u);

    // The next login attempt starts with the stop cleared.
    clock_.setAutoAdvance(true);
    run(kViewPassword, "demo", "nat", "Secret123");
    ASSERT_TRUE(orchsim().clearJournal());
    // After the new login, one poll goes out and the attempt times out with 24562. The reused
    // context's result code therefore moves from 0 to 24562.
    PollApproval(R"({"authResultCheckTimes":1,"authResultCheckInterval":1})", orchsim().url(checkTarget), stopped,
                 pollAgain, client);
    EXPECT_EQ(pollCount(), 1u);
    EXPECT_EQ(stopped.resultCode, 24562u);
}

TEST_F(PasswordLogin, SecondFactorsAreHandedToTheWindow)
{
    // Sam's account asks for an SMS second factor and Tom's for TOTP. The SMS login ends as 50
    // "Not supported" with a middle token, and the window's second message, 1034, carries the
    // masked phone number.
    addAccount("sam", R"({"password":"Secret123","secondFactor":"sms","phoneNumber":"138****0000"})");
    addAccount("tom", R"({"password":"Secret123","secondFactor":"totp"})");

    LoginContext context = run(kViewPassword, "demo", "sam", "Secret123");
    EXPECT_EQ(context.resultCode, 50u);
    EXPECT_EQ(context.message, "Not supported");
    EXPECT_FALSE(context.middleToken.empty());
    ASSERT_EQ(window_.received().size(), 2u);
    EXPECT_EQ(window_.received()[1].id, 1034u);
    EXPECT_EQ(window_.received()[1].text, "138****0000");

    const size_t before = messages().size();
    // The TOTP login adds exactly one message, 1045 with 0. It leaves the OTP middle token, the
    // key, the bind account name and the otpLogin flag in the login state.
    context = run(kViewPassword, "demo", "tom", "Secret123");
    EXPECT_EQ(messages().size(), before + 1);
    EXPECT_EQ(messages().back(), (std::pair<uint32_t, int64_t>{1045, 0}));
    EXPECT_FALSE(loginState().otpMiddleToken.get().empty());
    EXPECT_FALSE(loginState().otpKey.get().empty());
    EXPECT_EQ(loginState().bindAccountName.get(), "tom");
    EXPECT_TRUE(loginState().otpLogin.load());
}

TEST_F(PasswordLogin, EscapedCredentialsAndTheSavedTokenLogin)
{
    addAccount(R"(al/i\"ce)", R"({"password":"Se\"c\\r/et1"})");
    // The typed name holds a tab that the account name lacks, yet the login succeeds and the log
    // notes the control character.
    LoginContext context = run(kViewPassword, "demo", "al/i\"\tce", "Se\"c\\r/et1");
    ASSERT_EQ(context.resultCode, 0u) << context.message;
    EXPECT_EQ(context.userName, "al/i\"\tce");  // the context keeps what was typed
    EXPECT_NE(logText().find("Username includes CTRL-CHAR"), std::string::npos);

    // The saved token: no password, the token header first, "automaticLogin" last.
    ASSERT_TRUE(orchsim().clearJournal());
    const std::string firstToken = context.authToken;
    // A second login with autoLogin set reuses the context and the token from the first login; a
    // new token comes back.
    context.autoLogin = true;
    loginState().view = kViewPassword;
    RunLoginSequence(context);
    ASSERT_EQ(context.resultCode, 0u) << context.message;
    EXPECT_NE(context.authToken, firstToken);
    const auto login = requestsTo("/api/mobile/v2/auth");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].header("X-DV-AUTH-HEADER"), firstToken);
    // The token header must come before the type header. A missing type header gives npos, and the
    // check then fails.
    EXPECT_LT(headerIndex(login[0], "x-dv-auth-header"), headerIndex(login[0], "type"));
    const Json body = Json::parse(login[0].body);
    EXPECT_FALSE(body.contains("encryptPassword"));
    EXPECT_FALSE(body.contains("password"));
    const std::string tail = "\"automaticLogin\":true}";
    // The body must end exactly with automaticLogin as its last member.
    EXPECT_EQ(login[0].body.substr(login[0].body.size() - tail.size()), tail);

    // A revoked token is refused with the orchestrator's text.
    ASSERT_TRUE(orchsim().revokeTokens(context.authToken, 3));
    RunLoginSequence(context);
    EXPECT_EQ(context.resultCode, 401u);
    EXPECT_EQ(context.message.rfind("401 ", 0), 0u) << context.message;
}

TEST_F(PasswordLogin, ValidateUserSignsInAndStoresTheAccount)
{
    // ConnectionApi is a singleton pointed at this local engine. Only non-fatal checks follow, so
    // the setEngine(nullptr) at the end is always reached and nothing keeps pointing at the engine
    // after it is destroyed.
    ClientEngine engine;
    ConnectionApi& api = ConnectionApi::instance();
    api.setEngine(&engine);
    std::string text;
    // A success returns 0 with an empty text and stores the name, a masked password, the customer
    // ID, the auth URL and a token.
    EXPECT_EQ(api.validateUser("10001", "alice", "Secret123", &text), 0u) << text;
    EXPECT_EQ(text, "");
    EXPECT_EQ(settings().readProtectedString("Username"), "alice");
    EXPECT_EQ(settings().readProtectedString("Password"), "*********");
    EXPECT_EQ(settings().readProtectedString("CustomerId"), "10001");
    EXPECT_EQ(settings().readProtectedString("AuthUrl"), orchsim().authUrl());
    EXPECT_FALSE(settings().readProtectedString("AuthToken").empty());
    EXPECT_NE(logText().find("Authorization succeeded"), std::string::npos);

    // A failure leaves no password or token behind, and says why.
    EXPECT_EQ(api.validateUser("10001", "alice", "Wrong1234", &text), 401u);
    EXPECT_EQ(text.rfind("1001 ", 0), 0u) << text;
    EXPECT_EQ(settings().readProtectedString("Password"), "");
    EXPECT_EQ(settings().readProtectedString("AuthToken"), "");

    // A customer named by its text is stored under the numeric ID the
    // directory resolved: the connect request writes it unquoted into JSON.
    EXPECT_EQ(api.validateUser("demo", "alice", "Secret123", &text), 0u) << text;
    EXPECT_EQ(settings().readProtectedString("CustomerId"), "10001");
    EXPECT_EQ(settings().readBinaryText("CustomerIdStr"), "demo");

    // Outcomes a window would handle come back with their code and a text.
    settings().writeProtectedString("PrivacyVersion", "20200101");
    EXPECT_EQ(api.validateUser("10001", "alice", "Secret123", &text), 10000u);
    EXPECT_EQ(text.rfind("10000 ", 0), 0u) << text;
    api.setEngine(nullptr);
}

TEST_F(PasswordLogin, NoSecretReachesTheLog)
{
    useVirtualClock();
    addAccount("tom", R"({"password":"Secret123","secondFactor":"totp","otpRecoverCode":"RC-778899"})");
    // The refused attempt uses a password containing a quote and a slash, so both its raw form and
    // its JSON-escaped form are checked against the log.
    LoginContext alice = run(kViewPassword, "demo", "alice", "Pa\"ss/w0rd");  // refused
    alice = run(kViewPassword, "demo", "alice", "Secret123");
    const LoginContext bob = run(kViewPassword, "demo", "bob", "Secret123");
    run(kViewPassword, "demo", "tom", "Secret123");
    ASSERT_FALSE(alice.authToken.empty());
    ASSERT_FALSE(bob.authToken.empty());

    // "Pa\\\"ss\\/w0rd" is that password as it would be written inside a JSON body.
    std::vector<std::string> secrets = {"Secret123", "Pa\\\"ss\\/w0rd", "Pa\"ss/w0rd", alice.authToken, bob.authToken,
                                        loginState().otpMiddleToken.get(), loginState().otpKey.get()};
    for (const auto& entry : requestsTo("/api/mobile/v2/auth")) {
        const Json body = Json::parse(entry.body);
        if (body.contains("encryptPassword"))
            secrets.push_back(body["encryptPassword"].get<std::string>().substr(
                body["encryptPassword"].get<std::string>().find(':') + 1));
    }
    const std::string text = logText();
    // Requires that the bodies were logged at all, so a missing secret shows masking rather than
    // the absence of logging.
    ASSERT_NE(text.find("encryptPassword"), std::string::npos);  // bodies are logged, masked
    for (const std::string& secret : secrets) {
        // find("") returns 0, so an empty secret would always fail the check below; this stops the
        // test with a clearer failure first.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

TEST_F(PasswordLogin, CliSignsInWithThePasswordFromStandardInput)
{
    // The built CLI runs as a child process with its config and runtime folders under the test
    // home. The token it signs in with is then visible through settings().
    const std::string cli = std::string(VT_BIN_DIR) + "/veltrane-cli";
    // Returns -1 when the child cannot be started or yields no exit status, and otherwise its exit
    // status.
    auto runCli = [&](std::vector<std::string> args, const std::string& input, std::string& output) {
        args.insert(args.begin(), cli);
        ChildProcess child;
        ChildProcess::Options options;
        options.input = input;
        options.environment = {{"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                               {"XDG_RUNTIME_DIR", home_.path().string()}};
        if (!child.start(args, options))
            return -1;
        const std::optional<int> status = child.waitExit();
        output = child.output();
        return status.value_or(-1);
    };
    std::string output;
    const std::vector<std::string> login{"login", "--customer", "demo", "--user", "alice", "--password-stdin"};
    EXPECT_EQ(runCli(login, "Secret123\n", output), 0) << output;
    EXPECT_NE(output.find("Signed in"), std::string::npos) << output;
    EXPECT_EQ(output.find("Secret123"), std::string::npos);
    EXPECT_FALSE(settings().readProtectedString("AuthToken").empty());

    // A wrong password exits with 1 and prints the code and the orchestrator's text. A password
    // given as an argument instead of on stdin exits with 2.
    EXPECT_EQ(runCli(login, "Wrong1234\n", output), 1) << output;
    EXPECT_NE(output.find("code 401: 1001 "), std::string::npos) << output;
    EXPECT_EQ(runCli({"login", "--customer", "demo", "--user", "alice", "--password", "Secret123"}, "", output), 2) << output;
}

}  // namespace
}  // namespace vt::test
