// The main window's side of the upgrade: the check on a worker (at the
// start and when the about page opens, unless one runs or upgrades are
// disabled), the offer (message 1033) handed to the upgrade decision and
// dialogs, the next check after the period of the reply, and the about
// page's upgrade button (the newer version, or that this is the latest).
// What the window itself does around the dialog comes through Hooks.
//
// Threads: GUI thread; the check runs on a worker that sends 1033 to the
// window and waits for the answer.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "platform/message_target.h"
#include "platform/thread.h"
#include "updates/upgrade_check.h"

class QTimer;
class QWidget;

namespace vt::ui {

class CImageButton;
class CUpgradeHandover;
class QtMessageTarget;

class CMainUpgrade final : public QObject {
    Q_OBJECT
public:
    static constexpr int kButtonId = 1055;

    // `button` is the about page's upgrade button; `target` the window's
    // message target (the check's worker holds it while it runs).
    CMainUpgrade(QWidget* window, CImageButton* button, std::shared_ptr<QtMessageTarget> target);
    ~CMainUpgrade() override;

    // The window's part of the upgrade dialog step.
    struct Hooks {
        // False while the window leaves the session: the offer is answered
        // without a dialog.
        std::function<bool()> dialogAllowed;
        // Just before the dialog opens (force: the upgrade is forced).
        std::function<void(bool force)> beforeDialog;
        // The dialog's result (kUpgradeAccept, kUpgradeLater, kUpgradeSkip).
        std::function<void(int choice, bool force)> chosen;
        // The update indicator: a newer version exists, and the user has not
        // skipped it.
        std::function<void(bool available, bool notSkipped)> indicator;
    };
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    void check();
    // Hands the verified installer to the package installer on a worker.
    void startInstaller();
    bool checking() const { return worker_ && worker_->running(); }
    // Message 1033.
    void onOffer(platform::Message& message);
    // The button: the upgrade dialog with the last reply.
    void openLastOffer();

signals:
    void prompt(const QString& text, int kind);
    // The accepted installer is verified: the window leaves the session,
    // then calls startInstaller().
    void installerReady();
    // The installer was handed to the package installer: the program ends.
    void installerStarted();
    // It was not (the text was shown through prompt()).
    void installerFailed();

private:
    void showOutcome(bool replied, bool newer, const std::string& version);
    // The offer through the decision and the dialogs, with the hooks around.
    void offer(const UpgradeOffer& offer);
    void scheduleNext(uint32_t minutes);

    QWidget* window_;
    CImageButton* button_;
    std::shared_ptr<QtMessageTarget> target_;
    CUpgradeHandover* handover_;
    QTimer* next_;  // timer 1002
    std::unique_ptr<platform::Thread> worker_;
    Hooks hooks_;
};

}  // namespace vt::ui
