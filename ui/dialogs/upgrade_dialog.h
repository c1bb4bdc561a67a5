// CCheckUpgradeDlg: the offer of a new client version, with its release
// note. Normal offer: "New Version" caption and picture, accept (1),
// "later" (2) and "Skip This Version" (1290). Forced offer: only the
// accept button 1054 with the warning picture and its explanation.
//
// Threads: GUI thread only.
#pragma once

#include <memory>

#include "ui/dialogs/upgrade_presenter.h"
#include "updates/upgrade_check.h"
#include "ui/widgets/skin_dialog.h"

namespace vt::ui {

class UpgradePresenter;
class CImageButton;

// The dialog's results (kUpgradeAccept, kUpgradeLater, kUpgradeSkip) and
// UpgradeChoice are in upgrade_presenter.h.

// Shows the upgrade dialog modally over `owner` (dimmed by its overlay).
// "later" saves the day and version (not when forced), "Skip This Version"
// saves the version to skip; the save's outcome comes back with the choice.
UpgradeChoice showUpgradeDialog(QWidget* owner, const UpgradeInfo& info);

class CCheckUpgradeDlg final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 195;

    CCheckUpgradeDlg(const UpgradeInfo& info, QWidget* parent = nullptr);
    ~CCheckUpgradeDlg() override;

    const UpgradePresenter& presenter() const { return *presenter_; }
    UpgradeChoice choice() const;
    // The control of a number of the dialog (buttons 1, 2, 1054, 1290;
    // caption 1051, pictures 1052 and 1144, texts 1053, 1145, 1146), or null.
    QWidget* control(int controlId) const;
    CImageButton* button(int command) const;
    // A close request of the desktop or Escape: "later".
    void reject() override;

protected:
    void onCommand(int command) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();

    std::unique_ptr<UpgradePresenter> presenter_;
};

}  // namespace vt::ui
