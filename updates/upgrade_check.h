// Upgrade check: asks the orchestrator whether a newer client exists, tells
// the window, decides whether the offer is shown ("later", "skip" and a
// forced minimum version), and verifies and downloads the installer.
//
// Threads: CheckForUpgrade blocks on the network and, for an understood
// reply, in MessageTarget::send until the window's handler has answered:
// workers only (the login worker, a main-window worker). The decision and
// the saves run on the window's thread. The process-wide last result is
// guarded, so any thread may read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/message_target.h"

namespace vt {

class CHttpClient;
namespace platform {
class Thread;
}

inline constexpr uint32_t kMsgLoginResult = platform::kWmUser + 2;    // 1026
inline constexpr uint32_t kMsgUpgradeResult = platform::kWmUser + 9;  // 1033

struct UpgradeRequest {
    std::string authUrl, clientVersion, customerId;
    platform::MessageTarget* window = nullptr;  // null: the registered main window, else none
    bool manual = false, reportErrors = false, fromMainWindow = false;
};

struct UpgradeInfo {
    std::string currentVersion, newVersion, releaseNote;
    uint32_t checkingPeriod = 600;  // minutes
    std::string url, checksum;
    bool force = false, newer = false, ignore = false, manual = false, fromMainWindow = false;
    // Why this offer can never be installed ("" when it may be): set by the
    // check when the reply or the download address is not https.
    std::string refusal;
};

// Payload of the upgrade result that is sent (wparam 0) for an understood
// reply. The handler answers through reply(); its answer becomes the result
// of CheckForUpgrade (0 when it never answers).
struct UpgradeOffer {
    UpgradeInfo info;
    std::shared_ptr<uint32_t> answer = std::make_shared<uint32_t>(0);
    void reply(uint32_t value) const { *answer = value; }
};

// Non-zero: the caller stops (a failure was reported, or the window's
// handler took the case over).
uint32_t CheckForUpgrade(const UpgradeRequest& request);

// The setting "DisableUpgrade" is non-zero: no check at login nor from the
// main window.
bool UpgradeCheckDisabled();

// The window that gets the upgrade messages of a request without one (the
// main window registers while it lives; nullptr unregisters).
void SetMainWindowTarget(platform::MessageTarget* target);

struct UpgradeDecision {
    bool show = false, notSkipped = false, available = false;
};
// The offer decision; stores `info` as the process-wide last result. A
// version whose upgrade was refused (RememberRefusedUpgrade) is not shown
// again, forced or not: the refusal was said once.
UpgradeDecision DecideUpgradePrompt(const UpgradeInfo& info);

// Keeps `version` as refused ("UpgradeRefusedVersion") so that it is not
// offered again, also after a restart.
void RememberRefusedUpgrade(const std::string& version);

// The last result stored by DecideUpgradePrompt (none before the first).
std::optional<UpgradeInfo> LastUpgradeResult();
// Tests only: forgets the last result (as at process start).
void ResetUpgradeStateForTests();

// True when the file exists and the lower-case hexadecimal MD5 of its bytes
// equals `checksum` exactly.
bool VerifyInstaller(const std::filesystem::path& path, const std::string& checksum);

// <0, 0, >0 by the version order: identical texts are equal; texts with the
// same number of dot-separated parts compare part by part as decimal
// numbers; otherwise the one with more parts is greater.
int CompareVersions(std::string_view a, std::string_view b);

// The release note as shown: every backslash removed, a backslash followed
// by "n" (not at the very start) becomes CR LF.
std::string CleanReleaseNote(std::string_view note);

// The installer package in the client's data folder: "veltrane-update.deb"
// (a Debian package, handed to the system's package installer once verified).
std::filesystem::path InstallerPath();

// Accepting the offer may start the installer already on disk when its
// checksum matches and `client` is not busy downloading.
bool InstallerReady(const CHttpClient& client, const UpgradeInfo& info);

// Downloads `url` into the installer file with `client`; nothing happens
// (kStillDownloading) while the client is busy with another download.
inline constexpr uint32_t kStillDownloading = 0xFFFFFFFEu;
uint32_t DownloadInstaller(CHttpClient& client, const std::string& url);
// The same on a new worker thread. nullptr with `error` set when it cannot
// start. The client must outlive the thread.
std::unique_ptr<platform::Thread> StartInstallerDownload(CHttpClient& client, const std::string& url,
                                                         uint32_t& error);

// Outcome of a choice saved from the upgrade dialog.
struct SaveOutcome {
    bool saved = true;
    uint32_t error = 0;  // of the failed save
};
// "later": "UpgradeLaterBtnClickDate" = today ("%Y%m%d") and
// "UpgradeLaterBtnClickVersion" = newVersion; nothing when forced.
SaveOutcome SaveUpgradeLater(const UpgradeInfo& info);
// "Skip This Version": "SkipVersion" = newVersion.
SaveOutcome SaveSkipVersion(const UpgradeInfo& info);

// The installer is never run directly. It is copied into a sealed private
// copy (platform/package_installer.h), the copy is checked against the
// offer's checksum, and against what a package must be
// (updates/package_check.h), and that same copy goes to the system's package
// installer, which may ask the user for rights and take minutes: workers
// only. `damaged`: the file is missing or does not match its checksum;
// `refused`: it must never be installed (`reason` says why; the version is
// remembered as refused and the file removed); nothing was started in both
// cases. Otherwise `error` is the package installer's (0: installed).
struct InstallerHandOff {
    bool handedOver = false;
    bool damaged = false;
    bool refused = false;
    std::string reason;
    uint32_t error = 0;
};
InstallerHandOff HandOverInstaller(const UpgradeInfo& offer);

// Today's local date as "%Y%m%d" (platform clock).
std::string TodayText();

// What the login window does once the download dialog has ended.
struct DownloadDialogOutcome {
    uint32_t answer = 0;         // the answer to the upgrade result
    bool startInstaller = false;  // start timer 1002
    std::string message;         // text to show ("" for none)
};
// `dialogResult` 1: the download completed; otherwise `userCancelled` says
// whether the cancel button ended it. `lastResult` and `lastStatus` are the
// client's read-outs; the installer file is verified against `checksum`.
DownloadDialogOutcome AfterDownloadDialog(int dialogResult, bool userCancelled, uint32_t lastResult,
                                          uint32_t lastStatus, const std::string& checksum);

}  // namespace vt
