// The forgotten-password page's rules: the checks before a worker starts,
// what each message of the workers does to the two steps, the countdowns
// of "Send Code" and the reset counters.
#include <gtest/gtest.h>

#include <filesystem>

#include "account/account_messages.h"
#include "core/string_table.h"
#include "core/text.h"
#include "ui/account/account_text.h"
#include "ui/account/forget_password_presenter.h"

namespace vt::test {
namespace {

using ui::CaptchaMark;
using ui::ForgetPasswordPresenter;

// Records the presenter's calls on the view. Index 0 of each array is the phone and index 1 the
// mailbox. decodes sets what showCaptcha returns, so a test can present a picture that cannot be
// drawn.
struct RecordingForgetView final : ui::ForgetPasswordView {
    void showStep(int shown) override { step = shown; }
    void fillAccount(const std::string& customer, const std::string& user) override { filled = customer + "/" + user; }
    void setContacts(const std::string& phoneText, const std::string& mailText, bool offered,
                     ResetChannel inUse) override
    {
        phone = phoneText;
        mailbox = mailText;
        useEmailOffered = offered;
        channel = inUse;
    }
    void setSubmitEnabled(bool enabled) override { submitEnabled = enabled; }
    void setConfirmEnabled(bool enabled) override { confirmEnabled = enabled; }
    bool showCaptcha(const std::string& png) override
    {
        picture = png;
        return decodes;
    }
    void setCaptchaMark(CaptchaMark shown) override { mark = shown; }
    void setSendCode(ResetChannel which, bool enabled, const std::string& caption) override
    {
        sendEnabled[which == ResetChannel::Phone ? 0 : 1] = enabled;
        sendCaption[which == ResetChannel::Phone ? 0 : 1] = caption;
    }
    void setCountdownRunning(ResetChannel which, bool running) override
    {
        timerRunning[which == ResetChannel::Phone ? 0 : 1] = running;
    }
    void clearFields() override { ++cleared; }
    void prompt(const std::string& text, int kind) override { prompts.emplace_back(text, kind); }
    void closePrompt() override {}
    void showResetDone(int flag) override { doneFlags.push_back(flag); }
    void showNotice() override { ++notices; }
    void leave(bool reset) override { left.push_back(reset); }

    int step = 0;
    std::string filled, phone, mailbox, picture;
    bool useEmailOffered = false;
    ResetChannel channel = ResetChannel::Phone;
    bool submitEnabled = true, confirmEnabled = true, decodes = true;
    CaptchaMark mark = CaptchaMark::None;
    bool sendEnabled[2] = {true, true};
    std::string sendCaption[2];
    bool timerRunning[2] = {false, false};
    int cleared = 0, notices = 0;
    std::vector<std::pair<std::string, int>> prompts;
    std::vector<int> doneFlags;
    std::vector<bool> left;
};

// "?" for a missing number keeps a lookup failure from matching a real text.
std::string forgetText(uint32_t number) { return numberedText(number).value_or("?"); }

// Builds the message a worker posts back: the message id, a result code and an optional payload
// held in std::any.
platform::Message workerMessage(uint32_t id, int64_t code, std::any payload = {})
{
    return platform::Message{id, code, std::move(payload)};
}

class ForgetPasswordPresenterTest : public ::testing::Test {
protected:
    // Clears the password rules and starts the presenter for demo/carol. The presenter is built
    // with workers() as a member initializer; the vectors its workers write to are declared before
    // it.
    void SetUp() override
    {
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);
        SetPasswordRules({});
        presenter_.start("demo", "carol");
    }

    // Each worker records its arguments and returns true, meaning it started.
    ui::ForgetPasswordWorkers workers()
    {
        ui::ForgetPasswordWorkers made;
        made.step1 = [this](ResetAccount account) {
            accounts_.push_back(account);
            return true;
        };
        made.captcha = [this](std::string customer, std::string token) {
            captchas_.emplace_back(customer, token);
            return true;
        };
        made.sendCode = [this](ResetCodeRequest request) {
            codes_.push_back(request);
            return true;
        };
        made.submit = [this](ResetSubmit submit) {
            submits_.push_back(submit);
            return true;
        };
        made.notice = [this](std::string, uint32_t id) {
            noticeQueries_.push_back(id);
            return true;
        };
        return made;
    }

    // Step 1 passed with both channels offered.
    void reachStep2()
    {
        // A code-0 step message carrying both contacts and their middle tokens moves the presenter
        // to step 2. The tokens reappear in the later code and submit requests.
        ResetMethod method;
        method.target = {"https://orch.example/api/mobile/v2/auth", "10001"};
        method.phone = "138****0000";
        method.mailbox = "ca***@example.com";
        method.phoneMiddleToken = "phone-token";
        method.emailMiddleToken = "mail-token";
        method.bothAvailable = true;
        presenter_.onSubmit("demo", "carol", "K7P4");
        presenter_.onMessage(workerMessage(kResetStepMsg, 0, method));
    }

    RecordingForgetView view_;
    std::vector<ResetAccount> accounts_;
    std::vector<std::pair<std::string, std::string>> captchas_;
    std::vector<ResetCodeRequest> codes_;
    std::vector<ResetSubmit> submits_;
    std::vector<uint32_t> noticeQueries_;
    ForgetPasswordPresenter presenter_{view_, workers()};
};

TEST_F(ForgetPasswordPresenterTest, Step1ChecksTheAccountAndCarriesThePicturesToken)
{
    EXPECT_EQ(view_.filled, "demo/carol");
    // A customer of spaces gives string 1292 and a 65-character user gives 1451. Neither starts
    // the step-1 worker.
    presenter_.onSubmit("  ", "carol", "");
    EXPECT_EQ(view_.prompts.back().first, forgetText(1292));
    presenter_.onSubmit("demo", std::string(65, 'u'), "");
    EXPECT_EQ(view_.prompts.back().first, forgetText(1451));
    EXPECT_TRUE(accounts_.empty());

    // 64 characters pass, trimmed; without a text the picture is waited for.
    presenter_.onSubmit(" demo ", " " + std::string(64, 'u') + " ", "");
    ASSERT_EQ(accounts_.size(), 1u);
    EXPECT_EQ(accounts_[0].customerIdText, "demo");
    EXPECT_EQ(accounts_[0].userName, std::string(64, 'u'));
    // Until the picture arrives, the mark shows waiting and submit stays off.
    EXPECT_EQ(view_.mark, CaptchaMark::Waiting);
    EXPECT_FALSE(view_.submitEnabled);

    // The PNG bytes go to the view, the mark clears and submit turns on while still on step 1.
    // token-1 is kept and sent with the next submit, together with the typed text.
    presenter_.onMessage(workerMessage(kResetStepMsg, kResetCaptchaReady, CaptchaImage{"token-1", "PNG bytes"}));
    EXPECT_EQ(view_.picture, "PNG bytes");
    EXPECT_EQ(view_.mark, CaptchaMark::None);
    EXPECT_TRUE(view_.submitEnabled);
    EXPECT_EQ(presenter_.step(), 1);

    presenter_.onSubmit("demo", "carol", "K7P4");
    EXPECT_EQ(accounts_.back().captchaToken, "token-1");
    EXPECT_EQ(accounts_.back().captchaText, "K7P4");

    // A picture that cannot be drawn leaves the refresh mark; refresh sends the token back.
    view_.decodes = false;
    // When showCaptcha returns false, the refresh mark is shown. A refresh sends the customer and
    // the newest token, token-2.
    presenter_.onMessage(workerMessage(kResetStepMsg, kResetCaptchaReady, CaptchaImage{"token-2", "junk"}));
    EXPECT_EQ(view_.mark, CaptchaMark::Refresh);
    presenter_.onRefreshCaptcha("demo");
    EXPECT_EQ(captchas_.back(), std::make_pair(std::string("demo"), std::string("token-2")));
}

TEST_F(ForgetPasswordPresenterTest, Step2OffersTheChannelsAndCountsDownSendCode)
{
    reachStep2();
    // The view counts steps from 1, so step 2 here. The phone channel is used first, and the email
    // choice is offered.
    EXPECT_EQ(view_.step, 2);
    EXPECT_TRUE(view_.useEmailOffered);
    EXPECT_EQ(view_.channel, ResetChannel::Phone);
    presenter_.onUseEmail(true);
    EXPECT_EQ(view_.channel, ResetChannel::Mailbox);

    // Sending on the mailbox uses the mail token and the user name. It starts the countdown at 60
    // seconds, shown as string 1406 with "(60s)", and disables that button.
    presenter_.onSendCode(ResetChannel::Mailbox);
    ASSERT_EQ(codes_.size(), 1u);
    EXPECT_EQ(codes_[0].middleToken, "mail-token");
    EXPECT_EQ(codes_[0].userName, "carol");
    EXPECT_TRUE(view_.timerRunning[1]);
    EXPECT_FALSE(view_.sendEnabled[1]);
    EXPECT_EQ(view_.sendCaption[1], forgetText(1406) + "(60s)");
    presenter_.onSendCode(ResetChannel::Mailbox);  // counting down: no second request
    EXPECT_EQ(codes_.size(), 1u);

    // A code-0 mail message prompts string 1496 with kind 1. After 59 ticks, 60 − 59 = 1 second
    // remains; the 60th tick re-enables the button, stops the timer and restores the plain
    // caption.
    presenter_.onMessage(workerMessage(kResetMailCodeMsg, 0));
    EXPECT_EQ(view_.prompts.back(), std::make_pair(forgetText(1496), 1));
    for (int tick = 0; tick < 59; ++tick)
        presenter_.onCountdownTick(ResetChannel::Mailbox);
    EXPECT_EQ(view_.sendCaption[1], forgetText(1406) + "(1s)");
    presenter_.onCountdownTick(ResetChannel::Mailbox);
    EXPECT_TRUE(view_.sendEnabled[1]);
    EXPECT_FALSE(view_.timerRunning[1]);
    EXPECT_EQ(view_.sendCaption[1], forgetText(1406));

    // A failed send stops the countdown at once.
    presenter_.onSendCode(ResetChannel::Phone);
    // Code 423 on the phone send shows string 210, and that channel's countdown ends at once.
    presenter_.onMessage(workerMessage(kResetPhoneCodeMsg, 423));
    EXPECT_EQ(view_.prompts.back(), std::make_pair(forgetText(210), 0));
    EXPECT_TRUE(view_.sendEnabled[0]);
    EXPECT_FALSE(view_.timerRunning[0]);
}

TEST_F(ForgetPasswordPresenterTest, ConfirmChecksTheCodeAndPasswordsAndCountsRefusals)
{
    reachStep2();
    // Five digits, and five digits with a letter, both give string 7019. Six digits pass, and then
    // only the mismatching confirmation fails, with 1411. No submit is started.
    presenter_.onConfirm("12345", "New-pass22", "New-pass22");
    EXPECT_EQ(view_.prompts.back().first, forgetText(7019));
    presenter_.onConfirm("12345a", "New-pass22", "New-pass22");
    EXPECT_EQ(view_.prompts.back().first, forgetText(7019));
    presenter_.onConfirm("123456", "New-pass22", "New-pass2");
    EXPECT_EQ(view_.prompts.back().first, forgetText(1411));
    EXPECT_TRUE(submits_.empty());

    // The phone token is used because the channel was never switched. The refusal counter starts
    // at 0, and confirm stays off while the submit runs.
    presenter_.onConfirm("123456", "New-pass22", "New-pass22");
    ASSERT_EQ(submits_.size(), 1u);
    EXPECT_EQ(submits_[0].middleToken, "phone-token");
    EXPECT_EQ(submits_[0].resetTimes, 0);
    EXPECT_FALSE(view_.confirmEnabled);

    // A refusal re-enables confirm and shows its text. The next submit carries resetTimes 1, one
    // more than before.
    presenter_.onMessage(workerMessage(kResetResultMsg, 1046, std::string("1046 The verification code is incorrect")));
    EXPECT_TRUE(view_.confirmEnabled);
    EXPECT_EQ(view_.prompts.back().first, "1046 The verification code is incorrect");
    presenter_.onConfirm("654321", "New-pass22", "New-pass22");
    EXPECT_EQ(submits_.back().resetTimes, 1);

    // A reset token the orchestrator no longer knows: back to step 1.
    presenter_.onMessage(workerMessage(kResetResultMsg, 1043, std::string("1043 start again")));
    EXPECT_EQ(presenter_.step(), 1);
    EXPECT_EQ(view_.step, 1);
}

TEST_F(ForgetPasswordPresenterTest, ACompletedResetShowsTheDialogAndLeavesForTheLogin)
{
    reachStep2();
    presenter_.onSendCode(ResetChannel::Phone);
    presenter_.onConfirm("123456", "New-pass22", "New-pass22");
    // A result of code 0 with kResetDoneMark calls showResetDone(0) and leave(true). It returns to
    // step 1 and stops the phone countdown.
    presenter_.onMessage(workerMessage(kResetResultMsg, 0, kResetDoneMark));
    EXPECT_EQ(view_.doneFlags, (std::vector<int>{0}));
    EXPECT_EQ(view_.left, (std::vector<bool>{true}));
    EXPECT_EQ(presenter_.step(), 1);
    EXPECT_FALSE(view_.timerRunning[0]);

    // The orchestrator says the phone's account was reset already (422).
    reachStep2();
    presenter_.onSendCode(ResetChannel::Phone);
    // Code 422 on a phone send also ends the reset, with done flag 1 and a second leave(true).
    presenter_.onMessage(workerMessage(kResetPhoneCodeMsg, 422));
    EXPECT_EQ(view_.doneFlags, (std::vector<int>{0, 1}));
    EXPECT_EQ(view_.left, (std::vector<bool>{true, true}));
}

TEST_F(ForgetPasswordPresenterTest, EveryCodeShowsTheTextOfItsTable)
{
    struct Case {
        uint32_t id;
        int64_t code;
        std::string shown;
    };
    // Unknown code 777 falls back to a formatted template per message: string 410 for step and
    // result messages, 1629 for the phone and 1628 for the mailbox. kResetRefusedNoSuccess fills
    // 410 with 32.
    const Case cases[] = {
        {kResetStepMsg, kResetGeneralFailure, forgetText(215)},
        {kResetStepMsg, 4000, forgetText(1238)},
        {kResetStepMsg, kResetNotAllowed, forgetText(1550)},
        {kResetStepMsg, kResetServiceNotFound, forgetText(1551)},
        {kResetStepMsg, kResetNoContact, forgetText(1570)},
        {kResetStepMsg, kResetNoPhone, forgetText(1571)},
        {kResetStepMsg, kResetNoMailbox, forgetText(1572)},
        {kResetStepMsg, 777, format(forgetText(410).c_str(), 777)},
        {kResetPhoneCodeMsg, 420, forgetText(209)},
        {kResetPhoneCodeMsg, 424, forgetText(211)},
        {kResetPhoneCodeMsg, kResetPhonePending, forgetText(1614)},
        {kResetPhoneCodeMsg, 777, format(forgetText(1629).c_str(), 777)},
        {kResetMailCodeMsg, 451, forgetText(1617)},
        {kResetMailCodeMsg, 453, forgetText(1618)},
        {kResetMailCodeMsg, 464, forgetText(1619)},
        {kResetMailCodeMsg, kResetMailPending, forgetText(1615)},
        {kResetMailCodeMsg, 777, format(forgetText(1628).c_str(), 777)},
        {kResetResultMsg, kResetRefusedNoSuccess, format(forgetText(410).c_str(), 32)},
        {kResetResultMsg, 4000, forgetText(1238)},
    };
    for (const Case& c : cases) {
        presenter_.onMessage(workerMessage(c.id, c.code));
        EXPECT_EQ(view_.prompts.back(), std::make_pair(c.shown, 0)) << c.id << " " << c.code;
    }
    // A text handed over wins over the table.
    presenter_.onMessage(workerMessage(kResetStepMsg, 1020, std::string("1020 The picture code is incorrect")));
    EXPECT_EQ(view_.prompts.back().first, "1020 The picture code is incorrect");

    // The transport failures name the orchestrator or the auth directory.
    EXPECT_EQ(ui::transportTextNumber(12002, true), 1352u);
    EXPECT_EQ(ui::transportTextNumber(12002, false), 1083u);
    EXPECT_EQ(ui::transportTextNumber(12007, false), 1084u);
    EXPECT_EQ(ui::transportTextNumber(12029, true), 223u);
    EXPECT_EQ(ui::transportTextNumber(12031, true), 0u);

    // A 502 asks for the notice, answered on the same message.
    presenter_.onMessage(workerMessage(kResetMailCodeMsg, kServiceUnavailable));
    EXPECT_EQ(noticeQueries_, (std::vector<uint32_t>{kResetMailCodeMsg}));
}

}  // namespace
}  // namespace vt::test
