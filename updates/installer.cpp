// The installer file: where it lives, its checksum, its download and what
// the login window does once the download dialog has ended.
#include "core/client_log.h"
#include "core/crypto.h"
#include "core/text.h"
#include "orch/http_client.h"
#include "platform/error_codes.h"
#include "platform/package_installer.h"
#include "platform/thread.h"
#include "updates/package_check.h"
#include "updates/update_util.h"
#include "updates/upgrade_check.h"

namespace vt {

namespace {

constexpr uint32_t kStrChecksumMismatch = 376;
constexpr uint32_t kStrDownloadFailed = 392;
constexpr uint32_t kStrInstallerDamaged = 1437;
constexpr uint32_t kStrDownloadInstaller = 1595;

}  // namespace

std::filesystem::path InstallerPath()
{
    // A fixed file name in the data folder; the download, the checks and the hand-off all use this
    // path.
    return ClientLog::dataFolder() / "veltrane-update.deb";
}

bool VerifyInstaller(const std::filesystem::path& path, const std::string& checksum)
{
    std::string digest;
    // An unreadable file fails just as a mismatch does. The mismatch log names the path, the
    // expected digest and the computed digest.
    if (!FileMd5(path, digest)) {
        ClientLog::write("Failed to open file", LogLevel::Error);
        return false;
    }
    if (digest == checksum)
        return true;
    ClientLog::writeResourceFormat(LogLevel::Error, kStrChecksumMismatch, path.c_str(), checksum.c_str(),
                                   digest.c_str());
    return false;
}

bool InstallerReady(const CHttpClient& client, const UpgradeInfo& info)
{
    // Busy is checked first, so a file still being written is never hashed; an empty checksum
    // means not ready.
    return !client.busy() && !info.checksum.empty() && VerifyInstaller(InstallerPath(), info.checksum);
}

uint32_t DownloadInstaller(CHttpClient& client, const std::string& url)
{
    if (client.busy())
        return kStillDownloading;
    ClientLog::writeResource(kStrDownloadInstaller, LogLevel::Info);
    std::error_code ignored;
    // The folder error is ignored; only Download's outcome is returned.
    std::filesystem::create_directories(InstallerPath().parent_path(), ignored);
    uint32_t status = 0;
    const uint32_t result = client.Download(url, InstallerPath(), status);
    // Returns 0 for success, otherwise the client result, or the HTTP status when the result is 0.
    // Example: result 0 with status 404 returns 404.
    return result != 0 ? result : (status == 200 ? 0 : status);
}

std::unique_ptr<platform::Thread> StartInstallerDownload(CHttpClient& client, const std::string& url,
                                                         uint32_t& error)
{
    error = 0;
    // The thread holds the client by reference and its own copy of the URL, so the client must
    // outlive the thread.
    return platform::threads().start(
        "installer download", [&client, url] { return DownloadInstaller(client, url); }, error);
}

InstallerHandOff HandOverInstaller(const UpgradeInfo& offer)
{
    InstallerHandOff handOff;
    const std::filesystem::path installer = InstallerPath();
    // From here on only the sealed copy is read: the checks and the package
    // manager see the same bytes, whatever happens to the file on disk.
    platform::SealedFile sealed;
    // A failed copy is reported as damaged, with file-not-found as the error.
    if (const uint32_t error = platform::SealedFile::copyOf(installer, sealed); error != 0) {
        ClientLog::write(format("The installer %s cannot be copied, error code: %u", installer.c_str(), error),
                         LogLevel::Error);
        handOff.damaged = true;
        handOff.error = platform::kErrorFileNotFound;
        return handOff;
    }
    if (offer.checksum.empty() || !VerifyInstaller(sealed.path(), offer.checksum)) {
        handOff.damaged = true;
        handOff.error = platform::kErrorFileNotFound;
        return handOff;
    }
    {
        // Scoped so that this client is destroyed before the package is installed.
        CHttpClient client;
        handOff.reason = PackageRefusal(sealed.path(), offer, client);
    }
    if (!handOff.reason.empty()) {
        handOff.refused = true;
        handOff.error = platform::kErrorAccessDenied;
        // A refused upgrade is remembered by its new version, and the downloaded installer file is
        // removed.
        RememberRefusedUpgrade(offer.newVersion);
        std::error_code ignored;
        std::filesystem::remove(installer, ignored);
        return handOff;
    }
    ClientLog::write(format("Hand the installer %s (%s) to the package installer", installer.c_str(),
                            sealed.path().c_str()),
                     LogLevel::Info);
    const platform::PackageInstallResult result = platform::installPackage(sealed);
    handOff.error = result.error;
    // handedOver is true only when installPackage reports error 0; otherwise the log gives its
    // error and exit status.
    handOff.handedOver = result.error == 0;
    if (handOff.handedOver)
        ClientLog::write("The package manager installed the upgrade", LogLevel::Info);
    else
        ClientLog::write(format("The package installer failed, error code: %u, exit status: %d", result.error,
                                result.exitStatus),
                         LogLevel::Error);
    return handOff;
}

DownloadDialogOutcome AfterDownloadDialog(int dialogResult, bool userCancelled, uint32_t lastResult,
                                          uint32_t lastStatus, const std::string& checksum)
{
    DownloadDialogOutcome outcome;
    // Dialog result 1 means the user clicked OK. The file is checked again before the installer is
    // started.
    if (dialogResult == 1) {
        ClientLog::write("Download dialog click OK", LogLevel::Info);
        outcome.answer = 1;
        if (VerifyInstaller(InstallerPath(), checksum)) {
            ClientLog::write("Set timer to update", LogLevel::Info);
            outcome.startInstaller = true;
        } else {
            outcome.message = NumberedText(kStrInstallerDamaged);
        }
        return outcome;
    }
    // A cancel by the user, or a last download that returned 0 with status 200, leaves the outcome
    // at its defaults.
    if (userCancelled || (lastResult == 0 && lastStatus == 200))
        return outcome;  // the login goes on
    outcome.answer = 1;
    // Example: result 0 with status 503 shows 503; a non-zero result is shown instead of the
    // status.
    outcome.message = NumberedTextFormat(kStrDownloadFailed, lastResult != 0 ? lastResult : lastStatus);
    return outcome;
}

}  // namespace vt
