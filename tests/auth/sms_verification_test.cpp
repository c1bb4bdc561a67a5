// The SMS step of a login end to end against orchsim: the password login
// hands over (1034 with the phone number), the send worker's request and
// its delivery-status poll, the code read as the phone would show it
// (orchsim's admin view of the codes it sent), and the code login.
#include "auth/sms_verification.h"
#include "tests/auth/auth_fixture.h"
#include "tests/support/virtual_clock.h"

namespace vt::test {
namespace {

class SmsVerificationTest : public AuthTest {
protected:
    void SetUp() override
    {
        AuthTest::SetUp();
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{"carol":
            {"password":"Secret123","secondFactor":"sms","phoneNumber":"+86 138****0000"}}}}})"))
            << orchsim().lastError();
    }
    void TearDown() override
    {
        EXPECT_TRUE(noSecretsUnder(home_.path(), secrets_));
        scoped_.reset();
        AuthTest::TearDown();
    }
    void sms(const std::string& json)
    {
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"sms":)" + json + "}}}"))
            << orchsim().lastError();
    }
    // Virtual time for the status poll's pauses (no datapath service, so
    // that no socket wait jumps the clock).
    void useVirtualClock()
    {
        clock_.setAutoAdvance(true);
        scoped_ = std::make_unique<ScopedClock>(clock_);
        setDatapathSocketFolder(home_.path() / "no-service");
    }

    // The password login of carol up to the SMS step: what the login
    // window's dialog is opened with.
    SmsVerification handOver()
    {
        const LoginContext context = run(kViewPassword, "demo", "carol", "Secret123");
        SmsVerification input;
        const auto received = window_.received();
        const auto step = std::find_if(received.begin(), received.end(),
                                       [](const RecordingWindow::Received& m) { return m.id == kSmsStepMsg; });
        EXPECT_NE(step, received.end()) << "no SMS step";
        if (step != received.end()) {
            EXPECT_TRUE(step->sent);
            input.phoneNumber = step->text.value_or("");
        }
        EXPECT_EQ(context.resultCode, kLoginNotSupported);
        EXPECT_FALSE(context.middleToken.empty());
        input.userName = "carol";
        input.customerId = context.customerId;
        input.password = "Secret123";
        input.middleToken = context.middleToken;
        secrets_.push_back(context.middleToken);
        return input;
    }
    // The send worker as the dialog runs it; its messages.
    std::vector<RecordingWindow::Received> send(const SmsVerification& input)
    {
        RecordingWindow dialog;
        RunSmsSend(input, settings().readProtectedString("AuthUrl"), SmsSendBody(input), dialog);
        return dialog.received();
    }
    // The codes orchsim sent for the login's SMS step, oldest first.
    std::vector<std::string> codesSent()
    {
        const OrchsimReply reply = orchsim().call("GET", "/__admin/password-reset");
        std::vector<std::string> codes;
        const Json state = Json::parse(reply.body);
        for (const auto& sent : state["codes"])
            if (sent["channel"] == "sms-login")
                codes.push_back(sent["code"].get<std::string>());
        for (const std::string& code : codes)
            secrets_.push_back(code);
        EXPECT_FALSE(codes.empty()) << reply.body;
        return codes;
    }
    RecordingWindow::Received codeLogin(const SmsVerification& input, const std::string& code)
    {
        RecordingWindow dialog;
        RunSmsCodeLogin(input, code, settings().readProtectedString("AuthUrl"), dialog);
        const auto received = dialog.received();
        EXPECT_EQ(received.size(), 1u) << "the code login reports once";
        return received.empty() ? RecordingWindow::Received{} : received.back();
    }

    std::vector<std::string> secrets_;
    VirtualClock clock_;
    std::unique_ptr<ScopedClock> scoped_;
};

TEST_F(SmsVerificationTest, CodeSentToThePhoneSignsInOnceAndOnlyOnce)
{
    const SmsVerification input = handOver();
    EXPECT_EQ(input.phoneNumber, "+86 138****0000");

    const auto sent = send(input);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, kSmsStatusMsg);
    EXPECT_EQ(sent[0].code, kSmsSending);
    EXPECT_EQ(sent[1].code, 0) << "delivered";
    const auto sendRequests = requestsTo("/api/mobile/v2/verification/send");
    ASSERT_EQ(sendRequests.size(), 1u);
    EXPECT_EQ(sendRequests[0].header("middleToken"), input.middleToken);
    EXPECT_EQ(sendRequests[0].header("customerId"), "10001");
    const Json sendBody = Json::parse(sendRequests[0].body);
    EXPECT_EQ(sendBody["phoneNumber"], "+86 138****0000");
    EXPECT_TRUE(sendBody.contains("encryptAccountName")) << "the name goes encrypted when a key is known";
    const auto polls = requestsTo("/api/mobile/smsStatus");
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(Json::parse(polls[0].body)["type"], "sms");

    const auto codes = codesSent();
    ASSERT_EQ(codes.size(), 1u);
    const auto wrong = codeLogin(input, codes[0] == "000000" ? "111111" : "000000");
    EXPECT_EQ(wrong.code, 403);
    EXPECT_TRUE(wrong.sent && wrong.text && !wrong.text->empty()) << "the server's text is shown";
    EXPECT_TRUE(settings().readProtectedString("AuthToken").empty());

    // "Send" again: the new code replaces the first one.
    EXPECT_EQ(send(input).back().code, 0);
    const std::string fresh = codesSent().back();
    EXPECT_EQ(codeLogin(input, codes[0]).code, 403) << "a replaced code no longer counts";
    const auto signedIn = codeLogin(input, fresh);
    EXPECT_EQ(signedIn.code, 0) << signedIn.text.value_or("");
    const std::string token = settings().readProtectedString("AuthToken");
    EXPECT_FALSE(token.empty());
    const Json loginBody = Json::parse(requestsTo("/api/mobile/v2/auth").back().body);
    EXPECT_EQ(loginBody["verification"], fresh);
    EXPECT_TRUE(loginBody["supportPollByRequestId"].get<bool>());
    EXPECT_TRUE(loginBody.contains("encryptPassword"));

    // Replayed: refused, whatever the password.
    settings().writeProtectedString("AuthToken", "");
    EXPECT_EQ(codeLogin(input, fresh).code, 403);
    EXPECT_EQ(logText().find(fresh), std::string::npos);
}

TEST_F(SmsVerificationTest, ExpiredCodeAndSendFailuresEndWithTheirCodes)
{
    sms(R"({"codeLifetimeSeconds":0})");
    SmsVerification input = handOver();
    send(input);
    const auto expired = codeLogin(input, codesSent().back());
    EXPECT_EQ(expired.code, 403);
    EXPECT_TRUE(expired.text && !expired.text->empty());
    EXPECT_TRUE(settings().readProtectedString("AuthToken").empty());

    // A send reply without "id": nothing after 4080, and no status poll.
    sms(R"({"omitId":true})");
    orchsim().clearJournal();
    const auto silent = send(input);
    ASSERT_EQ(silent.size(), 1u);
    EXPECT_EQ(silent[0].code, kSmsSending);
    EXPECT_TRUE(requestsTo("/api/mobile/smsStatus").empty());

    // A middle token the orchestrator never issued: its refusal with its text.
    input.middleToken = "not-issued";
    const auto refused = send(input);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[1].code, 403);
    EXPECT_TRUE(refused[1].sent && refused[1].text && !refused[1].text->empty());
}

TEST_F(SmsVerificationTest, StatusThatNeverSettlesIsPolledTenTimesThenReported)
{
    useVirtualClock();
    struct Case {
        const char* name;
        std::string spec;
        int64_t reported;
        size_t polls;
    };
    const std::vector<Case> cases = {
        {"delivered after two pending answers", R"({"pendingStatusPolls":2,"statusCode":0})", 0, 3},
        {"never delivered", R"({"pendingStatusPolls":100000})", kSmsNotDelivered, 10},
        {"a final failure status", R"({"pendingStatusPolls":0,"statusCode":424})", 424, 1},
    };
    const SmsVerification input = handOver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sms(c.spec);
        orchsim().clearJournal();
        const auto start = clock_.now();
        const auto received = send(input);
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received.back().code, c.reported);
        EXPECT_EQ(requestsTo("/api/mobile/smsStatus").size(), c.polls);
        EXPECT_EQ(clock_.now() - start, std::chrono::milliseconds(1500) * (c.polls == 10 ? 10 : c.polls - 1));
    }
    // The dialog went: the poll ends after the poll in progress, reporting nothing.
    platform::Event gone(platform::Event::Reset::Manual, true);
    RecordingWindow dialog;
    sms(R"({"pendingStatusPolls":100000})");
    orchsim().clearJournal();
    RunSmsSend(input, settings().readProtectedString("AuthUrl"), SmsSendBody(input), dialog, &gone);
    EXPECT_EQ(dialog.codes(kSmsStatusMsg), std::vector<int64_t>{kSmsSending});
    EXPECT_EQ(requestsTo("/api/mobile/smsStatus").size(), 1u);

    // Every poll failing: 4081 after the tenth.
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/api/mobile/smsStatus","status":500})"));
    EXPECT_EQ(send(input).back().code, kSmsNoResult);
}

}  // namespace
}  // namespace vt::test
