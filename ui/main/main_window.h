// CMainDlg: the window of a signed-in user (dialog 102). It lays out the
// five pages (connection, settings, log, account, about) beside the
// sidebar, forwards commands, timers, the tray and the workers' messages to
// its MainPresenter and renders what the presenter decides. The settings
// page is hosted in a slot that the settings work fills.
//
// Every control has an accessible name: a button its caption, the rates
// "Rate sent"/"Rate received" with their texts, the elapsed time "Elapsed
// time".
#pragma once

#include <QMap>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/main/main_port.h"
#include "ui/prompts/top_prompt.h"
#include "ui/shell/qt_message_target.h"
#include "ui/shell/top_level_window.h"
#include "ui/widgets/skin_dialog.h"

class QLabel;
class QTimer;

namespace vt::ui {

class CChronometer;
class CHyperlink;
class CImageButton;
class CLayerDlg;
class CMainTray;
class CMainUpgrade;
class CSuperListCtrl;
class CTimelineView;
class MainPresenter;

class CMainDlg final : public CSkinDialog, public TopLevelWindow, private MainWindowPort {
    Q_OBJECT
public:
    static constexpr int kDialogId = 102;
    enum Command : int {
        kCmdClose = 2,
        kCmdPageStatus = 1003,
        kCmdPageSettings = 1005,
        kCmdPageLog = 1006,
        kCmdPageAccount = 1007,
        kCmdConnect = 1010,
        kCmdViewAll = 1066,
        kCmdSwitchAccount = 1071,
        kCmdQuit = 1418,
        kCmdAbout = 46024,
    };

    // `services` defaults to the real connection work of this process.
    explicit CMainDlg(QWidget* parent = nullptr);
    CMainDlg(std::function<MainServices(const std::shared_ptr<platform::MessageTarget>&)> makeServices,
             QWidget* parent = nullptr);
    ~CMainDlg() override;

    // Logs "Receive process message", then shows the window normally and
    // brings it to the front.
    void onActivationMessage() override;
    std::optional<std::vector<std::string>> relaunchArguments() const override { return relaunch_; }

    // The settings page fills page 1 (the window owns it from then on).
    void setSettingsPage(QWidget* page);

    MainPresenter& presenter() { return *presenter_; }
    QtMessageTarget& messages() { return *messages_; }
    std::shared_ptr<platform::MessageTarget> messageTarget() { return messages_; }
    TopPromptHost& topPrompt() { return topPrompt_; }
    CMainTray& tray() { return *tray_; }
    CImageButton* commandButton(int command) const { return buttons_.value(command, nullptr); }
    QLabel* rateLabel(int id) const { return rateLabels_.value(id, nullptr); }
    CChronometer* chronometer() const { return chronometer_; }
    CSuperListCtrl* timelineList() const { return list_; }

    // Runs a command as its control would.
    void runCommand(int command);

signals:
    // The connection came up (true) or is no longer up (false).
    void connectedChanged(bool connected);

protected:
    void onCommand(int command) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void changeEvent(QEvent* event) override;
    void paintBackgroundExtras(QPainter& painter, QSize size) override;

private:
    // MainWindowPort
    void render(const MainLook& look) override;
    void showPrompt(const std::string& text, int kind) override;
    void closePrompt() override;
    bool promptShows(const std::string& text) const override;
    void startTimer(int id, int periodMs) override;
    void stopTimer(int id) override;
    bool timerRunning(int id) const override;
    void showRates(const RateDisplay& rates) override;
    void showNoRates() override;
    void startChronometer(int64_t startSeconds) override;
    void stopChronometer() override;
    void setTray(const TrayLook& tray) override;
    void showBalloon(const std::string& text) override;
    void hideBalloon() override;
    void removeTray() override;
    bool confirmStop(int form) override;
    bool confirmSwitchAccount() override;
    void dismissPrompts() override;
    void showPasswordChanged() override;
    void showPasswordResetDone() override;
    bool showNotice(int flag) override;
    void showCheckResult(uint32_t flags) override;
    void closeCheckResult() override;
    bool passwordNoticeOpen() const override { return passwordNotice_; }
    void insertLogRecord(const std::string& record) override;
    void logPageOpened() override;
    void bringToFront() override;
    void hideToTray() override;
    void closeWindow() override;

    void createControls();
    void connectMessages();
    void layoutControls();
    int runModal(QDialog& prompt);
    CImageButton* addButton(int command, const QString& text, QWidget* parent);
    QLabel* addLabel(const QString& text, const QString& accessibleName, QWidget* parent);

    TopPromptHost topPrompt_;
    std::shared_ptr<QtMessageTarget> messages_;
    std::unique_ptr<MainPresenter> presenter_;
    CMainTray* tray_ = nullptr;
    CMainUpgrade* upgrade_ = nullptr;
    bool initialised_ = false;
    bool closing_ = false;
    std::optional<std::vector<std::string>> relaunch_;
    QPointer<QDialog> modal_;
    QPointer<QDialog> checkResult_;
    bool passwordNotice_ = false;

    QWidget* pages_[5] = {};
    QMap<int, CImageButton*> buttons_;
    QMap<int, QLabel*> rateLabels_;
    QMap<int, QTimer*> timers_;
    QLabel* userName_ = nullptr;     // 1001
    QLabel* title_ = nullptr;        // 1016
    QLabel* clockIcon_ = nullptr;    // 1045
    QLabel* trafficLabel_ = nullptr; // 1130
    QLabel* settingsMissing_ = nullptr;
    std::vector<CHyperlink*> links_;  // 1063 "User Agreement", 1060 "Privacy Policy"
    QLabel* andLabel_ = nullptr;      // 1087
    QWidget* settingsPage_ = nullptr;
    CChronometer* chronometer_ = nullptr;  // 1046
    CSuperListCtrl* list_ = nullptr;       // 1040
    CTimelineView* timeline_ = nullptr;
    MainLook shown_;
};

}  // namespace vt::ui
