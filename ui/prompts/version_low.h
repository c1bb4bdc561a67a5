// CDlgVersionLow: the client is too old for the orchestrator. Left only
// with OK or the close button; Escape does nothing.
#pragma once

#include <QString>

#include "ui/prompts/prompt_dialog.h"

namespace vt::ui {

class CDlgVersionLow final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 567;
    static constexpr int kTextId = 1083;

    explicit CDlgVersionLow(const QString& text, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void layoutContent() override;
};

}  // namespace vt::ui
