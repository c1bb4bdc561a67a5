// CLoginDlg: the first top-level window. This is its frame as the shell
// runs it: the skinned window, the machine-wide test at initialisation and
// the notices of a relaunch in its top prompt. The sign-in pages and the
// login sequence come with the login window's own work; until then the
// window can only be closed, which ends the program.
#pragma once

#include "ui/prompts/top_prompt.h"
#include "ui/shell/relaunch_switches.h"
#include "ui/shell/top_level_window.h"
#include "ui/widgets/skin_dialog.h"

namespace vt::ui {

class SingleInstance;

class CLoginDlg final : public CSkinDialog, public TopLevelWindow {
    Q_OBJECT
public:
    static constexpr int kDialogId = 220;

    CLoginDlg(SingleInstance& instance, RelaunchSwitches relaunch, QWidget* parent = nullptr);

    // Shows, restores and raises the window.
    void onActivationMessage() override;

    // The machine-wide test before any login starts: false (with string
    // 1089 in the top prompt) while a client of another user runs.
    bool machineWideAllowed();

    TopPromptHost& topPrompt() { return topPrompt_; }
    const RelaunchSwitches& relaunch() const { return relaunch_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initialise();

    SingleInstance& instance_;
    RelaunchSwitches relaunch_;
    TopPromptHost topPrompt_;
    bool initialised_ = false;
};

}  // namespace vt::ui
