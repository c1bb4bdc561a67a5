// CDlgChangePassSure: the password was changed; the owner leaves the
// session afterwards, whichever way the notice is left. No close button.
#pragma once

#include "ui/prompts/prompt_dialog.h"

namespace vt::ui {

class CDlgChangePassSure final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 486;
    static constexpr int kTextId = 1083;

    explicit CDlgChangePassSure(QWidget* parent = nullptr);

protected:
    void layoutContent() override;
};

}  // namespace vt::ui
