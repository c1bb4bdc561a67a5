/*
 * Runs a diagnosis: collects logs, reports and crash dumps into a private timestamped folder, zips
 * them, uploads the zip and posts an outcome code to a result window. RunDiagnosis holds
 * diagnosisLock through collection and upload, so runs never overlap. A run in the same second
 * therefore finds the previous run's produced files already removed. StartDiagnosis runs it on a
 * thread kept in runs(), which WaitForDiagnoses polls until a deadline. The "DiagnosisResult"
 * setting decides whether a pending-only run is skipped, and is set back to 1 when no bundle could
 * be made.
 */
#include "diagnostics/diagnosis.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>

#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "diagnostics/bundle_files.h"
#include "diagnostics/bundle_folder.h"
#include "diagnostics/bundle_zip.h"
#include "diagnostics/crash_dumps.h"
#include "diagnostics/diagnosis_texts.h"
#include "diagnostics/network_tests.h"
#include "diagnostics/upload.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/message_target.h"
#include "platform/thread.h"
#include "session/heartbeat_state.h"
#include "updates/notices.h"

namespace vt {

namespace {

// The entry names' folder inside the archive.
constexpr const char* kEntryPrefix = "diagnosis\\";
// How much of "CrashFileName" is kept (the names of reported dumps).
constexpr size_t kReportedNamesChars = 4000;

std::mutex& diagnosisLock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<bool>& uploadInProgress()
{
    static std::atomic<bool> flag{false};
    return flag;
}

struct Runs {
    std::mutex mutex;
    std::list<std::shared_ptr<platform::Thread>> threads;
    // Given to runs started from the hook, which have no caller to supply a connection source.
    std::function<ConnectionSnapshot()> connectionSource;
};

Runs& runs()
{
    static Runs instance;
    return instance;
}

std::tm localTimeNow()
{
    // Uses the platform clock rather than system_clock::now, and localtime_r so concurrent callers
    // do not share a static tm.
    const auto now = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(platform::clock().wallNow()));
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The files gathered from the program folder (the service's components).
const char* const kProgramFolderFiles[] = {"dvconn.log",   "dvconn.log.0",   "dvconn.log.1",   "dvconn.log.2",
                                           "dvconn.log.3", "ruvezede.log",   "ruvezede.log.0", "ruvezede.log.1",
                                           "ruvezede.log.2", "ruvezede.log.3", "service.log",   "PersistentConf.db"};
// Files this run writes into the folder itself; each enters the archive only if it exists.
const char* const kProduced[] = {"device.log",  "connection.log", "network.log", "dispatchStart.log",
                                 "dispatchEnd.log", "rqctl.log", "journal.log", "coredump.txt"};

// Copies `source` into the bundle folder and lists it for the archive.
void gather(const std::filesystem::path& source, const std::string& name, const std::filesystem::path& folder,
            std::vector<ZipEntry>& entries)
{
    const std::filesystem::path copy = folder / name;
    // Only a successful copy is listed, so a missing source simply stays out of the archive.
    if (CopyIntoBundle(source, copy))
        entries.push_back({kEntryPrefix + name, copy});
}

constexpr const char* kContentsFile = "contents.txt";

// The bundle's file list: what went in, what was left out and why.
void WriteContentsList(const std::filesystem::path& file, const std::vector<ZipEntry>& entries,
                       const std::vector<std::string>& leftOut)
{
    std::string text = "Files in this bundle:\n";
    for (const ZipEntry& entry : entries)
        text += "  " + entry.name + "\n";
    text += format("Left out:\n  the system journal of other users and services: journal.log holds only this "
                   "user's entries (UID %u) and those of %s\n",
                   static_cast<unsigned>(::getuid()), kTunnelHelperUnit);
    text += "  crash reports of other users\n";
    for (const std::string& line : leftOut)
        text += "  " + line + "\n";
    std::error_code ignored;
    std::filesystem::remove(file, ignored);  // of an earlier run in the same second
    AppendTextFile(file, text);
}

void rememberReportedDump(const std::string& name)
{
    std::string reported = settings().readString("CrashFileName");
    if (reported.find(name) != std::string::npos)
        return;
    // Names are joined with ';'. Past 4000 characters the oldest are cut from the front: a
    // 3998-character list plus ";core.12" (8 characters) loses its first 6 characters.
    reported = reported.empty() ? name : reported + ";" + name;
    if (reported.size() > kReportedNamesChars)
        reported.erase(0, reported.size() - kReportedNamesChars);
    uint32_t error = 0;
    if (!settings().writeString("CrashFileName", reported, &error))
        ClientLog::write(format("Failed to save %s to registry, error code:%u", "CrashFileName", error),
                         LogLevel::Error);
}

bool upgradeNoticeRunning()
{
    const NoticeQuery query = QueryNotice(settings().readProtectedString("CustomerId"), HostFacts::GetSerial());
    const OrchNotice notice = LastNotice();
    // True only when the notice query found one and the last notice is an upgrade in the "run"
    // state.
    return query.found && notice.type == "upgrade" && notice.state == "run";
}

// The bundle's files, the archive and the upload, under the lock.
void collectAndUpload(const DiagnosisRequest& request, const CrashDump& crash, DiagnosisReport& report)
{
    const std::tm now = localTimeNow();
    const std::filesystem::path base = ChooseBundleBase(platform::appDataFolder(), SharedBundleBase());
    ClientLog::write(format("Diagnostic files save directory is %s", base.c_str()), LogLevel::Info);
    const std::filesystem::path folder = base / BundleFolderName(now);
    report.bundleFolder = folder;
    std::string folderError;
    // Both the base and this run's folder are made private. Either failing ends the run before
    // anything is written, with the reason in report.failure.
    if (!platform::preparePrivateFolder(base, folderError) || !platform::preparePrivateFolder(folder, folderError)) {
        ClientLog::write(format("Failed to create dir %s, reason %s", folder.c_str(), folderError.c_str()),
                         LogLevel::Error);
        report.failure = format("the folder %s cannot be created (%s)", folder.c_str(), folderError.c_str());
        return;
    }
    const std::string zipName = BundleZipName(HostFacts::GetSerial(), now);
    RemoveOlderBundles(folder);
    // A bundle of an earlier run in this same second.
    std::error_code ignored;
    std::filesystem::remove(folder / zipName, ignored);

    ConnectionSnapshot connection;
    if (request.connection) {
        connection = request.connection();
        // The snapshot is taken whenever a source exists, because it decides mode0 below;
        // connection.log is written only when files are collected.
        if (request.collectFiles)
            WriteConnectionLog(folder / "connection.log", connection);
    }
    const bool mode0 = connection.connected && connection.mode == ConnectionMode::Datapath;
    if (mode0) {
        WriteDispatcherLog(folder / "dispatchStart.log");
        ClientLog::writeResourceFormat(LogLevel::Info, diagnosis_text::kNotAvailable, "packet capture");
    }
    ClientLog::writeResource(diagnosis_text::kCollecting, LogLevel::Info);
    WriteDeviceLog(folder / "device.log");
    WriteJournalLog(folder / "journal.log");
    ClientLog::writeResource(diagnosis_text::kJournalDone, LogLevel::Info);
    // Whether the network targets were reached feeds the event code.
    report.networkReached = WriteNetworkLog(folder / "network.log", DiagnosisTargets());
    ClientLog::writeResource(diagnosis_text::kNetworkDone, LogLevel::Info);
    if (mode0) {
        ClientLog::writeResource(diagnosis_text::kDispatcherEnd, LogLevel::Info);
        WriteDispatcherLog(folder / "dispatchEnd.log");
    }
    ProduceRqCtlLog(folder / "rqctl.log");

    ClientLog::write("Produce zip package", LogLevel::Info);
    std::vector<ZipEntry> entries;
    const std::filesystem::path program = platform::programFolder();
    for (const char* name : kProgramFolderFiles)
        gather(program / name, name, folder, entries);
    std::vector<std::string> leftOut;
    const std::vector<CrashDump> dumps = FindNewCrashDumps();
    for (const CrashDump& dump : dumps) {
        // A coredumpctl entry has no file. Its report goes to coredump.txt, which is picked up
        // below with the produced files.
        if (dump.path.empty()) {
            WriteCoredumpReport(dump, folder / "coredump.txt");
            continue;
        }
        // Raw core files go in only with includeCoreFiles; otherwise their name and the reason go
        // into the contents list.
        if (request.includeCoreFiles)
            gather(dump.path, dump.name, folder, entries);
        else
            leftOut.push_back(dump.name + ": a raw core file holds the program's memory (passwords, tokens); it goes "
                                          "in only when the person agrees");
        // The dump's ".txt" companion is tried either way, and skipped if it is missing.
        gather(dump.path.string() + ".txt", dump.name + ".txt", folder, entries);
    }
    for (const char* name : kProduced) {
        std::error_code status;
        if (std::filesystem::is_regular_file(folder / name, status))
            entries.push_back({std::string(kEntryPrefix) + name, folder / name});
    }
    const std::filesystem::path log = ClientLog::logFilePath();
    if (!log.empty())
        gather(log, "ui.log", folder, entries);
    // Written after all entries are known and appended last, so it lists every entry but itself.
    WriteContentsList(folder / kContentsFile, entries, leftOut);
    entries.push_back({std::string(kEntryPrefix) + kContentsFile, folder / kContentsFile});

    std::string zipFailure;
    // report.entries receives the names actually added, or ends up empty when the archive fails.
    if (!WriteZipArchive(folder / zipName, entries, zipFailure, &report.entries)) {
        report.failure = zipFailure;
        return;
    }
    report.zipFile = folder / zipName;

    UploadRequest upload;
    upload.zipFile = report.zipFile;
    upload.uploadType = request.uploadType;
    upload.crashUpload = request.crashUpload;
    upload.crashType = crash.type;
    upload.connectedMode0 = mode0;
    // Set only around the upload call; DiagnosisUploadInProgress reports it.
    uploadInProgress() = true;
    report.upload = UploadDiagnosis(upload);
    uploadInProgress() = false;
    // A crash upload records its dump as reported only when DiagnosisResult reads 0 afterwards; a
    // missing setting reads as 1 here.
    if (request.crashUpload && settings().readInt("DiagnosisResult", 1) == 0)
        rememberReportedDump(crash.name);
}

}  // namespace

// Checked in priority order: password change, kick-off and directory change win over everything
// else. Without collected files the result is -1, which RunDiagnosis does not post. Otherwise a
// 502 during a running upgrade gives kUpgradeRunning. Failing that, the two flags add up: both
// true gives kNetworkReached + kAnnounced, neither gives 0.
int64_t DiagnosisEventCode(const UploadOutcome& upload, bool networkReached, bool collectFiles,
                           bool upgradeNoticeRunningNow)
{
    if (upload.passwordChange)
        return diagnosis_event::kPasswordChange;
    if (upload.kickedOff)
        return diagnosis_event::kKickedOff;
    if (upload.directoryChanged)
        return diagnosis_event::kDirectoryChanged;
    if (!collectFiles)
        return -1;
    if (upload.failingStatus == 502 && upgradeNoticeRunningNow)
        return diagnosis_event::kUpgradeRunning;
    return (networkReached ? diagnosis_event::kNetworkReached : 0) +
           (upload.serverReachable ? diagnosis_event::kAnnounced : 0);
}

DiagnosisReport RunDiagnosis(const DiagnosisRequest& request)
{
    DiagnosisReport report;
    ClientLog::writeResourceFormat(LogLevel::Info, diagnosis_text::kRunStarts, request.onlyIfPending ? 1 : 0,
                                   request.uploadType, request.crashUpload ? 1 : 0);
    {
        std::unique_lock lock(diagnosisLock());
        // onlyIfPending skips when DiagnosisResult is 0, and a missing setting also reads as 0
        // here.
        if (request.onlyIfPending && settings().readInt("DiagnosisResult", 0) == 0) {
            report.skipReason = "no diagnosis is pending";
            ClientLog::writeResourceFormat(LogLevel::Info, diagnosis_text::kRunSkipped, report.skipReason.c_str());
            return report;
        }
        CrashDump crash;
        if (request.crashUpload) {
            // A crash upload needs a new dump; the first one found, datapath preferred, is the one
            // reported.
            crash = FindNewCrashDump();
            if (crash.type == kCrashNone) {
                report.skipReason = "no new crash dump";
                ClientLog::writeResourceFormat(LogLevel::Info, diagnosis_text::kRunSkipped, report.skipReason.c_str());
                return report;
            }
            ClientLog::writeResourceFormat(LogLevel::Warn, diagnosis_text::kNewCrashDump,
                                           crash.type == kCrashDatapath ? "DataPath" : "UI", crash.name.c_str());
        }
        report.ran = true;
        collectAndUpload(request, crash, report);
        // report.failure is set only by a folder or archive failure in collectAndUpload.
        if (!report.failure.empty()) {
            ClientLog::writeResourceFormat(LogLevel::Error, diagnosis_text::kBundleFailed, report.failure.c_str());
            // Nothing went out: the diagnosis stays pending.
            uint32_t error = 0;
            if (!settings().writeInt("DiagnosisResult", 1, &error))
                ClientLog::write(format("Failed to save %s to registry, error code:%u", "DiagnosisResult", error),
                                 LogLevel::Error);
        }
        // The heartbeat's suppression is cleared unless the upload saw both a password change and
        // a kick-off.
        if (!(report.upload.passwordChange && report.upload.kickedOff))
            heartbeatState().suppressTokenRefusal = false;
        // Within the lock: a run that follows in the same second shares the folder.
        if (!report.bundleFolder.empty())
            RemoveProducedFiles(report.bundleFolder);
    }

    // Checked outside the lock, and only when a result window will get the event, because it runs
    // QueryNotice.
    const bool upgrade = request.collectFiles && report.upload.failingStatus == 502 && request.resultWindow &&
                         upgradeNoticeRunning();
    report.event = DiagnosisEventCode(report.upload, report.networkReached, request.collectFiles, upgrade);
    // Posted only when there is a result window and the event is not negative; eventSent records
    // the post.
    if (request.resultWindow && report.event >= 0) {
        request.resultWindow->post(platform::Message{kMsgDiagnosisOutcome, report.event, {}});
        report.eventSent = true;
    }
    ClientLog::writeResourceFormat(LogLevel::Info, diagnosis_text::kRunEnded, report.zipFile.c_str(),
                                   static_cast<long long>(report.event));
    return report;
}

bool StartDiagnosis(const DiagnosisRequest& request)
{
    uint32_t error = 0;
    std::lock_guard lock(runs().mutex);
    // Forget the runs that ended.
    runs().threads.remove_if([](const auto& thread) { return !thread->running(); });
    std::shared_ptr<platform::Thread> thread = platform::threads().start(
        "diagnosis",
        [request] {
            RunDiagnosis(request);
            return 0u;
        },
        error);
    if (!thread) {
        // When the thread cannot start, nothing is kept in the list and the caller gets false.
        ClientLog::writeResourceFormat(LogLevel::Error, diagnosis_text::kFailedWithCode, "diagnosis", error);
        return false;
    }
    runs().threads.push_back(std::move(thread));
    return true;
}

void SetDiagnosisConnectionSource(std::function<ConnectionSnapshot()> source)
{
    std::lock_guard lock(runs().mutex);
    runs().connectionSource = std::move(source);
}

void StartDiagnosisFromHook(int onlyIfPending, int uploadType, int crashUpload)
{
    DiagnosisRequest request;
    request.onlyIfPending = onlyIfPending != 0;
    request.uploadType = uploadType;
    request.crashUpload = crashUpload != 0;
    {
        std::lock_guard lock(runs().mutex);
        // The source is copied under the runs lock, so a concurrent SetDiagnosisConnectionSource
        // cannot change it during the copy.
        request.connection = runs().connectionSource;
    }
    StartDiagnosis(request);
}

bool WaitForDiagnoses(uint32_t timeoutMs)
{
    std::list<std::shared_ptr<platform::Thread>> threads;
    {
        std::lock_guard lock(runs().mutex);
        // The list is copied under the lock and then waited on without it, so StartDiagnosis is
        // not blocked; the shared_ptrs keep the threads alive.
        threads = runs().threads;
    }
    // One deadline covers all threads together, not each thread. With 0 ms it fails at once if any
    // run is still going.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (const auto& thread : threads) {
        // Real time: the runs talk to real servers and programs.
        while (thread->running()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // wait(20) between deadline checks, so the deadline is noticed even during a long run.
            thread->wait(20);
        }
    }
    return true;
}

bool DiagnosisUploadInProgress() { return uploadInProgress().load(); }

}  // namespace vt
