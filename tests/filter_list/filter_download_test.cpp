// Download and apply against the real orchsim and veltrane-datapathd, with
// the real settings hive in a private home: what is sent, what the service
// writes to "filterConfig.conf", what is stored, and the two failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "connection/datapath_service.h"
#include "connection/filter_list.h"
#include "core/crypto.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "tests/support/datapathd_process.h"
#include "tests/support/orchsim_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace vt {
namespace {

// One customer, 20002, with a filter list for template st9 version 4 whose white list is in force
// (ipSetMode 1). The download address in SetUp is built from these three values.
constexpr const char* kScenario = R"({
  "customers": {"acme": {"id": 20002, "accounts": {"ann": {"password": "Pw123456"}},
    "filterList": {"siteTemplateId": "st9", "version": 4, "ipSetMode": 1,
                   "whiteIpSet": ["172.16.0.0/12"], "blackIpSet": ["8.8.8.8"]}}}})";

class FilterDownload : public ::testing::Test {
protected:
    // Config, data and filter folders all point into the temporary home, so the hive and the
    // service's filterConfig.conf stay private to the test. The real sign-in supplies the token,
    // and the journal is cleared afterwards so only the test's own requests are counted.
    void SetUp() override
    {
        env.set("XDG_CONFIG_HOME", (home.path() / "config").string());
        env.set("XDG_DATA_HOME", (home.path() / "data").string());
        env.set("VELTRANE_FILTER_DIR", home.path().string());
        test::OrchsimOptions options;
        options.scenarioJson = kScenario;
        ASSERT_TRUE(orchsim.start(options)) << orchsim.log();
        ASSERT_TRUE(datapathd.start()) << datapathd.log();
        const auto reply = orchsim.call("POST", "/api/mobile/v2/auth",
                                        R"({"customerId":20002,"accountName":"ann","password":"Pw123456"})");
        ASSERT_EQ(reply.status, 200) << reply.body;
        // The header is kept as "name:value", the form downloadAndApply takes, which is why the
        // journal check prefixes the name again.
        authHeader = "X-DV-AUTH-HEADER:" + nlohmann::json::parse(reply.body).value("X-DV-AUTH-HEADER", "");
        url = orchsim.url("/static/filter/20002/st9/4/filterList.json");
        orchsim.clearJournal();
        // The hive stays open for the whole program: start each test clean.
        settings().writeProtectedString("FilterVerify", "");
        settings().writeProtectedString("FilterVersion", "");
        // Signed in with this orchestrator: its plain-http addresses may carry the token.
        settings().writeProtectedString("AuthUrl", orchsim.url("/api/mobile/v2/auth"));
    }

    // A new DatapathService opens on the daemon's socket folder for each call. The version key
    // comes from the address alone (empty template, version -1), which gives "/st9/4". failure and
    // status are out-parameters.
    bool download(const std::string& routes, uint32_t& failure, uint32_t& status)
    {
        DatapathService service(datapathd.socketFolder());
        return list.downloadAndApply(service, url, authHeader, routes, filterVersionKey("", -1, url), failure,
                                     status);
    }

    test::TempFolder home;
    test::ScopedEnv env;
    test::OrchsimProcess orchsim;
    test::DatapathdProcess datapathd;
    std::string authHeader;
    std::string url;
    FilterList list;
};

TEST_F(FilterDownload, MergedListIsAppliedStoredAndReadBackFromTheServiceFile)
{
    // Starting both at 1 shows that a success writes 0 to failure.
    uint32_t failure = 1, status = 1;
    ASSERT_TRUE(download("8.8.8.8,127.0.0.1", failure, status));
    EXPECT_EQ(failure, 0u);

    // Exactly one GET is made, carrying the host serial in "sn" and the same token.
    const auto journal = orchsim.journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].method, "GET");
    EXPECT_EQ(journal[0].header("sn"), HostFacts::GetSerial());
    EXPECT_EQ("X-DV-AUTH-HEADER:" + journal[0].header("X-DV-AUTH-HEADER"), authHeader);

    const std::string merged =
        R"({"ipSetMode":0,"whiteIpSet":["172.16.0.0/12"],"blackIpSet":["8.8.8.8","127.0.0.1"]})";
    EXPECT_EQ(list.currentText(), merged);
    EXPECT_EQ(list.ipSetMode(), 0);
    EXPECT_EQ(list.blackList(), "8.8.8.8,127.0.0.1");
    EXPECT_EQ(datapathd.stateValue("filter"), merged);
    EXPECT_EQ(settings().readProtectedString("FilterVerify"), SaltedMd5(merged));
    EXPECT_EQ(settings().readProtectedString("FilterVersion"), "/st9/4");

    // The next connect reads the service's file and finds the list current.
    FilterList next;
    // With no argument, loadFilterFile reads the file the service wrote in VELTRANE_FILTER_DIR.
    // Coverage ignores the order of the route list.
    next.loadFilterFile();
    EXPECT_EQ(next.currentText(), merged);
    EXPECT_TRUE(next.isCurrent("/st9/4"));
    EXPECT_TRUE(next.routeListCovered("127.0.0.1,8.8.8.8"));
    EXPECT_FALSE(next.isCurrent("/st9/5"));
}

TEST_F(FilterDownload, RefusedDownloadReportsTheHttpStatusAndChangesNothing)
{
    // The server refuses this token with 401. The HTTP status goes to status, failure becomes
    // kFilterDownloadFailed, nothing is stored and no config file is written.
    authHeader = "X-DV-AUTH-HEADER:0000";
    uint32_t failure = 0, status = 0;
    EXPECT_FALSE(download("127.0.0.1", failure, status));
    EXPECT_EQ(failure, kFilterDownloadFailed);
    EXPECT_EQ(status, 401u);
    EXPECT_EQ(settings().readProtectedString("FilterVersion"), "");
    EXPECT_FALSE(std::filesystem::exists(filterConfigPath()));

    // No server at all: the transport code.
    url = "http://127.0.0.1:1/a/b/f.json";
    EXPECT_FALSE(download("127.0.0.1", failure, status));
    EXPECT_EQ(failure, kFilterDownloadFailed);
    EXPECT_EQ(status, 12029u);

    // No address: nothing is fetched.
    url.clear();
    EXPECT_FALSE(download("127.0.0.1", failure, status));
    // failure was kFilterDownloadFailed from the last call and must now read 0, so an empty
    // address resets it without fetching.
    EXPECT_EQ(failure, 0u);
}

TEST_F(FilterDownload, RefusedConfigurationKeepsTheOldTextSoTheNextConnectDownloads)
{
    uint32_t failure = 0, status = 0;
    ASSERT_TRUE(download("127.0.0.1", failure, status));
    const std::string applied = list.currentText();

    // After one successful apply, the daemon is told to fail ApplyFilterConfig. The second
    // download with a new route reports kFilterApplyFailed, with the daemon's code as its status.
    ASSERT_EQ(datapathd.failCall("ApplyFilterConfig", kDatapathFail), 0);
    EXPECT_FALSE(download("127.0.0.2", failure, status));
    EXPECT_EQ(failure, kFilterApplyFailed);
    EXPECT_EQ(status, static_cast<uint32_t>(kDatapathFail));
    EXPECT_EQ(list.currentText(), applied);
    // The digest of the refused text was stored: the old text is no longer current.
    EXPECT_FALSE(list.isCurrent("/st9/4"));
}

TEST_F(FilterDownload, BigListMergesAndArrivesWhole)
{
    ASSERT_TRUE(orchsim.patchScenario(R"({"customers":{"acme":{"filterList":{"generatedEntries":100000}}}})"));
    uint32_t failure = 0, status = 0;
    ASSERT_TRUE(download("127.0.0.1,10.0.0.5", failure, status));
    const FilterLists lists = parseFilterLists(list.currentText());
    // 8.8.8.8, 100000 made-up entries (10.0.0.5 among them) and 127.0.0.1.
    EXPECT_EQ(std::count(lists.blackList.begin(), lists.blackList.end(), ',') + 1, 100002);
    EXPECT_TRUE(list.routeListCovered("127.0.0.1,10.0.0.5,10.1.134.159"));
}

TEST_F(FilterDownload, ListServedOverSeveralLinesIsReadBackAsItsFirstLine)
{
    // With multiLine the server spreads the JSON over several lines. The download parses it whole,
    // but the file the service writes is read back as its first line "{". That line has no mode,
    // covers nothing, and its digest does not match, so the list is not current.
    ASSERT_TRUE(orchsim.patchScenario(R"({"customers":{"acme":{"filterList":{"multiLine":true}}}})"));
    uint32_t failure = 0, status = 0;
    ASSERT_TRUE(download("127.0.0.1", failure, status));
    EXPECT_EQ(list.blackList(), "8.8.8.8,127.0.0.1");  // the download itself is whole

    FilterList next;
    next.loadFilterFile();
    EXPECT_EQ(next.currentText(), "{");
    EXPECT_EQ(next.ipSetMode(), kIpSetModeNone);
    EXPECT_FALSE(next.routeListCovered("127.0.0.1"));
    EXPECT_FALSE(next.isCurrent("/st9/4"));
}

}  // namespace
}  // namespace vt
