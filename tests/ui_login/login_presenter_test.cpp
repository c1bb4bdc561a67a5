// The login window's rules without a display: initialisation from the
// settings, the validation of the boxes, the tick and digit rules, and the
// reaction to login and directory results.
#include <gtest/gtest.h>

#include "core/text.h"
#include "tests/ui_login/presenter_fixture.h"

using namespace vt;
using namespace vt::test;
using namespace vt::ui;

namespace {

// A password login can start: privacy accepted, a customer stored, view 1.
class PasswordViewTest : public LoginPresenterTest {
protected:
    // Every test in this fixture starts from the same stored state: privacy accepted, a customer
    // stored both as id and as text, and an auth URL. make() then builds the presenter from that
    // state. The ASSERT stops the whole test if those settings no longer lead to the password
    // view, so later checks never run against the wrong view.
    void SetUp() override
    {
        store().writeInt("AgreePrivacyPolicy", 1);
        store().writeProtectedString("CustomerId", "10001");
        store().writeBinaryText("CustomerIdStr", "demo");
        store().writeProtectedString("AuthUrl", "https://orch.example/api/mobile/v2/auth");
        make();
        ASSERT_EQ(presenter_->view(), kViewPassword);
    }

    // Writes both boxes straight into the fake window, then reports an edit-state change on the
    // password box so the presenter re-evaluates the boxes as it would after a keystroke.
    // loginReady in LoginIgnoredUntilBothBoxesHoldText is read only after this call.
    void type(const std::string& user, const std::string& password)
    {
        window_.boxes[kBoxUser] = user;
        window_.boxes[kBoxPassword] = password;
        presenter_->onEditState(kBoxPassword, kEditStateHasText);
    }

    // The state value onEditState receives when a box gains text; DigitBoxesMoveTheFocus passes 2
    // for a backspace in an empty digit box.
    static constexpr int kEditStateHasText = 1;
};

// Each case fills the customer box and both login boxes, then presses Login. A non-zero refusal is
// the text id that must be prompted, with input re-enabled and no sequence started. A zero refusal
// means exactly one sequence starts and carries the typed values.
TEST_F(PasswordViewTest, LoginValidatesTheBoxesBeforeAnyRequest)
{
    struct Case {
        std::string customer, user, password;
        uint32_t refusal;  // 0: the sequence starts
    };
    // 64 and 65 characters bracket the length limit: 65 is refused for the user name (1451) and
    // for the password (573), while 64 in both boxes is accepted.
    const std::string sixtyFour(64, 'u');
    const std::string sixtyFive(65, 'u');
    const std::string wide = "\xE4\xBD\xA0";  // one UTF-16 unit, three bytes
    // 64 copies of a three-byte sequence make 192 bytes but only 64 UTF-16 units, and the case is
    // accepted, so the limit counts UTF-16 units, not bytes.
    std::string wideSixtyFour;
    for (int i = 0; i < 64; ++i)
        wideSixtyFour += wide;
    // The first case has a valid user and password, so the refusal 1292 comes from the customer
    // box alone, which holds only spaces.
    for (const Case& c : {Case{"  ", "alice", "Secret123", 1292}, Case{"demo", sixtyFive, "pw", 1451},
                          Case{"demo", "alice", sixtyFive, 573}, Case{"demo", sixtyFour, sixtyFour, 0},
                          Case{"demo", wideSixtyFour, " Secret123 ", 0}}) {
        // Cleared per case so lastPrompt() shows only what this case produced.
        window_.prompts.clear();
        window_.boxes[kBoxCustomer] = c.customer;
        type(c.user, c.password);
        // Refused cases must leave this count unchanged, and accepted ones must raise it by
        // exactly one, which startedSequence(before + 1) checks.
        const int before = sequences_.value();
        presenter_->onLogin();
        if (c.refusal) {
            // The streamed size tells which of the length cases failed.
            EXPECT_EQ(window_.lastPrompt(), text(c.refusal)) << c.user.size();
            EXPECT_TRUE(window_.look.passwordGroupEnabled) << "a refusal re-enables input";
            EXPECT_EQ(sequences_.value(), before);
            continue;
        }
        const LoginContext context = startedSequence(before + 1);
        EXPECT_EQ(context.userName, c.user);
        // Only the password is trimmed, " Secret123 " becomes "Secret123"; the user name,
        // including the 192-byte one, reaches the context exactly as typed.
        EXPECT_EQ(context.password, c.password == " Secret123 " ? "Secret123" : c.password) << "trimmed";
        EXPECT_TRUE(loginState().customerConfirmed);
        EXPECT_TRUE(window_.timerRunning(kTimerLoginSlow));
        EXPECT_FALSE(window_.look.passwordGroupEnabled);
        // Result code 2 ends the attempt and clears customerConfirmed, so each following case
        // starts with no attempt in progress.
        presenter_->onLoginResult(2, std::nullopt);  // ends the attempt
        EXPECT_FALSE(loginState().customerConfirmed);
    }
}

TEST_F(PasswordViewTest, LoginIgnoredUntilBothBoxesHoldText)
{
    // Whitespace-only text counts as empty: loginReady stays false and onLogin starts nothing
    // until the password box holds a visible character.
    type("alice", "   ");
    EXPECT_FALSE(window_.look.loginReady);
    presenter_->onLogin();
    EXPECT_EQ(sequences_.value(), 0);
    type("alice", "x");
    EXPECT_TRUE(window_.look.loginReady);
}

TEST_F(PasswordViewTest, AnotherUsersClientRefusesEveryStart)
{
    type("alice", "Secret123");
    // With machineWide false, onLogin refuses with text 1089 before any sequence, and the password
    // group stays usable.
    window_.machineWide = false;
    presenter_->onLogin();
    EXPECT_EQ(window_.lastPrompt(), text(1089));
    EXPECT_TRUE(window_.look.passwordGroupEnabled);
    EXPECT_EQ(sequences_.value(), 0);
}

TEST_F(PasswordViewTest, TicksKeepAutoLoginWithRememberPassword)
{
    // Ticking auto-login forces remember-password on, and unticking remember-password clears
    // auto-login, so auto-login is never left on without it.
    window_.ticks[kTickAutoLogin] = true;
    window_.ticks[kTickRemember] = false;
    presenter_->onAutoLoginToggled();
    EXPECT_TRUE(window_.ticks[kTickRemember]);
    window_.ticks[kTickRemember] = false;
    presenter_->onRememberToggled();
    EXPECT_FALSE(window_.ticks[kTickAutoLogin]);
}

// What each login result code shows, as an error unless stated.
TEST_F(PasswordViewTest, ResultCodesShowTheirTexts)
{
    // A code with no server text maps to a fixed text id. A server text, when present, is shown
    // verbatim. An unlisted code such as 777 formats text 410 with the code. kind 0 is the error
    // kind expected for every row.
    struct Case {
        uint32_t code;
        std::optional<std::string> text;
        std::string shown;
        int kind;
    };
    // Formats a text that takes a method name; for 24564 the name is empty.
    const auto signOn = [](uint32_t number, const char* name) { return format(text(number).c_str(), name); };
    for (const Case& c : {
             Case{2, {}, text(1237), 0},
             Case{501, {}, text(208), 0},
             Case{602, {}, text(214), 0},
             Case{4000, {}, text(1238), 0},
             Case{12002, {}, text(1352), 0},
             Case{12007, {}, text(1364), 0},
             Case{12037, {}, text(1120), 0},
             Case{12038, {}, text(1634), 0},
             Case{24551, {}, text(1627), 0},
             Case{24562, {}, text(1235), 0},
             Case{24564, {}, signOn(1275, ""), 0},
             Case{24569, {}, text(1287), 0},
             Case{24574, {}, text(1309), 0},
             Case{401, std::string("1001 Incorrect user name or password"), "1001 Incorrect user name or password", 0},
             Case{120, std::string("120 Not implemented: browser sign-on"), "120 Not implemented: browser sign-on", 0},
             Case{777, {}, format(text(410).c_str(), 777), 0},
         }) {
        // Cleared per case so a row that shows nothing yields an empty lastPrompt() instead of the
        // previous row's text.
        window_.prompts.clear();
        presenter_->onLoginResult(c.code, c.text);
        EXPECT_EQ(window_.lastPrompt(), c.shown) << c.code;
        // -1 stands for no prompt at all, which tells a missing prompt apart from a prompt of the
        // wrong kind.
        EXPECT_EQ(window_.prompts.empty() ? -1 : window_.prompts.back().kind, c.kind) << c.code;
        // After every listed code the password group and the forgot link are usable again, and the
        // view stays the password view.
        EXPECT_TRUE(window_.look.passwordGroupEnabled) << c.code;
        EXPECT_TRUE(window_.look.forgotEnabled) << c.code;
        EXPECT_EQ(presenter_->view(), kViewPassword) << c.code;
    }
}

TEST_F(PasswordViewTest, SignOnTextsNameTheMethod)
{
    // The user box is emptied before switching, and the ASSERT pins the resulting view 2 that
    // onSso needs.
    window_.boxes[kBoxUser] = "";
    presenter_->onSwitch();  // view 2
    ASSERT_EQ(presenter_->view(), kViewOuterChoice);
    presenter_->onSso();
    startedSequence();
    // 24568 formats text 1281 with "SSO", re-enables the sign-on button and releases the pressed
    // SSO button.
    presenter_->onLoginResult(24568, std::nullopt);
    EXPECT_EQ(window_.lastPrompt(), format(text(1281).c_str(), "SSO"));
    EXPECT_TRUE(window_.look.signOnEnabled);
    EXPECT_FALSE(window_.look.ssoPressed);
}

TEST_F(PasswordViewTest, MethodNotOfferedForgetsThePasswordAndGoesBack)
{
    // A stored password, token and box text give both codes something to forget.
    store().writeProtectedString("Password", "*********");
    store().writeProtectedString("AuthToken", "token");
    window_.boxes[kBoxPassword] = "*********";
    // 24548 and 24552 both go back to the customer view and empty the password box and stored
    // secrets, each with its own text. The second pass finds the stores already empty from the
    // first, so it only checks that they stay empty.
    for (const auto& [code, shown] : {std::pair{24548u, 1588u}, std::pair{24552u, 1630u}}) {
        presenter_->onLoginResult(code, std::nullopt);
        EXPECT_EQ(presenter_->view(), kViewCustomer);
        EXPECT_EQ(window_.boxes[kBoxPassword], "");
        EXPECT_EQ(store().readProtectedString("Password"), "");
        EXPECT_EQ(store().readProtectedString("AuthToken"), "");
        EXPECT_EQ(window_.lastPrompt(), text(shown));
    }
}

TEST_F(PasswordViewTest, ServerTextRules)
{
    // A 401's server text is searched for keywords. "ChangePass" alone gives text 1250 and clears
    // the token. "BindDevice" alone shows the text verbatim, keeps the token and raises one
    // binding notice. Both together give 1250 with neither clearing nor binding. Any other text
    // gives 221 and clears the token.
    struct Case {
        std::string text;
        std::string shown;
        bool cleared;
        bool binding;
    };
    // Account and device are set so a binding notice can be compared as "account/device", here
    // "alice/DEV-1".
    loginState().bindAccountName.set("alice");
    loginState().deviceId.set("DEV-1");
    for (const Case& c : {Case{"401 ChangePass", text(1250), true, false},
                          Case{"401 BindDevice please", "401 BindDevice please", false, true},
                          Case{"401 ChangePass BindDevice", text(1250), false, false},
                          Case{"401 Unauthorized", text(221), true, false}}) {
        // Restored each case so the cleared and binding columns reflect only this case.
        store().writeProtectedString("Password", "*****");
        store().writeProtectedString("AuthToken", "token");
        window_.deviceBindings.clear();
        presenter_->onLoginResult(401, c.text);
        EXPECT_EQ(window_.lastPrompt(), c.shown) << c.text;
        EXPECT_EQ(store().readProtectedString("AuthToken").empty(), c.cleared) << c.text;
        EXPECT_EQ(window_.deviceBindings.size(), c.binding ? 1u : 0u) << c.text;
        if (c.binding) {
            EXPECT_EQ(window_.deviceBindings[0], "alice/DEV-1");
        }
    }
}

TEST_F(PasswordViewTest, WrongCodeReturnsToThePreviousView)
{
    // A middle token lets onAuthenticatorStep open the code view. The six digit boxes filled with
    // 0..5 join in box order into "012345".
    loginState().otpMiddleToken.set("middle");
    presenter_->onAuthenticatorStep();
    ASSERT_EQ(presenter_->view(), kViewOtpCode);
    store().writeProtectedString("AuthToken", "token");
    for (int i = 0; i < kDigitCount; ++i)
        window_.digits[i] = std::to_string(i);
    presenter_->onVerify();
    EXPECT_EQ(startedSequence().otpCode, "012345");
    // A wrong-code 400 returns to the password view, shows the server text verbatim, forgets the
    // token and empties every digit box.
    presenter_->onLoginResult(400, std::string("1108 The code is wrong"));
    EXPECT_EQ(presenter_->view(), kViewPassword);
    EXPECT_EQ(window_.lastPrompt(), "1108 The code is wrong");
    EXPECT_EQ(store().readProtectedString("AuthToken"), "");
    for (const std::string& digit : window_.digits)
        EXPECT_EQ(digit, "");
}

TEST_F(PasswordViewTest, SmsStepOpensTheDialogAndItsEndDecidesWhatFollows)
{
    type("carol", "Secret123");
    presenter_->onLogin();
    startedSequence();
    // The SMS step re-enables the password group and starts kTimerSms; the dialog opens only on
    // that timer's tick.
    presenter_->onSmsStep(std::string("138****0000"));
    EXPECT_TRUE(presenter_->look().passwordGroupEnabled);
    ASSERT_TRUE(window_.timerRunning(kTimerSms));

    // OK: the window's own login result 0 (the success path follows it).
    window_.smsOutcome = SmsDialogOutcome{true, false, {}};
    presenter_->onTimer(kTimerSms);
    ASSERT_EQ(window_.smsDialogs.size(), 1u);
    const SmsVerification& opened = window_.smsDialogs[0];
    EXPECT_EQ(opened.phoneNumber, "138****0000");
    EXPECT_EQ(opened.userName, "carol");
    EXPECT_EQ(opened.password, "Secret123");
    EXPECT_EQ(opened.customerId, "10001");
    // Exactly one kLoginResultMsg with code 0 has reached the window's own target.
    EXPECT_EQ(window_.target.codes(kLoginResultMsg), std::vector<int64_t>{0});

    // OK because the device must be bound: the notice with the SMS flow's account.
    loginState().deviceId.set("DEV-1");
    window_.smsOutcome = SmsDialogOutcome{true, true, "carol@corp"};
    presenter_->onTimer(kTimerSms);
    // Only the binding notice follows; it uses the account from the SMS flow, not the typed user.
    EXPECT_EQ(window_.deviceBindings, std::vector<std::string>{"carol@corp/DEV-1"});
    // Closed otherwise: nothing follows.
    window_.smsOutcome = SmsDialogOutcome{};
    presenter_->onTimer(kTimerSms);
    // Still one result after three dialogs: neither the binding outcome nor the closed one posted
    // another login result.
    EXPECT_EQ(window_.target.codes(kLoginResultMsg).size(), 1u);
    EXPECT_EQ(window_.smsDialogs.size(), 3u);
    EXPECT_TRUE(presenter_->look().passwordGroupEnabled);
}

TEST_F(PasswordViewTest, RepairOfferedOncePerCodeUntilALoginSucceeds)
{
    // First 12029: one repair offer, a success-kind prompt from text 1377, and the code stored
    // under ErrorHasFix.
    presenter_->onLoginResult(12029, std::nullopt);
    EXPECT_EQ(window_.repairOffers, 1);
    EXPECT_EQ(window_.lastPrompt(), format(text(1377).c_str(), "KVT PEXLIN"));
    EXPECT_EQ(window_.prompts.back().kind, kPromptSuccess);
    EXPECT_EQ(store().readInt("ErrorHasFix", 0), 12029);

    // The same code again: no second offer, text 1435 instead.
    presenter_->onLoginResult(12029, std::nullopt);
    EXPECT_EQ(window_.repairOffers, 1);
    EXPECT_EQ(window_.lastPrompt(), text(1435));
    // Another code is offered; a refusal changes nothing stored.
    window_.repairAnswer = RepairAnswer{false, false};
    // A different code through the directory path is offered. The refused answer {false, false}
    // shows 1586 and leaves the stored 12029 untouched.
    presenter_->onDirectoryResult(12031, std::nullopt);
    EXPECT_EQ(window_.repairOffers, 2);
    EXPECT_EQ(window_.lastPrompt(), text(1586));
    EXPECT_EQ(store().readInt("ErrorHasFix", 0), 12029);

    // With TLS 1.2 on, only the code's own text.
    internet_.mask = platform::kSecureProtocolTls12;
    presenter_->onDirectoryResult(12029, std::nullopt);
    EXPECT_EQ(window_.lastPrompt(), text(1085));
    EXPECT_EQ(window_.repairOffers, 2);

    // With both boxes filled, a success result resets ErrorHasFix to -1, so the earlier code can
    // be offered again.
    window_.boxes[kBoxUser] = "alice";
    window_.boxes[kBoxPassword] = "pw";
    presenter_->onLoginResult(0, std::nullopt);
    EXPECT_EQ(store().readInt("ErrorHasFix", 0), -1);
}

TEST_F(PasswordViewTest, SuccessStoresTheAccountWithoutThePassword)
{
    // The eight-character password "Secret12" is stored as eight stars: the stored mask keeps the
    // length but not the text.
    type("alice", "Secret12");
    window_.ticks[kTickAutoLogin] = true;
    window_.ticks[kTickRemember] = true;
    presenter_->onLogin();
    startedSequence();
    loginState().otpLogin = true;
    // otpLogin set before success makes the stored OtpToken 1. The ticks are stored as 1 for on,
    // while the untouched outer auto-login is stored as 2, meaning off.
    presenter_->onLoginResult(0, std::nullopt);
    ASSERT_EQ(window_.ended, std::optional<bool>(true));
    EXPECT_EQ(store().readProtectedString("Password"), "********");
    EXPECT_EQ(store().readProtectedString("Username"), "alice");
    EXPECT_EQ(store().readBinaryText("CustomerIdStr"), "demo");
    EXPECT_EQ(store().readProtectedString("CustomerId"), "10001");
    EXPECT_EQ(store().readInt("InnerLoginAutoLogin", 0), 1);
    EXPECT_EQ(store().readInt("InnerLoginRememberPass", 0), 1);
    EXPECT_EQ(store().readInt("OuterLoginAutoLogin", 0), 2);
    EXPECT_EQ(store().readInt("OtpToken", 0), 1);
}

TEST_F(PasswordViewTest, SuccessOfASignOnStoresSixStars)
{
    presenter_->onSwitch();
    presenter_->onSso();
    startedSequence();
    // A sign-on success stores six stars, because no password was typed.
    presenter_->onLoginResult(0, std::nullopt);
    ASSERT_EQ(window_.ended, std::optional<bool>(true));
    EXPECT_EQ(store().readProtectedString("Password"), "******");
}

TEST_F(PasswordViewTest, PostureRulesKeepTheWindowOpen)
{
    // A listed process reported missing turns a success result into prompt 1239 naming the
    // process; the window stays open with input enabled.
    store().writeProtectedString("ProcessList", "agent.exe");
    missingProcess_ = "agent.exe";
    presenter_->onLoginResult(0, std::nullopt);
    EXPECT_FALSE(window_.ended);
    EXPECT_EQ(window_.lastPrompt(), format(text(1239).c_str(), "agent.exe"));
    EXPECT_TRUE(window_.look.passwordGroupEnabled);

    // processInvalid_ gives the other posture text, 1283, and the window still stays open.
    processInvalid_ = true;
    presenter_->onLoginResult(0, std::nullopt);
    EXPECT_EQ(window_.lastPrompt(), text(1283));
    EXPECT_FALSE(window_.ended);
}

TEST_F(PasswordViewTest, ServiceUnavailableAsksForTheNotice)
{
    std::string queried;
    ui::LoginServices withQuery = services();
    // Replaces the notice query with one that records the customer id and starts a thread posting
    // result 24549 back to the window's target. The thread captures only the target, so queried is
    // written on the calling thread before the thread starts.
    withQuery.startNoticeQuery = [&queried](const std::string& customerId, platform::MessageTarget* target) {
        queried = customerId;
        uint32_t error = 0;
        return platform::threads().start(
            "notice",
            [target]() -> uint32_t {
                target->post(platform::Message{kLoginResultMsg, 24549, {}});
                return 0;
            },
            error);
    };
    // Rebuilt with the replaced services and no relaunch switches; the settings written in SetUp
    // still apply.
    presenter_ = std::make_unique<LoginPresenter>(window_, withQuery);
    presenter_->initialise(parseRelaunchSwitches(""));
    type("alice", "pw");
    presenter_->onLogin();
    startedSequence();
    // 502 starts the notice query with the stored customer "10001" but does not end the attempt:
    // the customer stays confirmed and the slow-login timer keeps running.
    presenter_->onLoginResult(502, std::nullopt);
    EXPECT_EQ(queried, "10001");
    EXPECT_TRUE(loginState().customerConfirmed) << "502 is not the end of the attempt";
    EXPECT_TRUE(window_.timerRunning(kTimerLoginSlow));
    // waitFor proves the posting thread's message reached the target.
    ASSERT_TRUE(window_.target.waitFor(kLoginResultMsg, 24549)) << "the query's answer did not come through";
}

TEST_F(PasswordViewTest, NoticeAndVersionResults)
{
    window_.noticeText = "notice over";
    // Both notice codes open the notice in the order received, and its text becomes the prompt.
    presenter_->onLoginResult(24550, std::nullopt);
    presenter_->onLoginResult(24549, std::nullopt);
    EXPECT_EQ(window_.noticeCodes, (std::vector<int64_t>{24550, 24549}));
    EXPECT_EQ(window_.lastPrompt(), "notice over");

    // For a version result the leading "3005 " is stripped before the text goes to the version
    // dialog; the prompt is 1474 and no forced upgrade starts.
    presenter_->onLoginResult(24546, std::string("3005 Please upgrade to 2.0"));
    EXPECT_EQ(window_.versionLowTexts, std::vector<std::string>{"Please upgrade to 2.0"});
    EXPECT_EQ(window_.lastPrompt(), text(1474));
    EXPECT_EQ(window_.forcedUpgrades, 0);
}

TEST_F(PasswordViewTest, PasswordChangeRequiredIsNotImplementedYet)
{
    loginState().needResetPassword = true;
    presenter_->onLoginResult(0, std::nullopt);
    EXPECT_FALSE(window_.ended);
    // Without its page the window stays where the user can go on.
    EXPECT_EQ(presenter_->view(), kViewPassword);
    EXPECT_NE(window_.lastPrompt().find("not implemented"), std::string::npos) << window_.lastPrompt();
    EXPECT_TRUE(window_.look.passwordGroupEnabled);
    EXPECT_EQ(store().readProtectedString("Username"), "") << "nothing stored before the change";
}

TEST_F(PasswordViewTest, BrowserOpenedKeepsInputOffForFiveSeconds)
{
    presenter_->onSwitch();
    presenter_->onSso();
    startedSequence();
    // 24571 disables sign-on for 5000 ms through kTimerReenable and shows 1289 as a success
    // prompt.
    presenter_->onLoginResult(24571, std::nullopt);
    EXPECT_FALSE(window_.look.signOnEnabled);
    EXPECT_EQ(window_.runningTimers[kTimerReenable], 5000);
    EXPECT_EQ(window_.lastPrompt(), text(1289));
    EXPECT_EQ(window_.prompts.back().kind, kPromptSuccess);
    // 24575 shows waiting outside the list; after the re-enable tick, 24568 clears waiting and
    // enables sign-on again.
    presenter_->onLoginResult(24575, std::nullopt);
    EXPECT_TRUE(window_.look.waiting);
    EXPECT_FALSE(window_.look.waitingInList);
    presenter_->onTimer(kTimerReenable);
    presenter_->onLoginResult(24568, std::nullopt);
    EXPECT_FALSE(window_.look.waiting);
    EXPECT_TRUE(window_.look.signOnEnabled);
}

TEST_F(PasswordViewTest, AuthenticatorStepBindingBackAndRecovery)
{
    // A secret to bind: the binding page of view 4; its back arrow returns.
    loginState().otpMiddleToken.set("middle");
    // With a key to bind and the bind page available, the step opens the binding page, and its
    // back arrow returns to the password view.
    loginState().otpKey.set("JBSWY3DPEHPK3PXP");
    window_.bindPage = true;
    presenter_->onAuthenticatorStep();
    EXPECT_EQ(presenter_->view(), kViewOtpBind);
    presenter_->onBindBack();
    EXPECT_EQ(presenter_->view(), kViewPassword);

    // A password login after leaving the step carries no hand-over token.
    type("alice", "Secret123");
    presenter_->onLogin();
    EXPECT_EQ(startedSequence().otpMiddleToken, "");
    presenter_->onAuthenticatorStep();
    // Next from the binding page leads to the code view that follows binding. Digits 1..6 join
    // into "123456", and the second sequence carries the middle token again.
    presenter_->onBindNext();
    EXPECT_EQ(presenter_->view(), kViewOtpCodeAfterBind);
    for (int i = 0; i < kDigitCount; ++i)
        window_.digits[i] = std::to_string(i + 1);
    presenter_->onVerify();
    const LoginContext withCode = startedSequence(2);
    EXPECT_EQ(withCode.otpMiddleToken, "middle");
    EXPECT_EQ(withCode.otpCode, "123456");

    // "Lost Your Phone" on view 5: a closed dialog changes nothing; OK posts
    // the step to the window itself and says the authenticator was reset.
    presenter_->onLoginResult(403, std::string("1050 The authenticator code is incorrect"));
    loginState().otpKey.set("");
    presenter_->onAuthenticatorStep();
    ASSERT_EQ(presenter_->view(), kViewOtpCode);
    // The dialog is called with "auth URL|middle token|customer id". Closed, it posts nothing.
    // With recoveryOk the window posts kAuthenticatorStepMsg to itself and shows 1345 as a success
    // prompt.
    presenter_->onLostPhone();
    ASSERT_EQ(window_.recoveries.size(), 1u);
    EXPECT_EQ(window_.recoveries[0], "https://orch.example/api/mobile/v2/auth|middle|10001");
    EXPECT_TRUE(window_.target.received().empty());
    window_.recoveryOk = true;
    presenter_->onLostPhone();
    ASSERT_EQ(window_.target.received().size(), 1u);
    EXPECT_EQ(window_.target.received()[0].id, kAuthenticatorStepMsg);
    EXPECT_EQ(window_.lastPrompt(), text(1345));
    EXPECT_EQ(window_.prompts.back().kind, kPromptSuccess);
}

TEST_F(PasswordViewTest, DigitBoxesMoveTheFocus)
{
    loginState().otpMiddleToken.set("middle");
    presenter_->onAuthenticatorStep();
    window_.digits[0] = "4";
    // State 1 in the first box moves the focus to the next box, index 1.
    presenter_->onEditState(kDigitBoxes[0], 1);
    EXPECT_EQ(window_.focusedDigit, 1);
    window_.digits[2] = "7";
    // State 2 in the empty fourth box moves the focus back to the third and empties that box.
    presenter_->onEditState(kDigitBoxes[3], 2);  // backspace in the empty fourth box
    EXPECT_EQ(window_.focusedDigit, 2);
    EXPECT_EQ(window_.digits[2], "");
    // With boxes still empty, Verify only shows 1346 and starts no sequence.
    presenter_->onVerify();
    EXPECT_EQ(window_.lastPrompt(), text(1346));
    EXPECT_EQ(sequences_.value(), 0);
}

TEST_F(PasswordViewTest, ChangedUserForgetsTheStoredPasswordOnce)
{
    store().writeProtectedString("Username", "alice");
    store().writeProtectedString("Password", "*********");
    window_.boxes[kBoxUser] = "alice";
    window_.boxes[kBoxPassword] = "*********";
    // The same user as stored keeps the stored password mask, and credentialsEdited stays false.
    presenter_->onEditChanged();
    EXPECT_EQ(window_.boxes[kBoxPassword], "*********");
    EXPECT_FALSE(loginState().credentialsEdited);
    window_.boxes[kBoxUser] = "bob";
    // A different user empties the stored mask once and sets credentialsEdited; afterwards a typed
    // password survives further edits.
    presenter_->onEditChanged();
    EXPECT_EQ(window_.boxes[kBoxPassword], "");
    EXPECT_TRUE(loginState().credentialsEdited);
    window_.boxes[kBoxPassword] = "typed";
    presenter_->onEditChanged();
    EXPECT_EQ(window_.boxes[kBoxPassword], "typed");
}

TEST_F(PasswordViewTest, CloseDeletesTheRoutesOfTheLogin)
{
    loginState().routedHosts.set("10.0.0.1,10.0.0.2");
    // Close hands the routed hosts to deletion as one string, stops approval once, and ends the
    // window with false.
    presenter_->onClose();
    EXPECT_EQ(deletedRoutes_, std::vector<std::string>{"10.0.0.1,10.0.0.2"});
    EXPECT_EQ(approvalStops_, 1);
    EXPECT_EQ(window_.ended, std::optional<bool>(false));
}

TEST_F(LoginPresenterTest, DirectoryResultTexts)
{
    store().writeInt("AgreePrivacyPolicy", 1);
    make();
    struct Case {
        uint32_t code;
        std::optional<std::string> text;
        std::string shown;
    };
    // Directory results have their own texts, which differ from the login texts for the same code
    // (501 gives 1086 here and 208 there). 24547 formats 1479 with 0, an unlisted 404 formats 1315
    // with the code, and server text is shown verbatim.
    for (const Case& c : {Case{501, {}, text(1086)}, Case{12002, {}, text(1083)}, Case{12007, {}, text(1084)},
                          Case{12037, {}, text(1120)}, Case{24547, {}, format(text(1479).c_str(), 0u)},
                          Case{404, {}, format(text(1315).c_str(), 404)},
                          Case{500, std::string("3001 Customer unknown"), "3001 Customer unknown"}}) {
        presenter_->onDirectoryResult(c.code, c.text);
        EXPECT_EQ(window_.lastPrompt(), c.shown) << c.code;
    }
    // The privacy prompt code starts kTimerPrivacy at 50 ms instead of showing a text.
    presenter_->onDirectoryResult(kLoginPrivacyPrompt, std::nullopt);
    EXPECT_EQ(window_.runningTimers[kTimerPrivacy], 50);
}

TEST_F(LoginPresenterTest, InitialisationFromTheSettings)
{
    store().writeInt("AgreePrivacyPolicy", 1);
    // The setting name is used as it stands; its value fills the customer box and the context's
    // customer id.
    store().writeString("IninialCustomerId", "20002");
    store().writeProtectedString("AuthUrl", "https://orch.example/api/user/auth");
    make();
    EXPECT_EQ(window_.boxes[kBoxCustomer], "20002");
    EXPECT_EQ(presenter_->view(), kViewPassword);
    // The context's auth URL differs from the stored one, so initialise derives its own value
    // rather than copying the setting.
    EXPECT_EQ(presenter_->context().authUrl, "https://orch.example/api/mobile/v2/auth");
    EXPECT_EQ(presenter_->context().customerId, "20002");
    // Never set: nothing stored to remember, so off.
    EXPECT_EQ(store().readInt("InnerLoginAutoLogin", 0), 2);
    EXPECT_EQ(store().readInt("InnerLoginRememberPass", 0), 2);
    EXPECT_EQ(store().readInt("OuterLoginAutoLogin", 0), 2);
    EXPECT_FALSE(presenter_->autoLoginApplies());
    EXPECT_EQ(window_.look.customerLabel, "20002");
}

TEST_F(LoginPresenterTest, AutomaticLoginWithRememberedCredentials)
{
    store().writeInt("AgreePrivacyPolicy", 1);
    store().writeProtectedString("CustomerId", "10001");
    store().writeBinaryText("CustomerIdStr", "a-rather-long-customer");
    store().writeProtectedString("Username", "alice");
    store().writeProtectedString("Password", "*********");
    store().writeProtectedString("AuthToken", "token-1");
    store().writeInt("InnerLoginAutoLogin", 1);
    store().writeInt("InnerLoginRememberPass", 1);
    make();
    // Stored credentials with both ticks set to 1 start a sequence during make() with the stored
    // token and autoLogin set, and input disabled.
    EXPECT_TRUE(presenter_->autoLoginApplies());
    // The label keeps the first 12 characters: "a-rather-long-customer" becomes "a-rather-lon".
    EXPECT_EQ(window_.look.customerLabel, "a-rather-lon");
    const LoginContext context = startedSequence();
    EXPECT_EQ(context.authToken, "token-1");
    EXPECT_TRUE(context.autoLogin);
    EXPECT_EQ(context.userName, "alice");
    EXPECT_FALSE(window_.look.passwordGroupEnabled);
}

TEST_F(LoginPresenterTest, NotRememberedPasswordIsForgottenAtStart)
{
    store().writeInt("AgreePrivacyPolicy", 1);
    store().writeProtectedString("Password", "*****");
    store().writeProtectedString("AuthToken", "token");
    // Remember-password stored as 2 makes initialisation forget the password and the token.
    store().writeInt("InnerLoginRememberPass", 2);
    make();
    EXPECT_EQ(store().readProtectedString("Password"), "");
    EXPECT_EQ(store().readProtectedString("AuthToken"), "");
}

TEST_F(LoginPresenterTest, PrivacyAcceptedStartsTheLoginTheViewHasWhatItNeeds)
{
    store().writeProtectedString("CustomerId", "10001");
    store().writeBinaryText("CustomerIdStr", "demo");
    store().writeProtectedString("Username", "alice");
    store().writeProtectedString("Password", "*********");
    store().writeInt("InnerLoginRememberPass", 1);
    loginState().latestPrivacyVersion.set("20240101");
    // Without AgreePrivacyPolicy the remembered login waits: input stays off and the privacy
    // dialog is due after 50 ms, with no sequence yet.
    make();
    EXPECT_FALSE(window_.look.passwordGroupEnabled);
    EXPECT_EQ(window_.runningTimers[kTimerPrivacy], 50);
    EXPECT_EQ(sequences_.value(), 0);
    // Outcome {true, true, 0} stops the timer, records the newest version, marks privacy agreed,
    // and only then starts the remembered login.
    window_.privacy = PrivacyOutcome{true, true, 0};
    presenter_->onTimer(kTimerPrivacy);
    EXPECT_FALSE(window_.timerRunning(kTimerPrivacy));
    EXPECT_EQ(window_.privacyVersions, std::vector<std::string>{"20240101"});
    EXPECT_TRUE(loginState().agreeToPrivacy);
    EXPECT_EQ(startedSequence().userName, "alice");
}

TEST_F(LoginPresenterTest, PrivacyNotSavedOrRefused)
{
    make();
    // {true, false, 5} shows 1479 with 5 and leaves the customer group usable; the window stays
    // open.
    window_.privacy = PrivacyOutcome{true, false, 5};
    presenter_->onTimer(kTimerPrivacy);
    EXPECT_EQ(window_.lastPrompt(), format(text(1479).c_str(), 5));
    EXPECT_TRUE(window_.look.customerGroupEnabled);
    EXPECT_FALSE(window_.ended);

    // An empty outcome ends the window with false and starts no sequence.
    window_.privacy = PrivacyOutcome{};
    presenter_->onTimer(kTimerPrivacy);
    EXPECT_EQ(window_.ended, std::optional<bool>(false)) << "a refusal ends the program";
    EXPECT_EQ(sequences_.value(), 0);
}

TEST_F(LoginPresenterTest, RelaunchAfterLogoutSendsTheSignOut)
{
    store().writeInt("AgreePrivacyPolicy", 1);
    store().writeProtectedString("CustomerId", "10001");
    store().writeProtectedString("AuthUrl", "https://orch.example/api/mobile/v2/auth");
    // The sign-out notification arrives from another thread, so the test waits on its counter
    // instead of checking at once.
    make("-logout");
    ASSERT_TRUE(signOutCount_.waitFor(1)) << "no sign-out notification";
    EXPECT_TRUE(presenter_->logoutPending());
    // signOuts_ is guarded by mutex_, so it is read under the lock.
    std::lock_guard<std::mutex> guard(mutex_);
    EXPECT_EQ(signOuts_, std::vector<std::string>{"-logout"});
}

TEST_F(LoginPresenterTest, RelaunchReasonShownInsteadOfAutoLogin)
{
    store().writeInt("AgreePrivacyPolicy", 1);
    // With the reason switches, two prompts appear: 1239 naming the process, then 221. No logout
    // is pending and no sign-out is sent, even with -logout on the line.
    make("-logout -invalidToken -noprocess -name agent.exe");
    ASSERT_GE(window_.prompts.size(), 2u);
    EXPECT_EQ(window_.prompts[window_.prompts.size() - 2].text, format(text(1239).c_str(), "agent.exe"));
    EXPECT_EQ(window_.lastPrompt(), text(221));
    EXPECT_FALSE(presenter_->logoutPending());
    EXPECT_EQ(signOutCount_.value(), 0);
}

TEST_F(LoginPresenterTest, ContinueAsksForTheCustomer)
{
    store().writeInt("AgreePrivacyPolicy", 1);
    make();
    ASSERT_EQ(presenter_->view(), kViewCustomer);
    // "  demo " is trimmed to "demo" before the directory sequence starts, and the customer is
    // marked confirmed.
    window_.boxes[kBoxCustomer] = "  demo ";
    presenter_->onEditState(kBoxCustomer, 1);
    presenter_->onContinue();
    const LoginContext context = startedSequence();
    EXPECT_EQ(context.customerIdText, "demo");
    EXPECT_TRUE(loginState().customerConfirmed);
    // A newer privacy policy first: accepted, the confirmed customer goes on.
    presenter_->onDirectoryResult(kLoginPrivacyPrompt, std::nullopt);
    EXPECT_TRUE(loginState().customerConfirmed);
    window_.privacy = PrivacyOutcome{true, true, 0};
    presenter_->onTimer(kTimerPrivacy);
    EXPECT_EQ(startedSequence(2).customerIdText, "demo");
    EXPECT_TRUE(loginState().customerConfirmed);
    // The test writes the view itself; kLoginViewChosen then applies loginState().view to the
    // window's look.
    loginState().view = kViewPasswordWithOuter;  // as the sequence sets it
    presenter_->onLoginResult(kLoginViewChosen, std::nullopt);
    EXPECT_EQ(window_.look.view, kViewPasswordWithOuter);
    EXPECT_TRUE(window_.look.switchShown);
    EXPECT_EQ(window_.look.switchString, 1620u);
    EXPECT_TRUE(window_.look.customerGroupEnabled);
    // Back from the password view returns to the customer view.
    presenter_->onBack();
    EXPECT_EQ(presenter_->view(), kViewCustomer);
}

}  // namespace
