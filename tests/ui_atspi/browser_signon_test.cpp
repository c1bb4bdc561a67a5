// Browser sign-on on the private desktop, with the redirect delivered the
// way a desktop delivers it. The program's browser ($BROWSER) is
// tests/support/scripted_browser.sh: it follows the authorization address to
// orchsim's identity provider and hands the address it is redirected to
// ("com.pexlin://redirect?code=...&state=...") to xdg-open. xdg-open finds
// the program's own registration of the scheme (the desktop entry the
// program writes into $XDG_DATA_HOME/applications at its start) and starts
// the program again with the address. That start hands the redirect to the
// running window; when no window runs, to veltrane-cli's waiting sign-on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/secret_scan.h"
#include "tests/ui_atspi/client_desktop.h"

using namespace vt::test;

namespace {

const Wanted kSsoLoginWindow{ATSPI_ROLE_DIALOG, "DADODIRIV"};
const Wanted kSsoMainWindow{ATSPI_ROLE_DIALOG, "Veltrane"};

class BrowserSignOnOnTheDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"sso":{"identityProvider":"corp-idp"}}}})"))
            << orchsim().lastError();
    }
    void TearDown() override
    {
        // The code and the verifier the exchange spent, and every token.
        std::vector<std::string> secrets = orchsim().issuedTokens();
        for (const auto& exchange : orchsim().requestsTo("/api/mobile/v2/auth")) {
            const auto body = nlohmann::json::parse(exchange.body, nullptr, false);
            if (body.is_object())
                for (const char* key : {"authorizationCode", "codeVerifier"})
                    secrets.push_back(body.value(key, ""));
        }
        EXPECT_TRUE(noSecretsUnder(client_.home().path(), secrets));
    }

    static OrchsimProcess& orchsim() { return desktopEnvironment().orchsim(); }

    // What the program (and what it starts) runs with: the scripted browser,
    // and no desktop environment of the machine's own, so that xdg-open
    // takes the freedesktop path any X session has.
    std::map<std::string, std::string> withBrowser() const
    {
        auto environment = client_.environment();
        environment["BROWSER"] = std::string(VT_SOURCE_DIR) + "/tests/support/scripted_browser.sh";
        environment["XDG_CURRENT_DESKTOP"] = "";
        return environment;
    }

    Accessible control(const Accessible& root, AtspiRole role, const std::string& name)
    {
        Accessible found;
        EXPECT_TRUE(findShowing(root, Wanted{role, name}, found)) << client_.output();
        return found;
    }

    // The one exchange of the sign-on, with the code the provider gave.
    void expectOneExchange()
    {
        const auto exchanges = orchsim().requestsTo("/api/mobile/v2/auth");
        ASSERT_EQ(exchanges.size(), 1u);
        EXPECT_NE(exchanges[0].body.find("\"authorizationCode\""), std::string::npos) << exchanges[0].body;
    }

    ClientOnDesktop client_;
};

TEST_F(BrowserSignOnOnTheDesktop, TheRedirectStartsTheProgramAgainWhichHandsItToTheWindow)
{
    ASSERT_TRUE(client_.start(withBrowser()));
    Accessible window;
    ASSERT_TRUE(findShowing(client_.application(), kSsoLoginWindow, window)) << client_.output();
    ASSERT_TRUE(typeText(control(window, ATSPI_ROLE_TEXT, "Customer ID"), "demo"));
    ASSERT_TRUE(press(control(window, ATSPI_ROLE_PUSH_BUTTON, "Continue")));
    ASSERT_TRUE(press(control(window, ATSPI_ROLE_PUSH_BUTTON, "Single Sign-On")));

    Accessible mainWindow;
    ASSERT_TRUE(findShowing(client_.application(), kSsoMainWindow, mainWindow))
        << client_.output() << "\nThe log:\n" << client_.home().logText();
    EXPECT_TRUE(waitUntilGone(client_.application(), kSsoLoginWindow));
    expectOneExchange();
    // The redirect came as a later start of the program, which ended after
    // handing it over.
    const std::string log = client_.home().logText();
    EXPECT_NE(log.find("Send broadcast message"), std::string::npos) << log;
    EXPECT_NE(log.find("Later start handed a browser redirect over"), std::string::npos) << log;
}

TEST_F(BrowserSignOnOnTheDesktop, WithNoWindowTheRedirectReachesTheWaitingCli)
{
    // An earlier start registered the program with the desktop.
    {
        ChildProcess earlier;
        ChildProcess::Options options;
        options.environment = client_.environment();
        options.environment["VELTRANE_EXIT_AFTER_FIRST_PAINT"] = "1";
        ASSERT_TRUE(earlier.start({std::string(VT_BIN_DIR) + "/veltrane"}, options));
        ASSERT_EQ(earlier.waitExit(kWaitLimit), 0) << earlier.output();
    }
    ChildProcess login;
    ChildProcess::Options options;
    options.environment = withBrowser();
    ASSERT_TRUE(login.start({std::string(VT_BIN_DIR) + "/veltrane-cli", "login", "--sso", "--customer", "demo"},
                            options));
    ASSERT_EQ(login.waitExit(kWaitLimit), 0) << login.output();
    EXPECT_NE(login.output().find("Signed in with the browser sign-on (customer demo)"), std::string::npos)
        << login.output();
    expectOneExchange();
    // The program started for the redirect handed it over and showed no window.
    const std::string log = client_.home().logText();
    EXPECT_NE(log.find("Handed the browser redirect to the waiting sign-on"), std::string::npos) << log;
    EXPECT_EQ(log.find("Send broadcast message"), std::string::npos) << log;
}

}  // namespace
