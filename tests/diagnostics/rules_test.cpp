// The rules of the bundle and upload that need no server: where the bundle
// goes, its names, the bodies the orchestrator gets and the outcome event.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "diagnostics/bundle_folder.h"
#include "diagnostics/diagnosis.h"
#include "diagnostics/upload.h"

namespace vt::test {
namespace {

// ChooseBundleBase appends "pexlin" to the data folder only when that path passes its character
// check. A space, capitals, an underscore and a digit pass. "ë" and "+" fall back, and so does a
// missing data folder.
TEST(BundleRules, TheDataFolderHoldsBundlesOnlyWhenItsPathIsPlain)
{
    const std::filesystem::path fallback = "/var/tmp/pexlin-1000";
    EXPECT_EQ(ChooseBundleBase(std::filesystem::path("/home/ann/.local/share"), fallback),
              "/home/ann/.local/share/pexlin");
    EXPECT_EQ(ChooseBundleBase(std::filesystem::path("/home/Ann Lee_2/.local/share"), fallback),
              "/home/Ann Lee_2/.local/share/pexlin");
    EXPECT_EQ(ChooseBundleBase(std::filesystem::path("/home/zoë/.local/share"), fallback), fallback);
    EXPECT_EQ(ChooseBundleBase(std::filesystem::path("/home/a+b/.local/share"), fallback), fallback);
    EXPECT_EQ(ChooseBundleBase(std::nullopt, fallback), fallback);

    // tm_year counts from 1900 and tm_mon from zero, so the name shows 124 as 2024 and 3 as 04.
    // Day, hour, minute and second appear as given, each padded to two digits.
    std::tm time{};
    time.tm_year = 124;
    time.tm_mon = 3;
    time.tm_mday = 1;
    time.tm_hour = 8;
    time.tm_min = 5;
    time.tm_sec = 9;
    EXPECT_EQ(BundleFolderName(time), "diagnosis_20240401_080509");
    // The zip name keeps at most the first ten characters of the serial. The sixteen-character
    // serial is cut to "0123456789", while "0123" is kept whole.
    EXPECT_EQ(BundleZipName("0123456789ABCDEF", time), "windows_0123456789_20240401_080509.zip");
    EXPECT_EQ(BundleZipName("0123", time), "windows_0123_20240401_080509.zip");
}

TEST(UploadRules, TheAddressesAndTheAnnouncement)
{
    // The final segment "auth" of the sign-in address is dropped and the given path takes its
    // place under the same "/v2" prefix.
    EXPECT_EQ(DiagnosisUploadUrl("https://o.example/api/mobile/v2/auth", "/log/url"),
              "https://o.example/api/mobile/v2/log/url");
    // A cpeId of -1 is left out of the body, and with the crash flag false no crashType key
    // appears, whatever the last argument is. The key order is fixed, so the whole string can be
    // compared.
    EXPECT_EQ(AnnouncementBody("10001", -1, "SN1", "b.zip", 1234, 0, false, 2),
              R"({"customerId":"10001","sn":"SN1","fileName":"b.zip","fileSize":1234,"type":0})");
    // A cpeId of 0 or more goes right after customerId. With the crash flag set, a last argument
    // of 1 names "DP_Crash".
    EXPECT_EQ(AnnouncementBody("10001", 7, "SN1", "b.zip", 1, 1, true, 1),
              R"({"customerId":"10001","cpeId":7,"sn":"SN1","fileName":"b.zip","fileSize":1,"type":1,"crashType":"DP_Crash"})");
    // A last argument of 0 with the crash flag names "UI_Crash", which is the final key.
    EXPECT_NE(AnnouncementBody("10001", -1, "SN1", "b.zip", 1, 0, true, 0).find(R"("crashType":"UI_Crash"})"),
              std::string::npos);
    // Stored text never breaks the JSON.
    EXPECT_TRUE(nlohmann::json::accept(AnnouncementBody("1\"0", -1, "S\\N", "a\"b.zip", 1, 0, false, 2)));
}

// One table row: the transport result and HTTP status fed in, the reply text, and the errorCode
// and reason the report must carry.
struct ReportCase {
    uint32_t result, status;
    const char* reply;
    int errorCode;
    const char* reason;
};

class UploadReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(UploadReport, NamesTheFailure)
{
    const ReportCase& c = GetParam();
    // The log id, request id and time are passed straight through, so they are checked literally
    // below. "uploaded" must be true exactly when errorCode is 200.
    const std::string body = UploadReportBody("L1", "R1", c.result, c.status, c.reply, 1700000000);
    const auto json = nlohmann::json::parse(body);
    EXPECT_EQ(json["errorCode"], c.errorCode) << body;
    EXPECT_EQ(json["reason"], c.reason) << body;
    EXPECT_EQ(json["uploaded"], c.errorCode == 200);
    EXPECT_EQ(json["uploadedTime"], 1700000000u);
    EXPECT_EQ(json["logId"], "L1");
    EXPECT_EQ(json["requestId"], "R1");
}

// A result of 0 with status 200 is the only success. Known transport results map to 10001 with a
// fixed sentence. The unlisted result 12030 yields 28 and a generic text even with status 200. A
// 403 quotes the reply, quotes included, which must still parse as JSON at the parse step.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadReport,
    ::testing::Values(ReportCase{0, 200, "", 200, ""},
                      ReportCase{12029, 0, "", 10001, "Can not connect server"},
                      ReportCase{12007, 0, "", 10001, "The server name could not be resolved"},
                      ReportCase{2, 0, "", 10001, "Could not find diagnostic file"},
                      ReportCase{32, 0, "", 10001, "The operation is too frequent, please try again later"},
                      ReportCase{12030, 200, "", 28, "error code 12030, status code 200, content: "},
                      ReportCase{0, 403, "<a \"b\">", 10001, "error code 0, status code 403, content: <a \"b\">"}));

// The outcome fields are checked in priority order, and each is switched on in turn to show it
// overrides the one before. With nothing set, the first flag picks 0 or 1, or 16 or 17 once the
// server is reachable, and a false second flag means no event. kickedOff still wins with the
// second flag false, so it beats that no-event rule.
TEST(OutcomeEvent, TheFirstThatAppliesWins)
{
    UploadOutcome outcome;
    EXPECT_EQ(DiagnosisEventCode(outcome, false, true, false), 0);
    EXPECT_EQ(DiagnosisEventCode(outcome, true, true, false), 1);
    outcome.serverReachable = true;
    EXPECT_EQ(DiagnosisEventCode(outcome, true, true, false), 17);
    EXPECT_EQ(DiagnosisEventCode(outcome, false, true, false), 16);
    EXPECT_EQ(DiagnosisEventCode(outcome, false, false, false), -1);  // no files collected: no event
    outcome.failingStatus = 502;
    EXPECT_EQ(DiagnosisEventCode(outcome, true, true, true), diagnosis_event::kUpgradeRunning);
    outcome.directoryChanged = true;
    EXPECT_EQ(DiagnosisEventCode(outcome, true, true, true), diagnosis_event::kDirectoryChanged);
    outcome.kickedOff = true;
    EXPECT_EQ(DiagnosisEventCode(outcome, true, false, true), diagnosis_event::kKickedOff);
    outcome.passwordChange = true;
    EXPECT_EQ(DiagnosisEventCode(outcome, true, true, true), diagnosis_event::kPasswordChange);
}

}  // namespace
}  // namespace vt::test
