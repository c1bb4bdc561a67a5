// CHttpClient over plain HTTP against raw loopback servers: the exact request
// bytes, replies of every status, keep-alive, redirects, the environment's
// proxy and the bound of in-memory replies.
#include "orch/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <strings.h>
#include <unistd.h>

#include "core/settings_store.h"
#include "platform/error_codes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"

using namespace vt;
using vt::test::LoopbackServer;
using vt::test::RawRequest;

namespace {

// Exercises CHttpClient against loopback servers that record the raw requests and answer with
// canned replies. Each test builds a LoopbackServer with a handler and calls Post,
// PostWithHeaders, Get or PutFile. It then compares the recorded request line, the header lines
// the client chose and the body, along with the returned result, status, reply and raw headers.
// HttpClientTest holds a ScopedNoProxy so that requests reach the loopback port directly unless a
// test sets its own proxy. The two user-agent strings are matched literally: Post and
// PostWithHeaders send the first, Get sends the second.
const std::string kBrowserAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/75.0.3770.80 Safari/537.36";
const std::string kSessionAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)";

// The header lines the client chose, in wire order: all but the ones the
// HTTP library writes itself (Host, its default Accept, Content-Length).
std::vector<std::string> chosenLines(const RawRequest& request)
{
    std::vector<std::string> lines;
    for (const std::string& line : request.headerLines()) {
        // Library lines are dropped by name, case-insensitively for Host and Content-Length.
        // Accept is dropped only when it is exactly the default value, so a client-chosen line
        // such as Accept:image/png is kept.
        const bool library = strncasecmp(line.c_str(), "Host:", 5) == 0 || line == "Accept: */*" ||
                             strncasecmp(line.c_str(), "Content-Length:", 15) == 0;
        if (!library)
            lines.push_back(line);
    }
    return lines;
}

// Records every request of a connection and answers each with `reply`.
LoopbackServer::Handler answering(std::string reply)
{
    // The handler serves one connection. It loops so that a kept-alive connection can carry
    // several requests, and it stops when a request comes in incomplete or the reply cannot be
    // sent.
    return [reply](int socket, LoopbackServer& server) {
        for (;;) {
            const RawRequest request = vt::test::readRequest(socket);
            if (!request.complete)
                return;
            server.record(request);
            if (!vt::test::sendAll(socket, reply))
                return;
        }
    };
}

class HttpClientTest : public ::testing::Test {
protected:
    vt::test::ScopedNoProxy noProxy_;
};

using HttpClientHeaders = HttpClientTest;

TEST_F(HttpClientHeaders, PostSendsItsLinesExactlyAndInOrder)
{
    struct Case {
        const char* what;
        bool json;
        std::string customerId, serial, line1, line2, line3;
        std::vector<std::string> expected;
    };
    // The cases show how Post puts its lines together. First comes the user agent, then the
    // Content-Type chosen by json, then the three caller slots with any trailing CR or LF
    // stripped, then customerId and sn only when they are non-empty. A slot whose name matches an
    // earlier line case-insensitively is dropped, as content-type is in the third case.
    const std::vector<Case> cases = {
        {"every slot filled, lines with and without a line end", true, "42", "SN-1", "X-DV-AUTH-HEADER:tok\r\n",
         "type:windows\n", "mobileVersion:1.0.0",
         {kBrowserAgent, "Content-Type:application/json", "X-DV-AUTH-HEADER:tok", "type:windows",
          "mobileVersion:1.0.0", "customerId:42", "sn:SN-1"}},
        {"form body, empty customer ID, serial and slots", false, "", "", "", "", "",
         {kBrowserAgent, "Content-Type:application/x-www-form-urlencoded"}},
        {"a name already present is not added again; an empty slot is skipped", true, "", "SN-2",
         "content-type: text/plain", "", "type:windows",
         {kBrowserAgent, "Content-Type:application/json", "type:windows", "sn:SN-2"}},
        {"a line with an empty value is still sent", true, "", "", "X-DV-AUTH-HEADER:", "", "",
         {kBrowserAgent, "Content-Type:application/json", "X-DV-AUTH-HEADER:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(answering(vt::test::httpReply(200, "{}")));
        settings().writeProtectedString("AuthUrl", server.url("/api/mobile/v2/auth"));  // may carry the token
        CHttpClient client;
        std::string reply;
        uint32_t status = 0;
        // A non-ASCII body checks that the bytes arrive unchanged.
        const std::string body = "{\"customerId\":\"é\"}";
        // A result of 0 means success. The query string must survive into the request line.
        EXPECT_EQ(client.Post(server.url("/api/mobile/v2/auth?x=1"), body, reply, status, c.customerId, c.serial,
                              c.json, c.line1, c.line2, c.line3),
                  0u);
        EXPECT_EQ(status, 200u);
        EXPECT_EQ(reply, "{}");
        const auto requests = server.recorded();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].requestLine(), "POST /api/mobile/v2/auth?x=1 HTTP/1.1");
        EXPECT_EQ(chosenLines(requests[0]), c.expected);
        EXPECT_EQ(requests[0].body, body);
    }
}

TEST_F(HttpClientHeaders, PostWithHeadersIsJsonWithTheListInOrder)
{
    LoopbackServer server(answering(vt::test::httpReply(200, "")));
    settings().writeProtectedString("AuthUrl", server.url("/api/mobile/v2/auth"));
    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    // PostWithHeaders always sends JSON and applies the same rules to its list: empty entries are
    // skipped, line ends are trimmed, and list order is kept.
    EXPECT_EQ(client.PostWithHeaders(server.url("/api/x"), "", reply, status,
                                     {"sn:S", "", "type:windows\r\n", "X-DV-FORGOTPASSWORD-TOKEN:t", "customerId:7"}),
              0u);
    const auto requests = server.recorded();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(chosenLines(requests[0]), (std::vector<std::string>{kBrowserAgent, "Content-Type:application/json",
                                                                   "sn:S", "type:windows",
                                                                   "X-DV-FORGOTPASSWORD-TOKEN:t", "customerId:7"}));
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(HttpClientHeaders, GetCarriesTheSessionAgentAndItsTwoLines)
{
    LoopbackServer server(answering(vt::test::httpReply(200, "pong")));
    CHttpClient client;
    std::string reply = "stale";
    uint32_t status = 0;
    // Get takes two extra lines, and the empty second one adds nothing. The stale reply is
    // replaced, not appended to.
    EXPECT_EQ(client.Get(server.url("/static/version/privacyversion.json"), reply, status, "Accept:image/png", ""),
              0u);
    EXPECT_EQ(reply, "pong");
    const auto requests = server.recorded();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine(), "GET /static/version/privacyversion.json HTTP/1.1");
    EXPECT_EQ(chosenLines(requests[0]), (std::vector<std::string>{kSessionAgent, "Accept:image/png"}));
}

TEST_F(HttpClientHeaders, MalformedLinesEndTheCallBeforeAnythingIsSent)
{
    LoopbackServer server(answering(vt::test::httpReply(200, "")));
    CHttpClient client;
    // Each line is malformed. A CR or LF inside would split it into an injected header, and a line
    // with no colon or no name is not a header at all. Every method must reject it with
    // kErrorInvalidParameter before connecting, which the zero connection count confirms. Post
    // also resets status from 7 to 0 on this early failure.
    for (const std::string line : {"X-A:1\r\nInjected:1", "X-A:1\nInjected:1", "NoColon", ":no-name"}) {
        SCOPED_TRACE(line);
        std::string reply;
        uint32_t status = 7;
        EXPECT_EQ(client.Post(server.url(), "", reply, status, "", "", true, line), platform::kErrorInvalidParameter);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(client.PostWithHeaders(server.url(), "", reply, status, {line}), platform::kErrorInvalidParameter);
        EXPECT_EQ(client.Get(server.url(), reply, status, "", line), platform::kErrorInvalidParameter);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(HttpClientTest, AServerErrorIsAnExchangeWithItsStatusBodyAndRawHeaders)
{
    const std::string body = "{\"code\":500,\"message\":\"boom\"}";
    LoopbackServer server(answering(vt::test::httpReply(500, body, "Content-Type: application/json\r\n")));
    CHttpClient client;
    std::string reply, rawHeaders = "stale";
    uint32_t status = 0;
    // A 500 reply still returns 0, because the exchange itself worked and the status carries the
    // error. The raw headers are the status line and header lines, ending with the blank line.
    EXPECT_EQ(client.Post(server.url("/api/x"), "{}", reply, status, "", "", true, "", "", "", &rawHeaders), 0u);
    EXPECT_EQ(status, 500u);
    EXPECT_EQ(reply, body);
    EXPECT_EQ(rawHeaders, "HTTP/1.1 500 Status\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nContent-Type: application/json\r\n\r\n");
}

// The connection belongs to the thread: the client objects a worker makes
// one after another (a heartbeat's, one per beat) share it; another thread
// opens its own.
TEST_F(HttpClientTest, AThreadKeepsItsConnectionAliveAcrossClientsAndAnotherThreadOpensItsOwn)
{
    LoopbackServer server(answering(vt::test::httpReply(200, "ok")));
    std::string reply;
    uint32_t status = 0;
    for (int i = 0; i < 3; ++i) {
        // A new client on each pass, yet all three posts share one connection.
        CHttpClient client;
        ASSERT_EQ(client.Post(server.url("/hb"), "", reply, status, "1", "s", true), 0u);
    }
    // Different time-outs still reuse the thread's connection.
    CHttpClient same(4000, 4000);
    ASSERT_EQ(same.Get(server.url("/hb"), reply, status), 0u);
    EXPECT_EQ(server.connections(), 1);
    // A body (credentials, a form) goes on a connection of its own, so that
    // a kept connection found dead never makes libcurl send it twice.
    ASSERT_EQ(same.Post(server.url("/auth"), R"({"user":"x"})", reply, status, "1", "s", true), 0u);
    EXPECT_EQ(server.connections(), 2);
    uint32_t otherResult = 1;
    std::thread([&] {
        CHttpClient other;
        std::string otherReply;
        uint32_t otherStatus = 0;
        otherResult = other.Get(server.url("/hb"), otherReply, otherStatus);
    }).join();
    EXPECT_EQ(otherResult, 0u);
    EXPECT_EQ(server.connections(), 3);
    // The other thread's Get opened the third connection. All six requests were recorded: three
    // posts, the Get, the post with a body and the other thread's Get.
    EXPECT_EQ(server.recorded().size(), 6u);
}

TEST_F(HttpClientTest, ARedirectIsFollowedAndTheRawHeadersAreTheFinalReplys)
{
    LoopbackServer server([](int socket, LoopbackServer&) {
        for (;;) {
            const RawRequest request = vt::test::readRequest(socket);
            if (!request.complete)
                return;
            // Only the first request goes to /old. The server answers any later request with that
            // request's own line, so the reply shows what was sent after the 302.
            const bool first = request.requestLine().starts_with("POST /old");
            const std::string reply = first ? vt::test::httpReply(302, "", "Location: /new\r\n")
                                            : vt::test::httpReply(200, request.requestLine());
            if (!vt::test::sendAll(socket, reply))
                return;
        }
    });
    CHttpClient client;
    std::string reply, rawHeaders;
    uint32_t status = 0;
    EXPECT_EQ(client.Post(server.url("/old"), "a=b", reply, status, "", "", false, "", "", "", &rawHeaders), 0u);
    EXPECT_EQ(status, 200u);
    // The 302 to a POST was followed as a GET to /new.
    EXPECT_EQ(reply, "GET /new HTTP/1.1");
    // rawHeaders holds the final reply's headers, not those of the 302.
    EXPECT_TRUE(rawHeaders.starts_with("HTTP/1.1 200 ")) << rawHeaders;
}

TEST_F(HttpClientTest, RedirectsThatAreNotFollowedEndTheExchange)
{
    LoopbackServer server([](int socket, LoopbackServer&) {
        for (;;) {
            const RawRequest request = vt::test::readRequest(socket);
            if (!request.complete)
                return;
            // Every address sends the client one step further, forever.
            if (!vt::test::sendAll(socket, vt::test::httpReply(302, "", "Location: /again\r\n")))
                return;
        }
    });
    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    // The endless loop ends with kHttpRedirectFailed, and status keeps the last 302 that was seen.
    EXPECT_EQ(client.Get(server.url("/loop"), reply, status), platform::kHttpRedirectFailed);
    EXPECT_EQ(status, 302u);

    // An upload is not sent again to wherever a redirect points.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vt-put-" + std::to_string(::getpid()) + ".zip");
    { std::ofstream(file) << "zip"; }
    // The temporary file's name carries the process id so that parallel runs do not collide.
    // PutFile ends with the same number and status as the loop above.
    EXPECT_EQ(client.PutFile(server.url("/upload"), file, reply, status), platform::kHttpRedirectFailed);
    EXPECT_EQ(status, 302u);
    std::filesystem::remove(file);
}

TEST_F(HttpClientTest, TheEnvironmentsProxyCarriesTheRequest)
{
    LoopbackServer proxy(answering(vt::test::httpReply(200, "via proxy")));
    // http_proxy set here overrides the fixture's no-proxy setting. The proxy receives the
    // absolute URL in its request line, so the client never looks up the .invalid host.
    vt::test::ScopedEnv env("http_proxy", proxy.url(""));
    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    EXPECT_EQ(client.Post("http://orch.invalid/api/mobile/v1/orchinfo", "customerId=1", reply, status, "", "sn1",
                          false),
              0u);
    EXPECT_EQ(reply, "via proxy");
    const auto requests = proxy.recorded();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine(), "POST http://orch.invalid/api/mobile/v1/orchinfo HTTP/1.1");
    EXPECT_EQ(requests[0].body, "customerId=1");
}

TEST_F(HttpClientTest, RepliesAreBoundedInMemory)
{
    // An endless chunked body: the client stops reading at the bound.
    LoopbackServer endless([](int socket, LoopbackServer&) {
        if (!vt::test::readRequest(socket).complete)
            return;
        std::string chunk(64 * 1024, 'x');
        // Each chunk is 64 KiB, and 10000 is that length in hex, as chunked encoding writes its
        // chunk-size line.
        std::string framed = "10000\r\n" + chunk + "\r\n";
        if (!vt::test::sendAll(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
            return;
        // Keeps sending until a send fails once the client has stopped at the bound.
        while (vt::test::sendAll(socket, framed)) {
        }
    });
    // A body announced above the bound is refused before it is read.
    LoopbackServer announced([](int socket, LoopbackServer& server) {
        if (!vt::test::readRequest(socket).complete)
            return;
        // The announced length lies above the bound, so the client must refuse on the header
        // alone. The handler then waits instead of closing, so nothing but that refusal can end
        // the call.
        vt::test::sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 40000000\r\n\r\nxyz");
        server.waitForStop();
    });
    std::string reply;
    uint32_t status = 0;
    {
        CHttpClient client;
        EXPECT_EQ(client.Get(endless.url(), reply, status), platform::kHttpInvalidServerResponse);
        EXPECT_EQ(status, 200u);
        EXPECT_LE(reply.size(), kHttpMaxReplyBytes);
        // Most of the bound must have been read before stopping: no more than 128 KiB short of it.
        EXPECT_GT(reply.size(), kHttpMaxReplyBytes - 128 * 1024);
        EXPECT_EQ(client.Get(announced.url(), reply, status), platform::kHttpInvalidServerResponse);
    }
    {
        CHttpClient client;
        // With the limit at 1000, a 1000-byte body is accepted. At 999 the same body is refused,
        // so a body exactly at the limit is allowed.
        client.setReplyLimit(1000);
        LoopbackServer exact(answering(vt::test::httpReply(200, std::string(1000, 'y'))));
        EXPECT_EQ(client.Get(exact.url(), reply, status), 0u);
        EXPECT_EQ(reply.size(), 1000u);
        client.setReplyLimit(999);
        EXPECT_EQ(client.Get(exact.url(), reply, status), platform::kHttpInvalidServerResponse);
    }
}

}  // namespace
