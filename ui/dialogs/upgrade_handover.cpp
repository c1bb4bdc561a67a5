/*
 * Connects the widget-free UpgradeHandoverFlow to the login window. WindowDialogs opens the real
 * upgrade and download dialogs over the window, and Parts keeps the dialogs, the flow and the
 * installer worker together. CUpgradeHandover turns the flow's answers into Qt types and the
 * installer hand-off into signals; the worker's result returns to this object's thread through a
 * queued call.
 */
#include "ui/dialogs/upgrade_handover.h"

#include <QPointer>
#include <atomic>

#include "platform/thread.h"
#include "platform/clock.h"
#include "ui/dialogs/dialog_controls.h"
#include "ui/dialogs/dialog_texts.h"
#include "ui/dialogs/download_dialog.h"
#include "ui/dialogs/upgrade_dialog.h"
#include "ui/dialogs/upgrade_handover_flow.h"

namespace vt::ui {

namespace {

// The dialogs as windows over the login window.
class WindowDialogs final : public UpgradeDialogs {
public:
    explicit WindowDialogs(QWidget* window) : window_(window) {}

    UpgradeChoice showUpgrade(const UpgradeInfo& info) override { return showUpgradeDialog(window_, info); }

    DownloadEnd showDownload(const DownloadSource& source, const UpgradeInfo& info) override
    {
        CDlgDownloading dialog(source, qs(info.newVersion), info.force, window_);
        DownloadEnd end;
        end.result = execOverOwner(dialog, window_);
        end.cancelledByUser = dialog.cancelledByUser();
        return end;
    }

private:
    // A QPointer becomes null once the window is destroyed, so a later dialog gets null as its
    // owner rather than a dangling pointer.
    QPointer<QWidget> window_;
};

}  // namespace

// The dialogs and the flow live together; the installer worker beside them.
class CUpgradeHandover::Parts {
public:
    // Member order matters: dialogs is built before flow, which keeps a reference to it, and is
    // destroyed after it.
    explicit Parts(QWidget* window) : dialogs(window), flow(dialogs) {}

    WindowDialogs dialogs;
    UpgradeHandoverFlow flow;
    std::unique_ptr<platform::Thread> installer;
    std::atomic<bool> installerRunning{false};
};

CUpgradeHandover::CUpgradeHandover(QWidget* window) : QObject(window), parts_(std::make_unique<Parts>(window)) {}

CUpgradeHandover::~CUpgradeHandover()
{
    // The installer worker's function captures this, so it is waited for here; Parts' destructor
    // then lets the flow wait for its download workers.
    parts_->flow.cancelDownload();
    if (parts_->installer)
        parts_->installer->wait(platform::kInfinite);
}

CUpgradeHandover::Answer CUpgradeHandover::handleUpgradeOffer(const UpgradeOffer* offer,
                                                              const std::function<void()>& beforeDialog)
{
    const HandoverAnswer handled = parts_->flow.handle(offer ? &offer->info : nullptr, beforeDialog);
    // The offer gets the same value that goes back to the window, so the login sequence and the
    // window agree on whether the attempt ends.
    if (offer)
        offer->reply(handled.answer);
    Answer answer;
    answer.answer = handled.answer;
    answer.startInstallerTimer = handled.startInstallerTimer;
    answer.message = qs(handled.message);
    answer.available = handled.available;
    answer.notSkipped = handled.notSkipped;
    answer.choice = handled.choice;
    return answer;
}

void CUpgradeHandover::startInstaller()
{
    // exchange sets the flag and returns its old value, so only the first of overlapping calls
    // starts a worker; finishInstaller clears the flag.
    if (parts_->installerRunning.exchange(true))
        return;
    if (parts_->installer)
        parts_->installer->wait(platform::kInfinite);  // an earlier attempt, already finished
    uint32_t error = 0;
    // The package manager may ask for rights and take minutes: a worker
    // waits for it and the answer comes back on this object's thread.
    parts_->installer = platform::threads().start(
        "installer hand-off",
        [this, accepted = parts_->flow.acceptedOffer()] {
            const InstallerStart start = UpgradeHandoverFlow::runInstaller(accepted);
            QMetaObject::invokeMethod(this, [this, start] { finishInstaller(start.started, qs(start.message)); },
                                      Qt::QueuedConnection);
            return start.error;
        },
        error);
    // When no thread could be started, the flag is cleared and text 1424 with the error is
    // reported at once on this thread.
    if (!parts_->installer)
        finishInstaller(false, qs(NumberedTextFormat(1424, error)));
}

void CUpgradeHandover::finishInstaller(bool started, const QString& message)
{
    parts_->installerRunning = false;
    if (started)
        emit installerStarted();
    else
        emit installerFailed(message);
}

bool CUpgradeHandover::installerRunning() const { return parts_->installerRunning; }

void CUpgradeHandover::cancelDownload() { parts_->flow.cancelDownload(); }

CHttpClient& CUpgradeHandover::httpClient() { return parts_->flow.client(); }

}  // namespace vt::ui
