// veltrane-cli's browser sign-on as a user without a desktop runs it:
// `login --sso` prints the address, the "browser" (libcurl here) follows it
// to orchsim's identity provider, and `veltrane-cli redirect` hands the
// address it was sent to over to the waiting login.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/private_home.h"
#include "tests/support/secret_scan.h"

namespace vt::test {
namespace {

// Drives veltrane-cli's browser sign-on with no display. Every program starts with DISPLAY and
// WAYLAND_DISPLAY empty, the login prints an address, and libcurl requests that address once. It
// does not follow redirects and keeps the Location header as the place a browser would land. That
// address goes to `veltrane-cli redirect`, which the waiting login picks up. The tests then check
// the login's exit and text and the token exchange orchsim recorded at /api/mobile/v2/auth. The
// authorization code and the code verifier found along the way are kept in fields, so TearDown
// adds them to the secrets that must not appear under the private home.
constexpr std::chrono::milliseconds kSsoLimit = std::chrono::seconds(30);

constexpr char kSsoScenario[] = R"({
  "customers": {
    "demo": {
      "id": 10001,
      "ordinaryLogin": false,
      "sso": {"identityProvider": "corp-idp"},
      "accounts": {"alice": {"password": "Secret123"}}
    }
  }
})";

// libcurl calls this once per header line, with size * count bytes that are not null-terminated. A
// line starting with "Location:" in any letter case loses that prefix, its leading spaces and its
// trailing CR/LF, and is stored in the string behind user; a later Location line would overwrite
// an earlier one. Returning the full byte count tells libcurl to carry on.
size_t ssoKeepLocation(char* data, size_t size, size_t count, void* user)
{
    std::string line(data, size * count);
    if (line.size() > 9 && strncasecmp(line.c_str(), "Location:", 9) == 0) {
        line = line.substr(9);
        line.erase(0, line.find_first_not_of(' '));
        // If the value held only line breaks, find_last_not_of gives npos, npos + 1 wraps to 0 and
        // the whole value is erased.
        line.erase(line.find_last_not_of("\r\n") + 1);
        *static_cast<std::string*>(user) = line;
    }
    return size * count;
}

// Returns an empty string when no Location header came back; the result of curl_easy_perform is
// not checked. The write callback discards the body by reporting every byte as taken.
std::string ssoLocationOf(const std::string& address)
{
    std::string location;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ssoKeepLocation);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &location);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kSsoLimit.count()));
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return location;
}

// Returns the text between the first match of key and the next '&' or '"', or to the end of the
// text. For example, "x?code=ab&state=1" with key "code=" gives "ab". With the JSON key
// "\"codeVerifier\":\"" the value stops at its closing quote. A missing key gives an empty string.
std::string ssoQueryValue(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size();
    return text.substr(start, text.find_first_of("&\"", start) - start);
}

class CliSsoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(orchsim_.start({false, kSsoScenario, {}})) << orchsim_.log();
        for (const char* name : {"AuthDirectoryPrimary", "AuthDirectoryBackup"})
            ASSERT_EQ(program("veltrane-reg", {"set", name, "sz", orchsim_.directoryUrl()})->waitExit(kSsoLimit), 0);
        ASSERT_EQ(program("veltrane-reg", {"set", "PrivacyVersion", "protected", "newest"})->waitExit(kSsoLimit), 0);
    }
    void TearDown() override
    {
        std::vector<std::string> secrets = orchsim_.issuedTokens();
        secrets.insert(secrets.end(), {code_, verifier_, valueCipherKeyText()});
        EXPECT_TRUE(noSecretsUnder(home_.path(), secrets));
    }

    // A program of the build, without a desktop (no browser is started).
    std::unique_ptr<ChildProcess> program(const std::string& name, std::vector<std::string> args)
    {
        args.insert(args.begin(), std::string(VT_BIN_DIR) + "/" + name);
        auto child = std::make_unique<ChildProcess>();
        ChildProcess::Options options;
        options.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
        EXPECT_TRUE(child->start(args, options)) << name << " did not start";
        return child;
    }

    // The address the login printed, followed to the identity provider's
    // (or DingTalk's page's) redirect.
    std::string signInAtProvider(ChildProcess& login, const std::string& path = "/oauth2/authorize",
                                 const char* codeKey = "code=")
    {
        // Waits until the login prints its instruction naming `veltrane-cli redirect`, then looks
        // for the address that starts with orchsim's URL for path.
        EXPECT_TRUE(login.waitForOutput("veltrane-cli redirect", kSsoLimit)) << login.output() << login.errors();
        const std::string output = login.output();
        const size_t start = output.find(orchsim_.url(path));
        EXPECT_NE(start, std::string::npos) << output;
        if (start == std::string::npos)
            return {};
        // The address runs to the end of its line; if no newline follows, npos - start takes the
        // rest of the output.
        const std::string location = ssoLocationOf(output.substr(start, output.find('\n', start) - start));
        // Kept for the secret scan in TearDown.
        code_ = ssoQueryValue(location, codeKey);
        return location;
    }

    PrivateHome home_;
    OrchsimProcess orchsim_;
    std::string code_;
    std::string verifier_;
};

TEST_F(CliSsoTest, LoginSsoFinishesWithTheRedirectHandedOver)
{
    auto login = program("veltrane-cli", {"login", "--sso", "--customer", "demo"});
    const std::string location = signInAtProvider(*login);
    // rfind with position 0 returns 0 only when location starts with the given prefix.
    ASSERT_EQ(location.rfind("com.pexlin://redirect?code=", 0), 0u) << location;

    auto handOver = program("veltrane-cli", {"redirect", location});
    EXPECT_EQ(handOver->waitExit(kSsoLimit), 0) << handOver->output();
    EXPECT_EQ(login->waitExit(kSsoLimit), 0) << login->output() << login->errors();
    EXPECT_NE(login->output().find("Signed in with the browser sign-on (customer demo)"), std::string::npos)
        << login->output();

    const auto exchange = orchsim_.requestsTo("/api/mobile/v2/auth");
    ASSERT_EQ(exchange.size(), 1u);
    // The verifier is read from the JSON body of the single exchange; the test expects 60
    // characters.
    verifier_ = ssoQueryValue(exchange[0].body, "\"codeVerifier\":\"");
    EXPECT_EQ(verifier_.size(), 60u);
    // The session token is the client's now: the library's sign-in state uses it.
    auto token = program("veltrane-reg", {"get", "--protected", "AuthToken"});
    ASSERT_EQ(token->waitExit(kSsoLimit), 0);
    EXPECT_NE(token->output().find(orchsim_.issuedTokens().back()), std::string::npos);
}

TEST_F(CliSsoTest, ARedirectWithAnotherStateIsRefusedAndNothingWaitsAfterwards)
{
    auto login = program("veltrane-cli", {"login", "--sso", "--customer", "demo"});
    std::string location = signInAtProvider(*login);
    const size_t state = location.find("state=");
    ASSERT_NE(state, std::string::npos) << location;
    // Overwrites the ten characters after "state=", so the handed-over state no longer matches the
    // one the login issued.
    location.replace(state + 6, 10, "0000000000");

    // The hand-over itself succeeds; it is the waiting login that refuses the address, and it
    // sends no exchange request.
    EXPECT_EQ(program("veltrane-cli", {"redirect", location})->waitExit(kSsoLimit), 0);
    EXPECT_EQ(login->waitExit(kSsoLimit), 1);
    EXPECT_NE(login->output().find("Sign-in failed with code 24574"), std::string::npos) << login->output();
    EXPECT_TRUE(orchsim_.requestsTo("/api/mobile/v2/auth").empty());

    // No sign-on waits now, and addresses of another kind are not handed over.
    auto late = program("veltrane-cli", {"redirect", location});
    // Once the login has ended, nothing takes the same address, so redirect exits 1; an address of
    // another scheme is refused earlier with exit 2.
    EXPECT_EQ(late->waitExit(kSsoLimit), 1);
    EXPECT_NE(late->output().find("No browser sign-on of this user is waiting"), std::string::npos);
    EXPECT_EQ(program("veltrane-cli", {"redirect", "https://example.org/"})->waitExit(kSsoLimit), 2);
}

// DingTalk from the terminal: with several organisations the login names
// them and stops; with one named it signs in through DingTalk's page.
TEST_F(CliSsoTest, LoginDingTalkListsTheOrganisationsThenSignsInWithTheOneNamed)
{
    // Removes the sso entry and offers two --dingtalk organisations, so a login without
    // --organization cannot pick one.
    ASSERT_TRUE(orchsim_.patchScenario(
        R"({"customers":{"demo":{"sso":null,"dingTalk":[
             {"organizationName":"North","organizationId":"n1","identityProvider":"dt-north"},
             {"organizationName":"South","organizationId":"s2","identityProvider":"dt-south"}]}}})"))
        << orchsim_.lastError();
    auto choose = program("veltrane-cli", {"login", "--dingtalk", "--customer", "demo"});
    // The login exits 1 after listing each organisation's id and name in scenario order.
    EXPECT_EQ(choose->waitExit(kSsoLimit), 1);
    EXPECT_NE(choose->output().find("choose one with --organization:\n  n1  North\n  s2  South"), std::string::npos)
        << choose->output();

    auto login = program("veltrane-cli", {"login", "--dingtalk", "--organization", "s2", "--customer", "demo"});
    const std::string location = signInAtProvider(*login, "/dingtalk/", "authCode=");
    ASSERT_EQ(location.rfind("com.pexlin://redirect?", 0), 0u) << location;
    EXPECT_EQ(program("veltrane-cli", {"redirect", location})->waitExit(kSsoLimit), 0);
    EXPECT_EQ(login->waitExit(kSsoLimit), 0) << login->output() << login->errors();
    EXPECT_NE(login->output().find("Signed in with DingTalk (customer demo)"), std::string::npos) << login->output();
    const auto exchange = orchsim_.requestsTo("/api/mobile/v2/auth");
    ASSERT_EQ(exchange.size(), 1u);
    // The organisation chosen on the command line is carried into the token exchange.
    EXPECT_NE(exchange[0].body.find("\"organizationId\":\"s2\""), std::string::npos) << exchange[0].body;
    // --organization without --dingtalk is rejected with exit 2.
    EXPECT_EQ(program("veltrane-cli", {"login", "--organization", "s2", "--customer", "demo"})->waitExit(kSsoLimit), 2);
}

}  // namespace
}  // namespace vt::test
