// The auth directory lookup over real HTTP on loopback: primary then backup,
// the request the directory sees, the address made of its reply, and the
// debug address that skips it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <tuple>

#include "core/host_facts.h"
#include "core/settings_store.h"
#include "orch/http_client.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/error_codes.h"
#include "tests/orch/orch_test_env.h"
#include "tests/orch_http/orch_http_support.h"
#include "tests/support/http_test_server.h"

using namespace vt;

namespace {

// Both directories live on one server under different prefixes, so the requests to each can be
// counted separately.
const std::string kPrimaryPath = "/primary/api/mobile/v1/orchinfo";
const std::string kBackupPath = "/backup/api/mobile/v1/orchinfo";

using Answer = std::function<void(httplib::Response&)>;

// Returns a handler that answers with a fixed status and a JSON body.
Answer reply(int status, std::string body)
{
    return [status, body](httplib::Response& response) {
        response.status = status;
        response.set_content(body, "application/json");
    };
}

class DirectoryLookupTest : public ::testing::Test {
protected:
    // Serves both directories; `primary` or `backup` unset means that
    // directory does not listen at all.
    void serve(Answer primary, Answer backup)
    {
        // Routes are registered before start. A directory with no answer gets a closed URL
        // instead, so the connection to it fails.
        auto route = [this](const std::string& path, Answer answer) {
            server_.routes().Post(path, [this, answer](const httplib::Request& request, httplib::Response& response) {
                requests_.keep(request);
                answer(response);
            });
        };
        if (primary)
            route(kPrimaryPath, primary);
        if (backup)
            route(kBackupPath, backup);
        server_.start();
        settings().writeString("AuthDirectoryPrimary",
                               primary ? server_.url(kPrimaryPath) : test::closedUrl(kPrimaryPath));
        settings().writeString("AuthDirectoryBackup", backup ? server_.url(kBackupPath) : test::closedUrl(kBackupPath));
    }

    // An empty headerCustomerId means the request carries no customerId header.
    DirectoryResult lookUp(const std::string& customerIdText = "Acme01", const std::string& headerCustomerId = "")
    {
        CHttpClient client;
        return OrchestratorEndpoint::ResolveOrchestrator(client, customerIdText, headerCustomerId,
                                                         HostFacts::GetSerial());
    }

    test::OrchTestEnv env_;
    test::RequestLog requests_;
    test::HttpTestServer server_;  // last: stops before what its handlers use goes
};

TEST_F(DirectoryLookupTest, PrimaryDownThenBackupAnswers)
{
    serve(nullptr, reply(200, R"({"orchDomain":"10.9.8.7","customerId":42})"));
    CHttpClient client;
    DirectoryResult lookup;
    // An IP-literal domain produces an http address, and the result is also stored as the auth
    // URL.
    EXPECT_EQ(OrchestratorEndpoint::ResolveAuthUrl(client, "Acme01", "", HostFacts::GetSerial(), lookup),
              "http://10.9.8.7/api/mobile/v2/auth");
    EXPECT_TRUE(lookup.succeeded());
    EXPECT_EQ(lookup.reply, R"({"orchDomain":"10.9.8.7","customerId":42})");
    EXPECT_EQ(requests_.count(kBackupPath), 1u);
    EXPECT_EQ(OrchestratorEndpoint::StoredAuthUrl(), "http://10.9.8.7/api/mobile/v2/auth");
}

TEST_F(DirectoryLookupTest, PrimaryThatFailsOrAnswersIsTriedFirst)
{
    struct Case {
        const char* what;
        int primaryStatus;
        size_t backupRequests;
    };
    const Case cases[] = {
        {"primary answers: the backup is never asked", 200, 0},
        {"primary 500: the backup answers", 500, 1},
        {"primary 404: the backup answers", 404, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row has its own server and request log, so the counts do not mix with the fixture's
        // server.
        test::RequestLog requests;
        test::HttpTestServer server;
        for (const auto& [path, status, domain] : {std::tuple{kPrimaryPath, c.primaryStatus, "primary.example"},
                                                   std::tuple{kBackupPath, 200, "backup.example"}}) {
            const std::string body = std::string(R"({"orchDomain":")") + domain + R"("})";
            // body and code are captured as copies because a structured binding cannot be captured
            // by a lambda before C++20.
            const int code = status;
            server.routes().Post(path,
                                 [&requests, body, code](const httplib::Request& request, httplib::Response& response) {
                                     requests.keep(request);
                                     response.status = code;
                                     response.set_content(body, "application/json");
                                 });
        }
        server.start();
        settings().writeString("AuthDirectoryPrimary", server.url(kPrimaryPath));
        settings().writeString("AuthDirectoryBackup", server.url(kBackupPath));

        const DirectoryResult lookup = lookUp();
        EXPECT_TRUE(lookup.succeeded());
        EXPECT_EQ(requests.count(kPrimaryPath), 1u);
        EXPECT_EQ(requests.count(kBackupPath), c.backupRequests);
        // A host name, unlike an IP literal, gets https. Primary 500 and 404 both lead on to the
        // backup.
        EXPECT_EQ(OrchestratorEndpoint::AuthUrlFromDirectoryReply(lookup.reply),
                  c.backupRequests ? "https://backup.example/api/mobile/v2/auth"
                                   : "https://primary.example/api/mobile/v2/auth");
    }
}

TEST_F(DirectoryLookupTest, BothFailingGivesTheBackupsOutcome)
{
    // Both fail with a status. The outcome reported is the backup's: result 0 because the
    // transport worked, status 503 and the backup's body.
    serve(reply(500, R"({"code":1,"message":"primary broken"})"),
          reply(503, R"({"code":2001,"message":"Directory busy","message_cn":"目录忙"})"));
    settings().writeProtectedString("AuthUrl", "https://earlier.example/api/mobile/v2/auth");
    CHttpClient client;
    DirectoryResult lookup;
    EXPECT_EQ(OrchestratorEndpoint::ResolveAuthUrl(client, "Acme01", "", "SN1", lookup), "");
    EXPECT_EQ(lookup.result, 0u);
    EXPECT_EQ(lookup.status, 503u);
    EXPECT_EQ(lookup.reply, R"({"code":2001,"message":"Directory busy","message_cn":"目录忙"})");
    // FailureText picks the backup reply's own text because that reply carries a code and a
    // message.
    EXPECT_EQ(ServerResult::FailureText(lookup.result, lookup.status, lookup.reply), "2001 Directory busy");
    // A failed lookup leaves the address of the last good one.
    EXPECT_EQ(OrchestratorEndpoint::StoredAuthUrl(), "https://earlier.example/api/mobile/v2/auth");
}

TEST_F(DirectoryLookupTest, BothDownGivesTheTransportResult)
{
    serve(nullptr, nullptr);
    const DirectoryResult lookup = lookUp();
    // Nothing listens at either address, so a transport result is reported. FailureText maps that
    // result to the time-out text.
    EXPECT_EQ(lookup.result, platform::kInternetCannotConnect);
    EXPECT_FALSE(lookup.succeeded());
    EXPECT_EQ(ServerResult::FailureText(lookup.result, lookup.status, lookup.reply),
              "Request time out.The network or the server might be unavailable");
}

TEST_F(DirectoryLookupTest, TheDirectorySeesAFormWithTheTypedIdAndTheSerial)
{
    // The primary always answers 500, so each lookup asks both directories. That makes four
    // requests, and the second two belong to the second lookup.
    serve(reply(500, "{}"), reply(200, R"({"orchDomain":"o.example"})"));
    const std::string serial = HostFacts::GetSerial();
    ASSERT_EQ(serial.size(), 32u);

    lookUp("Acme 01", "");        // the login: no customerId header
    lookUp("Acme 01", "Acme 01");  // the password reset: the typed ID as header too
    const auto seen = requests_.all();
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].path, i % 2 == 0 ? kPrimaryPath : kBackupPath);
        // The typed ID goes into the form as typed, space included, followed by the serial and the
        // fixed model.
        EXPECT_EQ(seen[i].body, "customerId=Acme 01&sn=" + serial + "&model=windows");
        EXPECT_EQ(seen[i].contentType, "application/x-www-form-urlencoded");
        EXPECT_EQ(seen[i].serial, serial);
        EXPECT_EQ(seen[i].hasCustomerId, i >= 2);
        EXPECT_EQ(seen[i].customerId, i >= 2 ? "Acme 01" : "");
    }
}

TEST_F(DirectoryLookupTest, RepliesOfEveryShapeBecomeAnAddress)
{
    struct Case {
        std::string reply;
        std::string authUrl;
    };
    // An IP literal gets http. Another host gets https with any trailing slash dropped. An
    // existing https prefix is kept, and a domain that merely begins with http gets no scheme
    // added. A missing domain leaves the host empty, and a domain nested under data is still
    // found.
    const Case cases[] = {
        {R"({"orchDomain":"10.1.2.3","customerId":7})", "http://10.1.2.3/api/mobile/v2/auth"},
        {R"({"customerId":7,"orchDomain":"orch.example.com/"})", "https://orch.example.com/api/mobile/v2/auth"},
        {R"({"orchDomain":"https://orch.example.com"})", "https://orch.example.com/api/mobile/v2/auth"},
        {R"({"orchDomain":"httpbin-orch.example.com"})", "httpbin-orch.example.com/api/mobile/v2/auth"},
        {R"({"customerId":7})", "https:///api/mobile/v2/auth"},
        {R"({"data":{"orchDomain":"nested.example"}})", "https://nested.example/api/mobile/v2/auth"},
    };
    struct Current {
        std::mutex mutex;
        std::string reply;
    };
    // Shared with the handler, which runs on the server's thread, so each row can swap the reply
    // under the mutex.
    auto current = std::make_shared<Current>();
    // Only the backup listens, so every lookup reaches it through the failed primary.
    serve(nullptr, [current](httplib::Response& response) {
        std::lock_guard<std::mutex> guard(current->mutex);
        response.set_content(current->reply, "application/json");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        {
            std::lock_guard<std::mutex> guard(current->mutex);
            current->reply = c.reply;
        }
        CHttpClient client;
        DirectoryResult lookup;
        EXPECT_EQ(OrchestratorEndpoint::ResolveAuthUrl(client, "7", "", "SN", lookup), c.authUrl);
        EXPECT_EQ(OrchestratorEndpoint::StoredAuthUrl(), c.authUrl);
    }
}

TEST_F(DirectoryLookupTest, DebugAddressSkipsTheDirectory)
{
    serve(reply(200, R"({"orchDomain":"o.example"})"), reply(200, R"({"orchDomain":"o.example"})"));
    settings().writeString("DebugOrchUrl", "http://127.0.0.1:9/api/mobile/v2/auth");
    CHttpClient client;
    DirectoryResult lookup;
    // A non-zero status is set in advance so the test can show that the debug path resets the
    // lookup's status and reply.
    lookup.status = 77;
    EXPECT_EQ(OrchestratorEndpoint::ResolveAuthUrl(client, "Acme01", "Acme01", "SN", lookup),
              "http://127.0.0.1:9/api/mobile/v2/auth");
    EXPECT_EQ(lookup.status, 0u);
    EXPECT_EQ(lookup.reply, "");
    EXPECT_EQ(OrchestratorEndpoint::StoredAuthUrl(), "http://127.0.0.1:9/api/mobile/v2/auth");
    EXPECT_TRUE(requests_.all().empty());
    EXPECT_NE(env_.logText().find("DebugUrl:http://127.0.0.1:9/api/mobile/v2/auth"), std::string::npos);
}

TEST_F(DirectoryLookupTest, TheLookupIsLogged)
{
    serve(nullptr, reply(200, R"({"orchDomain":"o.example"})"));
    CHttpClient client;
    DirectoryResult lookup;
    OrchestratorEndpoint::ResolveAuthUrl(client, "Acme01", "", "SN-LOGGED", lookup);
    const std::string log = env_.logText();
    // The log holds the request form, the primary's failure with transport code 12029 and status
    // 0, the switch to the backup, the reply and the final address.
    for (const std::string& expected :
         {std::string("Query the orchestrator address from the auth directory"),
          std::string("customerId=Acme01&sn=SN-LOGGED&model=windows"),
          std::string("Failed to query the auth directory, error code:12029, status:0"),
          std::string("Trying the backup auth directory"), std::string("Auth directory reply: {\"orchDomain\""),
          std::string("Orchestrator address: https://o.example/api/mobile/v2/auth")})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
}

}  // namespace
