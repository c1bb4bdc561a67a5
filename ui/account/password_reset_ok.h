// CDlgPasswordResetOk (dialog 548): the password was changed or reset, the
// user signs in again with the new one. Flag 0: the password was just set;
// flag 1: the orchestrator says it had already been reset.
#pragma once

#include "ui/prompts/prompt_dialog.h"

namespace vt::ui {

class CDlgPasswordResetOk final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 548;
    static constexpr int kTextId = 1083;

    CDlgPasswordResetOk(int flag, QWidget* parent = nullptr);

protected:
    void layoutContent() override;
};

}  // namespace vt::ui
