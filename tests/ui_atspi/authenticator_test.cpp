// The authenticator step in the real program on the private desktop: a
// password login hands over to the binding page, whose key a person (here:
// the test's RFC 6238 helper, as an authenticator app) turns into a code;
// "Next", the six digit boxes and "Verify" sign in and open the main window,
// which shows the new recovery codes once.
#include <gtest/gtest.h>

#include "tests/support/totp.h"
#include "tests/ui_atspi/client_desktop.h"

using namespace vt::test;

namespace {

const Wanted kOtpLoginWindow{ATSPI_ROLE_DIALOG, "DADODIRIV"};
const Wanted kOtpMainWindow{ATSPI_ROLE_DIALOG, "Veltrane"};

class Authenticator : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktopEnvironment().orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{
            "tina":{"password":"Secret123","secondFactor":"totp"}}}}})"))
            << desktopEnvironment().orchsim().lastError();
        ASSERT_TRUE(client_.start());
        ASSERT_TRUE(findShowing(client_.application(), kOtpLoginWindow, window_)) << client_.output();
    }

    Accessible control(AtspiRole role, const std::string& name)
    {
        Accessible found;
        EXPECT_TRUE(findShowing(window_, Wanted{role, name}, found)) << client_.output();
        return found;
    }

    ClientOnDesktop client_;
    Accessible window_;
};

TEST_F(Authenticator, BindsWithTheShownKeyAndSignsInWithItsCode)
{
    ASSERT_TRUE(typeText(control(ATSPI_ROLE_TEXT, "Customer ID"), "demo"));
    ASSERT_TRUE(press(control(ATSPI_ROLE_PUSH_BUTTON, "Continue")));
    ASSERT_TRUE(typeText(control(ATSPI_ROLE_TEXT, "User name"), "tina"));
    ASSERT_TRUE(typeText(control(ATSPI_ROLE_PASSWORD_TEXT, "Password"), "Secret123"));
    ASSERT_TRUE(press(control(ATSPI_ROLE_PUSH_BUTTON, "Login")));

    // The binding page: the account and the key beside its QR code.
    Accessible key, account;
    ASSERT_TRUE(findShowing(window_, Wanted{ATSPI_ROLE_LABEL, "Authenticator key: ", true}, key)) << client_.output();
    const std::string secret = key.name().substr(std::string("Authenticator key: ").size());
    ASSERT_EQ(secret.size(), 32u) << key.name();
    EXPECT_TRUE(findShowing(window_, Wanted{ATSPI_ROLE_LABEL, "Account name to bind: tina"}, account));
    ASSERT_TRUE(press(control(ATSPI_ROLE_PUSH_BUTTON, "Next")));

    // The code of the moment, one digit per box.
    const std::string code = totpNow(secret);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(setText(control(ATSPI_ROLE_TEXT, "Digit " + std::to_string(i + 1)), code.substr(i, 1)));
    const Accessible verify = control(ATSPI_ROLE_PUSH_BUTTON, "Verify");
    ASSERT_TRUE(waitUntilEnabled(verify));
    ASSERT_TRUE(press(verify));
    Accessible mainWindow;
    ASSERT_TRUE(findShowing(client_.application(), kOtpMainWindow, mainWindow)) << client_.output();
    EXPECT_TRUE(waitUntilGone(client_.application(), kOtpLoginWindow));

    // The binding's recovery codes, shown once over the main window.
    const Wanted saveCodes{ATSPI_ROLE_DIALOG, "Save your recovery codes"};
    Accessible dialog, copy;
    ASSERT_TRUE(findShowing(client_.application(), saveCodes, dialog)) << client_.output();
    ASSERT_TRUE(findShowing(dialog, Wanted{ATSPI_ROLE_PUSH_BUTTON, "Copy"}, copy));
    ASSERT_TRUE(press(copy));
    EXPECT_TRUE(waitUntilGone(client_.application(), saveCodes));
}

}  // namespace
