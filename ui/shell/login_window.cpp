/*
 * Runs the login window's frame. Construction sets the skin, title and size. The first show runs a
 * one-time initialisation: it trims the log, runs the machine-wide test and shows relaunch
 * notices. A later activation brings the window back from minimised and raises it.
 */
#include "ui/shell/login_window.h"

#include <QShowEvent>

#include "core/client_log.h"
#include "core/settings_store.h"
#include "ui/shell/relaunch_notice.h"
#include "ui/shell/single_instance.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStringOtherInstance = 1089;

}  // namespace

CLoginDlg::CLoginDlg(SingleInstance& instance, RelaunchSwitches relaunch, QWidget* parent)
    : CSkinDialog(kDialogId, kStyleLogin, kCaptionCloseLight | kCaptionIcon, parent), instance_(instance),
      relaunch_(std::move(relaunch)), topPrompt_(this, TopPromptHost::kOwnerLogin)
{
    setWindowTitle(QStringLiteral("DADODIRIV"));
    resize(dialogSize(400, 231));
}

void CLoginDlg::onActivationMessage()
{
    show();
    // Clears only the minimised bit, so a maximised window stays maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

bool CLoginDlg::machineWideAllowed()
{
    if (instance_.holdMachineWide())
        return true;
    // A refusal only shows the prompt; initialise ignores the result and goes on.
    topPrompt_.show(kStringOtherInstance, kPromptError);
    return false;
}

void CLoginDlg::showEvent(QShowEvent* event)
{
    CSkinDialog::showEvent(event);
    // Hiding and showing the window again does not repeat the notices.
    if (!initialised_) {
        initialised_ = true;
        initialise();
    }
}

void CLoginDlg::resizeEvent(QResizeEvent* event)
{
    CSkinDialog::resizeEvent(event);
    // Keeps the top prompt centred on the new size.
    topPrompt_.recentre();
}

void CLoginDlg::initialise()
{
    ClientLog::trimOldLines();
    machineWideAllowed();
    // At the end of the initialisation: why the previous session was left.
    const int32_t agreed = settings().readInt("AgreePrivacyPolicy", 0);
    // Only an agreed policy value of 1 adds the relaunch reason; a token notice is added either
    // way, and each text shows as an error prompt.
    for (const std::string& text : relaunchNoticeTexts(relaunch_, agreed))
        topPrompt_.show(QString::fromStdString(text), kPromptError);
}

}  // namespace vt::ui
