// Where the session token may go: the orchestrator's own origin (plain
// http for an orchestrator given by IPv4 address) only, never another
// origin a reply named (https or not), never over a redirect to another
// origin, and a body never follows a 307 or 308 to another origin. Real
// libcurl against loopback servers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/settings_store.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/error_codes.h"
#include "platform/http_engine.h"
#include "tests/orch/orch_test_env.h"
#include "tests/support/client_log_text.h"
#include "tests/support/http_test_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_ca.h"

using namespace vt;

namespace {

constexpr char kToken[] = "X-DV-AUTH-HEADER:tok-77";

// Answers every path with what arrived: the method, the token header (or
// "none"), the "sn" header and the body.
void echoRequests(test::HttpTestServer& server)
{
    const auto echo = [](const httplib::Request& request, httplib::Response& response) {
        const std::string token =
            request.has_header("X-DV-AUTH-HEADER") ? request.get_header_value("X-DV-AUTH-HEADER") : "none";
        response.set_content(request.method + " " + token + " " + request.get_header_value("sn") + " " + request.body,
                             "text/plain");
    };
    server.routes().Get("/land", echo);
    server.routes().Post("/land", echo);
}

class TokenOriginTest : public ::testing::Test {
protected:
    TokenOriginTest()
    {
        echoRequests(orchestrator_);
        const auto redirect = [this](const std::string& target, int status) {
            return [target, status, this](const httplib::Request&, httplib::Response& response) {
                response.set_redirect(target.starts_with("http") ? target : orchestrator_.url(target), status);
            };
        };
        orchestrator_.routes().Post("/same", redirect("/land", 302));
        orchestrator_.routes().Post("/same-307", redirect("/land", 307));
        orchestrator_.routes().Post("/other-host", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(orchestrator_.url("/land", "localhost"), 307);
        });
        orchestrator_.routes().Post("/other-port", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(other_.url("/land"), 302);
        });
        orchestrator_.routes().Post("/other-port-308", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(other_.url("/land"), 308);
        });
        orchestrator_.start();
        echoRequests(other_);
        other_.routes().set_logger([this](const httplib::Request&, const httplib::Response&) { ++otherHits_; });
        other_.start();
        settings().writeProtectedString("AuthUrl", orchestrator_.url("/api/mobile/v2/auth"));
    }

    // POST with the token, the serial and a body; the landing page's echo.
    std::string post(const std::string& url)
    {
        CHttpClient client;
        std::string reply;
        uint32_t status = 0;
        EXPECT_EQ(client.Post(url, "b=1", reply, status, "", "SN-5", false, kToken), 0u) << url;
        EXPECT_EQ(status, 200u) << url;
        return reply;
    }

    test::OrchTestEnv env_;
    test::ScopedNoProxy noProxy_;
    test::HttpTestServer orchestrator_;
    test::HttpTestServer other_;
    std::atomic<int> otherHits_{0};
};

TEST_F(TokenOriginTest, PlainHttpCarriesTheTokenOnlyToTheOrchestratorsOrigin)
{
    EXPECT_EQ(post(orchestrator_.url("/land")), "POST tok-77 SN-5 b=1");
    // Another port, or the same server by another name, is another origin.
    EXPECT_EQ(post(other_.url("/land")), "POST none SN-5 b=1");
    EXPECT_EQ(post(orchestrator_.url("/land", "localhost")), "POST none SN-5 b=1");
    EXPECT_EQ(test::clientLogCount("A credential header is not sent to " + other_.url("/land")), 1u);
}

TEST_F(TokenOriginTest, AnHttpsAddressOfAnotherOriginGetsNoCredential)
{
    test::TestCa ca;
    platform::setHttpExtraCaFile(ca.caFile());
    test::HttpTestServer secure(ca.good());
    echoRequests(secure);
    secure.start();
    // A filter list or gateway address that a reply names, with every
    // credential header the client has.
    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    ASSERT_EQ(client.PostWithHeaders(secure.url("/land", "localhost"), "b=1", reply, status,
                                     {kToken, "middleToken:mid-5", "X-DV-FORGOTPASSWORD-TOKEN:fp-3", "sn:SN-5"}),
              0u);
    EXPECT_EQ(reply, "POST none SN-5 b=1");
    EXPECT_EQ(test::clientLogCount("A credential header is not sent to " + secure.url("/land", "localhost")), 3u);
    platform::setHttpExtraCaFile({});
}

TEST_F(TokenOriginTest, ARedirectToAnotherOriginLeavesTheTokenBehind)
{
    struct Case {
        const char* path;
        const char* landed;
    };
    const Case cases[] = {
        {"/same", "GET tok-77 SN-5 "},           // same origin: kept; a 302 turns the POST into a GET
        {"/same-307", "POST tok-77 SN-5 b=1"},   // 307 keeps the method and the body
        {"/other-port", "GET none SN-5 "},       // another port: dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(post(orchestrator_.url(c.path)), c.landed);
    }
}

TEST_F(TokenOriginTest, ABodyIsNeverResentToAnotherOrigin)
{
    // A 307 or 308 to another host or port would carry the password body
    // there: the redirect is not followed and the other origin hears nothing.
    for (const char* path : {"/other-host", "/other-port-308"}) {
        SCOPED_TRACE(path);
        CHttpClient client;
        std::string reply;
        uint32_t status = 0;
        EXPECT_EQ(client.Post(orchestrator_.url(path), R"({"password":"s3cret"})", reply, status, "", "SN-5", true,
                              kToken),
                  platform::kHttpRedirectFailed);
        EXPECT_TRUE(status == 307 || status == 308) << status;
    }
    EXPECT_EQ(otherHits_.load(), 0);
    // Without a body the redirect goes on, without the token.
    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    EXPECT_EQ(client.Post(orchestrator_.url("/other-host"), "", reply, status, "", "SN-5", false, kToken), 0u);
    EXPECT_EQ(reply, "POST none SN-5 ");
}

TEST(PlainHttpOrchestrator, AnIpv4OrchestratorKeepsHttpAndIsWarnedAboutOnce)
{
    test::OrchTestEnv env;
    OrchestratorEndpoint::ResetPlainHttpWarningForTests();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(OrchestratorEndpoint::AuthUrlFromDirectoryReply(R"({"orchDomain":"10.1.2.3"})"),
                  "http://10.1.2.3/api/mobile/v2/auth");
    EXPECT_EQ(OrchestratorEndpoint::AuthUrlFromDirectoryReply(R"({"orchDomain":"orch.example"})"),
              "https://orch.example/api/mobile/v2/auth");
    EXPECT_EQ(test::clientLogCount("[WARN] The orchestrator http://10.1.2.3/api/mobile/v2/auth is an IPv4 address"),
              1u);
}

TEST(OriginOf, SchemeHostAndPortInLowerCaseWithDefaultPorts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://Orch.Example/api/x?q=1", "https://orch.example:443"},
        {"http://10.1.2.3/api", "http://10.1.2.3:80"},
        {"http://user:pw@10.1.2.3:8080/api", "http://10.1.2.3:8080"},
        {"https://[::1]:9443/x", "https://[::1]:9443"},
        {"https://[::1]/x", "https://[::1]:443"},
        {"no-scheme/x", ""},
        {"https:///api/mobile/v2/auth", ""},
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(OrchestratorEndpoint::OriginOf(url), origin) << url;
}

}  // namespace
