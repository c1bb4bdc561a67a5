// CPrivacyPolicyDlg: the privacy policy acceptance the login window asks
// for before the first login and after the policy changed. White skinned
// dialog (style 4) with the policy's date, its explanation, links to the
// policy and the user agreement, "Accept" (1) and "Refuse" (2).
//
// Threads: GUI thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/widgets/skin_dialog.h"

namespace vt::ui {

class PrivacyPresenter;
class CHyperlink;
class CImageButton;

struct PrivacyAnswer {
    bool accepted = false;  // false: refused or closed; the caller ends the program
    bool saved = false;     // accepted and "AgreePrivacyPolicy" and "PrivacyVersion" written
    uint32_t saveError = 0;
    QString failureText;    // accepted but a save failed: text 1479 with the error
};

// Shows the privacy dialog modally over `owner` (dimmed by its overlay) and
// waits for the user. Accept sets the LoginState's agreeToPrivacy and
// saves "AgreePrivacyPolicy" = 1 and "PrivacyVersion" = latestVersion (or
// "newest" when it is empty). Whether a login starts afterwards, and what a
// refusal closes, is the owner's decision.
PrivacyAnswer showPrivacyDialog(QWidget* owner, const std::string& latestVersion);

class CPrivacyPolicyDlg final : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 1357;

    CPrivacyPolicyDlg(const std::string& latestVersion, QWidget* parent = nullptr);
    ~CPrivacyPolicyDlg() override;

    const PrivacyPresenter& presenter() const { return *presenter_; }
    PrivacyAnswer answer() const;

    CImageButton* button(int command) const;
    CHyperlink* link(int controlId) const;

protected:
    void onCommand(int command) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutControls();

    std::unique_ptr<PrivacyPresenter> presenter_;
};

}  // namespace vt::ui
