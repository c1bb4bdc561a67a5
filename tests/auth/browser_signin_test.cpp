// Browser sign-on end to end against orchsim: the address the client opens
// is followed with libcurl (no browser), orchsim's identity provider answers
// with a redirect to "com.pexlin://redirect?code=...&state=...", and its
// Location is handed to the waiting login through the redirect mailbox.
#include <curl/curl.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include "auth/browser_signin.h"
#include "core/crypto.h"
#include "core/redirect_mailbox.h"
#include "platform/address_opener.h"
#include "tests/auth/auth_fixture.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/scripted_browser.h"

namespace vt::test {
namespace {

// Plain substring search for "key=", with the first match winning; the value runs to the next '&'
// or to the end. For example, ("x?code=XY&state=S", "code") finds "code=" at 2, starts at 7, meets
// '&' at 9 and returns "XY". A missing key gives an empty string.
std::string queryValue(const std::string& address, const std::string& key)
{
    const size_t at = address.find(key + "=");
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size() + 1;
    // With no '&' after the value, find returns npos, and npos minus start still exceeds what is
    // left, so substr takes the rest of the address.
    return address.substr(start, address.find('&', start) - start);
}

// Only the first occurrence is replaced; text without `from` comes back unchanged, so a tamper
// whose pattern is absent leaves the redirect as it was.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Each test gets the scripted browser as the platform's address opener and a demo customer with a
// browser sign-on identity provider. The sign-on itself runs on a worker that a test starts, waits
// for, and stops in TearDown.
class BrowserSignOn : public AuthTest {
protected:
    void SetUp() override
    {
        AuthTest::SetUp();
        // The table tests call SetUp again on the same fixture object, so addresses opened in an
        // earlier row must be dropped or waitForAddress would return a stale one.
        browser_.forget();
        platform::setAddressOpener(&browser_);
        // This comes after the base SetUp, whose orchsim reset would otherwise come after it; a
        // test's own setSso patches on top of it.
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"sso":{"identityProvider":"corp-idp"}}}})"))
            << orchsim().lastError();
    }
    void TearDown() override
    {
        // Stopping first releases a worker still waiting for a redirect, so the wait below cannot
        // hang on a test that never delivered one.
        StopBrowserSignOn();
        // The future is not valid when the test never called start(); otherwise waiting keeps the
        // worker from touching context_ or window_ after teardown.
        if (attempt_.valid())
            attempt_.wait();
        platform::setAddressOpener(nullptr);
        // Besides the base list, the scan covers this attempt's verifier, the code the provider
        // issued and, when any token was issued, the newest one.
        EXPECT_TRUE(noSecretsUnder(home_.path(), {SsoCodeVerifier(), code_, orchsim().issuedTokens().empty()
                                                                              ? std::string()
                                                                              : orchsim().issuedTokens().back()}));
        AuthTest::TearDown();
    }
    void setSso(const std::string& json)
    {
        ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"sso":)" + json + "}}}"))
            << orchsim().lastError();
    }

    // The sign-on as the login window starts it from its outer choice view,
    // on a worker of its own.
    void start()
    {
        // A fresh context each time, so a second start() does not carry the first attempt's
        // result, token or message.
        context_ = LoginContext{};
        context_.customerIdText = "demo";
        context_.notifyWindow = &window_;
        context_.outerMethod = kOuterSso;
        loginState().view = kViewOuterChoice;
        // The lambda writes context_ on the worker; the test reads it only after finished()
        // returns true. Assigning over a future from std::async waits for any earlier attempt to
        // end.
        attempt_ = std::async(std::launch::async, [this] { RunLoginSequence(context_); });
    }
    // Waits for the attempt to end; false (and the wait stopped) when it does not.
    bool finished()
    {
        // On timeout the wait is stopped and the worker joined before returning false, so a failed
        // ASSERT never leaves it running.
        if (attempt_.wait_for(kWaitLimit) == std::future_status::ready)
            return true;
        StopBrowserSignOn();
        attempt_.wait();
        return false;
    }
    // The browser's part: the address opened, its redirect (changed by
    // `tamper`) handed back as the system's handler would.
    void signInAtProvider(const std::function<std::string(std::string)>& tamperAddress = nullptr,
                          const std::function<std::string(std::string)>& tamperRedirect = nullptr)
    {
        // Blocks until the sign-on hands an address to the scripted browser; an empty result means
        // it never did.
        const auto address = browser_.waitForAddress();
        ASSERT_TRUE(address) << "the sign-on never opened the browser";
        address_ = *address;
        long status = 0;
        // A tampered address is what gets requested, but address_ keeps the one the client opened,
        // so the tests compare against the client's own choice.
        std::string location = followToLocation(tamperAddress ? tamperAddress(address_) : address_, status);
        ASSERT_EQ(status, 302) << address_;
        // The code is taken from the untampered Location, so TearDown scans for the real code even
        // when the delivered redirect was altered.
        code_ = queryValue(location, "code");
        redirect_ = location;
        // Delivering to the mailbox is what wakes the sign-on waiting for its redirect.
        redirectMailbox().deliver(tamperRedirect ? tamperRedirect(location) : location);
    }

    ScriptedBrowser browser_;
    LoginContext context_;
    std::future<void> attempt_;
    std::string address_;
    std::string redirect_;
    std::string code_;
};

TEST_F(BrowserSignOn, PkceS256SignInEndsWithASessionTokenAndRemembersTheOuterSignIn)
{
    // The method's name is compared without regard to case.
    setSso(R"({"identityProvider":"corp-idp","codeChallengeMethod":"s256"})");
    start();
    signInAtProvider();
    ASSERT_TRUE(finished()) << "the sign-on did not end after the redirect";

    EXPECT_EQ(context_.resultCode, 0u) << context_.message;
    EXPECT_FALSE(context_.authToken.empty());
    EXPECT_EQ(settings().readProtectedString("AuthToken"), context_.authToken);
    EXPECT_EQ(settings().readBinaryText("ThirdUser"), "alice");
    EXPECT_EQ(settings().readProtectedString("LastSsoAuthMethod"), "sso");
    EXPECT_EQ(settings().readInt("EnableOuterAuth2", 0), 1);
    // Two interim results precede the final 0, and the upgrade check's message is already filtered
    // out by messages().
    EXPECT_EQ(messages(), (MessageList{{kResult, 24571}, {kResult, 24575}, {kResult, 0}}));
    EXPECT_TRUE(window_.last(kResult, 24575)->sent);

    // The address: the fixed query first, then challenge, client, redirect, state, scope.
    const std::string verifier = SsoCodeVerifier();
    // With no codeLength in the scenario the verifier has 60 characters, each a digit or a capital
    // letter.
    EXPECT_EQ(verifier.size(), 60u);
    EXPECT_EQ(verifier.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    EXPECT_EQ(SsoStateValue().size(), 32u);
    // With s256 the challenge is the base64url SHA-256 of the verifier; the client id is built
    // from customer 10001; and in the redirect only the colon is percent-encoded.
    EXPECT_EQ(address_, orchsim().url("/oauth2/authorize?response_type=code&code_challenge_method=s256"
                                      "&code_challenge=" + Sha256Base64Url(verifier) +
                                      "&client_id=veltrane-10001&redirect_uri=com.pexlin%3A//redirect&state=" +
                                      SsoStateValue() + "&scope=openid%20profile"));
    const auto exchange = requestsTo("/api/mobile/v2/auth");
    ASSERT_EQ(exchange.size(), 1u);
    const Json body = Json::parse(exchange[0].body);
    EXPECT_EQ(body["authorizationCode"], code_);
    // The exchange sends the verifier itself, which orchsim checks against the challenge it saw at
    // the authorize step.
    EXPECT_EQ(body["codeVerifier"], verifier);
    EXPECT_EQ(body["redirectUri"], "com.pexlin://redirect");
    EXPECT_EQ(body["identityProvider"], "corp-idp");
    EXPECT_EQ(settings().readProtectedString("OauthBrowerRet"), "");
}

TEST_F(BrowserSignOn, PlainChallengeSendsTheVerifierAndEachAttemptHasItsOwnStateAndVerifier)
{
    setSso(R"({"identityProvider":"corp-idp","codeChallengeMethod":"plain","codeLength":128})");
    start();
    signInAtProvider();
    ASSERT_TRUE(finished());
    EXPECT_EQ(context_.resultCode, 0u) << context_.message;
    const std::string verifier = SsoCodeVerifier();
    EXPECT_EQ(verifier.size(), 128u);
    // With "plain" the challenge in the address is the verifier unchanged, here at the configured
    // length of 128.
    EXPECT_EQ(queryValue(address_, "code_challenge"), verifier);

    // A second attempt of the process: a new verifier and a new state.
    const std::string firstAddress = address_;
    // The first attempt's saved token is cleared, so the second attempt starts without it.
    settings().writeProtectedString("AuthToken", "");
    window_.clear();
    start();
    // Waits for the second address the scripted browser receives, the first being from the earlier
    // attempt.
    const auto second = browser_.waitForAddress(2);
    ASSERT_TRUE(second);
    EXPECT_NE(queryValue(*second, "state"), queryValue(firstAddress, "state"));
    EXPECT_NE(queryValue(*second, "code_challenge"), queryValue(firstAddress, "code_challenge"));
    EXPECT_EQ(queryValue(*second, "code_challenge"), SsoCodeVerifier());
    // No redirect is delivered; the stop ends the second wait so finished() returns at once.
    StopBrowserSignOn();
    ASSERT_TRUE(finished());
}

TEST_F(BrowserSignOn, RefusedRedirectsAndExchangesEndWithTheirCodesAndTexts)
{
    struct Case {
        const char* name;
        const char* sso;  // the scenario's "sso"
        std::function<std::string(std::string)> tamperAddress;
        std::function<std::string(std::string)> tamperRedirect;
        uint32_t code;
        std::string message;
        std::optional<std::string> sentText;  // the text that came with the result
    };
    // The three state rows end with 24574 and no text before any exchange. The challenge row
    // alters only the requested address, so the provider's code is refused at exchange with 403
    // and the server's text. The last rows vary the code itself.
    const Case cases[] = {
        {"another state came back", R"({"identityProvider":"corp-idp"})", nullptr,
         [](std::string to) { return replaced(to, "state=" + SsoStateValue(), "state=0000000000"); }, 24574, "",
         std::nullopt},
        // The state is compared as the parameter, never found as a substring.
        {"the state inside another parameter", R"({"identityProvider":"corp-idp"})", nullptr,
         [](std::string to) { return replaced(to, "state=" + SsoStateValue(), "x=" + SsoStateValue()); }, 24574, "",
         std::nullopt},
        {"the state came back twice", R"({"identityProvider":"corp-idp"})", nullptr,
         [](std::string to) { return to + "&state=0000000000"; }, 24574, "", std::nullopt},
        {"the challenge was not the verifier's", R"({"identityProvider":"corp-idp"})",
         [](std::string to) { return replaced(to, "code_challenge=", "code_challenge=X"); }, nullptr, 403,
         "1031 The code verifier does not match the code challenge",
         "1031 The code verifier does not match the code challenge"},
        {"the provider refused", R"({"identityProvider":"corp-idp","idpError":"access_denied"})", nullptr, nullptr,
         24568, "Authentication failed(access_denied)", "access_denied"},
        {"neither code nor error", R"({"identityProvider":"corp-idp"})", nullptr,
         [](std::string to) { return replaced(to, "code=", "nonce="); }, 24568,
         "Authentication failed(" + numberedText(kStrSsoNoCode).value_or("?") + ")",
         numberedText(kStrSsoNoCode).value_or("?")},
        {"an empty code", R"({"identityProvider":"corp-idp"})", nullptr,
         [](std::string to) { return replaced(to, "code=" + queryValue(to, "code"), "code="); }, 24567, "The length of auth code is 0",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row runs a full SetUp/TearDown pair by hand, so orchsim, hive, browser and window
        // start fresh and every row gets its own secret scan.
        SetUp();
        setSso(c.sso);
        start();
        signInAtProvider(c.tamperAddress, c.tamperRedirect);
        ASSERT_TRUE(finished());
        EXPECT_EQ(context_.resultCode, c.code);
        EXPECT_EQ(context_.message, c.message);
        EXPECT_TRUE(context_.authToken.empty());
        // The most recent result with this code; its text is compared so a row can require that no
        // text came along.
        const auto result = window_.last(kResult, c.code);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, c.sentText);
        EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
        TearDown();
    }
}

TEST_F(BrowserSignOn, ARedirectNoSignOnWaitsForIsForgottenAndAReplayedCodeIsRefused)
{
    start();
    signInAtProvider();
    ASSERT_TRUE(finished());
    ASSERT_EQ(context_.resultCode, 0u) << context_.message;
    const std::string firstRedirect = redirect_;

    // A redirect with a fresh, valid code arrives while no sign-on waits
    // (the desktop delivers it once more, or a later start stores it).
    long status = 0;
    // Following the first attempt's address again makes the provider issue a second, valid code
    // with the first attempt's state.
    const std::string stale = followToLocation(address_, status);
    ASSERT_EQ(status, 302);
    const std::string staleCode = queryValue(stale, "code");
    // The stale redirect goes into the mailbox, into the stored browser return value, and then a
    // wake, all with no sign-on waiting; the next attempt must ignore all three.
    redirectMailbox().deliver(stale);
    settings().writeProtectedString("OauthBrowerRet", stale);
    redirectMailbox().wake();

    // The next attempt waits for its own redirect: the first one, arriving
    // a second time, carries the first attempt's state and is refused
    // before its code goes anywhere.
    settings().writeProtectedString("AuthToken", "");
    window_.clear();
    start();
    ASSERT_TRUE(browser_.waitForAddress(2)) << "the second attempt never opened the browser";
    // The first redirect carries the earlier attempt's state, while each attempt draws its own, so
    // this attempt refuses it.
    redirectMailbox().deliver(firstRedirect);
    ASSERT_TRUE(finished());
    EXPECT_EQ(context_.resultCode, kSsoStateMismatch);
    EXPECT_TRUE(context_.authToken.empty());
    EXPECT_EQ(settings().readProtectedString("AuthToken"), "");
    // Only the first attempt's exchange reached orchsim; neither the replayed nor the stale code
    // was sent.
    EXPECT_EQ(requestsTo("/api/mobile/v2/auth").size(), 1u) << "a replayed code was exchanged";
    EXPECT_TRUE(noSecretsUnder(home_.path(), {staleCode}));
}

TEST_F(BrowserSignOn, ParametersThatCannotWorkEndBeforeTheBrowserOpens)
{
    struct Case {
        const char* name;
        const char* parameters;
        uint32_t code;
        const char* message;
        int64_t detail;
    };
    const Case cases[] = {
        {"verifier longer than 128", R"({"codeLength":129})", 24561,
         "Illegal PKCE parameter, code length exceeds 128", 129},
        {"plain challenge of length 0", R"({"codeLength":0,"codeChallengeMethod":"plain"})", 24561,
         "Illegal code challenge value", 0},
        {"no authorization address", R"({"authCodeConfig":{"authorizationCodeUrl":""}})", 24569,
         "Some necessary parameters are not configured", 0},
        {"no code key", R"({"authCodeConfig":{"responseCodeKey":""}})", 24569,
         "Some necessary parameters are not configured", 0},
        // Only web pages open: a server-chosen file or option never reaches the browser.
        {"a file address", R"({"authCodeConfig":{"authorizationCodeUrl":"file:///etc/passwd"}})", 24564,
         "Failed to open browser to continue authentication", 0},
        {"an option", R"({"authCodeConfig":{"authorizationCodeUrl":"--new-window"}})", 24564,
         "Failed to open browser to continue authentication", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // These rows patch the sso "parameters" or "authCodeConfig" member, and every one must end
        // before any address is opened.
        setSso(std::string(R"({"identityProvider":"corp-idp","parameters":)") + c.parameters + "}");
        start();
        ASSERT_TRUE(finished());
        EXPECT_EQ(context_.resultCode, c.code);
        EXPECT_EQ(context_.message, c.message);
        EXPECT_EQ(browser_.opened(), 0u);
        const auto result = window_.last(kResult, c.code);
        ASSERT_TRUE(result);
        // The detail carries the offending value, 129 for the over-long verifier and 0 otherwise.
        EXPECT_EQ(result->detail, c.detail);
        TearDown();
    }
}

TEST_F(BrowserSignOn, TheWindowsStopEndsTheWaitWithoutAResult)
{
    start();
    ASSERT_TRUE(browser_.waitForAddress());
    StopBrowserSignOn();
    ASSERT_TRUE(finished()) << "the stop did not end the wait";
    EXPECT_EQ(context_.resultCode, 0u);
    // Only the first interim result arrives; a stop sends no final result, and resultCode keeps
    // the 0 of the fresh context.
    EXPECT_EQ(messages(), (MessageList{{kResult, 24571}}));
    EXPECT_NE(logText().find("Login thread exit"), std::string::npos);
    EXPECT_TRUE(requestsTo("/api/mobile/v2/auth").empty());
}

// The wait for the redirect has a limit (on the platform clock): then the
// attempt ends with a text that says so.
TEST_F(BrowserSignOn, AWaitWithoutARedirectEndsAfterItsTimeLimit)
{
    test::VirtualClock clock;
    // The virtual clock stands in for the platform clock only while `scoped` lives, so the time
    // limit is reached without real waiting.
    test::ScopedClock scoped(clock);
    start();
    ASSERT_TRUE(browser_.waitForAddress());
    // One second short of the limit the attempt must still be waiting; the 200 ms real wait shows
    // it did not end early.
    clock.advance(platform::Millis(kSsoWaitLimitMs - 1000));
    EXPECT_EQ(attempt_.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the wait ended before its limit";
    // This moves one second past the limit, so the worker's next clock check ends the attempt.
    clock.advance(platform::Millis(2000));
    ASSERT_TRUE(finished()) << "the wait did not end at its limit";
    EXPECT_EQ(context_.resultCode, kSsoWaitFailed);
    EXPECT_EQ(context_.message, "The sign-in in the browser did not finish within 10 minutes, please try again");
    EXPECT_TRUE(requestsTo("/api/mobile/v2/auth").empty());
}

TEST_F(BrowserSignOn, BrowserThatCannotStartEndsWith24564)
{
    // The scripted browser reports a failure to open, so the attempt ends with 24564 right after
    // the first interim result.
    browser_.failWith = 2;
    start();
    ASSERT_TRUE(finished());
    EXPECT_EQ(context_.resultCode, 24564u);
    EXPECT_EQ(context_.message, "Failed to open browser to continue authentication");
    EXPECT_EQ(messages(), (MessageList{{kResult, 24571}, {kResult, 24564}}));
}

TEST_F(BrowserSignOn, ASavedSignOnTokenSignsInAgainWithoutTheBrowser)
{
    start();
    signInAtProvider();
    ASSERT_TRUE(finished());
    ASSERT_EQ(context_.resultCode, 0u) << context_.message;
    const std::string token = context_.authToken;

    // The next start of the window: the token and the last outer sign-in loaded.
    window_.clear();
    // The context is built by hand as the window would load it on its next start, with the saved
    // token and the customer already resolved, so start() cannot be used here.
    loginState().lastLoginOuter = true;
    context_ = LoginContext{};
    context_.customerIdText = "demo";
    context_.customerId = "10001";
    context_.authUrl = orchsim().authUrl();
    context_.authToken = token;
    context_.notifyWindow = &window_;
    context_.outerMethod = kOuterSso;
    attempt_ = std::async(std::launch::async, [this] { RunLoginSequence(context_); });
    ASSERT_TRUE(finished());
    EXPECT_EQ(context_.resultCode, 0u) << context_.message;
    // The count stays at the first attempt's single open; the second sign-in went straight to the
    // login request with the token in its header.
    EXPECT_EQ(browser_.opened(), 1u);
    EXPECT_EQ(messages(), (MessageList{{kResult, 0}}));
    const auto logins = requestsTo("/api/mobile/v2/auth");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].header("X-DV-AUTH-HEADER"), token);
    EXPECT_EQ(Json::parse(logins[1].body)["accountName"], "alice");
}

TEST(AuthorizationAddress, QueryOrderPlaceholdersAndEncoding)
{
    const QueryParam none;
    // An empty base address gives an empty result, whatever the other arguments are.
    EXPECT_EQ(BuildAuthorizationUrl("", false, none, "S", "", none, none, none, none, ""), "");
    // reqQuery pieces in order, pairs with an empty key or value left out.
    const std::string reqQuery = R"({"key":"a","value":"1 2"},{"key":"","value":"x"},{"key":"b","value":"[%state]"})";
    // Trace: the reqQuery pairs come first in their order, the empty-key pair is dropped, and
    // "[%state]" becomes "[ST]" before encoding turns it into %5BST%5D. Then cc takes CH, '|' is
    // encoded as %7C, the redirect placeholder expands, and the scope with an empty value is left
    // out.
    EXPECT_EQ(BuildAuthorizationUrl("https://idp/auth?", true, {"cc", "%codechallenge"}, "ST", reqQuery,
                                    {"client", "c|d"}, {"ru", "%redireuri"}, {"st", "%state"}, {"scope", ""}, "CH"),
              "https://idp/auth?a=1%202&b=%5BST%5D&cc=CH&client=c%7Cd&ru=com.pexlin%3A//redirect&st=ST");
    // Without PKCE the challenge pair and placeholder stay out.
    EXPECT_EQ(BuildAuthorizationUrl("https://idp/auth", false, {"cc", "x"}, "ST", "", {"id", "%codechallenge"}, none,
                                    none, none, "CH"),
              "https://idp/auth?id=%25codechallenge");
}

TEST(AuthorizationAddress, RedirectParameterDecodesOnlySpaceAndApostrophe)
{
    const std::string redirect = "com.pexlin://redirect?code=a%20b%27c%2Fd&state=S&error=bad%20thing";
    // Only %20 and %27 are decoded; %2F stays as it is.
    EXPECT_EQ(RedirectParameter(redirect, "code"), "a b'c%2Fd");
    EXPECT_EQ(RedirectParameter(redirect, "error"), "bad thing");
    EXPECT_EQ(RedirectParameter(redirect, "missing"), "");
    // A name with no '=' after it yields an empty value.
    EXPECT_EQ(RedirectParameter("x?code", "code"), "");
    // Names are whole parameter names of the query, never parts of others.
    EXPECT_EQ(RedirectParameter("com.pexlin://redirect?xcode=1&code=2", "code"), "2");
    // A match counts only as a whole query parameter name: not after another '=', not before the
    // '?', and not in the fragment.
    EXPECT_EQ(RedirectParameter("com.pexlin://redirect?a=code=1", "code"), "");
    EXPECT_EQ(RedirectParameter("com.pexlin://code=1/redirect", "code"), "");
    EXPECT_EQ(RedirectParameter("com.pexlin://redirect?a=1#code=2", "code"), "");
    std::string first;
    // Counts every occurrence of the parameter and hands back the first value through the pointer.
    EXPECT_EQ(RedirectParameterCount("com.pexlin://redirect?state=A&state=B", "state", &first), 2u);
    EXPECT_EQ(first, "A");
}

}  // namespace
}  // namespace vt::test
