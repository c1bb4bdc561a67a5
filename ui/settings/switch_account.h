// CCDlgSwitchAccount: the prompt that asks before the session is left to
// sign in with another account. OK ends it with OK; the main window then
// leaves the session (LogoutReason 1) and the next start shows the login
// window.
#pragma once

#include "ui/prompts/prompt_dialog.h"

namespace vt::ui {

class CCDlgSwitchAccount final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 484;
    static constexpr int kTitleId = 1093;
    static constexpr int kBodyId = 1094;

    explicit CCDlgSwitchAccount(QWidget* parent = nullptr);

protected:
    void layoutContent() override;
};

}  // namespace vt::ui
