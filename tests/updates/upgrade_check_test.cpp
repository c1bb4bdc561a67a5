// The upgrade check against the real orchsim on loopback: the request as
// the orchestrator sees it, every message to the window, the installer
// download and its checksum.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/host_facts.h"
#include "orch/http_client.h"
#include "platform/thread.h"
#include "tests/updates/updates_test_env.h"
#include "updates/upgrade_check.h"

namespace vt {
namespace {

using Received = test::RecordingWindow::Received;

// Version 1.2.0 is newer than the 1.1.0 that request() sends by default. "content" is served as
// the installer bytes that the download test compares.
constexpr const char* kOffer = R"({"upgrade":{"version":"1.2.0","minVersion":"1.0.0","releaseNoteEn":"Fixes\nMore",
    "releaseNote":"修复","checkingPeriod":120,"content":"installer bytes 1.2.0"}})";

class UpgradeCheckTest : public test::OrchsimUpdatesTest {
protected:
    // reportErrors is on by default so that failures reach the window. Individual cases switch it
    // off.
    UpgradeRequest request(platform::MessageTarget* target, const std::string& version = "1.1.0")
    {
        UpgradeRequest r;
        r.authUrl = orchsim().authUrl();
        r.clientVersion = version;
        r.customerId = "10001";
        r.window = target;
        r.reportErrors = true;
        return r;
    }
    // A reply of the upgrade service given as it stands.
    void scriptReply(const std::string& body, int status = 200)
    {
        ASSERT_TRUE(orchsim().addFault(R"({"path":"/s/mobile/v1/upgrade","status":)" + std::to_string(status) +
                                       R"(,"body":)" + nlohmann::json(body).dump() + "}"))
            << orchsim().lastError();
    }
    // Used in failure messages: for each message, the id, whether it was sent or posted, the code
    // and any text.
    static std::string summary(const std::vector<Received>& messages)
    {
        std::ostringstream out;
        for (const Received& m : messages)
            out << m.id << (m.sent ? " sent " : " posted ") << m.code << (m.text ? " \"" + *m.text + "\"" : "")
                << "; ";
        return out.str();
    }

    test::RecordingWindow window_;
};

TEST_F(UpgradeCheckTest, OfferIsSentAndTheHandlerAnswerIsTheResult)
{
    ASSERT_TRUE(orchsim().patchScenario(kOffer));
    // CheckForUpgrade returns whatever the window's handler answers to the offer.
    answerOffers(window_, [](const UpgradeInfo&) { return 1u; });
    EXPECT_EQ(CheckForUpgrade(request(&window_)), 1u);

    const auto messages = window_.received();
    ASSERT_EQ(messages.size(), 1u) << summary(messages);
    EXPECT_EQ(messages[0].id, kMsgUpgradeResult);
    // The offer is sent, not posted, so the check waits for the handler's answer.
    EXPECT_TRUE(messages[0].sent);
    EXPECT_EQ(messages[0].code, 0);
    ASSERT_TRUE(offerInfo(messages[0]));
    const UpgradeInfo& info = *offerInfo(messages[0]);
    EXPECT_EQ(info.currentVersion, "1.1.0");
    EXPECT_EQ(info.newVersion, "1.2.0");
    // The line break of the note is turned into CR LF.
    EXPECT_EQ(info.releaseNote, "Fixes\r\nMore");
    EXPECT_EQ(info.checkingPeriod, 120u);
    EXPECT_EQ(info.url, orchsim().url("/static/upgrade/setup.exe"));
    // 32 characters, the length of the digest that the download test compares with the file on
    // disk.
    EXPECT_EQ(info.checksum.size(), 32u);
    EXPECT_TRUE(info.newer);
    EXPECT_FALSE(info.force);
    EXPECT_FALSE(info.ignore);
    // This orchsim speaks plain http: the offer is told, but marked as one
    // that is never installed, and the log says why.
    EXPECT_EQ(info.refusal, "The upgrade to 1.2.0 was offered over an unencrypted connection (http) and is not installed");
    EXPECT_NE(env_.logText().find("Upgrade offer refused: The upgrade to 1.2.0 was offered over an unencrypted"),
              std::string::npos);

    const auto sent = requestsTo("/s/mobile/v1/upgrade");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The upgrade service takes a form-encoded body with type Custom and model windows, unlike the
    // JSON bodies of the notice and logo services.
    EXPECT_EQ(sent[0].body, "customerId=10001&type=Custom&model=windows&version=1.1.0");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent[0].header("customerId"), "10001");
    EXPECT_EQ(sent[0].header("sn"), HostFacts::GetSerial());

    // A handler that lets the login go on; Chinese notes for UI language 2052.
    setUiLanguage(kLangChinese);
    answerOffers(window_, [](const UpgradeInfo&) { return 0u; });
    // The result follows the handler again, and the note now comes from the Chinese field.
    EXPECT_EQ(CheckForUpgrade(request(&window_)), 0u);
    ASSERT_TRUE(offerInfo(window_.received().back()));
    EXPECT_EQ(offerInfo(window_.received().back())->releaseNote, "修复");
}

TEST_F(UpgradeCheckTest, FlagsAndPeriodFromTheReply)
{
    struct Case {
        const char* name;
        const char* reply;
        const char* clientVersion;
        bool force, newer, ignore;
        uint32_t period;
    } cases[] = {
        {"forced", R"({"code":0,"version":"2.0.0","minVersion":"1.5.0","checkingPeriod":600,"url":"http://x/s"})",
         "1.4.9", true, true, false, 600},
        {"third part 10 against 9", R"({"code":0,"version":"5.8.9","minVersion":"5.0","url":"http://x/s"})",
         "5.8.10", false, false, false, 600},
        {"period raised to 30", R"({"code":0,"version":"1.0.1","checkingPeriod":5,"url":"http://x/s"})", "1.0.0",
         false, true, false, 30},
        {"ignored", R"({"code":0,"version":"1.0.1","ignore":true,"checkingPeriod":45,"url":"http://x/s"})", "1.0.0",
         false, true, true, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing faults makes each scripted reply the only one in force.
        ASSERT_TRUE(orchsim().clearFaults());
        scriptReply(c.reply);
        test::RecordingWindow window;
        EXPECT_EQ(CheckForUpgrade(request(&window, c.clientVersion)), 0u);
        const auto messages = window.received();
        ASSERT_EQ(messages.size(), 1u) << summary(messages);
        ASSERT_TRUE(offerInfo(messages[0]));
        EXPECT_EQ(offerInfo(messages[0])->force, c.force);
        EXPECT_EQ(offerInfo(messages[0])->newer, c.newer);
        EXPECT_EQ(offerInfo(messages[0])->ignore, c.ignore);
        EXPECT_EQ(offerInfo(messages[0])->checkingPeriod, c.period);
    }
}

TEST_F(UpgradeCheckTest, NoInstallerAddressMeansNothingToOffer)
{
    // orchsim's reply without an offer has "url":"".
    EXPECT_EQ(CheckForUpgrade(request(&window_)), 0u);
    const auto messages = window_.received();
    ASSERT_EQ(messages.size(), 1u) << summary(messages);
    // An empty installer URL gives a posted result with code 0 and no offer.
    EXPECT_EQ(messages[0].id, kMsgUpgradeResult);
    EXPECT_FALSE(messages[0].sent);
    EXPECT_EQ(messages[0].code, 0);
}

TEST_F(UpgradeCheckTest, ErrorInfoEndsTheCheckWithItsText)
{
    struct Case {
        const char* name;
        const char* reply;
        const char* text;
    } cases[] = {
        {"success code", R"({"code":0,"message":"OK","errorInfo":"upgrade disabled","url":"http://x/s"})",
         "The operation failed with error code 406"},
        {"own result", R"({"code":1999,"message":"busy","message_cn":"忙","errorInfo":"busy"})", "1999 busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(orchsim().clearFaults());
        scriptReply(c.reply);
        test::RecordingWindow window;
        EXPECT_EQ(CheckForUpgrade(request(&window)), 1u);
        const auto messages = window.received();
        ASSERT_EQ(messages.size(), 2u) << summary(messages);
        // The login result is sent with 406 and the text, then the upgrade result is posted with
        // 1.
        EXPECT_EQ(messages[0].id, kMsgLoginResult);
        EXPECT_TRUE(messages[0].sent);
        EXPECT_EQ(messages[0].code, 406);
        EXPECT_EQ(messages[0].text.value_or(""), c.text);
        EXPECT_EQ(messages[1].id, kMsgUpgradeResult);
        EXPECT_EQ(messages[1].code, 1);
    }
}

TEST_F(UpgradeCheckTest, FailedRequestsAreReportedOnlyWhenAsked)
{
    struct Case {
        const char* name;
        bool closedPort;
        const char* fault;  // orchsim fault on the upgrade path
        bool reportErrors;
        std::vector<std::tuple<uint32_t, bool, int64_t, std::string>> expected;  // id, sent, code, text
    } cases[] = {
        {"no server, reported", true, nullptr, true, {{1026, false, 12029, ""}, {1033, false, 1, ""}}},
        {"no server, quiet", true, nullptr, false, {{1033, false, 1, ""}}},
        {"server result", false, R"({"path":"/s/mobile/v1/upgrade","status":503,
            "body":"{\"code\":1998,\"message\":\"down\",\"message_cn\":\"停\"}"})",
         true, {{1026, true, 503, "1998 down"}, {1033, false, 1, ""}}},
        {"bare status", false, R"({"path":"/s/mobile/v1/upgrade","status":502,"body":"bad gateway",
            "contentType":"text/plain"})",
         true, {{1026, false, 502, ""}, {1033, false, 1, ""}}},
        {"connection reset", false, R"({"path":"/s/mobile/v1/upgrade","reset":true})", true,
         {{1026, false, 12031, ""}, {1033, false, 1, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(orchsim().clearFaults());
        if (c.fault) {
            ASSERT_TRUE(orchsim().addFault(c.fault)) << orchsim().lastError();
        }
        test::RecordingWindow window;
        UpgradeRequest r = request(&window);
        r.reportErrors = c.reportErrors;
        // The auth URL moves to a closed port, and the service address is derived from it.
        if (c.closedPort)
            r.authUrl = test::closedUrl("/api/mobile/v2/auth");
        EXPECT_EQ(CheckForUpgrade(r), 1u);
        const auto messages = window.received();
        ASSERT_EQ(messages.size(), c.expected.size()) << summary(messages);
        for (size_t i = 0; i < messages.size(); ++i) {
            const auto& [id, sent, code, text] = c.expected[i];
            EXPECT_EQ(messages[i].id, id);
            EXPECT_EQ(messages[i].sent, sent);
            EXPECT_EQ(messages[i].code, code);
            EXPECT_EQ(messages[i].text.value_or(""), text);
        }
    }
    EXPECT_NE(env_.logText().find("Failed to check for upgrade: Cannot connect to the server"), std::string::npos)
        << env_.logText();
    // The bare-status case logs a status code alongside the client's error code.
    EXPECT_NE(env_.logText().find("Request failed, error code: 0, status code: 502"), std::string::npos);
}

TEST_F(UpgradeCheckTest, ServiceAddressIsCutBeforeThePathsApi)
{
    // A host name with "api" in it keeps its name.
    const std::string port = orchsim().baseUrl().substr(orchsim().baseUrl().rfind(':') + 1);
    UpgradeRequest r = request(&window_);
    // The service address is cut at "/api" in the path, not at the "api" in the host, so the Host
    // header below keeps the full name.
    r.authUrl = "http://api.localhost:" + port + "/api/mobile/v2/auth";
    EXPECT_EQ(CheckForUpgrade(r), 0u);
    auto sent = requestsTo("/s/mobile/v1/upgrade");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Host"), "api.localhost:" + port);

    // No "api" in the path: 400 and no request.
    ASSERT_TRUE(orchsim().clearJournal());
    test::RecordingWindow window;
    r.window = &window;
    // One address has a path without "/api" and the other has no path at all. Both are refused
    // before any request.
    for (const std::string& address : {"http://api.localhost:" + port + "/mobile/v2/auth",
                                       "http://api.localhost:" + port}) {
        r.authUrl = address;
        EXPECT_EQ(CheckForUpgrade(r), 1u) << address;
    }
    EXPECT_TRUE(requestsTo("/").empty());
    for (const Received& m : window.received()) {
        EXPECT_EQ(m.id, kMsgLoginResult);
        EXPECT_FALSE(m.sent);
        EXPECT_EQ(m.code, 400);
    }
    // One posted 400 per refused address.
    EXPECT_EQ(window.received().size(), 2u);
}

TEST_F(UpgradeCheckTest, WithoutWindowTheRegisteredMainWindowGetsTheOffer)
{
    ASSERT_TRUE(orchsim().patchScenario(kOffer));
    // Nobody to tell: nothing delivered and the caller goes on.
    EXPECT_EQ(CheckForUpgrade(request(nullptr)), 0u);

    test::RecordingWindow mainWindow;
    // Answering 7 only when fromMainWindow is set proves the flag reaches the offer.
    answerOffers(mainWindow, [](const UpgradeInfo& info) { return info.fromMainWindow ? 7u : 1u; });
    // Unregistered at the end, because mainWindow is a local that goes out of scope with the test.
    SetMainWindowTarget(&mainWindow);
    UpgradeRequest r = request(nullptr);
    r.fromMainWindow = true;
    r.manual = true;
    EXPECT_EQ(CheckForUpgrade(r), 7u);
    ASSERT_EQ(mainWindow.received().size(), 1u);
    EXPECT_TRUE(offerInfo(mainWindow.received()[0])->manual);
    // A manual check is logged as requested by the user.
    EXPECT_NE(env_.logText().find("Check for upgrade at the user's request"), std::string::npos);
    SetMainWindowTarget(nullptr);
}

TEST_F(UpgradeCheckTest, InstallerDownloadAndChecksum)
{
    ASSERT_TRUE(orchsim().patchScenario(kOffer));
    answerOffers(window_, [](const UpgradeInfo&) { return 1u; });
    CheckForUpgrade(request(&window_));
    ASSERT_TRUE(offerInfo(window_.received().at(0)));
    const UpgradeInfo info = *offerInfo(window_.received()[0]);

    CHttpClient client;
    // Before any download, the installer is not ready.
    EXPECT_FALSE(InstallerReady(client, info));
    uint32_t error = 0;
    // The download runs on a worker thread. `error` receives a code if the worker cannot be
    // started.
    auto worker = StartInstallerDownload(client, info.url, error);
    ASSERT_TRUE(worker) << error;
    ASSERT_TRUE(worker->wait(20000));
    EXPECT_EQ(worker->exitCode(), 0u);
    EXPECT_EQ(client.lastStatus(), 200u);
    std::ifstream file(InstallerPath(), std::ios::binary);
    // The file holds exactly the scenario's "content".
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "installer bytes 1.2.0");
    EXPECT_TRUE(VerifyInstaller(InstallerPath(), info.checksum));
    // Accepting the same offer again starts the file on disk, no download.
    ASSERT_TRUE(orchsim().clearJournal());
    EXPECT_TRUE(InstallerReady(client, info));
    EXPECT_TRUE(requestsTo("/static/upgrade/").empty());
    // Answer 1 with a matching digest starts the installer.
    EXPECT_EQ(AfterDownloadDialog(1, false, client.lastResult(), client.lastStatus(), info.checksum).startInstaller,
              true);

    // The orchestrator announces another digest: the file is refused.
    ASSERT_TRUE(orchsim().patchScenario(R"({"upgrade":{"checksum":"0123456789abcdef0123456789abcdef"}})"));
    answerOffers(window_, [](const UpgradeInfo&) { return 1u; });
    CheckForUpgrade(request(&window_));
    const UpgradeInfo wrong = *offerInfo(window_.received().back());
    EXPECT_EQ(wrong.checksum, "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(InstallerReady(client, wrong));
    // The download itself succeeds: 0 means success here, against the HTTP status returned when it
    // fails. The mismatch is found only by verification.
    EXPECT_EQ(DownloadInstaller(client, wrong.url), 0u);
    EXPECT_FALSE(VerifyInstaller(InstallerPath(), wrong.checksum));
    // The log line shows the announced digest and the one computed from the file, which equals the
    // first offer's checksum.
    EXPECT_NE(env_.logText().find("expected: 0123456789abcdef0123456789abcdef, computed: " + info.checksum),
              std::string::npos)
        << env_.logText();
    const DownloadDialogOutcome outcome =
        AfterDownloadDialog(1, false, client.lastResult(), client.lastStatus(), wrong.checksum);
    // The answer stays 1, but the installer is not started.
    EXPECT_EQ(outcome.answer, 1u);
    EXPECT_FALSE(outcome.startInstaller);

    // A missing installer is a failed download.
    ASSERT_TRUE(orchsim().patchScenario(R"({"upgrade":{"fileName":"other.bin"}})"));
    // The scenario now serves another file name, so the old URL gets 404, and that status is
    // returned.
    EXPECT_EQ(DownloadInstaller(client, info.url), 404u);
}

}  // namespace
}  // namespace vt
