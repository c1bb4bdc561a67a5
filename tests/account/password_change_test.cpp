// The password change against the real orchsim: the forced change after a
// login that demands it (with and without a window), what the page is told
// for each outcome, the plain form when no key is offered, and the settings
// page's codes.
#include "account/account_messages.h"
#include "account/password_change.h"
#include "account/password_rules.h"
#include "auth/windowless_login.h"
#include "tests/auth/auth_fixture.h"

namespace vt::test {
namespace {

// Exercises the forced and settings-page password changes against orchsim, either through a
// RecordingWindow that captures what the page is sent or with no window at all. SetUp clears the
// current rules and gives carol the password Old-pass1, a forced-change flag, one eight-character
// rule and a text for mismatched confirmations. change() runs ChangePasswordForced with the
// customer and orchestrator address returned by an earlier login. The tests check the returned
// codes, the messages the window received, the requests orchsim journaled to kChangePath, and that
// no password reaches the log.
constexpr const char* kChangePath = "/api/mobile/v2/resetpassword";

class PasswordChangeTest : public AuthTest {
protected:
    void SetUp() override
    {
        AuthTest::SetUp();
        // Starts each test from an empty rule set, so only rules fetched during this test are
        // seen.
        SetPasswordRules({});
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{
            "accounts":{"carol":{"password":"Old-pass1","needResetPassword":true}},
            "passwordRules":{"confirmPwdSame":"The two passwords differ",
                             "rules":[{"pwdRegularStr":"^.{8,}$","clientName":"At least 8 characters"}]}}}})"))
            << orchsim().lastError();
    }

    // A change as the forced page starts it, for the login `context`.
    uint32_t change(const LoginContext& context, const std::string& oldPassword, const std::string& newPassword)
    {
        return ChangePasswordForced(&page_, PasswordChange{oldPassword, newPassword, context.customerId, context.authUrl});
    }

    RecordingWindow page_;
};

TEST_F(PasswordChangeTest, ALoginThatDemandsANewPasswordHandsOverWithTheRulesAndTheNewPasswordSignsIn)
{
    // The login itself reports 0. The demand for a new password shows only in loginState() and in
    // the rules it loaded.
    const LoginContext first = run(kViewPassword, "demo", "carol", "Old-pass1");
    EXPECT_EQ(first.resultCode, 0u) << first.message;
    EXPECT_EQ(messages(), (MessageList{{kResult, 0}}));
    EXPECT_TRUE(loginState().needResetPassword);
    const PasswordRules rules = CurrentPasswordRules();
    EXPECT_EQ(rules.confirmDiffers, "The two passwords differ");
    ASSERT_EQ(rules.rules.size(), 1u);
    EXPECT_EQ(rules.rules[0].description, "At least 8 characters");

    // Refusals reach the page with the orchestrator's code and text.
    EXPECT_EQ(change(first, "Not-the-old1", "New-pass22"), 1014u);
    // The orchestrator refuses a five-character password with 406. The page's text is then the
    // rule's description, with no code prefix.
    EXPECT_EQ(change(first, "Old-pass1", "short"), 406u);
    const auto refusals = page_.received();
    ASSERT_EQ(refusals.size(), 2u);
    // Refusals are sent to the page. The first text is the orchestrator's code followed by its
    // message.
    EXPECT_TRUE(refusals[0].sent);
    EXPECT_EQ(refusals[0].text.value_or(""), "1014 The old password is incorrect");
    EXPECT_EQ(refusals[1].text.value_or(""), "At least 8 characters");

    EXPECT_EQ(change(first, "Old-pass1", "New-pass22"), 0u);
    EXPECT_TRUE(page_.has(kChangePassResultMsg, 0));
    const auto sent = orchsim().requestsTo(kChangePath);
    // All three attempts reached the reset endpoint, both refusals included.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.back().header("X-DV-AUTH-HEADER"), first.authToken);
    EXPECT_EQ(sent.back().header("type"), "windows");
    // The new password travels only encrypted, under newEncryptPassword; its literal never appears
    // in the body.
    EXPECT_NE(sent.back().body.find("\"newEncryptPassword\""), std::string::npos) << sent.back().body;
    EXPECT_EQ(sent.back().body.find("New-pass22"), std::string::npos);

    // After the change the old password is refused with 401. The new one signs in without the
    // forced-change flag.
    EXPECT_EQ(run(kViewPassword, "demo", "carol", "Old-pass1").resultCode, 401u);
    const LoginContext again = run(kViewPassword, "demo", "carol", "New-pass22");
    EXPECT_EQ(again.resultCode, 0u) << again.message;
    EXPECT_FALSE(loginState().needResetPassword);

    const std::string log = logText();
    for (const char* secret : {"Old-pass1", "New-pass22", "Not-the-old1"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(PasswordChangeTest, WithoutAWindowTheLoginEndsWith24559AndTheStoredTokenChangesThePassword)
{
    // Without a window the login cannot hand over to a page. It ends with
    // kLoginPasswordChangeRequired and returns no token.
    const LoginOutcome refused = RunWindowlessLogin("demo", "carol", "Old-pass1");
    EXPECT_EQ(refused.code, kLoginPasswordChangeRequired);
    EXPECT_NE(refused.errorText.find("must be changed"), std::string::npos) << refused.errorText;
    EXPECT_TRUE(refused.token.empty());

    // A null page and no customer or address: the change works from what the refused login left
    // stored.
    EXPECT_EQ(ChangePasswordForced(nullptr, PasswordChange{"Old-pass1", "New-pass22", {}, {}}), 0u);
    const LoginOutcome signedIn = RunWindowlessLogin("demo", "carol", "New-pass22");
    EXPECT_EQ(signedIn.code, 0u) << signedIn.errorText;
    EXPECT_FALSE(signedIn.token.empty());
}

TEST_F(PasswordChangeTest, WithoutAKeyThePasswordsGoEscapedInPlainJson)
{
    const LoginContext first = run(kViewPassword, "demo", "carol", "Old-pass1");
    ASSERT_EQ(first.resultCode, 0u) << first.message;
    // Failing the public-key request with 500 leaves no key, so the plain JSON form is used.
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/s/mobile/pubkey/obtain","status":500})"));
    const std::string fresh = "New\"pa\\ss/1\t";  // the tab is dropped
    EXPECT_EQ(change(first, "Old-pass1", fresh), 0u);
    const auto sent = orchsim().requestsTo(kChangePath);
    ASSERT_EQ(sent.size(), 1u);
    // The quote and the backslash are escaped, the slash is written escaped as well, and the tab
    // is gone from the value sent.
    EXPECT_EQ(sent[0].body, R"({"oldPassword":"Old-pass1","newPassword":"New\"pa\\ss\/1"})");
    ASSERT_TRUE(orchsim().clearFaults());
    // The stored password is the decoded value without the tab, so this string signs in.
    EXPECT_EQ(run(kViewPassword, "demo", "carol", "New\"pa\\ss/1").resultCode, 0u);
}

TEST_F(PasswordChangeTest, WithoutAStoredTokenNothingIsSent)
{
    // With an empty stored token the change stops before any request. It returns kChangeNoToken
    // and posts the same code to the page.
    settings().writeProtectedString("AuthToken", "");
    EXPECT_EQ(ChangePasswordForced(&page_, PasswordChange{"Old-pass1", "New-pass22", "10001", orchsim().authUrl()}),
              kChangeNoToken);
    EXPECT_EQ(page_.codes(kChangePassResultMsg), (std::vector<int64_t>{kChangeNoToken}));
    EXPECT_TRUE(orchsim().requestsTo(kChangePath).empty());
}

TEST_F(PasswordChangeTest, TheRulesRequestTellsTheLoginWindowWhyItFailed)
{
    // No rules at all (404) is a success with none.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"passwordRules":null}}})"));
    // Rules are seeded first, so the empty result proves they were replaced rather than just left
    // empty.
    SetPasswordRules(ParsePasswordRules(R"({"firstPwdRule":[{"pwdRegularStr":"x","clientName":"y"}]})"));
    EXPECT_TRUE(FetchPasswordRules("10001", &window_, kResult, orchsim().authUrl()));
    EXPECT_TRUE(CurrentPasswordRules().rules.empty());
    EXPECT_TRUE(window_.received().empty());

    // Two one-shot faults. The first has a JSON body: the window gets the body's code 406, not the
    // HTTP 400, and its i18nKey becomes the text. The second has an empty body, so the window gets
    // the HTTP status 503 with no payload.
    ASSERT_TRUE(orchsim().addFault(
        R"({"path":"/api/mobile/v2/Cryptographic/rule","times":1,"status":400,"body":"{\"code\":406,\"message\":\"\",\"i18nKey\":\"Rules are being changed\"}"})"));
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/api/mobile/v2/Cryptographic/rule","times":1,"status":503,"body":""})"));
    EXPECT_FALSE(FetchPasswordRules("10001", &window_, kResult, orchsim().authUrl()));
    EXPECT_FALSE(FetchPasswordRules("10001", &window_, kResult, orchsim().authUrl()));
    const auto received = window_.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].code, 406);
    EXPECT_TRUE(received[0].sent);
    EXPECT_EQ(received[0].text.value_or(""), "Rules are being changed");
    EXPECT_EQ(received[1].code, 503);
    EXPECT_FALSE(received[1].hasPayload);
}

TEST_F(PasswordChangeTest, TheSettingsPageGetsTheReasonOfARevokedToken)
{
    const LoginContext first = run(kViewPassword, "demo", "carol", "Old-pass1");
    ASSERT_EQ(first.resultCode, 0u) << first.message;
    // Revokes the token the login received, so the orchestrator refuses the next authenticated
    // request.
    ASSERT_TRUE(orchsim().revokeTokens(first.authToken, 3));
    RecordingWindow mainWindow;
    // The settings path returns 2 and sends kSettingsChangePassMsg with code 2 to the main window.
    // The text starts with the HTTP status 401.
    EXPECT_EQ(ChangePasswordFromSettings(&mainWindow, PasswordChange{"Old-pass1", "New-pass22", {}, {}}), 2u);
    const auto received = mainWindow.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].id, kSettingsChangePassMsg);
    EXPECT_EQ(received[0].code, 2);
    EXPECT_TRUE(received[0].sent);
    EXPECT_EQ(received[0].text.value_or("").rfind("401 ", 0), 0u) << received[0].text.value_or("");
}

}  // namespace
}  // namespace vt::test
