// DingTalk sign-in end to end against orchsim: the organisation's address
// the client opens is followed with libcurl (no browser), orchsim's stand-in
// for DingTalk's page redirects to "com.pexlin://redirect?authCode=...", and
// the Location goes to the waiting login through the redirect mailbox.
#include <future>

#include "auth/browser_signin.h"
#include "auth/dingtalk_signin.h"
#include "core/redirect_mailbox.h"
#include "platform/address_opener.h"
#include "tests/auth/auth_fixture.h"
#include "tests/support/scripted_browser.h"

namespace vt::test {
namespace {

class DingTalkSignIn : public AuthTest {
protected:
    void SetUp() override
    {
        AuthTest::SetUp();
        browser_.forget();
        platform::setAddressOpener(&browser_);
        organisations(R"([{"organizationName":"North","organizationId":"n1","identityProvider":"dt-north"}])");
    }
    void TearDown() override
    {
        StopBrowserSignOn();
        if (attempt_.valid())
            attempt_.wait();
        platform::setAddressOpener(nullptr);
        EXPECT_TRUE(noSecretsUnder(home_.path(), codes_));
        AuthTest::TearDown();
    }
    void organisations(const std::string& json)
    {
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"dingTalk":)" + json + "}}}"))
            << orchsim().lastError();
    }
    // DingTalk chosen on the outer choice view (organisation `chosen`, or
    // none), on a worker of its own as the login window runs it.
    void start(const std::string& chosen = {})
    {
        context_ = LoginContext{};
        context_.customerIdText = "demo";
        context_.notifyWindow = &window_;
        context_.outerMethod = kOuterDingTalk;
        context_.dingTalkOrgId = chosen;
        loginState().view = kViewOuterChoice;
        attempt_ = std::async(std::launch::async, [this] { RunLoginSequence(context_); });
    }
    bool finished()
    {
        if (attempt_.wait_for(kWaitLimit) == std::future_status::ready)
            return true;
        StopBrowserSignOn();
        attempt_.wait();
        return false;
    }
    // The browser: the page's redirect (changed by `tamper`) handed back.
    std::string signInAtDingTalk(const std::function<std::string(std::string)>& tamper = nullptr)
    {
        const auto address = browser_.waitForAddress();
        EXPECT_TRUE(address) << "the sign-in never opened the browser";
        if (!address)
            return {};
        address_ = *address;
        long status = 0;
        const std::string location = followToLocation(address_, status);
        EXPECT_EQ(status, 302) << address_;
        const size_t at = location.find("authCode=");
        if (at != std::string::npos)
            codes_.push_back(location.substr(at + 9, location.find('&', at) - at - 9));
        redirectMailbox().deliver(tamper ? tamper(location) : location);
        return location;
    }

    ScriptedBrowser browser_;
    LoginContext context_;
    std::future<void> attempt_;
    std::string address_;
    std::vector<std::string> codes_;
};

TEST_F(DingTalkSignIn, OnlyOrganisationSignsInAndIsRememberedThenItsCodeIsRefusedAgain)
{
    start();
    const std::string location = signInAtDingTalk();
    ASSERT_TRUE(finished()) << "the sign-in did not end after the redirect";
    EXPECT_EQ(context_.resultCode, 0u) << context_.message;
    EXPECT_FALSE(context_.authToken.empty());
    EXPECT_EQ(settings().readProtectedString("AuthToken"), context_.authToken);
    EXPECT_EQ(settings().readBinaryText("ThirdUser"), "alice");
    EXPECT_EQ(settings().readProtectedString("LastSsoAuthMethod"), "dingding");
    EXPECT_EQ(settings().readProtectedString("LastDingDingid"), "n1");
    const std::string suffix = "&state=com.pexlin://redirect";
    EXPECT_EQ(address_.substr(address_.size() - suffix.size()), suffix);
    EXPECT_EQ(messages(), (MessageList{{kResult, 24571}, {kResult, 24575}, {kResult, 0}}));

    const auto exchanges = requestsTo("/api/mobile/v2/auth");
    ASSERT_EQ(exchanges.size(), 1u);
    const Json body = Json::parse(exchanges[0].body);
    EXPECT_EQ(body["authType"], "ding-ding");
    EXPECT_EQ(body["organizationId"], "n1");
    EXPECT_EQ(body["identityProvider"], "dt-north");
    EXPECT_EQ(body["redirectUri"], "com.pexlin://redirect");
    EXPECT_EQ(body["customerId"], 10001);

    // The same redirect again (a replayed code) in a new sign-in: refused.
    orchsim().clearJournal();
    window_.clear();
    start();
    ASSERT_TRUE(browser_.waitForAddress(2));
    redirectMailbox().deliver(location);
    ASSERT_TRUE(finished());
    EXPECT_EQ(context_.resultCode, 403u);
    EXPECT_FALSE(context_.message.empty());
}

TEST_F(DingTalkSignIn, BadConfigurationsAndRedirectsEndWithTheirResults)
{
    // Called without an organisation while two are configured, and with one
    // that is no longer configured (the sequence itself asks first).
    for (const auto& [chosen, result] : {std::pair<std::string, uint32_t>{"", kDingTalkBadConfiguration},
                                         std::pair<std::string, uint32_t>{"gone", kSsoNotConfigured}}) {
        SCOPED_TRACE(chosen);
        loginState().dingTalkConfigs.set({CDingDingAuth("North", "n1", "https://dt.example/a?x=1", "p"),
                                          CDingDingAuth("South", "s1", "https://dt.example/b?x=1", "p")});
        LoginContext direct;
        direct.notifyWindow = &window_;
        LoginWithDingTalk(chosen, "SERIAL", direct);
        EXPECT_EQ(direct.resultCode, result);
        EXPECT_EQ(browser_.opened(), 0u);
    }
    loginState().dingTalkConfigs.set({});
    // The state always follows the configured address, with a query or not.
    EXPECT_EQ(DingTalkAuthorizationUrl("https://dt.example/auth"),
              "https://dt.example/auth&state=com.pexlin://redirect");
    EXPECT_EQ(DingTalkAuthorizationUrl(""), "");

    // The redirect the browser is sent to, changed on the way.
    struct Case {
        const char* name;
        std::function<std::string(std::string)> tamper;
        uint32_t result;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no authCode in the redirect",
         [](std::string) { return std::string("com.pexlin://redirect?error=denied"); }, kSsoAuthFailed,
         "Authentication failed(" + *numberedText(kStrSsoNoCode) + ")"},
        {"authCode followed directly by &",
         [](std::string) { return std::string("com.pexlin://redirect?authCode=&state=x"); }, kSsoEmptyCode,
         "The length of auth code is 0"},
        {"an empty redirect", [](std::string) { return std::string(); }, kSsoEmptyCode,
         "The length of auth code is 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        start();
        signInAtDingTalk(c.tamper);
        ASSERT_TRUE(finished());
        EXPECT_EQ(context_.resultCode, c.result);
        EXPECT_EQ(context_.message, c.message);
        EXPECT_TRUE(requestsTo("/api/mobile/v2/auth").empty()) << "nothing is exchanged";
        TearDown();
    }

}

}  // namespace
}  // namespace vt::test
