// The SMS step in the real program on the private desktop: a password login
// opens the verification dialog, which sends the code as it opens; the code
// (read as the phone shows it: orchsim's admin view of the codes it sent)
// typed into the dialog's box and "OK" sign in and open the main window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/ui_atspi/client_desktop.h"

using namespace vt::test;

namespace {

const Wanted kSmsLoginWindow{ATSPI_ROLE_DIALOG, "DADODIRIV"};
const Wanted kSmsMainWindow{ATSPI_ROLE_DIALOG, "Veltrane"};
const Wanted kSmsDialog{ATSPI_ROLE_DIALOG, "Verification"};

class SmsVerification : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktopEnvironment().orchsim().patchScenario(R"({"customers":{"demo":{"accounts":{
            "sam":{"password":"Secret123","secondFactor":"sms","phoneNumber":"138****0000"}}}}})"))
            << desktopEnvironment().orchsim().lastError();
        ASSERT_TRUE(client_.start());
        ASSERT_TRUE(findShowing(client_.application(), kSmsLoginWindow, window_)) << client_.output();
    }

    Accessible control(const Accessible& root, AtspiRole role, const std::string& name)
    {
        Accessible found;
        EXPECT_TRUE(findShowing(root, Wanted{role, name}, found)) << client_.output();
        return found;
    }
    // The code orchsim sent to sam's phone.
    std::string codeOnThePhone()
    {
        std::string code;
        eventually([&] {
            const nlohmann::json state = nlohmann::json::parse(
                desktopEnvironment().orchsim().call("GET", "/__admin/password-reset").body);
            for (const auto& sent : state["codes"])
                if (sent["channel"] == "sms-login" && sent["user"] == "sam")
                    code = sent["code"].get<std::string>();
            return !code.empty();
        });
        return code;
    }

    ClientOnDesktop client_;
    Accessible window_;
};

TEST_F(SmsVerification, TheCodeSentToThePhoneSignsIn)
{
    ASSERT_TRUE(typeText(control(window_, ATSPI_ROLE_TEXT, "Customer ID"), "demo"));
    ASSERT_TRUE(press(control(window_, ATSPI_ROLE_PUSH_BUTTON, "Continue")));
    ASSERT_TRUE(typeText(control(window_, ATSPI_ROLE_TEXT, "User name"), "sam"));
    ASSERT_TRUE(typeText(control(window_, ATSPI_ROLE_PASSWORD_TEXT, "Password"), "Secret123"));
    ASSERT_TRUE(press(control(window_, ATSPI_ROLE_PUSH_BUTTON, "Login")));

    Accessible dialog;
    ASSERT_TRUE(findShowing(client_.application(), kSmsDialog, dialog)) << client_.output();
    Accessible phone;
    EXPECT_TRUE(findShowing(dialog, Wanted{ATSPI_ROLE_LABEL, "138****0000"}, phone));
    control(dialog, ATSPI_ROLE_PUSH_BUTTON, "Send");  // named so while it counts down
    const std::string code = codeOnThePhone();
    ASSERT_EQ(code.size(), 6u) << "no code was sent";
    ASSERT_TRUE(typeText(control(dialog, ATSPI_ROLE_TEXT, "Verification Code"), code));
    ASSERT_TRUE(press(control(dialog, ATSPI_ROLE_PUSH_BUTTON, "OK")));
    Accessible mainWindow;
    ASSERT_TRUE(findShowing(client_.application(), kSmsMainWindow, mainWindow)) << client_.output();
    EXPECT_TRUE(waitUntilGone(client_.application(), kSmsLoginWindow));
}

}  // namespace
