// CDlgBindInstruction: how to bind an authenticator app; a title and a
// text, left with the close button only.
#pragma once

#include "ui/prompts/prompt_dialog.h"

namespace vt::ui {

class CDlgBindInstruction final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 532;
    static constexpr int kTitleId = 1328;
    static constexpr int kTextId = 1329;

    explicit CDlgBindInstruction(QWidget* parent = nullptr);

protected:
    void layoutContent() override;
};

}  // namespace vt::ui
