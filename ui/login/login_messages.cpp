// The login window's reactions to its boxes' notifications, to the login
// worker's other messages and to its timers.
#include "core/client_log.h"
#include "core/settings_store.h"
#include "ui/login/login_presenter.h"
#include "ui/prompts/prompt_rules.h"

namespace vt::ui {

// ---------------------------------------------------------------- box notifications

void LoginPresenter::onEditChanged()
{
    // Not while a login runs (the boxes are then disabled anyway).
    if (!look_.passwordGroupEnabled)
        return;
    // The view is read once and used for every test below.
    const int32_t view = state_.view;
    // Edits while the forgotten-password view is up change nothing here.
    if (view == kViewForgotPassword)
        return;
    const std::string storedCustomer = settings().readBinaryText("CustomerIdStr");
    if (view == kViewPassword || view == kViewPasswordWithOuter) {
        // Only a remembered password is cleared, and only once: after passwordCleared_ is set,
        // later edits return here.
        if (settings().readProtectedString("Password").empty() || passwordCleared_)
            return;
        // Moving either the customer or the user away from the stored pair empties the password
        // box, e.g. stored customer "acme" with the box edited to "acme2".
        if (trimmedBox(kBoxCustomer) != storedCustomer ||
            trimmedBox(kBoxUser) != settings().readProtectedString("Username")) {
            // setBoxText raises no notification, so onPasswordChanged does not run; the flags it
            // would set are set by hand here.
            port_.setBoxText(kBoxPassword, "");
            passwordCleared_ = true;
            state_.credentialsEdited = true;
            // The login button's readiness is evaluated again because the password box is now
            // empty.
            evaluateButtons();
            port_.render(look_);
        }
        return;
    }
    // Outside the password views only the customer box is compared with the stored value; the user
    // box is not.
    if (trimmedBox(kBoxCustomer) != storedCustomer)
        state_.credentialsEdited = true;
}

void LoginPresenter::onPasswordChanged()
{
    const int32_t view = state_.view;
    // These views do not use the password box, so its notifications are ignored there.
    if (view == kViewCustomer || view == kViewOuterChoice || view == kViewOtpBind || isOtpView(view) ||
        view == kViewOrganisation)
        return;
    const std::string password = port_.boxText(kBoxPassword);
    // Compares the raw box text, untrimmed, with the stored password.
    if (password != settings().readProtectedString("Password"))
        state_.credentialsEdited = true;
    // An emptied box counts as cleared, the same as the clearing in onEditChanged.
    if (password.empty())
        passwordCleared_ = true;
}

void LoginPresenter::onEditState(int controlId, int state)
{
    // State 1 moves the focus right when this box holds text, except from the rightmost box; state
    // 2 empties and focuses the box to its left, except from the leftmost.
    for (int i = 0; i < kDigitCount; ++i) {
        if (kDigitBoxes[i] != controlId)
            continue;
        if (state == 1 && i + 1 < kDigitCount && !port_.digitText(i).empty())
            port_.focusDigit(i + 1);
        if (state == 2 && i > 0) {
            port_.setDigitText(i - 1, "");
            port_.focusDigit(i - 1);
        }
    }
    // The buttons are evaluated again for every notification, including control numbers that match
    // no digit box.
    evaluateButtons();
    port_.render(look_);
}

// ---------------------------------------------------------------- other messages

void LoginPresenter::onSmsStep(const std::optional<std::string>& phoneData)
{
    // Steps arriving after onClose are dropped.
    if (closed_)
        return;
    enableInput();
    // The worker has answered, so the slow-login warning is no longer due.
    port_.stopTimer(kTimerLoginSlow);
    if (phoneData) {
        // Kept for runSmsVerification, which timer 1001 starts 100 ms later; without phone data no
        // SMS dialog is started and only the input comes back.
        smsPhoneData_ = *phoneData;
        port_.startTimer(kTimerSms, 100);
    }
}

void LoginPresenter::onAuthenticatorStep()
{
    if (closed_)
        return;
    // Bounded by kWorkerEndLimitMs, like every waitForWorker call.
    waitForWorker();
    enableInput();
    endWaitingLook();
    look_.forgotEnabled = true;
    render();
    // Without a hand-over token the view stays as it is, with the input given back.
    if (state_.otpMiddleToken.get().empty())
        return;
    port_.stopTimer(kTimerLoginSlow);
    state_.customerConfirmed = false;
    // Saved so onDigitBack and onBindBack can return to the view the user came from.
    state_.previousView = state_.view.load();
    // An empty key leads straight to code entry; a key first needs the binding page, which must
    // exist as a sub-page.
    if (state_.otpKey.get().empty()) {
        setView(kViewOtpCode);
        return;
    }
    if (!port_.hasSubPage(kViewOtpBind)) {
        notImplemented("Authenticator binding");
        return;
    }
    setView(kViewOtpBind);
}

void LoginPresenter::onForgetLinkChanged() { render(); }

void LoginPresenter::runSmsVerification()
{
    waitForWorker();  // it ended once the window had the SMS step
    SmsVerification input;
    input.phoneNumber = smsPhoneData_;
    input.userName = context_->userName;
    input.customerId = context_->customerId;
    input.password = context_->password;
    input.middleToken = context_->middleToken;
    input.autoLogin = context_->autoLogin;
    input.credentialsEdited = state_.credentialsEdited;
    // runSmsDialog is modal and the window can be closed meanwhile, which is why closed_ is
    // checked once it returns.
    const SmsDialogOutcome outcome = port_.runSmsDialog(input);
    if (closed_)
        return;
    // A code login refused for device binding shows the binding prompt with this device's ID
    // instead of finishing.
    if (outcome.ok && outcome.deviceBinding) {
        port_.showDeviceBinding(outcome.bindAccountName, state_.deviceId.get());
        enableInput();
        return;
    }
    if (outcome.ok) {
        // The success path of a login result, as the window's own message.
        port_.messageTarget()->post(platform::Message{kLoginResultMsg, 0, {}});
        return;
    }
    // A failed or cancelled verification only gives the input back.
    enableInput();
}

void LoginPresenter::onTimer(int id)
{
    if (closed_)
        return;
    port_.stopTimer(id);  // every timer of the window acts once
    switch (id) {
    case kTimerPrivacy: {
        enableInput();
        const PrivacyOutcome outcome = port_.runPrivacyDialog(state_.latestPrivacyVersion.get());
        // A refusal goes through onClose, which ends the window.
        if (!outcome.accepted) {
            onClose();  // refused: the program ends
            return;
        }
        if (!outcome.saved) {
            // The acceptance was given but could not be saved: 1479 is shown with the save error
            // and no login starts.
            showFormatted(1479, outcome.saveError);
            return;
        }
        state_.agreeToPrivacy = true;
        // An automatic login starts only when the current view already holds what the login needs.
        if (viewHasWhatLoginNeeds())
            startAutomaticLogin();
        return;
    }
    case kTimerSms:
        runSmsVerification();
        return;
    case kTimerInstaller:
        port_.startInstaller();
        return;
    case kTimerLoginSlow:
        // The slow-login timer only warns; the login itself keeps running.
        showString(1255, kPromptWarning);
        return;
    case kTimerReenable:
        enableInput();
        return;
    case kTimerRefreshWin7:
        ClientLog::write("Refresh win7 UI", LogLevel::Info);
        render();
        return;
    default:
        return;
    }
}

}  // namespace vt::ui
