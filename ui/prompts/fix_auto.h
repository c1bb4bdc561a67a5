// CDlgFixAuto: the repair offer, created with the code of the problem. For
// 12031 (TLS 1.2 may be off) OK turns TLS 1.2 on before the dialog closes
// and repairDone() tells whether it wrote the setting; for the other codes
// the caller repairs on OK (1062: the fix already ran, the dialog informs).
#pragma once

#include <cstdint>

#include "platform/internet_settings.h"
#include "ui/prompts/prompt_dialog.h"

namespace vt::ui {

class CDlgFixAuto final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 422;
    static constexpr int kTextId = 1088;
    static constexpr uint32_t kCodeTls = 12031;

    CDlgFixAuto(uint32_t code, QWidget* parent = nullptr,
                platform::InternetSettings& settings = platform::internetSettings());

    uint32_t code() const { return code_; }
    bool repairDone() const { return repairDone_; }

protected:
    void onCommand(int command) override;
    void layoutContent() override;

private:
    uint32_t code_;
    platform::InternetSettings& settings_;
    bool repairDone_ = false;
};

}  // namespace vt::ui
