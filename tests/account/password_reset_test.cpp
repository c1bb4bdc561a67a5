// The forgotten-password reset against the real orchsim: the whole flow
// from the CAPTCHA picture to a login with the new password, the decisions
// on the reset channels, the orchestrator address without a directory, and
// the code status polls on virtual time.
#include <atomic>
#include <thread>

#include "account/account_messages.h"
#include "account/password_reset.h"
#include "tests/auth/auth_fixture.h"
#include "tests/support/virtual_clock.h"

namespace vt::test {
namespace {

// Drives the forgotten-password flow against orchsim, using a RecordingWindow as the page.
// orchsim's admin endpoint supplies the captcha texts and the sent codes that a user would read
// off the screen or from a mailbox. SetUp gives carol the password Old-pass1 and a masked mailbox.
// patch() rebuilds the demo customer's passwordReset section, plus optional extra customer
// members, so each test or case chooses its reset behaviour. RunResetStep1 yields either a picture
// or a ResetMethod, whose target and middle tokens the code request and the final submit then
// take.
class PasswordResetTest : public AuthTest {
protected:
    void SetUp() override
    {
        AuthTest::SetUp();
        patch(R"({"mailbox":"ca***@example.com"})");
    }
    // more is spliced in raw before accounts, so it must end with a comma, as the
    // enableForgetPassword case does.
    void patch(const std::string& resetSpec, const std::string& more = {})
    {
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{)" + more +
                                            R"("accounts":{"carol":{"password":"Old-pass1"}},"passwordReset":)" +
                                            resetSpec + "}}}"))
            << orchsim().lastError();
    }
    // orchsim's admin view of the reset state: the captchas it drew with their texts, and the
    // codes it sent on each channel.
    Json adminState() { return Json::parse(orchsim().call("GET", "/__admin/password-reset").body); }
    // Goes through every sent code and keeps the last one for channel. Gives an empty string when
    // none was sent.
    std::string lastCode(const std::string& channel)
    {
        std::string code;
        const Json state = adminState();
        for (const Json& sent : state["codes"])
            if (sent["channel"] == channel)
                code = sent["code"];
        return code;
    }
    // The channels the last step 1 that succeeded handed over.
    std::optional<ResetMethod> method()
    {
        // Only a step message with code 0 carries the ResetMethod. A missing message or a
        // different payload type gives nullopt.
        const auto step = page_.last(kResetStepMsg, 0);
        if (!step || !step->payloadAs<ResetMethod>())
            return std::nullopt;
        return *step->payloadAs<ResetMethod>();
    }

    RecordingWindow page_;
};

TEST_F(PasswordResetTest, FromThePictureToALoginWithTheNewPassword)
{
    // No text typed yet: the picture comes, and step 1 stops there.
    EXPECT_EQ(RunResetStep1(&page_, ResetAccount{"demo", "carol", "", ""}), kResetCaptchaReady);
    const auto picture = page_.last(kResetStepMsg, kResetCaptchaReady);
    ASSERT_TRUE(picture && picture->payloadAs<CaptchaImage>());
    const CaptchaImage* image = picture->payloadAs<CaptchaImage>();
    // The picture payload starts with the PNG signature.
    EXPECT_EQ(image->png.rfind("\x89PNG", 0), 0u);
    const Json captchas = adminState()["captchas"];
    ASSERT_EQ(captchas.size(), 1u);
    // The token handed to the page names the captcha orchsim drew. The test reads that captcha's
    // text from the admin state instead of from the image.
    EXPECT_EQ(captchas[0]["token"], image->token);
    const std::string text = captchas[0]["text"];

    // A wrong picture text is refused with 1020, and the page gets the code together with its
    // message.
    EXPECT_EQ(RunResetStep1(&page_, ResetAccount{"demo", "carol", "0000", image->token}), 1020u);
    EXPECT_EQ(page_.texts(kResetStepMsg), (std::vector<std::string>{"1020 The picture code is incorrect"}));

    EXPECT_EQ(RunResetStep1(&page_, ResetAccount{"demo", "carol", text, image->token}), 0u);
    ASSERT_TRUE(method());
    const ResetMethod found = *method();
    EXPECT_EQ(found.target.customerId, "10001");
    EXPECT_EQ(found.phone, "138****0000");
    EXPECT_EQ(found.mailbox, "ca***@example.com");
    EXPECT_TRUE(found.bothAvailable);
    // With both channels offered, the phone is the one chosen.
    EXPECT_EQ(found.channel, ResetChannel::Phone);
    const auto modeRequests = orchsim().requestsTo("/api/mobile/v2/forgotpassword/mode");
    ASSERT_EQ(modeRequests.size(), 1u);
    // The mode request carries the captcha token in a header; the account name is sent only in
    // encrypted form.
    EXPECT_EQ(modeRequests[0].header("X-DV-FORGOTPASSWORD-TOKEN"), image->token);
    EXPECT_NE(modeRequests[0].body.find("\"encryptAccountName\""), std::string::npos);

    // The user picks the mailbox, so the request uses the mailbox channel with the mailbox middle
    // token.
    const ResetCodeRequest codeRequest{found.target, "carol", ResetChannel::Mailbox, found.emailMiddleToken};
    EXPECT_EQ(SendResetCode(&page_, codeRequest), 0u);
    EXPECT_TRUE(page_.has(kResetMailCodeMsg, 0));
    const std::string code = lastCode("mailbox");
    ASSERT_EQ(code.size(), 6u);

    // A code sure to be wrong: 000000, unless that happens to be the real code, in which case
    // 111111.
    ResetSubmit submit{found.target, "carol", "New-pass22", code == "000000" ? "111111" : "000000",
                       ResetChannel::Mailbox, found.emailMiddleToken, 0};
    EXPECT_EQ(SubmitPasswordReset(&page_, submit), 1046u);
    EXPECT_EQ(page_.texts(kResetResultMsg), (std::vector<std::string>{"1046 The verification code is incorrect"}));
    submit.verificationCode = code;
    // The retry is sent as reset attempt 1.
    submit.resetTimes = 1;
    EXPECT_EQ(SubmitPasswordReset(&page_, submit), 0u);
    const auto done = page_.last(kResetResultMsg, 0);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->detail, kResetDoneMark);
    const auto resets = orchsim().requestsTo("/api/mobile/v2/forgotpassword");
    // Both submits reached the endpoint, the refused one and the accepted one. The second names
    // the mailbox channel and resetTimes 1.
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_NE(resets[1].body.find(R"("verifiCodeType":"mailbox")"), std::string::npos) << resets[1].body;
    EXPECT_NE(resets[1].body.find(R"("resetTimes":1})"), std::string::npos) << resets[1].body;

    EXPECT_EQ(run(kViewPassword, "demo", "carol", "New-pass22").resultCode, 0u);
    // The log records the reset but contains neither the new password nor the code.
    const std::string log = logText();
    EXPECT_EQ(log.find("New-pass22"), std::string::npos);
    EXPECT_EQ(log.find(code), std::string::npos);
    EXPECT_NE(log.find("Reset password: "), std::string::npos);
}

TEST_F(PasswordResetTest, TheChannelsOfTheReplyDecideStep1)
{
    // Expected step 1 outcome for one scenario. channel and both are checked only when code is 0.
    // Phone off with a mailbox gives the mailbox alone; a mailbox beside the default phone gives
    // both, with the phone chosen; no channel at all is a general failure.
    struct Case {
        const char* resetSpec;
        const char* customerMore;
        uint32_t code;
        ResetChannel channel = ResetChannel::Phone;
        bool both = false;
    };
    // "captchaText":"" : the customer asks for no picture.
    const Case cases[] = {
        {R"({"captchaText":"","phone":false,"mailbox":"m***@example.com"})", "", 0, ResetChannel::Mailbox, false},
        {R"({"captchaText":"","mailbox":"m***@example.com"})", "", 0, ResetChannel::Phone, true},
        {R"({"captchaText":""})", "", 0, ResetChannel::Phone, false},
        {R"({"captchaText":"","resetPwdMethod":1,"phone":false,"mailbox":"m"})", "", kResetNoPhone},
        {R"({"captchaText":"","resetPwdMethod":2})", "", kResetNoMailbox},
        {R"({"captchaText":"","resetPwdMethod":3})", "", kResetNotAllowed},
        {R"({"captchaText":"","resetPwdMethod":-1})", "", kResetGeneralFailure},
        {R"({"captchaText":"","phone":false})", "", kResetGeneralFailure},
        {R"({"captchaText":""})", R"("enableForgetPassword":false,)", kResetServiceNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.resetSpec) + c.customerMore);
        // Resets orchsim, so no scenario from an earlier case carries over.
        ASSERT_TRUE(orchsim().reset());
        patch(c.resetSpec, c.customerMore);
        page_.clear();
        EXPECT_EQ(RunResetStep1(&page_, ResetAccount{"demo", "carol", "", ""}), c.code);
        // Every case asks for no picture, so step 1 first posts kResetCaptchaNoImage and then its
        // own result code.
        EXPECT_EQ(page_.codes(kResetStepMsg), (std::vector<int64_t>{kResetCaptchaNoImage, c.code}));
        if (c.code == 0) {
            ASSERT_TRUE(method());
            EXPECT_EQ(method()->channel, c.channel);
            EXPECT_EQ(method()->bothAvailable, c.both);
        }
    }
}

TEST_F(PasswordResetTest, TheDebugAddressReplacesTheDirectoryAndNeedsANumericCustomer)
{
    // With DebugOrchUrl set, step 1 skips the orchinfo directory lookup, and the customer is given
    // as its numeric ID.
    settings().writeString("DebugOrchUrl", orchsim().authUrl());
    patch(R"({"captchaText":""})");
    EXPECT_EQ(RunResetStep1(&page_, ResetAccount{"10001", "carol", "", ""}), 0u);
    EXPECT_TRUE(orchsim().requestsTo("/api/mobile/v1/orchinfo").empty());
    EXPECT_TRUE(LastResetRequestWentToOrchestrator());

    // A customer ID that is not a number never goes into a body.
    ASSERT_TRUE(orchsim().clearJournal());
    page_.clear();
    // A customer value holding a quote and extra JSON is refused with kResetGeneralFailure before
    // any request, so the journal stays empty.
    EXPECT_EQ(RunResetStep1(&page_, ResetAccount{"demo\",\"x\":1", "carol", "", ""}), kResetGeneralFailure);
    EXPECT_EQ(page_.codes(kResetStepMsg), (std::vector<int64_t>{kResetGeneralFailure}));
    EXPECT_TRUE(orchsim().journal().empty());
}

TEST_F(PasswordResetTest, AScenarioWithAPictureTextOrchsimCannotDrawIsRefused)
{
    // orchsim refuses a captcha text it cannot draw and names the field. It also refuses
    // resetPwdMethod 4.
    EXPECT_FALSE(orchsim().patchScenario(R"({"customers":{"demo":{"passwordReset":{"captchaText":"Q1"}}}})"));
    EXPECT_NE(orchsim().lastError().find("passwordReset.captchaText"), std::string::npos) << orchsim().lastError();
    EXPECT_FALSE(orchsim().patchScenario(R"({"customers":{"demo":{"passwordReset":{"resetPwdMethod":4}}}})"));
}

TEST_F(PasswordResetTest, ADirectoryThatCannotBeReachedIsReportedAsSuch)
{
    settings().writeString("AuthDirectoryPrimary", "http://127.0.0.1:9/api/mobile/v1/orchinfo");
    settings().writeString("AuthDirectoryBackup", "http://127.0.0.1:9/api/mobile/v1/orchinfo");
    EXPECT_EQ(RunResetStep1(&page_, ResetAccount{"demo", "carol", "", ""}), kResetGeneralFailure);
    // The page is sent 12029, while the call itself returns kResetGeneralFailure.
    EXPECT_EQ(page_.codes(kResetStepMsg), (std::vector<int64_t>{12029}));
    EXPECT_FALSE(LastResetRequestWentToOrchestrator());
}

TEST_F(PasswordResetTest, ACodeStillSendingAfterTenPollsReports4090)
{
    // pendingStatusPolls 20 keeps the code in its pending state for more polls than the client
    // makes.
    patch(R"({"captchaText":"","pendingStatusPolls":20})");
    ASSERT_EQ(RunResetStep1(&page_, ResetAccount{"demo", "carol", "", ""}), 0u);
    ASSERT_TRUE(method());
    const ResetMethod found = *method();

    // Only the pauses between polls end by time; each status request ends by
    // its reply, so time never moves while one is in flight.
    VirtualClock clock;
    ScopedClock scoped(clock);
    uint32_t code = 0;
    // Sleeps of kCodeStatusPauseMs end on the virtual clock, so the pauses between polls pass
    // without real waiting.
    ASSERT_TRUE(clock.runFinishingSleeps({platform::Millis(kCodeStatusPauseMs)}, [&] {
        code = SendResetCode(&page_, ResetCodeRequest{found.target, "carol", ResetChannel::Phone,
                                                       found.phoneMiddleToken});
    }));
    EXPECT_EQ(code, kResetPhonePending);
    EXPECT_EQ(page_.codes(kResetPhoneCodeMsg), (std::vector<int64_t>{kResetPhonePending}));
    // The client polls smsStatus exactly kCodeStatusPolls times before it gives up with
    // kResetPhonePending.
    EXPECT_EQ(orchsim().requestsTo("/api/mobile/smsStatus").size(), static_cast<size_t>(kCodeStatusPolls));
}

}  // namespace
}  // namespace vt::test
