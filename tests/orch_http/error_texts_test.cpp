// The orchestrator's error-text resource over real HTTP on loopback: asked
// for after login, downloaded, cached in the settings store, reloaded from
// the cache at the next start while region and language are unchanged,
// replaced when a reply names a newer version, and kept when a download is
// damaged or fails.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "core/host_facts.h"
#include "core/settings_store.h"
#include "orch/server_result.h"
#include "tests/orch/orch_test_env.h"
#include "tests/orch_http/orch_http_support.h"
#include "tests/support/http_test_server.h"

using namespace vt;

namespace {

const std::string kResourceV1 =
    "[{\"error_Code\":1108,\"en\":\"Password expired\",\"cn\":\"密码已过期\",\"clientVersionLow\":false},\n"
    " {\"error_Code\":3001,\"en\":\"Client too old\",\"cn\":\"客户端版本过低\",\"clientVersionLow\":true}]";
const std::string kResourceV2 =
    R"j([{"error_Code":1108,"en":"Password expired (v2)","cn":"密码已过期（二）","clientVersionLow":false}])j";
const std::string kResourcePath = "/s/mobile/error/resource/url";

class ErrorTextsTest : public ::testing::Test {
protected:
    ErrorTextsTest()
    {
        // LC_ALL selects the region and language that the cached resource is tied to; with
        // en_US.UTF-8 the first test expects GeoId "US" and LangId 0x0409 in the settings store.
        locale_.set("LC_ALL", "en_US.UTF-8");
        // The resource request handler logs the request, then answers with naming_ and
        // namingStatus_ under mutex_. It runs on a server thread, while nameResource changes those
        // fields from the test thread.
        server_.routes().Post(kResourcePath, [this](const httplib::Request& request, httplib::Response& response) {
            requests_.keep(request);
            std::lock_guard<std::mutex> guard(mutex_);
            response.status = namingStatus_;
            response.set_content(naming_, "application/json");
        });
        server_.routes().Get(R"(/res/(\w+)\.json)",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 requests_.keep(request);
                                 std::lock_guard<std::mutex> guard(mutex_);
                                 // matches[1] is the word captured by the route pattern, so
                                 // "/res/v1.json" looks up "v1". A name not in files_ gets a 404
                                 // with no body, which is how "missing" and "gone" fail.
                                 const auto found = files_.find(request.matches[1]);
                                 if (found == files_.end()) {
                                     response.status = 404;
                                     return;
                                 }
                                 response.set_content(found->second, "application/json");
                             });
        // "html" is not JSON at all. "truncated" is the first half of kResourceV2, so it breaks
        // off partway through the JSON. Both are served with status 200.
        files_ = {{"v1", kResourceV1},
                  {"v2", kResourceV2},
                  {"html", "<html><body>Maintenance</body></html>"},
                  {"truncated", kResourceV2.substr(0, kResourceV2.size() / 2)}};
        // The server must run before nameResource, because namingReply builds the download address
        // from server_.url, which includes the server's port.
        server_.start();
        nameResource("v1");
        // AuthUrl puts the test server on the orchestrator's origin. Later tests rely on this to
        // tell a download from that origin apart from one on "localhost". CustomerId is checked as
        // a header on the resource request.
        settings().writeProtectedString("AuthUrl", server_.url("/api/mobile/v2/auth"));
        settings().writeProtectedString("CustomerId", "42");
    }

    // The reply of the orchestrator's resource request names `version`.
    void nameResource(const std::string& version, int status = 200)
    {
        // The lock pairs with the one in the POST handler, so a reply is never read while its text
        // and status are half changed.
        std::lock_guard<std::mutex> guard(mutex_);
        naming_ = namingReply(version);
        namingStatus_ = status;
    }
    std::string namingReply(const std::string& version) const
    {
        // The reply begins with exactly the 10 characters {"code":0, and the tests cut these off
        // with substr(10) to graft the version and address fields onto a reply of their own.
        return R"({"code":0,"errorResourceVersion":")" + version + R"(","errorResourceDownloadUrl":")" +
               server_.url("/res/" + version + ".json") + R"("})";
    }

    static std::string text(const std::string& reply) { return ServerResult::ErrorTextFromReply(reply); }
    static void load() { ServerResult::LoadErrorTexts(ServerResult::kErrorResourcePath); }
    // A new process: nothing loaded in memory, the settings store as it was.
    static void restart() { ServerResult::ResetErrorTextsForTests(); }

    test::OrchTestEnv env_;
    test::ScopedEnv locale_;
    test::RequestLog requests_;
    std::mutex mutex_;
    std::string naming_;
    int namingStatus_ = 200;
    std::map<std::string, std::string> files_;
    test::HttpTestServer server_;  // last: stops before what its handlers use goes
};

TEST_F(ErrorTextsTest, LoadedAfterLoginDownloadedAndCached)
{
    // With no tables loaded, the text is the code followed by the reply's own message.
    EXPECT_EQ(text(R"({"code":1108,"message":"raw"})"), "1108 raw");
    load();
    EXPECT_EQ(text(R"({"code":1108,"message":"raw"})"), "1108 Password expired");
    // Switching to Chinese picks the "cn" field of the already loaded entry, with no new download.
    setUiLanguage(kLangChinese);
    EXPECT_EQ(text(R"({"code":1108,"message":"raw"})"), "1108 密码已过期");
    EXPECT_TRUE(ServerResult::IsClientVersionLow(R"({"code":3001})"));
    EXPECT_FALSE(ServerResult::IsClientVersionLow(R"({"code":1108})"));
    EXPECT_EQ(ServerResult::LoadedVersion(), "v1");

    const auto seen = requests_.all();
    // Exactly two requests are expected: the POST that names the resource, then the GET that
    // downloads it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[0].contentType, "application/json");
    EXPECT_EQ(seen[0].customerId, "42");
    EXPECT_EQ(seen[0].serial, HostFacts::GetSerial());
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].path, "/res/v1.json");
    EXPECT_FALSE(seen[1].hasCustomerId);  // the download carries no extra header

    const SettingsStore& store = settings();
    EXPECT_EQ(store.readBinaryText("OrchErroResBinary"), kResourceV1);
    EXPECT_EQ(store.readProtectedString("OrchErroResVersion"), "v1");
    EXPECT_EQ(store.readProtectedString("GeoId"), "US");
    EXPECT_EQ(store.readInt("LangId", 0), 0x0409);

    load();  // already filled: nothing asked again
    EXPECT_EQ(requests_.all().size(), 2u);
}

TEST_F(ErrorTextsTest, GivenBaseAddressIsUsedInsteadOfTheStoredOne)
{
    // The stored AuthUrl is replaced by one that would not reach the test server. The request
    // still arrives, so the base address passed as the second argument must be the one in use.
    settings().writeProtectedString("AuthUrl", "http://127.0.0.1:1/api/mobile/v2/auth");
    ServerResult::LoadErrorTexts(ServerResult::kErrorResourcePath, server_.url(""));
    EXPECT_EQ(requests_.count(kResourcePath), 1u);
    EXPECT_EQ(ServerResult::LoadedVersion(), "v1");
}

TEST_F(ErrorTextsTest, NextStartReloadsFromTheCacheWithoutAsking)
{
    load();
    restart();
    EXPECT_EQ(ServerResult::LoadedVersion(), "");
    load();
    EXPECT_EQ(requests_.all().size(), 2u);  // only those of the first load
    EXPECT_EQ(ServerResult::LoadedVersion(), "v1");
    EXPECT_EQ(text(R"({"code":1108})"), "1108 Password expired");
    EXPECT_TRUE(ServerResult::IsClientVersionLow(R"({"code":3001})"));
}

TEST_F(ErrorTextsTest, ADamagedCacheIsDownloadedAfresh)
{
    load();
    // The cache is overwritten with JSON that breaks off partway. After the restart, load cannot
    // use it and downloads v1 a second time, which restores the cached bytes.
    settings().writeBinaryText("OrchErroResBinary", "[{\"error_Code\":11");
    restart();
    load();
    EXPECT_EQ(requests_.count("/res/v1.json"), 2u);
    EXPECT_EQ(settings().readBinaryText("OrchErroResBinary"), kResourceV1);
    EXPECT_EQ(text(R"({"code":1108})"), "1108 Password expired");
}

TEST_F(ErrorTextsTest, ChangedRegionOrLanguageMakesAFreshDownload)
{
    struct Case {
        const char* locale;
        const char* geoId;
        int langId;
    };
    // Each case is compared with the one before it, because every load caches the new GeoId and
    // LangId. From zh_CN to es_CN only the language changes, and from es_CN to es_MX the region
    // and the sub-language change.
    const Case cases[] = {
        {"zh_CN.UTF-8", "CN", 0x0804},  // region and language
        {"es_CN.UTF-8", "CN", 0x040A},  // language only
        {"es_MX.UTF-8", "MX", 0x080A},  // region and sub-language
    };
    load();
    size_t downloads = requests_.count("/res/v1.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        test::ScopedEnv changed("LC_ALL", c.locale);
        restart();
        load();
        // Each changed locale must cost exactly one more download of v1, and never zero or two.
        EXPECT_EQ(requests_.count("/res/v1.json"), ++downloads);
        EXPECT_EQ(settings().readProtectedString("GeoId"), c.geoId);
        EXPECT_EQ(settings().readInt("LangId", 0), c.langId);
        EXPECT_EQ(text(R"({"code":1108})"), "1108 Password expired");
    }
}

TEST_F(ErrorTextsTest, AReplyNamingANewerVersionReplacesTablesAndCache)
{
    load();
    // The result is
    // {"code":1108,"message":"raw","errorResourceVersion":"v2","errorResourceDownloadUrl":".../res/v2.json"}.
    // It is an error reply that also names a newer resource.
    const std::string reply = R"({"code":1108,"message":"raw",)" + namingReply("v2").substr(10);
    EXPECT_EQ(text(reply), "1108 Password expired (v2)");
    EXPECT_EQ(ServerResult::LoadedVersion(), "v2");
    EXPECT_EQ(settings().readProtectedString("OrchErroResVersion"), "v2");
    EXPECT_EQ(settings().readBinaryText("OrchErroResBinary"), kResourceV2);
    // Codes of the old resource are gone with it.
    EXPECT_FALSE(ServerResult::IsClientVersionLow(R"({"code":3001})"));

    // The loaded version is not fetched again.
    EXPECT_EQ(text(reply), "1108 Password expired (v2)");
    // The second call sees that v2 is already loaded, so the download count stays at one.
    EXPECT_EQ(requests_.count("/res/v2.json"), 1u);
}

TEST_F(ErrorTextsTest, AReplyBeforeAnyLoadFetchesTheResourceItNames)
{
    // No load has happened, but the reply names v1, so that file is fetched directly and the
    // resource POST is never made.
    const std::string reply = R"({"code":3001,)" + namingReply("v1").substr(10);
    EXPECT_EQ(text(reply), "3001 Client too old");
    EXPECT_EQ(requests_.count("/res/v1.json"), 1u);
    EXPECT_EQ(requests_.count(kResourcePath), 0u);
}

TEST_F(ErrorTextsTest, AFailedOrDamagedDownloadKeepsTablesAndCache)
{
    load();
    const std::string closed = test::closedUrl("/res/v3.json");
    const std::string urls[] = {
        server_.url("/res/html.json"),      // not a resource
        server_.url("/res/truncated.json"),  // cut short
        server_.url("/res/missing.json"),   // 404
        closed,                             // nobody listening (and not the orchestrator)
        server_.url("/res/v2.json", "localhost"),  // a good resource, but not on the orchestrator's origin
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        const std::string reply =
            R"({"code":1108,"message":"raw","errorResourceVersion":"v3","errorResourceDownloadUrl":")" + url + R"("})";
        // Each address fails in its own way, yet DownloadErrorTexts reports false, and the v1
        // tables, the loaded version and the cache must all be left as they were.
        EXPECT_FALSE(ServerResult::DownloadErrorTexts(reply));
        EXPECT_EQ(text(reply), "1108 Password expired");
        EXPECT_EQ(ServerResult::LoadedVersion(), "v1");
        EXPECT_EQ(settings().readProtectedString("OrchErroResVersion"), "v1");
        EXPECT_EQ(settings().readBinaryText("OrchErroResBinary"), kResourceV1);
    }
    EXPECT_EQ(requests_.count("/res/v2.json"), 0u);  // never asked for off the orchestrator's origin
    restart();
    load();
    EXPECT_EQ(ServerResult::LoadedVersion(), "v1");  // the cache is still good
}

TEST_F(ErrorTextsTest, NothingUsableMeansNoTablesAndTheRepliesOwnTexts)
{
    struct Case {
        const char* what;
        std::string version;
        int status;
    };
    // The first case fails the resource POST with status 500. The second names "html", which
    // downloads but does not parse. The third names "gone", which the file route answers with a
    // 404.
    const Case cases[] = {
        {"the resource request fails", "v1", 500},
        {"the named resource is damaged", "html", 200},
        {"the named resource is missing", "gone", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        nameResource(c.version, c.status);
        load();
        EXPECT_EQ(ServerResult::LoadedVersion(), "");
        EXPECT_EQ(text(R"({"code":1108,"message":"raw"})"), "1108 raw");
        // With no tables and an empty message, a 400 gives the generic text shown.
        EXPECT_EQ(ServerResult::FailureText(0, 400, R"({"code":1108,"message":""})"), "2009 Unknown error code(400)");
        // A failed start must not leave a version in the settings store that a later start would
        // trust.
        EXPECT_EQ(settings().readProtectedString("OrchErroResVersion"), "");
    }
}

TEST_F(ErrorTextsTest, ReadersNeverSeeAHalfReplacedTable)
{
    load();
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const std::string seen = text(R"({"code":1108})");
            // Any other text, such as the bare code, would mean a reader caught the table while it
            // was being swapped.
            if (seen != "1108 Password expired" && seen != "1108 Password expired (v2)")
                ++wrong;
        }
    });
    const std::string replies[] = {namingReply("v2"), namingReply("v1")};
    // Six downloads alternate v2 and v1. The last one (i = 5) is replies[1], so v1 is the version
    // left loaded.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(ServerResult::DownloadErrorTexts(replies[i % 2]));
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ServerResult::LoadedVersion(), "v1");
}

}  // namespace
