// Downloads into files (progress, cancel, statuses), file uploads with the
// fixed attachment name, and what the transport writes to the client log.
#include "orch/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <strings.h>
#include <thread>

#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "platform/error_codes.h"
#include "tests/support/http_test_server.h"
#include "tests/support/client_log_text.h"
#include "tests/support/loopback_server.h"
#include "tests/support/memory_hive.h"
#include "tests/support/wait.h"
#include "tests/support/scoped_env.h"

using namespace vt;
using vt::test::LoopbackServer;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string patterned(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

// The log goes to a file of the test's own; the text comes back as UTF-8.
// The settings (the orchestrator's address, which decides where a token may
// go) live in memory.
class LogInTempFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        platform::setHive(&hive_);
        folder_ = fs::temp_directory_path() / ("vt-http-log-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        env_.set("XDG_DATA_HOME", folder_.string());
        ClientLog::setLogFilePath(folder_ / "clientUI.log");
        ClientLog::open();
    }
    void TearDown() override
    {
        ClientLog::close();
        fs::remove_all(folder_);
        platform::setHive(nullptr);
    }
    static std::string text() { return test::clientLogText(); }

private:
    vt::test::MemoryHive hive_;
    fs::path folder_;
    vt::test::ScopedEnv env_;
};

const auto* const g_log = ::testing::AddGlobalTestEnvironment(new LogInTempFolder);

class HttpTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("vt-http-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    vt::test::ScopedNoProxy noProxy_;
    fs::path folder_;
};

using HttpDownload = HttpTransferTest;

TEST_F(HttpDownload, WritesTheWholeBodyAndReportsItsProgress)
{
    const std::string installer = patterned(300 * 1024 + 17);
    vt::test::HttpTestServer server;
    server.routes().Get("/setup.exe", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(installer, "application/octet-stream");
    });
    server.start();
    CHttpClient client;
    EXPECT_EQ(client.lastResult(), kHttpNoResult);
    EXPECT_EQ(client.lastStatus(), 0u);
    uint32_t status = 0;
    const fs::path target = folder_ / "setup.exe";
    writeFile(target, "an older, longer installer that must be replaced entirely" + std::string(400 * 1024, 'o'));
    EXPECT_EQ(client.Download(server.url("/setup.exe"), target, status), 0u);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(readFile(target), installer);
    EXPECT_EQ(client.progress(), 100u);
    EXPECT_EQ(client.lastStatus(), 200u);
    EXPECT_EQ(client.lastResult(), 0u);
    EXPECT_FALSE(client.busy());
}

TEST_F(HttpDownload, AReplyOtherThan200CreatesNoFile)
{
    vt::test::HttpTestServer server;
    server.routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("not here", "text/plain");
    });
    server.routes().Get("/broken", [](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
    });
    server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/missing");
    });
    server.start();
    for (const auto& [path, expected] : {std::pair<std::string, uint32_t>{"/missing", 404}, {"/broken", 500},
                                         {"/moved", 404}}) {
        SCOPED_TRACE(path);
        CHttpClient client;
        uint32_t status = 0;
        const fs::path target = folder_ / "setup.exe";
        EXPECT_EQ(client.Download(server.url(path), target, status), 0u);
        EXPECT_EQ(status, expected);
        EXPECT_EQ(client.lastStatus(), expected);
        EXPECT_EQ(client.lastResult(), 0u);
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(HttpDownload, ABodyOfUnknownLengthIsRefused)
{
    vt::test::HttpTestServer server;
    server.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset < 4096)
                sink.write(std::string(1024, 'c').data(), 1024);
            else
                sink.done();
            return true;
        });
    });
    server.start();
    CHttpClient client;
    uint32_t status = 0;
    const fs::path target = folder_ / "setup.exe";
    EXPECT_EQ(client.Download(server.url("/chunked"), target, status), platform::kHttpHeaderNotFound);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(client.lastResult(), platform::kHttpHeaderNotFound);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_NE(LogInTempFolder::text().find("Failed to get file size, error code 12150"), std::string::npos);
}

TEST_F(HttpDownload, CancellingKeepsThePartReceived)
{
    // 64 KiB of a 1 MiB body, then nothing until the server goes away.
    LoopbackServer server([](int socket, LoopbackServer& srv) {
        if (!vt::test::readRequest(socket).complete)
            return;
        vt::test::sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + std::string(65536, 'p'));
        srv.waitForStop();
    });
    CHttpClient client;
    uint32_t status = 0, result = 99;
    const fs::path target = folder_ / "setup.exe";
    std::thread worker([&] { result = client.Download(server.url("/setup.exe"), target, status); });
    EXPECT_TRUE(vt::test::eventually([&] { return client.progress() != 0; })) << "no part of the body arrived";
    EXPECT_TRUE(client.busy());
    client.setCancel(true);
    worker.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(client.lastResult(), 0u);
    EXPECT_FALSE(client.busy());
    ASSERT_TRUE(fs::exists(target));
    EXPECT_GT(fs::file_size(target), 0u);
    EXPECT_LE(fs::file_size(target), 65536u);
    EXPECT_LT(client.progress(), 100u);
}

TEST_F(HttpDownload, ACancelSetBeforehandSendsNothing)
{
    LoopbackServer server([](int, LoopbackServer&) {});
    CHttpClient client;
    client.setCancel(true);
    uint32_t status = 5;
    EXPECT_EQ(client.Download(server.url("/setup.exe"), folder_ / "setup.exe", status),
              platform::kInternetOperationCancelled);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(client.lastResult(), platform::kInternetOperationCancelled);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_FALSE(fs::exists(folder_ / "setup.exe"));
}

TEST_F(HttpDownload, ADestinationThatCannotBeCreatedGivesTheSystemError)
{
    vt::test::HttpTestServer server;
    server.routes().Get("/setup.exe", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("bytes", "application/octet-stream");
    });
    server.start();
    CHttpClient client;
    uint32_t status = 0;
    EXPECT_EQ(client.Download(server.url("/setup.exe"), folder_ / "no-such-folder" / "setup.exe", status),
              platform::kErrorFileNotFound);
    EXPECT_EQ(status, 200u);
    EXPECT_NE(LogInTempFolder::text().find("Failed to create file error code 2"), std::string::npos);
}

TEST_F(HttpDownload, AReplyLongerThanTheBoundCreatesNoFile)
{
    vt::test::HttpTestServer server;
    server.routes().Get("/setup.exe", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(4096, 'b'), "application/octet-stream");
    });
    server.start();
    const fs::path target = folder_ / "setup.exe";
    for (const auto& [limit, expected] : {std::pair<uint64_t, uint32_t>{4095, platform::kHttpInvalidServerResponse},
                                          {4096, 0u}}) {
        SCOPED_TRACE(limit);
        CHttpClient client;
        client.setDownloadLimit(limit);
        uint32_t status = 0;
        EXPECT_EQ(client.Download(server.url("/setup.exe"), target, status), expected);
        EXPECT_EQ(status, 200u);
        EXPECT_EQ(fs::exists(target), expected == 0);
    }
    EXPECT_NE(LogInTempFolder::text().find("The download of 4096 bytes is larger than the 4095 allowed"),
              std::string::npos);
}

TEST_F(HttpDownload, TheFileIsPrivateAndALinkInItsPlaceIsNotFollowed)
{
    vt::test::HttpTestServer server;
    server.routes().Get("/setup.exe", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("installer bytes", "application/octet-stream");
    });
    server.start();
    CHttpClient client;
    uint32_t status = 0;
    const fs::path target = folder_ / "setup.exe";
    ASSERT_EQ(client.Download(server.url("/setup.exe"), target, status), 0u);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Someone put a link where the next download goes: the file it points
    // to stays as it was.
    const fs::path elsewhere = folder_ / "elsewhere";
    writeFile(elsewhere, "not yours");
    fs::remove(target);
    fs::create_symlink(elsewhere, target);
    EXPECT_NE(client.Download(server.url("/setup.exe"), target, status), 0u);
    EXPECT_EQ(readFile(elsewhere), "not yours");
}

using HttpPutFile = HttpTransferTest;

TEST_F(HttpPutFile, SendsTheFileAsTheFixedAttachment)
{
    LoopbackServer server([](int socket, LoopbackServer& srv) {
        const vt::test::RawRequest request = vt::test::readRequest(socket);
        srv.record(request);
        vt::test::sendAll(socket, vt::test::httpReply(200, "{\"code\":0}"));
    });
    const std::string bundle = patterned(150 * 1024 + 3);
    const fs::path source = folder_ / "20240101-host-logs.zip";
    writeFile(source, bundle);
    CHttpClient client;
    std::string reply;
    uint32_t status = 0;
    EXPECT_EQ(client.PutFile(server.url("/upload/abc?signature=s"), source, reply, status), 0u);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(reply, "{\"code\":0}");
    const auto requests = server.recorded();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine(), "PUT /upload/abc?signature=s HTTP/1.1");
    std::vector<std::string> chosen;
    for (const std::string& line : requests[0].headerLines()) {
        if (strncasecmp(line.c_str(), "Host:", 5) != 0 && line != "Accept: */*")
            chosen.push_back(line);
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{
                          "User-Agent: " + std::string(CHttpClient::kSessionAgent),
                          "Content-Type: application/zip",
                          "Content-Disposition: attachment; filename=\"windows_diagnosis.zip\"",
                          "Content-Length: " + std::to_string(bundle.size()),
                      }));
    EXPECT_TRUE(requests[0].body == bundle);
}

TEST_F(HttpPutFile, AMissingSourceFailsBeforeAnythingIsSent)
{
    LoopbackServer server([](int, LoopbackServer&) {});
    CHttpClient client;
    std::string reply = "stale";
    uint32_t status = 9;
    EXPECT_EQ(client.PutFile(server.url("/upload"), folder_ / "absent.zip", reply, status),
              platform::kErrorFileNotFound);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpLog, AFailureIsLoggedWithoutHeadersBodyOrQuery)
{
    vt::test::ScopedNoProxy noProxy;
    uint16_t port = 0;
    {
        LoopbackServer gone([](int, LoopbackServer&) {});
        port = gone.port();
    }
    CHttpClient client(300, 300);
    std::string reply;
    uint32_t status = 0;
    const std::string url = "http://user:pw-in-url@127.0.0.1:" + std::to_string(port) + "/api/login?code=abc123";
    settings().writeProtectedString("AuthUrl", url);  // the token goes out
    EXPECT_EQ(client.Post(url, "{\"password\":\"hunter2\"}", reply, status, "42", "SN", true,
                          "X-DV-AUTH-HEADER:s3cr3t-token"),
              platform::kInternetCannotConnect);
    const std::string log = LogInTempFolder::text();
    EXPECT_NE(log.find("HTTP POST http://127.0.0.1:" + std::to_string(port) + "/api/login failed, result 12029"),
              std::string::npos)
        << log;
    for (const char* secret : {"s3cr3t-token", "hunter2", "abc123", "pw-in-url"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
