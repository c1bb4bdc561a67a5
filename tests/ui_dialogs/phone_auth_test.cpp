// The SMS verification dialog's presenter without a window: its texts, the
// countdown of "Send", the workers it starts, the text of every SMS status
// and code-login result, and what a refused session clears.
#include <gtest/gtest.h>

#include "auth/login_state.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "tests/support/memory_hive.h"
#include "ui/dialogs/phone_auth_presenter.h"
#include "ui/prompts/prompt_rules.h"

using namespace vt;
using namespace vt::ui;

namespace {

// Stands in for the dialog window. Each call the presenter makes on its port is kept in a public
// field for the test to inspect afterwards, and nothing is drawn.
class RecordingPort final : public PhoneAuthPort {
public:
    struct Prompt {
        std::string text;
        int kind;
    };
    // Holds one entry per render call, in call order. The tests read presenter.view() instead of
    // this list.
    std::vector<PhoneAuthView> views;
    std::vector<Prompt> prompts;
    int passwordClears = 0;
    // Set by startCountdown and cleared by stopCountdown, so it reflects only the later of the two
    // calls.
    bool counting = false;
    std::vector<std::string> sendBodies;
    std::vector<std::string> codes;  // code logins started
    // Stays empty until close is called and then holds its flag, so a test can tell "never closed"
    // apart from closed with false.
    std::optional<bool> closed;
    // Returned by both startSend and startCodeLogin. Setting it to false makes the presenter see a
    // worker that could not start, while the body or code is still recorded.
    bool workersStart = true;

    void render(const PhoneAuthView& view) override { views.push_back(view); }
    void showOwnerPrompt(const std::string& text, int kind) override { prompts.push_back({text, kind}); }
    void clearOwnerPassword() override { ++passwordClears; }
    void startCountdown() override { counting = true; }
    void stopCountdown() override { counting = false; }
    bool startSend(const SmsVerification&, const std::string&, const std::string& body) override
    {
        sendBodies.push_back(body);
        return workersStart;
    }
    bool startCodeLogin(const SmsVerification&, const std::string& code, const std::string&) override
    {
        codes.push_back(code);
        return workersStart;
    }
    void close(bool ok) override { closed = ok; }
};

class PhoneAuthTest : public ::testing::Test {
protected:
    // Loads the English string tables so that NumberedText yields the same texts the presenter
    // shows, and resets the shared login state so one test's state does not reach the next.
    void SetUp() override
    {
        loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
        setUiLanguage(kLangEnglish);
        loginState().reset();
        // The number is already masked, and the presenter is expected to show it unchanged.
        input_.phoneNumber = "138****0000";
        input_.userName = "carol";
        input_.customerId = "10001";
        input_.password = "Secret123";
        input_.middleToken = "mt";
    }
    // Reset again afterwards because loginState() is shared by every test in the process.
    void TearDown() override { loginState().reset(); }

    test::MemoryHive hive_;
    // Members are constructed in declaration order, so this is built after hive_ and destroyed
    // before it.
    test::ScopedHive scopedHive_{hive_};
    SmsVerification input_;
    RecordingPort port_;
};

// A plain TEST without the fixture, so it loads the string tables and language itself.
TEST(PhoneAuthTexts, EveryResultCodeHasItsText)
{
    loadStringTables(std::filesystem::path(VT_SOURCE_DIR) / "res" / "strings");
    setUiLanguage(kLangEnglish);
    // With no server text, every expected result comes from the code alone.
    const std::optional<std::string> none;
    struct Case {
        uint32_t code;
        std::string status;  // the SMS status text
        std::string login;   // the code-login text
    };
    // Some codes share one status text, as 420, 425 and 426 do, while their login text formats the
    // code into template 410. kSmsApprovalTimedOut is the reverse: a formatted status and a fixed
    // login text.
    const std::vector<Case> cases = {
        {420, NumberedText(209), NumberedTextFormat(410, 420)},
        {425, NumberedText(209), NumberedTextFormat(410, 425)},
        {426, NumberedText(209), NumberedTextFormat(410, 426)},
        {422, NumberedText(212), NumberedTextFormat(410, 422)},
        {423, NumberedText(210), NumberedTextFormat(410, 423)},
        {424, NumberedText(211), NumberedTextFormat(410, 424)},
        {kSmsNoResult, NumberedText(215), NumberedTextFormat(410, 4081)},
        {kSmsApprovalTimedOut, NumberedTextFormat(1629, 4082), NumberedText(1235)},
        {kSmsNotDelivered, NumberedText(1614), NumberedTextFormat(410, 4084)},
        {12002, NumberedText(1352), NumberedText(1352)},
        {12029, NumberedText(1352), NumberedText(1352)},
        {12007, NumberedText(1364), NumberedText(1364)},
        {500, NumberedTextFormat(1629, 500), NumberedTextFormat(410, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Guards against a missing string entry, which would otherwise let two empty strings
        // compare equal.
        EXPECT_FALSE(c.status.empty());
        EXPECT_EQ(SmsStatusText(c.code, none), c.status);
        EXPECT_EQ(CodeLoginText(c.code, none), c.login);
    }
    // A server's text wins, except where the code has its own (network, 4081, 4082).
    EXPECT_EQ(SmsStatusText(403, std::string("Blocked")), "Blocked");
    EXPECT_EQ(CodeLoginText(403, std::string("Wrong code")), "Wrong code");
    // A network code keeps its own text even when the server sends one.
    EXPECT_EQ(CodeLoginText(12029, std::string("ignored")), NumberedText(1352));

    // Empty input gives a fixed English text rather than an empty string.
    EXPECT_EQ(MaskedPhoneText(""), "Invalid Number");
    EXPECT_EQ(MaskedPhoneText("138****0000"), "138****0000");
    // Example: of these 20 characters the first five, "+8613", are dropped and the last 15,
    // "800001111222233", are kept.
    const std::string twenty = "+8613800001111222233";
    ASSERT_EQ(twenty.size(), 20u);
    EXPECT_EQ(MaskedPhoneText(twenty), "800001111222233") << "its last 15 characters";
}

TEST_F(PhoneAuthTest, OpensWithItsTextsSendsAndCountsDown)
{
    // start() both fills the view's texts and begins the first send, so the send body can be
    // checked right after it.
    PhoneAuthPresenter presenter(port_, input_);
    presenter.start();
    EXPECT_EQ(presenter.view().title, NumberedText(1233));
    EXPECT_EQ(presenter.view().phone, "138****0000");
    EXPECT_EQ(presenter.view().ok, NumberedText(576));
    EXPECT_EQ(presenter.view().placeholder, NumberedText(197));
    ASSERT_EQ(port_.sendBodies.size(), 1u) << "the first code is sent as the dialog opens";
    EXPECT_NE(port_.sendBodies[0].find("\"phoneNumber\":\"138****0000\""), std::string::npos);
    // No key is set, so the account name goes into the body as it is.
    EXPECT_NE(port_.sendBodies[0].find("\"accountName\":\"carol\""), std::string::npos) << "no key: plain name";

    // The sending status starts the countdown at 60 seconds and disables Send.
    presenter.onSmsStatus(kSmsSending, std::nullopt);
    EXPECT_TRUE(port_.counting);
    EXPECT_FALSE(presenter.view().sendEnabled);
    EXPECT_EQ(presenter.view().send, "60s");
    presenter.onSend();
    EXPECT_EQ(port_.sendBodies.size(), 1u) << "no send while counting down";
    // Each tick takes one second off the label, so 59 ticks go from 60s to 1s. The 60th tick
    // restores the Send text, enables it and stops the countdown.
    for (int tick = 0; tick < 59; ++tick)
        presenter.onCountdownTick();
    EXPECT_EQ(presenter.view().send, "1s");
    presenter.onCountdownTick();
    EXPECT_TRUE(presenter.view().sendEnabled);
    EXPECT_EQ(presenter.view().send, NumberedText(237));
    EXPECT_FALSE(port_.counting);

    // Status 0 shows text 213 as a success prompt.
    presenter.onSmsStatus(0, std::nullopt);
    ASSERT_FALSE(port_.prompts.empty());
    EXPECT_EQ(port_.prompts.back().text, NumberedText(213));
    EXPECT_EQ(port_.prompts.back().kind, kPromptSuccess);

    // A failure ends the countdown at once and shows its text.
    presenter.onSend();
    presenter.onSmsStatus(kSmsSending, std::nullopt);
    presenter.onSmsStatus(423, std::nullopt);
    EXPECT_TRUE(presenter.view().sendEnabled);
    EXPECT_FALSE(port_.counting);
    EXPECT_EQ(port_.prompts.back().text, NumberedText(210));
    EXPECT_EQ(port_.prompts.back().kind, kPromptError);

    // When the send worker cannot start, its own error text is shown, although the port has still
    // recorded the body.
    port_.workersStart = false;
    presenter.onSend();
    EXPECT_EQ(port_.prompts.back().text, NumberedText(1256));
}

TEST_F(PhoneAuthTest, OkNeedsACodeAndEachResultEndsAsItShould)
{
    PhoneAuthPresenter presenter(port_, input_);
    // The literal text "Verification Code" is refused just like an empty box, with the same
    // prompt.
    for (const char* typed : {"", "Verification Code"}) {
        presenter.onOk(typed);
        EXPECT_EQ(port_.prompts.back().text, NumberedText(198));
    }
    EXPECT_TRUE(port_.codes.empty()) << "nothing is sent without a code";

    presenter.onOk("123456");
    // The port never answered the first login, so the second OK starts nothing.
    presenter.onOk("123456");
    ASSERT_EQ(port_.codes, std::vector<std::string>{"123456"}) << "one code login at a time";

    // A refused session: text 221, the password box and the stored secrets emptied.
    settings().writeProtectedString("Password", "******");
    settings().writeProtectedString("AuthToken", "T");
    // A 401 replaces the server text with text 221, clears the password box once and empties
    // AuthToken, while the dialog stays open.
    presenter.onCodeLoginResult(401, std::string("401 Token invalid"));
    EXPECT_EQ(port_.prompts.back().text, NumberedText(221));
    EXPECT_EQ(port_.passwordClears, 1);
    EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
    EXPECT_FALSE(port_.closed.has_value());

    // 1108, 1112 and 1025 keep their text but clear the same.
    settings().writeProtectedString("AuthToken", "T");
    // Both this call and the next use status 403, so it is the number leading the server text that
    // selects clearing.
    presenter.onCodeLoginResult(403, std::string("1112 The account is disabled"));
    EXPECT_EQ(port_.prompts.back().text, "1112 The account is disabled");
    EXPECT_EQ(port_.passwordClears, 2);
    EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
    // Other failures clear nothing.
    presenter.onCodeLoginResult(403, std::string("The code is wrong"));
    EXPECT_EQ(port_.passwordClears, 2);

    // Device binding closes the dialog with true and keeps the server text as the account to bind.
    presenter.onCodeLoginResult(kSmsBindDevice, std::string("carol@corp"));
    EXPECT_EQ(port_.closed, std::optional<bool>(true));
    EXPECT_TRUE(presenter.deviceBinding());
    EXPECT_EQ(presenter.bindAccountName(), "carol@corp");

    // A fresh presenter on the same port. closed is reset so the check sees only this presenter's
    // close.
    PhoneAuthPresenter second(port_, input_);
    port_.closed.reset();
    // Plain success closes with true and does not set device binding.
    second.onCodeLoginResult(0, std::nullopt);
    EXPECT_EQ(port_.closed, std::optional<bool>(true));
    EXPECT_FALSE(second.deviceBinding());
}

}  // namespace
