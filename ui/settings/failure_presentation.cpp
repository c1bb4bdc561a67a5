/*
 * Adapts the diagnostics failure flow to the main window. Window implements
 * ConnectionFailureWindow: it forwards most steps to the window's hooks and does the rest itself
 * with repair dialogs, the network bar and the main window. present derives the optional second
 * value, refreshes the leaving mark and then runs PresentConnectionFailure against Window. The bar
 * is created lazily as a parentless window, so the destructor deletes it itself.
 */
#include "ui/settings/failure_presentation.h"

#include <set>

#include "core/client_log.h"
#include "core/text.h"
#include "diagnostics/connection_failure.h"
#include "diagnostics/diagnosis.h"
#include "ui/prompts/fix_auto.h"
#include "ui/prompts/prompt_dialog.h"
#include "ui/settings/network_bar.h"
#include "ui/widgets/image_button.h"

namespace vt::ui {

struct MainFailurePresentation::Window final : ConnectionFailureWindow {
    Window(QWidget* main, FailureWindowHooks hooks) : main(main), hooks(std::move(hooks)) {}

    // Runs the hook when it is set; otherwise it warns the first time each name is missing,
    // because `missing` keeps every name already reported.
    template <typename Hook, typename... Args>
    void call(const Hook& hook, const char* name, Args... args)
    {
        if (hook) {
            hook(args...);
            return;
        }
        if (missing.insert(name).second)
            ClientLog::write(format("Not available: the main window's %s", name), LogLevel::Warn);
    }

    void showPrompt(const std::string& text, int kind) override { call(hooks.showPrompt, "top prompt", text, kind); }
    TlsRepairAnswer askTlsRepair() override
    {
        CDlgFixAuto prompt(CDlgFixAuto::kCodeTls, main);
        TlsRepairAnswer answer;
        // Repaired counts only when the user accepted the offer and the prompt then reports the
        // repair done.
        answer.accepted = execOverOwner(prompt, main) == QDialog::Accepted;
        answer.repaired = answer.accepted && prompt.repairDone();
        return answer;
    }
    void closeCheckResult() override { call(hooks.closeCheckResult, "check-result popup"); }
    void endAttempt(int32_t reason) override { call(hooks.endAttempt, "disconnect", reason); }
    void leaveSession(int32_t reason) override { call(hooks.leaveSession, "leave", reason); }
    void dismissPromptsAndStartTimer(uint32_t timer) override
    {
        call(hooks.dismissPromptsAndStartTimer, "prompt timers", timer);
    }
    void showOrchestratorNotice(uint32_t code) override { call(hooks.showOrchestratorNotice, "notice", code); }
    void startCrashDiagnosis() override
    {
        if (hooks.startCrashDiagnosis) {
            hooks.startCrashDiagnosis();
            return;
        }
        // Files collected, no result window and no connection state, a crash report.
        DiagnosisRequest request;
        request.crashUpload = true;
        StartDiagnosis(request);
    }
    void showFixDonePrompt(uint32_t code) override
    {
        // The main window is brought back first, so the result prompt stands over a visible owner.
        restoreMainWindow();
        CDlgFixAuto prompt(code, main);
        execOverOwner(prompt, main);
    }
    bool mainWindowHiddenOrMinimised() override
    {
        return main && (!main->isVisible() || main->isMinimized());
    }
    void resetBarRetry() override
    {
        if (bar)
            bar->resetRetry();
    }
    bool showNetworkBar() override
    {
        call(hooks.hideTrayBalloon, "tray balloon");
        if (!bar) {
            bar = new CDlgToolbar(main);
            // A top-level window of its own: it shows while the main window is hidden.
            bar->setParent(nullptr, bar->windowFlags());
            // The retry mark is set before the hook runs, so the hook already sees it.
            QObject::connect(bar, &CDlgToolbar::retryRequested, [this] {
                failureMarks().retryFromBar = true;
                call(hooks.retryFromBar, "reconnect request");
            });
        }
        // False while the bar is already showing, so repeated failures do not move it or restart
        // its hide timer.
        return bar->showBar();
    }
    void restoreMainWindow() override
    {
        if (!main)
            return;
        main->showNormal();
        main->raise();
        main->activateWindow();
    }

    QPointer<QWidget> main;
    FailureWindowHooks hooks;
    QPointer<CDlgToolbar> bar;
    std::set<std::string> missing;
};

MainFailurePresentation::MainFailurePresentation(QWidget* mainWindow, FailureWindowHooks hooks)
    : window_(std::make_unique<Window>(mainWindow, std::move(hooks)))
{
}

MainFailurePresentation::~MainFailurePresentation()
{
    // With no Qt parent, nothing else deletes the bar; once it is destroyed, QPointer yields null
    // and the delete does nothing.
    delete window_->bar.data();
}

void MainFailurePresentation::present(uint32_t code, const std::string& text, int64_t detail)
{
    FailureDetail second;
    // Status 24550 carries its number as the second value; any other status carries its text, or
    // nothing when the text is empty.
    if (code == 24550)
        second = detail;
    else if (!text.empty())
        second = text;
    if (window_->hooks.leaving)
        failureMarks().leaving = window_->hooks.leaving();
    PresentConnectionFailure(*window_, code, second);
}

void MainFailurePresentation::connectionSucceeded()
{
    failureMarks().retryFromBar = false;
    if (window_->bar)
        window_->bar->connectionSucceeded();
}

CDlgToolbar* MainFailurePresentation::bar() const { return window_->bar.data(); }

}  // namespace vt::ui
