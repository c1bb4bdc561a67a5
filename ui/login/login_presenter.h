// LoginPresenter: the rules of the login window without its widgets. It
// holds the window's look (view, input groups, the primary buttons' looks,
// the waiting look of a sign-on), the validation of the boxes, the settings
// read at initialisation and stored after a successful login, the automatic
// login, and the reaction to every login and directory result. The window
// (CLoginDlg) forwards its commands, box notifications, timers and worker
// messages here and renders what the presenter tells it.
//
// Threads: every method runs on the window's thread. The login sequence runs
// on a worker (LoginWorker); the presenter reads the context it filled only
// when that worker has finished or is waiting in a sent message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "auth/login_state.h"
#include "ui/login/login_port.h"
#include "ui/login/login_worker.h"
#include "ui/shell/relaunch_switches.h"

namespace vt::ui {

// Views 5 and 6: the six code boxes.
inline bool isOtpView(int32_t view) { return view == kViewOtpCode || view == kViewOtpCodeAfterBind; }

// Texts the window shows when a step belongs to work that is not there yet.
std::string notImplementedText(const std::string& step);

class LoginPresenter {
public:
    LoginPresenter(LoginWindowPort& port, LoginServices services, LoginState& state = loginState());
    ~LoginPresenter();
    LoginPresenter(const LoginPresenter&) = delete;
    LoginPresenter& operator=(const LoginPresenter&) = delete;

    // Initialisation steps that are rules rather than drawing: the tri-state
    // flags, the stored credentials in the boxes, the first view, the
    // machine-wide test, the automatic login decision, the privacy acceptance
    // or the relaunch's command line, and the token notices.
    void initialise(const RelaunchSwitches& relaunch);

    // Commands.
    void onContinue();
    void onLogin();
    void onSwitch();
    void onBack();              // 1097, views 1 to 3
    void onDigitBack();         // 1107, views 5 and 6
    void onOrganisationBack();  // 1149, view 9
    void onBindNext();          // 1125, from the binding page
    void onBindBack();          // 1107 on the binding page: back to the view before it
    void onSso();
    void onDingTalk();
    void onOrganisationChosen(int index);
    void onVerify();
    void onLostPhone();
    void onForgotPassword();
    void onAutoLoginToggled();
    void onRememberToggled();
    void onClose();  // 2 and Escape

    // The hosted pages (views 7 and 10): back to the login form; the
    // password was changed or reset (sign in with the new one); a notice
    // explains a failure of the page.
    void onSubPageBack();
    void onSubPagePasswordDone();
    void onSubPageNotice();

    // Box notifications (CImageEdit): 1041, 1042, 1044.
    void onEditChanged();
    void onPasswordChanged();
    void onEditState(int controlId, int state);

    // Worker messages.
    // `text`: the text of a sent result; `detail`: a number given instead.
    void onLoginResult(uint32_t code, const std::optional<std::string>& text, int64_t detail = 0);
    void onDirectoryResult(uint32_t code, const std::optional<std::string>& text);
    void onSmsStep(const std::optional<std::string>& phoneData);
    void onAuthenticatorStep();
    void onForgetLinkChanged();
    void onTimer(int id);

    const LoginLook& look() const { return look_; }
    int32_t view() const { return state_.view; }
    bool autoLoginApplies() const { return autoLogin_; }
    bool logoutPending() const { return logoutPending_; }
    bool loginRunning() const { return worker_.running(); }
    // Waits (bounded) for the login worker; false when it still runs.
    bool waitForWorker();
    // The attempt's context; only while no worker runs (tests, the window).
    const LoginContext& context() const { return *context_; }

private:
    // Views and looks.
    void setView(int32_t view);
    void render();
    void enableInput();
    void disableInput();
    void evaluateButtons();
    void endWaitingLook();
    void startWaitingLook();

    // Starting a login.
    bool startSequence();
    void startAutomaticLogin();
    void startSignOn(int32_t outerMethod);
    bool refuse(uint32_t stringNumber);  // shows the text, re-enables input; false

    // Results (login_results.cpp).
    void successPath();
    void runSmsVerification();  // timer 1001
    void serverTextRules(std::string text);
    // The text the offer left shown.
    std::string repairOffer(uint32_t code, uint32_t textNumber, bool directoryForm);
    void clearStoredPassword();
    void showText(const std::string& text, int kind = 0);
    void showString(uint32_t number, int kind = 0);
    void showFormatted(uint32_t number, int64_t value, int kind = 0);
    void showSignOnString(uint32_t number);
    void notImplemented(const std::string& step);

    // Settings (login_settings.cpp).
    void fillTriStateFlags();
    void loadStoredCredentials();
    int32_t firstView() const;
    bool decideAutoLogin() const;
    void storeAfterSuccess();
    bool viewHasWhatLoginNeeds() const;
    void handleCommandLine(const RelaunchSwitches& relaunch);
    bool startNoticeQuery();

    std::string trimmedBox(LoginBox box) const;

    LoginWindowPort& port_;
    LoginServices services_;
    LoginState& state_;
    std::shared_ptr<LoginContext> context_;
    LoginWorker worker_;
    LoginLook look_;
    bool outerAuth_ = false;  // "EnableOuterAuth2"
    bool autoLogin_ = false;
    bool passwordCleared_ = false;  // the window already emptied a stored password
    bool logoutPending_ = false;
    bool closed_ = false;  // the window ended: late results are not acted on
    std::string logoutCommandLine_;
    std::string tokenAtStart_;  // for the sign-out of a relaunch after a logout
    std::unique_ptr<platform::Thread> signOutThread_;
    std::unique_ptr<platform::Thread> noticeThread_;
    std::shared_ptr<LoginRelay> noticeRelay_;
    std::string smsPhoneData_;
};

}  // namespace vt::ui
