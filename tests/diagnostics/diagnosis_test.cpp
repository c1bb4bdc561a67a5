// A whole diagnosis against the real orchsim and veltrane-datapathd: the
// bundle opens with unzip and holds exactly the named entries, it arrives
// at the log store byte for byte, crash uploads, the upload's bad input and
// the lock between two runs.
#include <signal.h>
#include <sys/resource.h>

#include <random>

#include "diagnostics/bundle_folder.h"
#include "diagnostics/bundle_zip.h"
#include "tests/diagnostics/diagnosis_fixture.h"

namespace vt::test {
namespace {

// The announcement posts the bundle's size and, for crash runs, its crash type, and gets the
// upload address back; the report posts whether the upload worked, its error code and log ID.
constexpr const char* kAnnounce = "/api/mobile/v2/log/url";
constexpr const char* kReport = "/api/mobile/v2/log/result";

// The entries a run from the page makes when no crash or core file is involved. They are kept in
// ascending byte order because zipEntries sorts what unzip lists before the comparison;
// "connection" sorts before "contents" since 'n' comes before 't'.
const std::vector<std::string> kPlainEntries = {
    "diagnosis\\connection.log", "diagnosis\\contents.txt", "diagnosis\\device.log", "diagnosis\\journal.log",
    "diagnosis\\network.log",    "diagnosis\\rqctl.log",    "diagnosis\\ui.log"};

// Reads pairs of bytes as little-endian UTF-16 code units, low byte first: "C\0" gives u'C'. An
// odd last byte is dropped. Callers strip the two-byte byte order mark first.
std::u16string utf16Of(const std::string& bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

// One run as the page starts it, followed from the zip on disk through its contents to the bytes
// the log store keeps and the two requests sent to the orchestrator.
TEST_F(DiagnosisTest, ABundleFromThePageOpensWithUnzipHoldsTheNamedEntriesAndArrivesByteForByte)
{
    const DiagnosisReport report = runFromPage();
    ASSERT_TRUE(report.ran);
    ASSERT_TRUE(report.failure.empty()) << report.failure;
    ASSERT_FALSE(report.zipFile.empty());
    // The zip lies in its own diagnosis_ folder under the data folder of the private home.
    EXPECT_EQ(report.zipFile.parent_path().parent_path(), home_.path() / "data" / "pexlin");
    EXPECT_TRUE(report.zipFile.parent_path().filename().string().starts_with("diagnosis_"));
    EXPECT_TRUE(report.zipFile.filename().string().starts_with("windows_")) << report.zipFile;

    std::string tested;
    // unzip -t checks every entry's CRC, so a zero exit means the archive is whole and readable.
    EXPECT_EQ(runTool({"/usr/bin/unzip", "-t", report.zipFile.string()}, tested), 0) << tested;
    EXPECT_EQ(zipEntries(report.zipFile), kPlainEntries);

    // What the entries hold.
    const std::string connection = zipEntry(report.zipFile, "diagnosis\\connection.log");
    // FF FE is the UTF-16 little-endian byte order mark, so this entry is UTF-16 and not plain
    // bytes.
    EXPECT_EQ(connection.substr(0, 2), "\xFF\xFE");
    // Not connected, because runFromPage's connection source returns a default ConnectionSnapshot.
    EXPECT_EQ(utf16Of(connection.substr(2)), u"Connection Status: Not connected\n");
    const std::u16string network = utf16Of(zipEntry(report.zipFile, "diagnosis\\network.log").substr(2));
    // Both targets were tried: pinged where the kernel lets this user, else
    // the file says why not.
    EXPECT_NE(network.find(report.networkReached ? u"Pinging localhost [127.0.0.1]" : u"ping_group_range"),
              std::u16string::npos);
    // Which text to expect depends on report.networkReached: with a reply the ping output is
    // there, and without one the file has the ICMP socket error.
    EXPECT_NE(network.find(report.networkReached ? u"Reply from 127.0.0.1: bytes=32"
                                                 : u"ICMP socket for 127.0.0.1 with error code"),
              std::u16string::npos);
    // device.log is searched as plain bytes; each section header must be there, and "lo\t" is the
    // loopback interface's line.
    const std::string device = zipEntry(report.zipFile, "diagnosis\\device.log");
    for (const char* part : {"==== os-release ====", "==== kernel ====", "==== ip addr show ====",
                             "==== ip route show table all ====", "==== /etc/resolv.conf ====", "lo\t"})
        EXPECT_NE(device.find(part), std::string::npos) << part << "\n" << device;
    EXPECT_NE(zipEntry(report.zipFile, "diagnosis\\rqctl.log").find("rqCtl log"), std::string::npos);

    // Only the zip is left in the bundle folder.
    std::vector<std::string> left;
    // Any extra name here, such as a copied log or a partial zip, makes the list longer than one.
    for (const auto& entry : std::filesystem::directory_iterator(report.zipFile.parent_path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{report.zipFile.filename().string()});

    // The log store has the same bytes, under the announced name and size.
    ASSERT_TRUE(report.upload.uploaded) << report.upload.failure;
    const Json bundles = storedBundles();
    ASSERT_EQ(bundles.size(), 1u) << bundles.dump();
    EXPECT_EQ(bundles[0]["fileName"], report.zipFile.filename().string());
    // Type 0 marks a run from the page; a run the server asked for is stored as type 1.
    EXPECT_EQ(bundles[0]["type"], 0);
    // Byte-for-byte equality means the store received exactly the file that is left on disk.
    EXPECT_EQ(storedBytes(report.upload.logId), fileBytes(report.zipFile));

    // The announcement and the report.
    const auto announced = orchsim().requestsTo(kAnnounce);
    ASSERT_EQ(announced.size(), 1u);
    // The token and customer ID that SetUp wrote into the settings go out as headers.
    EXPECT_EQ(announced[0].header("X-DV-AUTH-HEADER"), token_);
    EXPECT_EQ(announced[0].header("customerId"), "10001");
    EXPECT_FALSE(announced[0].header("sn").empty());
    const Json body = Json::parse(announced[0].body);
    EXPECT_FALSE(body.contains("cpeId")) << announced[0].body;  // "CpeId" is -1
    EXPECT_FALSE(body.contains("crashType"));
    // The announced size must match the zip on disk, in bytes.
    EXPECT_EQ(body["fileSize"], std::filesystem::file_size(report.zipFile));
    const auto reported = orchsim().requestsTo(kReport);
    ASSERT_EQ(reported.size(), 1u);
    const Json result = Json::parse(reported[0].body);
    EXPECT_EQ(result["uploaded"], true);
    // Success reports errorCode 200; the failing uploads below report 10001.
    EXPECT_EQ(result["errorCode"], 200);
    EXPECT_EQ(result["logId"], report.upload.logId);

    // 0 means no diagnosis is pending; every failure case below leaves 1.
    EXPECT_EQ(settings().readInt("DiagnosisResult", -1), 0);
    const auto outcome = window_.codes(kMsgDiagnosisOutcome);
    ASSERT_EQ(outcome.size(), 1u);
    // kNetworkReached is the low bit, so the masked value is 1 or 0 and must agree with the
    // report.
    EXPECT_EQ(outcome[0] & diagnosis_event::kAnnounced, diagnosis_event::kAnnounced);
    EXPECT_EQ(outcome[0] & diagnosis_event::kNetworkReached, report.networkReached ? 1 : 0);
    // A run must leave suppressTokenRefusal as it found it.
    EXPECT_FALSE(heartbeatState().suppressTokenRefusal);
    // The signature of the upload address is not in the log.
    EXPECT_EQ(home_.logText().find("signature="), std::string::npos);
}

// A client crash is reported once; its raw core file (the program's memory:
// tokens, passwords) goes in only when the person agreed, and the bundle's
// file list says when it was left out.
TEST_F(DiagnosisTest, AClientCrashIsUploadedOnceAndItsCoreFileOnlyWithAgreement)
{
    // A client core file named core.veltrane.4242, holding 3000 bytes of 'C', in the data folder
    // where the crash run looks.
    const std::filesystem::path core = home_.path() / "data" / "pexlin" / "core.veltrane.4242";
    std::filesystem::create_directories(core.parent_path());
    std::ofstream(core, std::ios::binary) << std::string(3000, 'C');

    // A crash run without agreement to core files: crashUpload is true and includeCoreFiles is
    // false.
    const DiagnosisReport report = runFromPage(true);
    ASSERT_TRUE(report.upload.uploaded) << report.failure << report.upload.failure;
    const auto entries = zipEntries(report.zipFile);
    EXPECT_EQ(std::find(entries.begin(), entries.end(), "diagnosis\\core.veltrane.4242"), entries.end())
        << "a core file went in without agreement";
    const std::string contents = zipEntry(report.zipFile, "diagnosis\\contents.txt");
    EXPECT_NE(contents.find("Left out:"), std::string::npos) << contents;
    EXPECT_NE(contents.find("core.veltrane.4242: a raw core file holds the program's memory"), std::string::npos)
        << contents;
    // The file list names each entry on its own line, indented by two spaces.
    EXPECT_NE(contents.find("  diagnosis\\ui.log\n"), std::string::npos) << contents;
    const Json body = Json::parse(orchsim().requestsTo(kAnnounce).at(0).body);
    EXPECT_EQ(body["crashType"], "UI_Crash");
    // The reported crash is remembered under CrashFileName; that is how the next crash run knows
    // the file is old.
    EXPECT_NE(settings().readString("CrashFileName").find("core.veltrane.4242"), std::string::npos);

    // Reported: the next crash run finds nothing new and sends nothing.
    const DiagnosisReport again = runFromPage(true);
    // Nothing new, so the run does not start and no second announcement reaches orchsim.
    EXPECT_FALSE(again.ran);
    EXPECT_EQ(orchsim().requestsTo(kAnnounce).size(), 1u);

    // A datapath crash is new, reported as such, and with agreement its core file goes in.
    std::ofstream(core.parent_path() / "core.veltrane-datapathd.77", std::ios::binary) << "D";
    // Crash run with agreement: includeCoreFiles is true.
    const DiagnosisReport datapath = runFromPage(true, true);
    ASSERT_TRUE(datapath.upload.uploaded) << datapath.upload.failure;
    // at(1) is the second announcement, the one for the datapath crash.
    EXPECT_EQ(Json::parse(orchsim().requestsTo(kAnnounce).at(1).body)["crashType"], "DP_Crash");
    EXPECT_EQ(zipEntry(datapath.zipFile, "diagnosis\\core.veltrane-datapathd.77"), "D");
    // With agreement, the left-out note about raw core files is absent.
    EXPECT_EQ(zipEntry(datapath.zipFile, "diagnosis\\contents.txt").find("a raw core file"), std::string::npos);
}

TEST_F(DiagnosisTest, ACrashSystemdCoredumpKeptIsReportedWithItsReportAndOnlyThisUsers)
{
    // A stand-in for coredumpctl: a crash of the client by this user, one by
    // another user, one of another program.
    const std::filesystem::path bin = home_.path() / "fakebin";
    std::filesystem::create_directories(bin);
    // A user ID that is never this process's own.
    const unsigned other = ::getuid() + 1;
    // The script answers "list" with three crashes: this program's by the other user, this
    // program's by this user as PID 4321, and another program's by this user. It answers "info"
    // for PIDs 4321 and 5555 and exits 1 for anything else.
    std::ofstream(bin / "coredumpctl") << "#!/bin/sh\nme=$(id -u)\n"
                                       << R"sh(case "$*" in
*list*) echo "Mon 2024-04-01 08:04:00 UTC 5555 )sh" << other << " " << other << R"sh( SIGSEGV present /usr/bin/veltrane 1.2M"
        echo "Mon 2024-04-01 08:05:09 UTC 4321 $me $me SIGSEGV present /usr/bin/veltrane 1.2M"
        echo "Mon 2024-04-01 08:06:00 UTC 999 $me $me SIGABRT present /usr/bin/other 10K" ;;
*"info 4321"*) echo "PID: 4321 (veltrane)"; echo "Stack trace of thread 4321:" ;;
*"info 5555"*) echo "PID: 5555 (veltrane)"; echo "Stack trace of another user" ;;
*) exit 1 ;;
esac
)sh";
    // owner_all includes execute permission, so the script can be run.
    std::filesystem::permissions(bin / "coredumpctl", std::filesystem::perms::owner_all);
    // Putting the folder first on PATH makes this coredumpctl the one that is run.
    env_.set("PATH", bin.string() + ":" + std::getenv("PATH"));

    const DiagnosisReport report = runFromPage(true);
    ASSERT_TRUE(report.upload.uploaded) << report.failure << report.upload.failure;
    EXPECT_EQ(Json::parse(orchsim().requestsTo(kAnnounce).at(0).body)["crashType"], "UI_Crash");
    const std::string coredump = zipEntry(report.zipFile, "diagnosis\\coredump.txt");
    EXPECT_NE(coredump.find("Stack trace of thread 4321"), std::string::npos) << coredump;
    // The other user's crash must not be selected, even though it is of the same program.
    EXPECT_EQ(coredump.find("another user"), std::string::npos) << coredump;
    // A crash from the systemd store is remembered by its PID, which also stops the next run from
    // sending it again.
    EXPECT_EQ(settings().readString("CrashFileName"), "coredump-4321");
    EXPECT_FALSE(runFromPage(true).ran);
}

// The journal part is this user's entries and the tunnel helper's unit: a
// stand-in journalctl holds lines of this user, of another user, of the
// helper and of another service, and prints those its matches select.
TEST_F(DiagnosisTest, TheJournalHoldsThisUsersEntriesAndTheHelpersOnly)
{
    const std::filesystem::path bin = home_.path() / "fakebin";
    std::filesystem::create_directories(bin);
    const std::string me = std::to_string(::getuid());
    // This journalctl accepts only _UID= and _SYSTEMD_UNIT= matches, "+" and dash options. Any
    // other argument prints "unexpected argument" and exits 2. With no match at all it prints
    // every line, so the test also catches a call that selects nothing.
    std::ofstream(bin / "journalctl") << R"sh(#!/bin/sh
wanted=
for a in "$@"; do
  case "$a" in _UID=*|_SYSTEMD_UNIT=*) wanted="$wanted $a" ;; +) ;; -*) ;; *) echo "unexpected argument $a"; exit 2 ;; esac
done
[ -n "$wanted" ] || { echo "no match: every entry"; wanted="_UID=)sh" << me << R"sh( _UID=0 _SYSTEMD_UNIT=veltrane-tunneld.service _SYSTEMD_UNIT=sshd.service"; }
for m in $wanted; do
  case "$m" in
    _UID=)sh" << me << R"sh() echo "line of this user" ;;
    _UID=0) echo "line of root" ;;
    _UID=*) echo "line of user ${m#_UID=}" ;;
    _SYSTEMD_UNIT=veltrane-tunneld.service) echo "line of the tunnel helper" ;;
    _SYSTEMD_UNIT=*) echo "line of ${m#_SYSTEMD_UNIT=}" ;;
  esac
done
)sh";
    std::filesystem::permissions(bin / "journalctl", std::filesystem::perms::owner_all);
    env_.set("PATH", bin.string() + ":" + std::getenv("PATH"));

    const DiagnosisReport report = runFromPage();
    ASSERT_TRUE(report.upload.uploaded) << report.failure << report.upload.failure;
    const std::string journal = zipEntry(report.zipFile, "diagnosis\\journal.log");
    EXPECT_NE(journal.find("line of this user"), std::string::npos) << journal;
    EXPECT_NE(journal.find("line of the tunnel helper"), std::string::npos) << journal;
    // "line of user" matches only other user IDs, because this user's line reads "line of this
    // user".
    for (const char* foreign : {"line of root", "line of user", "sshd", "every entry", "unexpected"})
        EXPECT_EQ(journal.find(foreign), std::string::npos) << foreign << " in\n" << journal;
    const std::string contents = zipEntry(report.zipFile, "diagnosis\\contents.txt");
    // The file list states which user ID and which unit the journal was limited to.
    EXPECT_NE(contents.find("journal.log holds only this user's entries (UID " + me + ") and those of "
                            "veltrane-tunneld.service"),
              std::string::npos)
        << contents;
}

// The bundle goes only to an https upload address.
TEST_F(DiagnosisTest, AnUploadAddressInTheClearIsRefused)
{
    // The announcement succeeds but hands back a plain http address on port 9 of loopback.
    ASSERT_TRUE(orchsim().addFault(nlohmann::json{
        {"path", kAnnounce},
        {"status", 200},
        {"body", R"({"code":0,"uploadUrl":"http://127.0.0.1:9/logstore/x/bundle.zip","requestId":"r","logId":"x"})"}}
                                       .dump()))
        << orchsim().lastError();
    const DiagnosisReport report = runFromPage();
    EXPECT_FALSE(report.upload.uploaded);
    EXPECT_EQ(report.upload.failure, "the upload address the orchestrator gave is not https, so the bundle was not sent");
    // No request under /logstore/ means not one byte of the bundle went out.
    EXPECT_TRUE(orchsim().requestsUnder("/logstore/").empty());
    EXPECT_TRUE(storedBundles().empty());
}

// With onlyIfPending, a run starts only when DiagnosisResult is 1, and a successful run sets it
// back to 0.
TEST_F(DiagnosisTest, AnOnlyIfPendingRunWaitsForAFailedOne)
{
    settings().writeInt("DiagnosisResult", 0);
    // No result window and no connection source: the run relies on the request's defaults.
    DiagnosisRequest request;
    request.onlyIfPending = true;
    EXPECT_FALSE(RunDiagnosis(request).ran);
    EXPECT_TRUE(orchsim().requestsTo(kAnnounce).empty());
    settings().writeInt("DiagnosisResult", 1);
    EXPECT_TRUE(RunDiagnosis(request).upload.uploaded);
    EXPECT_EQ(settings().readInt("DiagnosisResult", -1), 0);
}

// Upload refusals and cut-offs: each leaves the bundle, reports the failure
// and keeps the diagnosis pending.
struct UploadFault {
    // The instance name gtest shows.
    const char* name;
    // The JSON that orchsim's addFault takes.
    const char* fault;
    // Text that the reported reason must contain.
    const char* reasonPart;
};

// Lets gtest print a parameter by its name instead of its bytes.
void PrintTo(const UploadFault& fault, std::ostream* out) { *out << fault.name; }

class UploadFaultTest : public DiagnosisTest, public ::testing::WithParamInterface<UploadFault> {};

TEST_P(UploadFaultTest, EndsWithTheReportTheBundleKeptAndTheDiagnosisPending)
{
    // Each fault acts only on the PUT to the log store, so the announcement goes through.
    ASSERT_TRUE(orchsim().addFault(GetParam().fault)) << orchsim().lastError();
    const DiagnosisReport report = runFromPage();
    ASSERT_FALSE(report.zipFile.empty()) << report.failure;
    EXPECT_FALSE(report.upload.uploaded);
    EXPECT_FALSE(report.upload.failure.empty());
    EXPECT_TRUE(std::filesystem::exists(report.zipFile));
    // No partial zip may be left beside the kept bundle after a failed upload.
    EXPECT_FALSE(std::filesystem::exists(PartialZipName(report.zipFile)));
    EXPECT_EQ(settings().readInt("DiagnosisResult", -1), 1);

    const auto reported = orchsim().requestsTo(kReport);
    ASSERT_EQ(reported.size(), 1u);
    const Json result = Json::parse(reported[0].body);
    EXPECT_EQ(result["uploaded"], false);
    // 10001 is the error code reported for a failed upload, whatever the cause.
    EXPECT_EQ(result["errorCode"], 10001);
    EXPECT_NE(result["reason"].get<std::string>().find(GetParam().reasonPart), std::string::npos) << result.dump();
    // The announcement went through: 16, plus 1 when the loopback ping answered.
    EXPECT_EQ(window_.codes(kMsgDiagnosisOutcome),
              (std::vector<int64_t>{diagnosis_event::kAnnounced + (report.networkReached ? 1 : 0)}));
}

// Refused: the log store answers 403 with "denied". CutOff: the connection is closed. The lambda
// names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Upload, UploadFaultTest,
    ::testing::Values(UploadFault{"Refused", R"({"method":"PUT","path":"/logstore/*","status":403,"body":"denied"})",
                                  "status code 403, content: denied"},
                      UploadFault{"CutOff", R"({"method":"PUT","path":"/logstore/*","close":true})", "error code 12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiagnosisTest, ARefusedAnnouncementDuringARunningUpgradeGivesItsEvent)
{
    // Adds a running upgrade notice that started five minutes ago and ends in sixty.
    ASSERT_TRUE(orchsim().patchScenario(R"({"customers":{"demo":{"notice":{"id":"n1","type":"upgrade",
        "template":"upgrade","title_en":"Upgrade","message_en":"Servers are upgraded","startsInMinutes":-5,
        "endsInMinutes":60,"state":"run"}}}})"))
        << orchsim().lastError();
    ASSERT_TRUE(orchsim().addFault(R"({"path":"/api/mobile/v2/log/url","status":502,"body":""})"));
    const DiagnosisReport report = runFromPage();
    // failingStatus keeps the announcement's HTTP status.
    EXPECT_EQ(report.upload.failingStatus, 502u);
    // Only kUpgradeRunning is sent, with no network bit added.
    EXPECT_EQ(window_.codes(kMsgDiagnosisOutcome), (std::vector<int64_t>{diagnosis_event::kUpgradeRunning}));
    EXPECT_EQ(settings().readInt("DiagnosisResult", -1), 1);
}

TEST_F(DiagnosisTest, AServerRequestFromTheHeartbeatUploadsTheConnectedStateAndTheDispatcher)
{
    // Reports a connected datapath, which connection.log writes as mode NATIVE.
    SetDiagnosisConnectionSource([] { return ConnectionSnapshot{true, ConnectionMode::Datapath}; });
    StartDiagnosisFromHook(0, 1, 0);
    ASSERT_TRUE(WaitForDiagnoses(60000));
    // Cleared so later tests get the default connection source.
    SetDiagnosisConnectionSource({});

    const Json bundles = storedBundles();
    ASSERT_EQ(bundles.size(), 1u) << bundles.dump();
    // Type 1: a run the server asked for.
    EXPECT_EQ(bundles[0]["type"], 1);
    const std::filesystem::path zip = home_.path() / "stored.zip";
    // The stored bytes are written to a file because unzip reads from a file.
    std::ofstream(zip, std::ios::binary) << storedBytes(bundles[0]["logId"]);
    const auto entries = zipEntries(zip);
    for (const char* name : {"diagnosis\\dispatchStart.log", "diagnosis\\dispatchEnd.log", "diagnosis\\connection.log"})
        EXPECT_NE(std::find(entries.begin(), entries.end(), name), entries.end()) << name;
    EXPECT_EQ(utf16Of(zipEntry(zip, "diagnosis\\connection.log").substr(2)),
              u"Connection Mode : NATIVE\nConnection Status: Connected\n");
    const std::string dispatcher = zipEntry(zip, "diagnosis\\dispatchEnd.log");
    // The dispatcher dump must contain a share_wan_if section with its IfIndex line.
    EXPECT_NE(dispatcher.find("\n---------share_wan_if---------\nIfIndex="), std::string::npos) << dispatcher;
}

TEST_F(DiagnosisTest, ARefusedAnnouncementGivesTheReasonsEventAndNoUpload)
{
    ASSERT_TRUE(orchsim().revokeTokens(token_, 3));
    const DiagnosisReport report = runFromPage();
    // A 401 on the announcement marks the session as kicked off.
    EXPECT_TRUE(report.upload.kickedOff);
    EXPECT_EQ(report.upload.failingStatus, 401u);
    // kKickedOff is the only code sent, and nothing is uploaded.
    EXPECT_EQ(window_.codes(kMsgDiagnosisOutcome), (std::vector<int64_t>{diagnosis_event::kKickedOff}));
    EXPECT_EQ(settings().readInt("DiagnosisResult", -1), 1);
    EXPECT_TRUE(orchsim().requestsUnder("/logstore/").empty());
    EXPECT_TRUE(storedBundles().empty());
    EXPECT_FALSE(heartbeatState().suppressTokenRefusal);
}

TEST_F(DiagnosisTest, WithoutATokenNothingGoesOutAndTheDiagnosisStaysPending)
{
    // An empty token: the bundle is still built, but nothing reaches orchsim.
    settings().writeProtectedString("AuthToken", "");
    const DiagnosisReport report = runFromPage();
    EXPECT_FALSE(report.zipFile.empty());
    EXPECT_NE(report.upload.failure.find("token"), std::string::npos);
    EXPECT_TRUE(orchsim().journal().empty());
    EXPECT_EQ(settings().readInt("DiagnosisResult", -1), 1);
    // Only the network bit can be set, since there was no announcement.
    EXPECT_EQ(window_.codes(kMsgDiagnosisOutcome), (std::vector<int64_t>{report.networkReached ? 1 : 0}));
}

TEST_F(DiagnosisTest, AFolderThatCannotBeCreatedEndsWithAClearTextAndNoZip)
{
    // The data folder's place is a file.
    std::ofstream(home_.path() / "blocked") << "x";
    // A regular file where the data folder should be, so no folder can be created under it.
    env_.set("XDG_DATA_HOME", (home_.path() / "blocked").string());
    const DiagnosisReport report = runFromPage();
    // The run counts as ran even though no zip was made, and the window still gets one outcome.
    EXPECT_TRUE(report.ran);
    EXPECT_TRUE(report.zipFile.empty());
    EXPECT_NE(report.failure.find("cannot be created"), std::string::npos) << report.failure;
    EXPECT_TRUE(orchsim().journal().empty());
    EXPECT_EQ(settings().readInt("DiagnosisResult", -1), 1);
    EXPECT_EQ(window_.codes(kMsgDiagnosisOutcome).size(), 1u);
}

TEST_F(DiagnosisTest, AnOversizedLogGoesInAsItsNewestBytes)
{
    // The limits are a per-log size cap, a cap on a program's output and a time limit in ms; they
    // match the 4096, 65536 bytes and 300 ms that these tests expect. Here the log cap is 4096.
    setDiagnosisLimits({4096, 1u << 20, 30000});
    ClientLog::write("first record", LogLevel::Info);
    {
        std::ofstream log(ClientLog::logFilePath(), std::ios::binary | std::ios::app);
        // 64 KiB of filler after the first record, then "NEWEST", so only the tail can fit under
        // the cap.
        log << std::string(64 * 1024, 'x');
        log << "NEWEST";
    }
    const DiagnosisReport report = runFromPage();
    ASSERT_TRUE(report.upload.uploaded) << report.failure << report.upload.failure;
    const std::string ui = zipEntry(report.zipFile, "diagnosis\\ui.log");
    EXPECT_LE(ui.size(), 4096u);
    // The cut is close to the 4096 cap, not far under it.
    EXPECT_GE(ui.size(), 4000u);
    EXPECT_NE(ui.find("NEWEST"), std::string::npos);
    // The client log says that only the log's last bytes went in.
    EXPECT_NE(home_.logText().find("only its last"), std::string::npos);
}

TEST_F(DiagnosisTest, AFullDiskLeavesNoZipAndKeepsTheDiagnosisPending)
{
    // Three dumps that do not compress, each within the file-size limit,
    // together beyond it: the copies succeed and the archive cannot be
    // written (EFBIG, as on a full disk).
    const std::filesystem::path data = home_.path() / "data" / "pexlin";
    std::filesystem::create_directories(data);
    // Fixed seed: the same bytes on every run, and random bytes do not compress.
    std::mt19937 random(7);
    for (const char* name : {"core.veltrane.1", "core.veltrane.2", "core.veltrane.3"}) {
        // 200 KiB each, 600 KiB together, above the 512 KiB limit set below.
        std::string bytes(200 * 1024, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        std::ofstream(data / name, std::ios::binary) << bytes;
    }
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = 512 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const DiagnosisReport report = runFromPage(false, true);  // the person agreed to the core files
    // Restored right after the run, so no later write of the test is limited.
    setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_TRUE(report.zipFile.empty());
    EXPECT_NE(report.failure.find("cannot be written"), std::string::npos) << report.failure;
    ASSERT_FALSE(report.bundleFolder.empty());
    // After the failure the copied files are removed as well.
    EXPECT_TRUE(std::filesystem::is_empty(report.bundleFolder)) << "no zip, no partial zip, no copies";
    EXPECT_TRUE(orchsim().journal().empty());
    EXPECT_EQ(settings().readInt("DiagnosisResult", -1), 1);
    EXPECT_EQ(window_.codes(kMsgDiagnosisOutcome).size(), 1u);
}

// The system's programs are bounded: one that fails, one that never ends and
// one that floods its output each leave a clear line and the run goes on.
TEST_F(DiagnosisTest, AFailingHangingOrFloodingJournalIsBoundedAndSaidSo)
{
    const std::filesystem::path bin = home_.path() / "fakebin";
    std::filesystem::create_directories(bin);
    // Rewrites journalctl for each case; the PATH set below makes it the one that is run.
    const auto script = [&](const char* body) {
        std::ofstream(bin / "journalctl") << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(bin / "journalctl", std::filesystem::perms::owner_all);
    };
    env_.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    // 100 MiB keeps the per-log cap out of the way; the 64 KiB output cap and the 300 ms time
    // limit are the ones the cases hit.
    setDiagnosisLimits({uint64_t{100} << 20, 64 * 1024, 300});

    const struct {
        const char* body;
        const char* said;
    } cases[] = {
        {"echo 'Failed to open the journal: Permission denied'; exit 1", "Permission denied\n(exit status 1)"},
        {"exec sleep 30", "(journalctl ended after 300 ms)"},
        {"exec yes journal", "(output cut at 65536 bytes)"},
    };
    for (const auto& c : cases) {
        script(c.body);
        // Cleared so each case's outcome codes stand alone.
        window_.clear();
        const DiagnosisReport report = runFromPage();
        ASSERT_TRUE(report.upload.uploaded) << c.body << ": " << report.failure << report.upload.failure;
        const std::string journal = zipEntry(report.zipFile, "diagnosis\\journal.log");
        EXPECT_NE(journal.find(c.said), std::string::npos) << c.body << "\n" << journal.substr(0, 300);
        // 64 KiB of output plus the note about the cut stays within 70 KiB.
        EXPECT_LE(journal.size(), 70u * 1024);
    }
}

TEST_F(DiagnosisTest, ASecondRunWaitsForTheFirstAndBuildsItsOwnBundle)
{
    // The first upload is slow; the second run starts while it is under way.
    ASSERT_TRUE(orchsim().addFault(R"({"method":"PUT","path":"/logstore/*","times":1,"delayMs":300})"));
    DiagnosisRequest request;
    request.resultWindow = &window_;
    // Both starts return at once, and the second is queued behind the first.
    ASSERT_TRUE(StartDiagnosis(request));
    ASSERT_TRUE(StartDiagnosis(request));
    ASSERT_TRUE(WaitForDiagnoses(60000));
    EXPECT_EQ(window_.codes(kMsgDiagnosisOutcome).size(), 2u);

    // One run after the other: announcement, upload and report of the first
    // before the second's announcement.
    std::vector<std::string> order;
    // Reduces each request to its method and first path segment: "/api/mobile/v2/log/url" becomes
    // "/api".
    for (const auto& entry : orchsim().journal())
        order.push_back(entry.method + " " + entry.target.substr(0, entry.target.find('/', 1)));
    // Announcement, upload and report of the first run all come before the second run's
    // announcement.
    EXPECT_EQ(order, (std::vector<std::string>{"POST /api", "PUT /logstore", "POST /api", "POST /api", "PUT /logstore",
                                               "POST /api"}));
    const Json bundles = storedBundles();
    ASSERT_EQ(bundles.size(), 2u);
    EXPECT_TRUE(bundles[0]["received"]);
    EXPECT_TRUE(bundles[1]["received"]);
    // Both succeeded, so nothing is pending.
    EXPECT_EQ(settings().readInt("DiagnosisResult", -1), 0);
}

TEST_F(DiagnosisTest, TheCommandLineMakesAndUploadsABundle)
{
    ChildProcess cli;
    // The child process inherits XDG_STATE_HOME and VELTRANE_CA_FILE from SetUp, so it uses the
    // same state and trusts orchsim's CA.
    ASSERT_TRUE(cli.start({std::string(VT_BIN_DIR) + "/veltrane-cli", "diagnose"}));
    const auto code = cli.waitExit(std::chrono::seconds(60));
    ASSERT_TRUE(code.has_value()) << cli.output();
    EXPECT_EQ(*code, 0) << cli.output();
    const std::string output = cli.output();
    EXPECT_NE(output.find("Bundle: " + (home_.path() / "data" / "pexlin").string()), std::string::npos) << output;
    EXPECT_NE(output.find("diagnosis\\ui.log"), std::string::npos) << output;
    // The upload address starts with orchsim's log store address, and its signature must not show
    // in the output.
    EXPECT_NE(output.find("Uploaded to " + orchsim().url("/logstore/")), std::string::npos) << output;
    EXPECT_EQ(output.find("signature"), std::string::npos);
    const Json bundles = storedBundles();
    ASSERT_EQ(bundles.size(), 1u);
    EXPECT_TRUE(bundles[0]["received"]);
}

}  // namespace
}  // namespace vt::test
