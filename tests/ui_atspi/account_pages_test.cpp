// The login window's account pages in the real program, as a person uses
// them through a screen reader's view: the password change the server
// demands after a login, and the reset of a forgotten password with the
// CAPTCHA picture and a code, each ending in a login with the new password.
// orchsim's admin endpoint tells the picture's text and the code sent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/wait.h"
#include "tests/ui_atspi/client_desktop.h"

using namespace vt::test;

namespace {

// The login window and the main window are dialogs known by their titles; a login counts as done
// once the main window shows and the login window has gone.
const Wanted kAccountLoginWindow{ATSPI_ROLE_DIALOG, "DADODIRIV"};
const Wanted kAccountMainWindow{ATSPI_ROLE_DIALOG, "Veltrane"};
const Wanted kAccountCustomerId{ATSPI_ROLE_TEXT, "Customer ID"};
const Wanted kAccountContinue{ATSPI_ROLE_PUSH_BUTTON, "Continue"};
const Wanted kAccountUserName{ATSPI_ROLE_TEXT, "User name"};
const Wanted kAccountPassword{ATSPI_ROLE_PASSWORD_TEXT, "Password"};
const Wanted kAccountLogin{ATSPI_ROLE_PUSH_BUTTON, "Login"};
// Pressed after "Confirm" in both tests, before the login with the new password.
const Wanted kResetDoneOk{ATSPI_ROLE_PUSH_BUTTON, "OK"};

class AccountPagesOnDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's client_ is built before SetUp runs, and its constructor resets orchsim, so
        // this scenario lands on a fresh one: customer demo with account carol and a mailbox for
        // the reset. Each test patches further on top.
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{
            "accounts":{"carol":{"password":"Old-pass1"}},
            "passwordReset":{"mailbox":"ca***@example.com"}}}})"))
            << orchsim().lastError();
    }

    static OrchsimProcess& orchsim() { return desktopEnvironment().orchsim(); }
    const Accessible& app() const { return client_.application(); }

    // Every look starts from the whole application, so a control is found whether it sits in the
    // login window or in a dialog over it.
    testing::AssertionResult find(const Wanted& wanted, Accessible& found)
    {
        return findShowing(app(), wanted, found);
    }
    // Clears the box through the editable-text interface, then types with the keyboard, so the box
    // ends up holding only `text`. Its ASSERTs return only from this helper; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void fill(const Wanted& wanted, const std::string& text)
    {
        Accessible box;
        ASSERT_TRUE(find(wanted, box)) << wanted.name;
        ASSERT_TRUE(setText(box, ""));
        ASSERT_TRUE(typeText(box, text));
    }
    // The wait for the button to be enabled is needed because press only acts on a showing,
    // enabled control, and a button may stay disabled until its fields are filled.
    void pressNamed(const Wanted& wanted)
    {
        Accessible button;
        ASSERT_TRUE(find(wanted, button)) << wanted.name << "\n" << client_.output();
        ASSERT_TRUE(waitUntilEnabled(button)) << wanted.name;
        ASSERT_TRUE(press(button));
    }
    void signIn(const std::string& password)
    {
        ASSERT_NO_FATAL_FAILURE(fill(kAccountUserName, "carol"));
        ASSERT_NO_FATAL_FAILURE(fill(kAccountPassword, password));
        ASSERT_NO_FATAL_FAILURE(pressNamed(kAccountLogin));
    }
    // json::parse throws on a body that is not JSON, and gtest reports that as a failure of the
    // test.
    nlohmann::json resetState() { return nlohmann::json::parse(orchsim().call("GET", "/__admin/password-reset").body); }

    ClientOnDesktop client_;
};

TEST_F(AccountPagesOnDesktop, ADemandedChangeLeadsBackToALoginWithTheNewPassword)
{
    // The later login with "Old-pass1" relies on this patch keeping the password that SetUp gave
    // carol.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{"carol":{"needResetPassword":true}}}}})"));
    ASSERT_TRUE(client_.start());
    ASSERT_NO_FATAL_FAILURE(fill(kAccountCustomerId, "demo"));
    ASSERT_NO_FATAL_FAILURE(pressNamed(kAccountContinue));
    ASSERT_NO_FATAL_FAILURE(signIn("Old-pass1"));

    // The change page asks for the old password once and the new one twice.
    ASSERT_NO_FATAL_FAILURE(fill(Wanted{ATSPI_ROLE_PASSWORD_TEXT, "Old password"}, "Old-pass1"));
    ASSERT_NO_FATAL_FAILURE(fill(Wanted{ATSPI_ROLE_PASSWORD_TEXT, "New password"}, "New-pass22"));
    ASSERT_NO_FATAL_FAILURE(fill(Wanted{ATSPI_ROLE_PASSWORD_TEXT, "Confirm new password"}, "New-pass22"));
    ASSERT_NO_FATAL_FAILURE(pressNamed(Wanted{ATSPI_ROLE_PUSH_BUTTON, "Confirm"}));
    ASSERT_NO_FATAL_FAILURE(pressNamed(kResetDoneOk));

    ASSERT_NO_FATAL_FAILURE(signIn("New-pass22"));
    Accessible mainWindow;
    EXPECT_TRUE(findShowing(app(), kAccountMainWindow, mainWindow)) << client_.output();
    // Checked after the main window shows: the login window must also have closed, not stayed
    // behind it.
    EXPECT_TRUE(waitUntilGone(app(), kAccountLoginWindow));
}

TEST_F(AccountPagesOnDesktop, AForgottenPasswordIsResetWithThePictureAndACode)
{
    ASSERT_TRUE(client_.start());
    ASSERT_NO_FATAL_FAILURE(fill(kAccountCustomerId, "demo"));
    ASSERT_NO_FATAL_FAILURE(pressNamed(kAccountContinue));
    ASSERT_NO_FATAL_FAILURE(fill(kAccountUserName, "carol"));
    ASSERT_NO_FATAL_FAILURE(pressNamed(Wanted{ATSPI_ROLE_PUSH_BUTTON, "Forgot password?"}));

    // The first "Submit" brings the picture; its text goes in the box.
    const Wanted submit{ATSPI_ROLE_PUSH_BUTTON, "Submit"};
    ASSERT_NO_FATAL_FAILURE(pressNamed(submit));
    // The picture comes after the press, so the admin state is polled; back() takes the newest
    // picture in case more than one was issued.
    ASSERT_TRUE(eventually([&] { return !resetState()["captchas"].empty(); })) << client_.output();
    const std::string picture = resetState()["captchas"].back()["text"];
    ASSERT_NO_FATAL_FAILURE(fill(Wanted{ATSPI_ROLE_TEXT, "Picture code"}, picture));
    // The second press of the same button sends the picture's text.
    ASSERT_NO_FATAL_FAILURE(pressNamed(submit));

    ASSERT_NO_FATAL_FAILURE(pressNamed(Wanted{ATSPI_ROLE_PUSH_BUTTON, "Send Code"}));
    // As with the picture, the sent code is polled for and the newest one is taken.
    ASSERT_TRUE(eventually([&] { return !resetState()["codes"].empty(); })) << client_.output();
    const std::string code = resetState()["codes"].back()["code"];
    ASSERT_NO_FATAL_FAILURE(fill(Wanted{ATSPI_ROLE_TEXT, "Verification code"}, code));
    ASSERT_NO_FATAL_FAILURE(fill(Wanted{ATSPI_ROLE_PASSWORD_TEXT, "New password"}, "New-pass22"));
    ASSERT_NO_FATAL_FAILURE(fill(Wanted{ATSPI_ROLE_PASSWORD_TEXT, "Confirm new password"}, "New-pass22"));
    ASSERT_NO_FATAL_FAILURE(pressNamed(Wanted{ATSPI_ROLE_PUSH_BUTTON, "Confirm"}));
    ASSERT_NO_FATAL_FAILURE(pressNamed(kResetDoneOk));

    ASSERT_NO_FATAL_FAILURE(signIn("New-pass22"));
    Accessible mainWindow;
    EXPECT_TRUE(findShowing(app(), kAccountMainWindow, mainWindow)) << client_.output();
}

}  // namespace
