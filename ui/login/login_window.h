// CLoginDlg: the first top-level window. It lays out the controls of every
// view, forwards commands, box notifications, timers and the login worker's
// messages to its LoginPresenter and renders the look the presenter
// decides. Sub-pages of other windows' work (authenticator binding,
// forgotten password, password change) and the privacy and notice dialogs
// are hosted once they exist; until then their steps report "not
// implemented".
//
// Every control has an accessible name: a button its caption, a box its
// placeholder, icon-only controls a short name ("Back", "Close"), the code
// boxes "Digit 1" to "Digit 6"; labels and the top prompt carry their text.
#pragma once

#include <QMap>
#include <array>
#include <memory>

#include "ui/login/login_port.h"
#include "ui/prompts/top_prompt.h"
#include "ui/shell/qt_message_target.h"
#include "ui/shell/relaunch_switches.h"
#include "ui/shell/top_level_window.h"
#include "ui/widgets/skin_dialog.h"

class QLabel;
class QTimer;

namespace vt::ui {

class CCustomCheckbox;
class CDlgSubOtpBind;
class CDlgSubTeam;
class CUpgradeHandover;
class LoginPages;
class CImageButton;
class CImageEdit;
class CRotateStatic;
class LoginPresenter;
class SingleInstance;

class CLoginDlg final : public CSkinDialog, public TopLevelWindow, private LoginWindowPort {
    Q_OBJECT
public:
    static constexpr int kDialogId = 220;
    // Commands of dialog 220.
    enum Command : int {
        kCmdLogin = 1,
        kCmdClose = 2,
        kCmdBack = 1097,
        kCmdSwitch = 1100,
        kCmdDigitBack = 1107,
        kCmdVerify = 1127,
        kCmdLostPhone = 1128,
        kCmdOrganisationBack = 1149,
        kCmdContinue = 1300,
        kCmdAutoLogin = 1421,
        kCmdRemember = 1158,
        kCmdForgot = 1429,
        kCmdDingTalk = 1622,
        kCmdSso = 1625,
    };

    // `services` defaults to the real steps of the client.
    CLoginDlg(SingleInstance& instance, RelaunchSwitches relaunch, QWidget* parent = nullptr);
    CLoginDlg(SingleInstance& instance, RelaunchSwitches relaunch, LoginServices services, QWidget* parent = nullptr);
    ~CLoginDlg() override;

    // Shows, restores and raises the window.
    void onActivationMessage() override;

    // The machine-wide test before any login starts: false (with string
    // 1089 in the top prompt) while a client of another user runs.
    bool machineWideAllowed() override;

    TopPromptHost& topPrompt() { return topPrompt_; }
    const RelaunchSwitches& relaunch() const { return relaunch_; }
    LoginPresenter& presenter() { return *presenter_; }
    QtMessageTarget& messages() { return *messages_; }

    // Controls, for the shell's tests and the screenshots.
    CImageEdit* box(LoginBox box) const;
    CImageEdit* digitBox(int index) const { return digits_.at(static_cast<size_t>(index)); }
    CImageButton* commandButton(int command) const { return buttons_.value(command, nullptr); }
    CCustomCheckbox* tick(LoginTick tick) const;
    CDlgSubTeam* organisationList() const { return team_; }
    CDlgSubOtpBind* otpBindPage() const { return otpBind_; }

    // Runs a command as its control would.
    void runCommand(int command);

protected:
    void onCommand(int command) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    // LoginWindowPort
    std::string boxText(LoginBox box) const override;
    void setBoxText(LoginBox box, const std::string& text) override;
    std::string digitText(int index) const override;
    void setDigitText(int index, const std::string& text) override;
    void clearDigits() override;
    void focusDigit(int index) override;
    bool ticked(LoginTick tick) const override;
    void setTicked(LoginTick tick, bool on) override;
    void render(const LoginLook& look) override;
    void showPrompt(const std::string& text, int kind) override;
    void closePrompt() override;
    void startTimer(int id, int periodMs) override;
    void stopTimer(int id) override;
    std::shared_ptr<platform::MessageTarget> messageTarget() override { return messages_; }
    void endDialog(bool ok) override;
    void closeSubPages() override;
    void bringToFront() override;
    RepairAnswer offerRepair(uint32_t code) override;
    void showDeviceBinding(const std::string& account, const std::string& deviceId) override;
    void showVersionLow(const std::string& text) override;
    PrivacyOutcome runPrivacyDialog(const std::string& latestVersion) override;
    std::string runNoticeDialog(int64_t code) override;
    std::string forcedUpgrade() override;
    SmsDialogOutcome runSmsDialog(const SmsVerification& input) override;
    void startInstaller() override;
    bool hasSubPage(int32_t view) const override;
    bool runOtpRecovery(const std::string& authUrl, const std::string& otpMiddleToken,
                        const std::string& customerId) override;
    // Six digits pasted into a digit box fill all six.
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool pasteDigits();

    void onUpgradeOffer(platform::Message& message);
    void showPages(int32_t view);

    void createControls();
    void connectControls();
    void connectMessages();
    void layoutControls();
    void showForView(const LoginLook& look);
    void initialise();
    // The box a view's typing starts in (null: none).
    CImageEdit* firstBox(int32_t view) const;
    void focusFirstBox(int32_t view);
    CImageButton* addButton(int command, const QString& text, const QString& accessibleName);
    QLabel* addLabel(const QString& text, const QString& accessibleName = {});

    SingleInstance& instance_;
    RelaunchSwitches relaunch_;
    TopPromptHost topPrompt_;
    // Shared with the workers delivering to it; deleted on the GUI thread
    // (deleteLater) when the last of them lets go.
    std::shared_ptr<QtMessageTarget> messages_;
    std::unique_ptr<LoginPresenter> presenter_;
    bool initialised_ = false;
    bool ending_ = false;

    // Controls by number.
    CImageEdit* customer_ = nullptr;
    CImageEdit* user_ = nullptr;
    CImageEdit* password_ = nullptr;
    std::array<CImageEdit*, kDigitCount> digits_{};
    QMap<int, CImageButton*> buttons_;
    CCustomCheckbox* remember_ = nullptr;     // 1158
    CCustomCheckbox* autoLogin_ = nullptr;    // 1421
    CCustomCheckbox* outerAuto_ = nullptr;    // 1160
    QLabel* rememberLabel_ = nullptr;         // 1159
    QLabel* autoLoginLabel_ = nullptr;        // 1157
    QLabel* outerAutoLabel_ = nullptr;        // 1161
    QLabel* customerLabel_ = nullptr;         // 1099
    QLabel* customerIcon_ = nullptr;          // 1098
    QLabel* logo_ = nullptr;                  // 1034
    QLabel* version_ = nullptr;               // 1080
    QLabel* chooseLabel_ = nullptr;           // 1152
    QLabel* note_ = nullptr;                  // 1426
    QLabel* instruction_ = nullptr;           // 1126
    QLabel* backLabel_ = nullptr;             // 1116
    QLabel* spinnerCaption_ = nullptr;        // 1156
    CRotateStatic* spinner_ = nullptr;        // 1155
    CDlgSubTeam* team_ = nullptr;             // view 9
    std::unique_ptr<LoginPages> pages_;       // views 7 and 10
    CDlgSubOtpBind* otpBind_ = nullptr;       // view 4
    CUpgradeHandover* handover_ = nullptr;    // upgrade offers (1033) and the installer (1002)
    QMap<int, QTimer*> timers_;
    LoginLook shown_;
};

}  // namespace vt::ui
