/*
 * handle() takes one upgrade offer from decision to answer. Missing info or no prompt gives a zero
 * answer, and a refusal text is remembered and returned. Otherwise the upgrade dialog is shown,
 * and an accept either finds the installer ready on disk or starts a download worker and waits in
 * the download dialog, which polls WorkerSource over the shared client and workers_.
 */
#include "ui/dialogs/upgrade_handover_flow.h"

#include <algorithm>

#include "core/client_log.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "ui/dialogs/dialog_texts.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStrSaveFailed = 1479;
constexpr uint32_t kStrThreadFailed = 1256;
constexpr uint32_t kStrInstallerFailed = 1424;
constexpr uint32_t kStrInstallerDamaged = 1437;

}  // namespace

bool UpgradeHandoverFlow::WorkerSource::busy() const
{
    // Worker threads count as busy too, which covers the moment after a worker starts and before
    // the client begins its request.
    if (flow_.client_.busy())
        return true;
    return std::any_of(flow_.workers_.begin(), flow_.workers_.end(),
                       [](const std::unique_ptr<platform::Thread>& worker) { return worker->running(); });
}

UpgradeHandoverFlow::UpgradeHandoverFlow(UpgradeDialogs& dialogs) : dialogs_(dialogs) {}

UpgradeHandoverFlow::~UpgradeHandoverFlow()
{
    // The cancel comes first so that running downloads end and the waits below can return.
    client_.setCancel(true);
    for (const auto& worker : workers_)
        worker->wait(platform::kInfinite);
}

HandoverAnswer UpgradeHandoverFlow::handle(const UpgradeInfo* info, const std::function<void()>& beforeDialog)
{
    HandoverAnswer answer;
    if (!info)
        return answer;
    const UpgradeDecision decision = DecideUpgradePrompt(*info);
    answer.available = decision.available;
    answer.notSkipped = decision.notSkipped;
    // available and notSkipped are filled even when nothing is shown, so the update indicator
    // follows the decision without a dialog.
    if (!decision.show || info->ignore)
        return answer;
    if (!info->refusal.empty()) {
        // Nothing is offered that could not be installed: said once, then
        // the version is not offered again (a forced one ends this attempt
        // only, so that the person reads why).
        RememberRefusedUpgrade(info->newVersion);
        answer.message = info->refusal;
        answer.answer = info->force ? 1 : 0;
        return answer;
    }

    if (beforeDialog)
        beforeDialog();
    ClientLog::write("Show upgrade dialog", LogLevel::Info);
    const UpgradeChoice choice = dialogs_.showUpgrade(*info);
    answer.choice = choice.result;
    // Both "later" and skip end this login attempt with answer 1; a failed save of that choice is
    // reported with text 1479.
    if (choice.result != kUpgradeAccept) {
        ClientLog::write("Click cancel", LogLevel::Info);
        if (!choice.save.saved)
            answer.message = NumberedTextFormat(kStrSaveFailed, choice.save.error);
        answer.answer = 1;
        return answer;
    }

    ClientLog::write("Click OK", LogLevel::Info);
    // This is stored before the installer check, so acceptedOffer() returns this offer on both the
    // ready path and the download path.
    accepted_ = *info;
    if (InstallerReady(client_, *info)) {
        ClientLog::write("Set timer to update", LogLevel::Info);
        // Answer 1 ends the login attempt; the window then starts timer 1002, and startInstaller
        // takes over from there.
        answer.answer = 1;
        answer.startInstallerTimer = true;
        return answer;
    }
    const HandoverAnswer downloaded = download(*info);
    answer.answer = downloaded.answer;
    answer.startInstallerTimer = downloaded.startInstallerTimer;
    answer.message = downloaded.message;
    return answer;
}

HandoverAnswer UpgradeHandoverFlow::download(const UpgradeInfo& info)
{
    // Workers of earlier attempts that have ended are forgotten; one that
    // still downloads is kept (the new one then does nothing).
    std::erase_if(workers_, [](const std::unique_ptr<platform::Thread>& worker) { return !worker->running(); });
    uint32_t error = 0;
    // This is null, with error set, when no worker could be started; the attempt then ends with
    // text 1256.
    std::unique_ptr<platform::Thread> worker = StartInstallerDownload(client_, info.url, error);
    if (!worker) {
        ClientLog::write(format("Failed to start the installer download, error code: %u", error), LogLevel::Error);
        HandoverAnswer answer;
        answer.answer = 1;
        answer.message = NumberedText(kStrThreadFailed);
        return answer;
    }
    workers_.push_back(std::move(worker));

    const DownloadEnd end = dialogs_.showDownload(source_, info);
    // The dialog's result, the user's cancel, the client's last result and HTTP status, and the
    // offer's checksum together decide the answer, the installer start and the message.
    const DownloadDialogOutcome outcome =
        AfterDownloadDialog(end.result, end.cancelledByUser, client_.lastResult(), client_.lastStatus(), info.checksum);
    return HandoverAnswer{outcome.answer, outcome.startInstaller, outcome.message};
}

InstallerStart UpgradeHandoverFlow::runInstaller(const UpgradeInfo& accepted)
{
    const InstallerHandOff handOff = HandOverInstaller(accepted);
    InstallerStart start;
    start.started = handOff.handedOver;
    start.error = handOff.error;
    // Damage is checked before refusal, and refusal before plain failure; a successful hand-off
    // that is neither damaged nor refused leaves the message empty.
    if (handOff.damaged)
        start.message = NumberedText(kStrInstallerDamaged);
    else if (handOff.refused)
        start.message = handOff.reason;
    else if (!handOff.handedOver)
        start.message = NumberedTextFormat(kStrInstallerFailed, handOff.error);
    return start;
}

}  // namespace vt::ui
