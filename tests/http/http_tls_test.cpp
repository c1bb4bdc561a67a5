// HTTPS with a throw-away CA: a trusted certificate works, every other one
// gives the number the windows react to, and https never falls back to http.
#include "orch/http_client.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include <memory>

#include "platform/error_codes.h"
#include "platform/http_engine.h"
#include "tests/support/http_test_server.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_ca.h"

using namespace vt;
using vt::test::HttpTestServer;
using vt::test::ServerCertificate;
using vt::test::TestCa;

namespace {

// Runs HTTPS exchanges against local servers whose certificates come from a TestCa created once
// per suite. Each test starts with the extra CA file pointing at that CA and VELTRANE_CA_FILE
// unset. Tests then swap the file, the environment variable or the server certificate and compare
// the returned number. Most tests go through CHttpClient, but the file-permission test calls the
// platform HTTP engine directly so it can read the refusal detail. serve starts a server with one
// route that echoes the request's sn header back as JSON, which shows the custom header arrived.
class HttpTls : public ::testing::Test {
protected:
    // The CA is built once per suite and shared by every test; TearDownTestSuite releases it.
    static void SetUpTestSuite() { ca_ = std::make_unique<TestCa>(); }
    static void TearDownTestSuite() { ca_.reset(); }
    void SetUp() override
    {
        // The variable is unset through the scoped holder, so a value from the surrounding
        // environment cannot add trust the test did not choose.
        caEnv_.unset("VELTRANE_CA_FILE");
        platform::setHttpExtraCaFile(ca_->caFile());
    }
    // Clears the extra CA file so that it does not carry over past this test.
    void TearDown() override { platform::setHttpExtraCaFile({}); }

    static std::unique_ptr<HttpTestServer> serve(const ServerCertificate& certificate)
    {
        auto server = std::make_unique<HttpTestServer>(certificate);
        // The handler echoes sn back, so the reply shows that both the TLS exchange and the
        // client's header went through.
        server->routes().Post("/api/mobile/v2/auth", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("{\"sn\":\"" + request.get_header_value("sn") + "\"}", "application/json");
        });
        server->start();
        return server;
    }

    static inline std::unique_ptr<TestCa> ca_;
    vt::test::ScopedNoProxy noProxy_;
    vt::test::ScopedEnv caEnv_;
};

TEST_F(HttpTls, ATrustedCertificateCarriesTheExchangeByNameAndByAddress)
{
    auto server = serve(ca_->good());
    // Both the address and the host name must pass the name check with the good certificate.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        CHttpClient client;
        std::string reply;
        uint32_t status = 0;
        EXPECT_EQ(client.Post(server->url("/api/mobile/v2/auth", host), "{}", reply, status, "", "SN-9", true), 0u);
        EXPECT_EQ(status, 200u);
        EXPECT_EQ(reply, "{\"sn\":\"SN-9\"}");
    }
}

TEST_F(HttpTls, TheExtraCaMayComeFromTheEnvironment)
{
    auto server = serve(ca_->good());
    // With the extra file cleared and the variable unset, the test CA is unknown, which gives
    // kInternetInvalidCa.
    platform::setHttpExtraCaFile({});
    std::string reply;
    uint32_t status = 0;
    {
        CHttpClient client;
        EXPECT_EQ(client.Post(server->url("/api/mobile/v2/auth"), "{}", reply, status, "", "", true),
                  platform::kInternetInvalidCa);
    }
    // Setting VELTRANE_CA_FILE alone is enough for a newly made client to trust the CA.
    vt::test::ScopedEnv env("VELTRANE_CA_FILE", ca_->caFile().string());
    CHttpClient client;
    EXPECT_EQ(client.Post(server->url("/api/mobile/v2/auth"), "{}", reply, status, "", "", true), 0u);
    EXPECT_EQ(status, 200u);
}

// The extra CA file is trusted only when nobody but its owner (this user or
// root) can have written it; otherwise only the system store counts and the
// failure says why.
TEST_F(HttpTls, AnExtraCaFileThatOthersCouldHaveWrittenIsNotTrusted)
{
    auto server = serve(ca_->good());
    vt::test::TempFolder folder;
    const auto copyOfCa = [&](const std::string& name, std::filesystem::perms mode) {
        const auto path = folder.path() / name;
        std::filesystem::copy_file(ca_->caFile(), path);
        std::filesystem::permissions(path, mode);
        return path;
    };
    // A symbolic link to the real CA file, which is refused even though its target would be
    // accepted.
    const auto link = folder.path() / "link.pem";
    std::filesystem::create_symlink(ca_->caFile(), link);
    const auto foreign = copyOfCa("foreign.pem", std::filesystem::perms(0644));
    // Only root can change a file's owner, so the foreign row is a file owned by another user only
    // under root. Otherwise it is an ordinary 0644 copy and is trusted.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    const struct {
        std::filesystem::path file;
        const char* refusal;  // nullptr: trusted
    } cases[] = {
        {copyOfCa("private.pem", std::filesystem::perms(0600)), nullptr},
        {copyOfCa("readable.pem", std::filesystem::perms(0644)), nullptr},
        {copyOfCa("group.pem", std::filesystem::perms(0664)), "others may write to it"},
        {copyOfCa("world.pem", std::filesystem::perms(0646)), "others may write to it"},
        {link, "it is a symbolic link"},
        {folder.path() / "missing.pem", "No such file"},
        {foreign, root ? "it belongs to another user" : nullptr},  // only root can give a file away
    };
    // 0644 is trusted: others may read the file, and only group or other write bits are refused,
    // as the 0664 and 0646 rows show.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        platform::setHttpExtraCaFile(c.file);
        // A session is opened after each setHttpExtraCaFile call, and the engine is used directly
        // so that response.detail can be checked.
        auto session = platform::httpEngine().openSession("test", {});
        platform::HttpRequest request;
        request.url = server->url("/api/mobile/v2/auth");
        request.method = platform::HttpMethod::Post;
        platform::HttpResponse response;
        session->perform(request, response);
        if (!c.refusal) {
            EXPECT_EQ(response.result, 0u) << response.detail;
            EXPECT_EQ(response.status, 200u);
        } else {
            EXPECT_EQ(response.result, platform::kInternetInvalidCa) << response.detail;
            // The detail names the file and the reason in the form "<path> is not used: <reason>".
            EXPECT_NE(response.detail.find(c.file.string() + " is not used: " + c.refusal), std::string::npos)
                << response.detail;
        }
    }
}

TEST_F(HttpTls, EveryUnacceptableCertificateHasItsNumber)
{
    const struct {
        const char* what;
        ServerCertificate certificate;
        uint32_t result;
    } cases[] = {
        {"signed by an unknown CA", ca_->untrusted(), platform::kInternetInvalidCa},
        {"expired", ca_->expired(), platform::kInternetCertDateInvalid},
        {"made out to another name", ca_->wrongName(), platform::kInternetCertNameInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = serve(c.certificate);
        CHttpClient client;
        std::string reply;
        uint32_t status = 0;
        EXPECT_EQ(client.Post(server->url("/api/mobile/v2/auth"), "{}", reply, status, "", "sn", true), c.result);
        // A refused certificate ends the exchange before any HTTP reply, so status stays 0 and
        // reply stays empty.
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(reply, "");
    }
}

TEST_F(HttpTls, APeerThatDoesNotSpeakTlsIsAChannelFailure)
{
    vt::test::LoopbackServer plain([](int socket, vt::test::LoopbackServer&) {
        // Reads whatever the client sends first and answers with plain HTTP, which the TLS
        // handshake cannot accept.
        char hello[512];
        if (::recv(socket, hello, sizeof(hello), 0) > 0)
            vt::test::sendAll(socket, vt::test::httpReply(400, "plain HTTP here"));
    });
    // The peer answers at once; the time-outs only bound a failure. They
    // leave room for loading the system's trust store, which the extra CA
    // joins, on a busy machine.
    CHttpClient client(10000, 10000);
    std::string reply;
    uint32_t status = 0;
    EXPECT_EQ(client.Get("https://127.0.0.1:" + std::to_string(plain.port()) + "/", reply, status),
              platform::kInternetSecurityChannelError);
    EXPECT_EQ(status, 0u);
}

TEST_F(HttpTls, ARedirectFromHttpsToHttpIsRefused)
{
    HttpTestServer plain;
    plain.routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("in the clear", "text/plain");
    });
    plain.start();
    HttpTestServer secure(ca_->good());
    const std::string target = plain.url("/file");
    // The secure route redirects to the plain server's http URL. target is declared before secure,
    // so it outlives the handler that captures it by reference.
    secure.routes().Get("/down", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(target);
    });
    secure.routes().Get("/up", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("secure", "text/plain");
    });
    secure.start();

    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    // The https-to-http redirect is refused with its own number, and nothing from the plain server
    // is returned.
    EXPECT_EQ(client.Get(secure.url("/down"), reply, status), platform::kInternetHttpsToHttpRedirect);
    EXPECT_EQ(reply, "");
    // The same client still completes an ordinary https request after the refusal.
    EXPECT_EQ(client.Get(secure.url("/up"), reply, status), 0u);
    EXPECT_EQ(reply, "secure");
}

}  // namespace
