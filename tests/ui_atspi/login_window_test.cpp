// The real program on a private desktop, used as a person uses it: through
// what a screen reader sees (AT-SPI), the keyboard and orchsim on loopback.
// The login window comes up and its Close button ends the program; a
// customer ID, "Continue", user name, password and "Login" lead to the main
// window; a wrong password shows the server's text and leaves the window
// ready for another try.
#include <gtest/gtest.h>

#include "tests/ui_atspi/client_desktop.h"

using namespace vt::test;

namespace {

const Wanted kLoginWindow{ATSPI_ROLE_DIALOG, "DADODIRIV"};
const Wanted kMainWindow{ATSPI_ROLE_DIALOG, "Veltrane"};
const Wanted kClose{ATSPI_ROLE_PUSH_BUTTON, "Close"};
const Wanted kCustomerId{ATSPI_ROLE_TEXT, "Customer ID"};
const Wanted kContinue{ATSPI_ROLE_PUSH_BUTTON, "Continue"};
const Wanted kUserName{ATSPI_ROLE_TEXT, "User name"};
const Wanted kPassword{ATSPI_ROLE_PASSWORD_TEXT, "Password"};
const Wanted kLogin{ATSPI_ROLE_PUSH_BUTTON, "Login"};

class LoginWindow : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(client_.start()); }

    const Accessible& app() const { return client_.application(); }

    // Waits for what `wanted` describes in the login window.
    testing::AssertionResult find(const Wanted& wanted, Accessible& found)
    {
        return findShowing(loginWindow(), wanted, found);
    }
    Accessible loginWindow()
    {
        if (!window_) {
            EXPECT_TRUE(findShowing(app(), kLoginWindow, window_)) << client_.output();
        }
        return window_;
    }

    // The first view: the customer ID, then "Continue".
    void enterCustomer(const std::string& customer)
    {
        Accessible box, next;
        ASSERT_TRUE(find(kCustomerId, box));
        ASSERT_TRUE(typeText(box, customer));
        ASSERT_TRUE(find(kContinue, next));
        ASSERT_TRUE(press(next));
    }

    // The password view: user name and password, then "Login".
    void enterCredentials(const std::string& user, const std::string& password)
    {
        Accessible userName, passwordBox, login;
        ASSERT_TRUE(find(kUserName, userName));
        ASSERT_TRUE(typeText(userName, user));
        ASSERT_TRUE(find(kPassword, passwordBox));
        ASSERT_TRUE(typeText(passwordBox, password));
        ASSERT_TRUE(find(kLogin, login));
        ASSERT_TRUE(press(login));
    }

    ClientOnDesktop client_;
    Accessible window_;
};

TEST_F(LoginWindow, ComesUpWithACloseButtonThatEndsTheProgram)
{
    Accessible close;
    ASSERT_TRUE(find(kClose, close));
    ASSERT_TRUE(press(close));
    const std::optional<int> status = client_.process().waitExit();
    ASSERT_TRUE(status.has_value()) << "the program still runs after Close";
    EXPECT_EQ(*status, 0) << client_.output();
}

TEST_F(LoginWindow, SignsInWithCustomerIdUserAndPasswordAndOpensTheMainWindow)
{
    ASSERT_NO_FATAL_FAILURE(enterCustomer("demo"));
    ASSERT_NO_FATAL_FAILURE(enterCredentials("alice", "Secret123"));
    Accessible mainWindow;
    ASSERT_TRUE(findShowing(app(), kMainWindow, mainWindow)) << client_.output();
    EXPECT_TRUE(waitUntilGone(app(), kLoginWindow));
}

TEST_F(LoginWindow, AWrongPasswordShowsTheServersTextAndTheWindowStaysUsable)
{
    ASSERT_NO_FATAL_FAILURE(enterCustomer("demo"));
    ASSERT_NO_FATAL_FAILURE(enterCredentials("alice", "Wrong-password-1"));
    Accessible refusal;
    ASSERT_TRUE(findShowing(app(), Wanted{ATSPI_ROLE_LABEL, "Incorrect user name or password", true}, refusal))
        << client_.output();
    EXPECT_TRUE(waitUntilGone(app(), kMainWindow, std::chrono::milliseconds(0)));

    // The person tries again with the right password.
    Accessible login, passwordBox;
    ASSERT_TRUE(find(kLogin, login));
    ASSERT_TRUE(waitUntilEnabled(login));
    ASSERT_TRUE(find(kPassword, passwordBox));
    ASSERT_TRUE(setText(passwordBox, ""));
    ASSERT_TRUE(typeText(passwordBox, "Secret123"));
    ASSERT_TRUE(press(login));
    Accessible mainWindow;
    EXPECT_TRUE(findShowing(app(), kMainWindow, mainWindow)) << client_.output();
}

}  // namespace
