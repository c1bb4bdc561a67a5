// The real login window (offscreen) signing in against the real orchsim:
// the customer ID, "Continue", user name and password, "Login", to the OK
// result; a wrong password shows the server's text and the window stays
// usable. Also what screen readers see, the machine-wide refusal and the
// notices of a relaunch.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QCoreApplication>

#include "auth/browser_signin.h"
#include "auth/login_state.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/credential_key.h"
#include "orch/server_result.h"
#include "platform/address_opener.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/scripted_browser.h"
#include "tests/ui_login/login_window_fixture.h"
#include "tests/support/wait.h"
#include "tests/ui_widgets/qt_test_app.h"
#include "ui/dialogs/privacy_dialog.h"
#include "ui/dialogs/privacy_presenter.h"
#include "ui/login/login_presenter.h"
#include "ui/login/login_window.h"
#include "ui/login/sub_team.h"
#include "ui/shell/single_instance.h"
#include "ui/widgets/custom_checkbox.h"
#include "ui/widgets/image_button.h"
#include "ui/widgets/image_edit.h"
#include "updates/upgrade_check.h"

using namespace vt;
using namespace vt::ui;

namespace {

// Every TEST_F below gets a fresh instance of the shared login-window fixture, which this class
// leaves unchanged, so windows, settings and the orchsim journal are checked per test.
class LoginWindowTest : public test::LoginWindowFixture {};

TEST_F(LoginWindowTest, SignsInAndEndsWithOk)
{
    auto login = openWindow();
    // A new window opens on the customer ID view; Continue with a known customer ID moves it on to
    // the user name and password view.
    ASSERT_EQ(login->presenter().view(), kViewCustomer);
    continueWith(*login, QStringLiteral("demo"));
    EXPECT_EQ(login->presenter().view(), kViewPassword);

    signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
    ASSERT_TRUE(until([&] { return result_.has_value(); }))
        << "the window did not end; prompt: " << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
    // After success the user name is stored as typed, but Password holds asterisks rather than the
    // typed text, and the customer ID is kept as binary text.
    EXPECT_EQ(settings().readProtectedString("Username"), "alice");
    EXPECT_EQ(settings().readProtectedString("Password"), "*********");
    EXPECT_EQ(settings().readBinaryText("CustomerIdStr"), "demo");
    EXPECT_FALSE(settings().readProtectedString("AuthToken").empty());
    // ErrorHasFix must read -1, not the default 0 passed to readInt, so a successful login writes
    // this key.
    EXPECT_EQ(settings().readInt("ErrorHasFix", 0), -1);
}

TEST_F(LoginWindowTest, RememberedAccountSignsInByItselfWithItsToken)
{
    {
        auto login = openWindow();
        continueWith(*login, QStringLiteral("demo"));
        login->tick(kTickAutoLogin)->click();  // ticks remember password too
        EXPECT_TRUE(login->tick(kTickRemember)->isChecked());
        signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
        ASSERT_TRUE(until([&] { return result_.has_value(); })) << promptText(*login).toStdString();
        ASSERT_EQ(*result_, QDialog::Accepted);
    }
    // The token is read only after the inner block has destroyed the first window, so it is what
    // that login left in the settings.
    const std::string token = settings().readProtectedString("AuthToken");
    ASSERT_FALSE(token.empty());
    // With the journal cleared, the request count below covers only the second window.
    ASSERT_TRUE(orchsim_->clearJournal());

    // The next start of the program.
    result_.reset();
    loginState().reset();
    // No clicks follow: because auto-login applies, this window has to sign in on its own.
    auto again = openWindow();
    EXPECT_TRUE(again->presenter().autoLoginApplies());
    ASSERT_TRUE(until([&] { return result_.has_value(); })) << promptText(*again).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
    // Exactly one auth request, carrying the saved token in X-DV-AUTH-HEADER and no
    // encryptPassword field, shows that the token rather than the password signed in.
    const auto logins = orchsim_->requestsTo("/api/mobile/v2/auth");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].header("X-DV-AUTH-HEADER"), token);
    EXPECT_EQ(logins[0].body.find("\"encryptPassword\""), std::string::npos) << "the password was sent again";
}

TEST_F(LoginWindowTest, RelaunchAfterLogoutSignsOut)
{
    // A token that was not remembered is emptied when the window starts, yet
    // the relaunch's sign-out still ends the server's session with it.
    for (const bool remembered : {true, false}) {
        // The label tells the two rounds apart in failure output.
        SCOPED_TRACE(remembered ? "remembered" : "not remembered");
        // Each round clears the journal and result_, so its sign-out checks see only its own
        // requests.
        ASSERT_TRUE(orchsim_->clearJournal());
        result_.reset();
        settings().writeProtectedString("CustomerId", "");  // each round starts at the customer ID
        settings().writeBinaryText("CustomerIdStr", "");
        {
            auto login = openWindow();
            continueWith(*login, QStringLiteral("demo"));
            // The tick is clicked only when it differs from the wanted state, because a click
            // toggles it and its default is not assumed.
            if (login->tick(kTickRemember)->isChecked() != remembered)
                login->tick(kTickRemember)->click();
            signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
            ASSERT_TRUE(until([&] { return result_.has_value(); }));
        }
        const std::string token = settings().readProtectedString("AuthToken");
        ASSERT_FALSE(token.empty());
        settings().writeProtectedString("Password", "");  // what the logout's restart clears
        loginState().reset();
        // The -logout switch makes the new window send a sign-out on its own, with no clicks.
        auto relaunched = openWindow("-logout");
        ASSERT_TRUE(test::eventually([&] { return !orchsim_->requestsTo("/api/mobile/v2/signout").empty(); }))
            << "no sign-out request";
        EXPECT_TRUE(relaunched->presenter().logoutPending());
        // In both rounds the sign-out carries the token the login saved, and afterwards AuthToken
        // reads empty.
        EXPECT_EQ(orchsim_->requestsTo("/api/mobile/v2/signout")[0].header("X-DV-AUTH-HEADER"), token);
        EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
    }
}

TEST_F(LoginWindowTest, WrongPasswordShowsTheServersTextAndStaysUsable)
{
    auto login = openWindow();
    continueWith(*login, QStringLiteral("demo"));
    signIn(*login, QStringLiteral("alice"), QStringLiteral("not-the-password"));
    // The failure text is matched as a substring of the prompt, as orchsim sends it.
    ASSERT_TRUE(until([&] { return promptText(*login).contains(QStringLiteral("Incorrect user name or password")); }))
        << "prompt: " << promptText(*login).toStdString();
    // No result, a visible window and an enabled password box together show that the same window
    // can try again.
    EXPECT_FALSE(result_.has_value());
    EXPECT_TRUE(login->isVisible());
    EXPECT_TRUE(login->box(kBoxPassword)->isEnabled());

    // The second attempt in the same window, with the right password, has to end with Accepted.
    signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
    ASSERT_TRUE(until([&] { return result_.has_value(); }))
        << "the second attempt did not end; prompt: " << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
}

TEST_F(LoginWindowTest, UnknownCustomerShowsTheDirectoryText)
{
    auto login = openWindow();
    // The box is filled without pressing, and Continue is clicked only once it becomes pressable.
    type(login->box(kBoxCustomer), QStringLiteral("nobody-here"));
    CImageButton* next = login->commandButton(CLoginDlg::kCmdContinue);
    ASSERT_TRUE(until([&] { return pressable(next); }));
    next->click();
    // Both conditions are awaited: a prompt text and a re-enabled customer box; the view must stay
    // on the customer ID.
    ASSERT_TRUE(until([&] { return !promptText(*login).isEmpty() && login->box(kBoxCustomer)->isEnabled(); }))
        << "no text for an unknown customer";
    EXPECT_EQ(login->presenter().view(), kViewCustomer);
    EXPECT_FALSE(result_.has_value());
}

// The sign-on views as the organisation's configuration lays them out: the
// two sign-on buttons and the switch on view 2, the organisation list of
// view 9, and the way back to the password view. (The sign-on flows
// themselves are the sign-on work's; their results are the presenter's.)
TEST_F(LoginWindowTest, BrowserSignOnEndsWithTheRedirectOfALaterStart)
{
    // The browser is scripted: the address the window opens is followed with
    // libcurl, and the identity provider's redirect comes back as the desktop
    // delivers it, as the command line of a later start of the program.
    test::ScriptedBrowser browser;
    // The scripted browser replaces the platform's address opener. Restore is declared after
    // browser, so its destructor runs first, stopping the sign-on and clearing the opener even
    // when an ASSERT returns early.
    platform::setAddressOpener(&browser);
    struct Restore {
        ~Restore()
        {
            StopBrowserSignOn();
            platform::setAddressOpener(nullptr);
        }
    } restore;
    // Giving customer demo an identity provider is what makes the sign-on button appear after
    // Continue.
    ASSERT_TRUE(orchsim_->patchScenario(R"({"customers":{"demo":{"sso":{"identityProvider":"corp-idp"}}}})"))
        << orchsim_->lastError();
    auto login = openWindow();
    type(login->box(kBoxCustomer), QStringLiteral("demo"));
    CImageButton* next = login->commandButton(CLoginDlg::kCmdContinue);
    ASSERT_TRUE(until([&] { return pressable(next); }));
    next->click();
    CImageButton* sso = login->commandButton(CLoginDlg::kCmdSso);
    ASSERT_TRUE(until([&] { return pressable(sso); })) << "no sign-on view; prompt: " << promptText(*login).toStdString();
    sso->click();

    ASSERT_TRUE(until([&] { return browser.opened() > 0; })) << "no browser; prompt: " << promptText(*login).toStdString();
    const std::optional<std::string> address = browser.waitForAddress();
    ASSERT_TRUE(address);
    // followToLocation fills status. The provider must answer 302 with a Location that starts with
    // the com.pexlin redirect prefix, checked by rfind at position 0.
    long status = 0;
    const std::string location = test::followToLocation(*address, status);
    ASSERT_EQ(status, 302) << *address;
    ASSERT_EQ(location.rfind("com.pexlin://redirect?", 0), 0u) << location;

    // A second SingleInstance over the same places acts as the later start; claimSession returning
    // false means it passed the redirect to the running window instead of taking the session.
    SingleInstance later(places_);
    EXPECT_FALSE(later.claimSession(location)) << "the later start must hand over";
    ASSERT_TRUE(until([&] { return result_.has_value(); })) << "prompt: " << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
    EXPECT_FALSE(settings().readProtectedString("AuthToken").empty());
    // An empty OauthBrowerRet after success shows that the window consumed the stored redirect.
    EXPECT_EQ(settings().readProtectedString("OauthBrowerRet"), "") << "the redirect is taken";
}

TEST_F(LoginWindowTest, DingTalkOrganisationChosenInTheListSignsIn)
{
    test::ScriptedBrowser browser;
    platform::setAddressOpener(&browser);
    struct Restore {
        ~Restore()
        {
            StopBrowserSignOn();
            platform::setAddressOpener(nullptr);
        }
    } restore;
    // Two organisations at orchsim's stand-in for DingTalk's page.
    ASSERT_TRUE(orchsim_->patchScenario(R"({"customers":{"demo":{"ordinaryLogin":false,
        "dingTalk":[{"organizationName":"North","organizationId":"n1","identityProvider":"dt-n"},
                    {"organizationName":"South","organizationId":"s1","identityProvider":"dt-s"}]}}})"))
        << orchsim_->lastError();
    auto login = openWindow();
    type(login->box(kBoxCustomer), QStringLiteral("demo"));
    CImageButton* next = login->commandButton(CLoginDlg::kCmdContinue);
    ASSERT_TRUE(until([&] { return pressable(next); }));
    next->click();
    CImageButton* ding = login->commandButton(CLoginDlg::kCmdDingTalk);
    ASSERT_TRUE(until([&] { return pressable(ding); })) << "prompt: " << promptText(*login).toStdString();
    ding->click();
    CDlgSubTeam* list = login->organisationList();
    ASSERT_EQ(list->entryCount(), 2);
    // Entry 1 is South, so the opened address must carry client_id=ding-s1 and the stored DingDing
    // id must end as s1.
    list->entry(1)->click();

    const std::optional<std::string> address = browser.waitForAddress();
    ASSERT_TRUE(address) << "no browser; prompt: " << promptText(*login).toStdString();
    EXPECT_NE(address->find("client_id=ding-s1"), std::string::npos) << *address;
    long status = 0;
    const std::string location = test::followToLocation(*address, status);
    ASSERT_EQ(location.rfind("com.pexlin://redirect?authCode=", 0), 0u) << location;

    SingleInstance later(places_);
    EXPECT_FALSE(later.claimSession(location)) << "the later start must hand over";
    ASSERT_TRUE(until([&] { return result_.has_value(); })) << "prompt: " << promptText(*login).toStdString();
    EXPECT_EQ(*result_, QDialog::Accepted);
    EXPECT_FALSE(settings().readProtectedString("AuthToken").empty());
    // The last sign-on method and organisation are stored for the next start.
    EXPECT_EQ(settings().readProtectedString("LastSsoAuthMethod"), "dingding");
    EXPECT_EQ(settings().readProtectedString("LastDingDingid"), "s1");
}

TEST_F(LoginWindowTest, SignOnViewsFollowTheConfiguration)
{
    ASSERT_TRUE(orchsim_->patchScenario(R"({"customers":{"demo":{
        "sso":{"identityProvider":"idp","configUrl":"/sso/config"},
        "dingTalk":[{"organizationName":"North","organizationId":"n1","configUrl":"/dt/n1"},
                    {"organizationName":"South","organizationId":"s1","configUrl":"/dt/s1"}]}}})"))
        << orchsim_->lastError();
    auto login = openWindow();
    type(login->box(kBoxCustomer), QStringLiteral("demo"));
    CImageButton* next = login->commandButton(CLoginDlg::kCmdContinue);
    ASSERT_TRUE(until([&] { return pressable(next); }));
    next->click();
    CImageButton* sso = login->commandButton(CLoginDlg::kCmdSso);
    ASSERT_TRUE(until([&] { return pressable(sso); })) << "no sign-on view; prompt: " << promptText(*login).toStdString();
    // Both an identity provider and organisations are configured, so view 2 shows the sign-on,
    // DingTalk and switch buttons but no user name box.
    EXPECT_EQ(login->presenter().view(), kViewOuterChoice);
    EXPECT_TRUE(login->commandButton(CLoginDlg::kCmdDingTalk)->isVisible());
    EXPECT_TRUE(login->commandButton(CLoginDlg::kCmdSwitch)->isVisible());
    EXPECT_FALSE(login->box(kBoxUser)->isVisible());

    login->commandButton(CLoginDlg::kCmdDingTalk)->click();
    EXPECT_EQ(login->presenter().view(), kViewOrganisation);
    CDlgSubTeam* list = login->organisationList();
    ASSERT_EQ(list->entryCount(), 2);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->entry(1)->text(), QStringLiteral("South"));
    EXPECT_EQ(list->entry(1)->accessibleName(), QStringLiteral("South"));
    // Back from the organisation list returns to view 2, not to the customer ID.
    login->commandButton(CLoginDlg::kCmdOrganisationBack)->click();
    EXPECT_EQ(login->presenter().view(), kViewOuterChoice);
    login->commandButton(CLoginDlg::kCmdSwitch)->click();
    EXPECT_EQ(login->presenter().view(), kViewPasswordWithOuter);
    EXPECT_TRUE(login->box(kBoxUser)->isVisible());
    // On the password view the switch button's text changes to numbered text 1620.
    EXPECT_EQ(login->commandButton(CLoginDlg::kCmdSwitch)->text().toStdString(), *numberedText(1620));
    EXPECT_FALSE(result_.has_value());
}

// A hosted page, found as a screen reader finds it: by its accessible name.
static QWidget* pageNamed(CLoginDlg& login, const QString& name)
{
    // Only direct children of the window are searched. The function returns nullptr when none has
    // the name, and the caller treats that as a build without the page.
    for (QWidget* child : login.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->accessibleName() == name)
            return child;
    return nullptr;
}

TEST_F(LoginWindowTest, TheFirstViewShowsItsHintAndTheFirstKeyGoesToItsBox)
{
    auto login = openWindow();
    login->activateWindow();
    CImageEdit* customer = login->box(kBoxCustomer);
    ASSERT_TRUE(until([&] { return customer->isVisible() && login->isActiveWindow(); }));
    // The window is active and the box visible, yet the placeholder must still show.
    EXPECT_TRUE(customer->isShowingPlaceholder()) << "the empty box must not hold the focus";

    QKeyEvent key(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    // The key goes to whichever widget has the focus, or to the window when none has; either way
    // the customer box must receive the d and take the focus.
    QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : login.get(), &key);
    EXPECT_EQ(customer->text(), QStringLiteral("d"));
    EXPECT_TRUE(customer->hasFocus());
}

TEST_F(LoginWindowTest, HostsTheAccountPages)
{
    auto login = openWindow();
    QWidget* reset = pageNamed(*login, QStringLiteral("Reset Password"));
    QWidget* change = pageNamed(*login, QStringLiteral("Change Password"));
    // A missing page skips the test instead of failing it.
    if (!reset || !change)
        GTEST_SKIP() << "this build has no account pages";
    continueWith(*login, QStringLiteral("demo"));

    // Forgotten password: the page, and its back arrow to the login form.
    login->commandButton(CLoginDlg::kCmdForgot)->click();
    EXPECT_EQ(login->presenter().view(), kViewForgotPassword);
    EXPECT_TRUE(reset->isVisible());
    EXPECT_FALSE(login->box(kBoxUser)->isVisible());
    // The last button named Back inside the page wins if several exist.
    CImageButton* back = nullptr;
    for (CImageButton* button : reset->findChildren<CImageButton*>())
        if (button->accessibleName() == QStringLiteral("Back"))
            back = button;
    ASSERT_NE(back, nullptr);
    back->click();
    // The view returns to the password view after the click, so it is awaited rather than checked
    // at once.
    ASSERT_TRUE(until([&] { return login->presenter().view() == kViewPassword; }));
    EXPECT_FALSE(reset->isVisible());
    EXPECT_TRUE(login->box(kBoxUser)->isVisible());

    // A login that demands a password change shows the change page and
    // stores nothing yet.
    ASSERT_TRUE(orchsim_->patchScenario(R"({"customers":{"demo":{
        "passwordRules":{"confirmPwdSame":"Both must match","rules":[{"pwdRegularStr":"^.{8,}$","clientName":"8+"}]},
        "accounts":{"alice":{"needResetPassword":true}}}}})"))
        << orchsim_->lastError();
    // The scenario was patched while the window was open, so this same window's next login gets
    // the demand for a password change.
    signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
    ASSERT_TRUE(until([&] { return change->isVisible(); }))
        << "no change page; prompt: " << promptText(*login).toStdString();
    EXPECT_EQ(login->presenter().view(), kViewChangePassword);
    EXPECT_FALSE(result_.has_value());
    // Password stays empty here, unlike the masked value stored after a normal login.
    EXPECT_EQ(settings().readProtectedString("Password"), "");
}

TEST_F(LoginWindowTest, ControlsHaveRolesAndNames)
{
    auto login = openWindow();
    struct Case {
        QWidget* widget;
        QAccessible::Role role;
        const char* name;
    };
    std::vector<Case> cases = {
        {login->box(kBoxCustomer), QAccessible::EditableText, "Customer ID"},
        {login->box(kBoxUser), QAccessible::EditableText, "User name"},
        {login->box(kBoxPassword), QAccessible::EditableText, "Password"},
        {login->commandButton(CLoginDlg::kCmdContinue), QAccessible::Button, "Continue"},
        {login->commandButton(CLoginDlg::kCmdLogin), QAccessible::Button, "Login"},
        {login->commandButton(CLoginDlg::kCmdVerify), QAccessible::Button, "Verify"},
        {login->commandButton(CLoginDlg::kCmdBack), QAccessible::Button, "Back"},
        {login->commandButton(CLoginDlg::kCmdDigitBack), QAccessible::Button, "Back"},
        {login->captionButton(kCaptionCloseLight), QAccessible::Button, "Close"},
        {login->tick(kTickRemember), QAccessible::Button, "Remember password"},
    };
    // Digit boxes get a nullptr name, so their expected names are built in order as Digit 1, Digit
    // 2 and so on up to kDigitCount.
    for (int i = 0; i < kDigitCount; ++i)
        cases.push_back({login->digitBox(i), QAccessible::EditableText, nullptr});
    int digit = 0;
    for (const Case& c : cases) {
        ASSERT_NE(c.widget, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(accessible, nullptr);
        // The counter is incremented before arg, so the numbering starts at 1.
        const QString expected = c.name ? QString::fromUtf8(c.name) : QStringLiteral("Digit %1").arg(++digit);
        EXPECT_EQ(accessible->text(QAccessible::Name), expected);
        // Only the name is checked for the Remember tick; its role is left unchecked.
        if (c.widget != login->tick(kTickRemember)) {
            EXPECT_EQ(accessible->role(), c.role) << expected.toStdString();
        }
    }
    // The top prompt's text is readable.
    login->topPrompt().close();
    settings().writeInt("AgreePrivacyPolicy", 1);
    login->presenter().onLoginResult(2, std::nullopt);
    CDlgTopPrompt* prompt = login->topPrompt().current();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(prompt)->text(QAccessible::Name).toStdString(),
              *numberedText(1237));
}

TEST_F(LoginWindowTest, RefusedWhileAnotherUsersClientRuns)
{
    InstancePlaces other = places_;
    // The same places with a different user folder make otherUser another user's client.
    other.userFolder = home_.path() / "other" / "pexlin";
    SingleInstance otherUser(other);
    // otherUser claims a session and holds the machine-wide claim before the window opens.
    ASSERT_TRUE(otherUser.claimSession(""));
    ASSERT_TRUE(otherUser.holdMachineWide());

    auto login = openWindow();
    // The refusal, numbered text 1089, shows as soon as the window opens.
    EXPECT_EQ(promptText(*login).toStdString(), *numberedText(1089));
    login->topPrompt().close();
    type(login->box(kBoxCustomer), QStringLiteral("demo"));
    CImageButton* next = login->commandButton(CLoginDlg::kCmdContinue);
    ASSERT_TRUE(until([&] { return pressable(next); }));
    next->click();
    EXPECT_EQ(promptText(*login).toStdString(), *numberedText(1089));  // every start repeats the test
    // No login is started, and the customer box stays enabled for another try.
    EXPECT_FALSE(login->presenter().loginRunning());
    EXPECT_TRUE(login->box(kBoxCustomer)->isEnabled());

    otherUser.release();
    // Once the other client releases, the check passes again.
    EXPECT_TRUE(login->machineWideAllowed());
}

TEST_F(LoginWindowTest, RelaunchNoticeInTheTopPrompt)
{
    struct Case {
        const char* commandLine;
        std::string shown;
    };
    // The first case formats text 1239 with the process name given after -name; the other two
    // expect plain numbered texts.
    for (const Case& c : {Case{"-logout -noprocess -name agent.exe", format(numberedText(1239)->c_str(), "agent.exe")},
                          Case{"-logout -invalidToken", *numberedText(221)},
                          Case{"-logout -bussiness_change -invalidAgentToken", *numberedText(218)}}) {
        auto login = openWindow(c.commandLine);
        EXPECT_EQ(promptText(*login).toStdString(), c.shown) << c.commandLine;
        // Every relaunch notice opens as an error prompt.
        EXPECT_EQ(login->topPrompt().current()->kind(), kPromptError);
    }
    auto plain = openWindow();
    // Without switches no prompt is open.
    EXPECT_FALSE(plain->topPrompt().isOpen());
}

// Answers the privacy dialog as soon as it is shown (from its own show
// event, inside the dialog's modal loop).
class PrivacyAnswerer final : public QObject {
public:
    // The filter is application-wide from construction to destruction, so it sees every privacy
    // dialog shown while the object lives.
    explicit PrivacyAnswerer(int command) : command_(command) { qApp->installEventFilter(this); }
    ~PrivacyAnswerer() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    // Returning false lets every event carry on. The click is queued, so it runs when the dialog's
    // modal loop handles events, not inside the show event itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<CPrivacyPolicyDlg*>(watched)) {
                // Only Show events of a CPrivacyPolicyDlg are counted and answered.
                ++shown;
                QMetaObject::invokeMethod(dialog->button(command_), "click", Qt::QueuedConnection);
            }
        return false;
    }

private:
    int command_;
};

TEST_F(LoginWindowTest, PrivacyPolicyFirst)
{
    // Zero means not yet agreed, so opening the window brings the dialog up.
    settings().writeInt("AgreePrivacyPolicy", 0);
    {
        PrivacyAnswerer refuse(kPrivacyRefuse);
        auto login = openWindow();
        ASSERT_TRUE(until([&] { return result_.has_value(); })) << "the window stayed after a refusal";
        // Refusing shows the dialog once, ends the window with Rejected and leaves the setting at
        // 0.
        EXPECT_EQ(refuse.shown, 1);
        EXPECT_EQ(*result_, QDialog::Rejected);
        EXPECT_EQ(settings().readInt("AgreePrivacyPolicy", 0), 0);
    }
    result_.reset();
    // accept lives until the end of the test, so its filter covers the second window.
    PrivacyAnswerer accept(kPrivacyAccept);
    auto login = openWindow();
    // Accepting stores 1 and leaves the window open, with the customer box usable.
    ASSERT_TRUE(until([&] { return accept.shown == 1 && login->box(kBoxCustomer)->isEnabled(); }));
    EXPECT_EQ(settings().readInt("AgreePrivacyPolicy", 0), 1);
    EXPECT_FALSE(result_.has_value());
    continueWith(*login, QStringLiteral("demo"));
}

TEST_F(LoginWindowTest, ClosedDuringALoginIgnoresItsLateResult)
{
    auto login = openWindow();
    continueWith(*login, QStringLiteral("demo"));
    // A one-time fault holds the next auth POST for 60000 ms, which keeps the login in flight
    // while the window is closed.
    ASSERT_TRUE(orchsim_->addFault(R"({"method":"POST","path":"/api/mobile/v2/auth","times":1,"delayMs":60000})"));
    signIn(*login, QStringLiteral("alice"), QStringLiteral("Secret123"));
    // Fault 0 counting one use means the request has reached orchsim and is being held.
    ASSERT_TRUE(test::eventually([&] { return orchsim_->faultUses(0) == 1; })) << "the login request never came";
    login->captionButton(kCaptionCloseLight)->click();
    ASSERT_TRUE(until([&] { return result_.has_value(); }));
    EXPECT_EQ(*result_, QDialog::Rejected);

    ASSERT_TRUE(orchsim_->clearFaults());  // the held reply goes out now
    // The worker has to end, and then processEvents delivers anything it queued, before the result
    // is checked again.
    EXPECT_TRUE(login->presenter().waitForWorker()) << "the login worker did not end";
    QCoreApplication::processEvents();
    EXPECT_EQ(*result_, QDialog::Rejected) << "a late success reopened the way to the main window";
    EXPECT_FALSE(login->isVisible());
}

TEST_F(LoginWindowTest, CloseEndsWithCancel)
{
    auto login = openWindow();
    login->captionButton(kCaptionCloseLight)->click();
    ASSERT_TRUE(until([&] { return result_.has_value(); }));
    EXPECT_EQ(*result_, QDialog::Rejected);
    // Closing the window also writes the Router to delete: line to the client log.
    EXPECT_NE(home_.logText().find("Router to delete:"), std::string::npos);
}

}  // namespace
