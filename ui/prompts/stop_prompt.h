// CDlgStopPrompt: "stop the connection?" (form 0, the connect button while
// connected or connecting) or "quit?" (form 1). The owner acts on OK only.
#pragma once

#include "ui/prompts/prompt_dialog.h"

namespace vt::ui {

class CDlgStopPrompt final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 327;
    static constexpr int kTextId = 1074;
    static constexpr int kFormStop = 0;
    static constexpr int kFormQuit = 1;

    CDlgStopPrompt(int form, QWidget* parent = nullptr);
    int form() const { return form_; }

protected:
    void layoutContent() override;

private:
    int form_;
};

}  // namespace vt::ui
