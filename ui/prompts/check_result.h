// CCheckResultDlg: the outcome of a network diagnosis, shown without
// blocking over the main window (10 × YScale below its top, (171 + 12) ×
// XScale right of its left edge): the network line (flag 1) and the
// orchestrator line (flag 0x10), each with a success or failure picture.
// The main window closes it after 5 s, at the next diagnosis or when its
// page changes.
#pragma once

#include <cstdint>

#include "ui/prompts/prompt_dialog.h"

class QLabel;

namespace vt::ui {

class CCheckResultDlg final : public CPromptDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 329;
    static constexpr int kTitleId = 1419;
    static constexpr int kNetworkPictureId = 1420;
    static constexpr int kOrchPictureId = 1077;
    static constexpr int kNetworkTextId = 1078;
    static constexpr int kOrchTextId = 1079;

    // A strip inside `owner` (the main window); deletes itself when closed.
    CCheckResultDlg(uint32_t flags, QWidget* owner);

    uint32_t flags() const { return flags_; }
    bool networkOk() const;
    bool orchestratorOk() const;
    void placeOverOwner();

protected:
    void layoutContent() override;

private:
    uint32_t flags_;
    QLabel* networkPicture_ = nullptr;
    QLabel* orchPicture_ = nullptr;
};

}  // namespace vt::ui
