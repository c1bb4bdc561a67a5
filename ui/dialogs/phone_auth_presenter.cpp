/*
 * Keeps the SMS dialog's state without widgets: its view texts, the Send countdown, whether a code
 * login is running, and the device-binding outcome. Calls arrive from the dialog's buttons, its
 * one-second timer and its two worker messages, and every effect goes back out through
 * PhoneAuthPort. Each prompt shown in the login window is also written to the client log.
 */
#include "ui/dialogs/phone_auth_presenter.h"

#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "ui/prompts/prompt_rules.h"

namespace vt::ui {

namespace {

constexpr size_t kPhoneShown = 15;

// Numbered texts of the dialog.
constexpr uint32_t kStrPlaceholder = 197;
constexpr uint32_t kStrEnterCode = 198;
constexpr uint32_t kStrSent = 213;
constexpr uint32_t kStrSessionEnded = 221;
constexpr uint32_t kStrSend = 237;
constexpr uint32_t kStrOk = 576;
constexpr uint32_t kStrTitle = 1233;
constexpr uint32_t kStrCannotStart = 1256;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// Counts in UTF-16 code units. For example, a 20-unit number keeps its last 15 units, and a
// 15-unit number is returned as given.
std::string MaskedPhoneText(const std::string& phoneNumber)
{
    if (phoneNumber.empty())
        return "Invalid Number";
    const std::u16string wide = toUtf16(phoneNumber);
    if (wide.size() <= kPhoneShown)
        return phoneNumber;
    return toUtf8(std::u16string_view(wide).substr(wide.size() - kPhoneShown));
}

PhoneAuthPresenter::PhoneAuthPresenter(PhoneAuthPort& port, SmsVerification input)
    : port_(port), input_(std::move(input))
{
    view_.title = NumberedText(kStrTitle);
    view_.phone = MaskedPhoneText(input_.phoneNumber);
    view_.send = NumberedText(kStrSend);
    view_.ok = NumberedText(kStrOk);
    view_.placeholder = NumberedText(kStrPlaceholder);
}

void PhoneAuthPresenter::start()
{
    port_.render(view_);
    onSend();
}

// sendEnabled is false during the countdown, so Send does nothing for those 60 seconds. The auth
// URL is read again on each send.
void PhoneAuthPresenter::onSend()
{
    if (!view_.sendEnabled)
        return;
    const std::string authUrl = settings().readProtectedString("AuthUrl");
    const std::string body = SmsSendBody(input_);
    if (!port_.startSend(input_, authUrl, body))
        showInOwner(NumberedText(kStrCannotStart), kPromptError);
}

void PhoneAuthPresenter::onOk(const std::string& typed)
{
    // The literal "Verification Code" and the placeholder text count as empty.
    if (typed.empty() || typed == "Verification Code" || typed == view_.placeholder) {
        showInOwner(NumberedText(kStrEnterCode), kPromptError);
        return;
    }
    if (codeLoginRunning_)
        return;  // one code login at a time: a second press would spend the code twice
    if (!port_.startCodeLogin(input_, typed, settings().readProtectedString("AuthUrl"))) {
        showInOwner(NumberedText(kStrCannotStart), kPromptError);
        return;
    }
    codeLoginRunning_ = true;
}

// After a send, the first tick shows "60s" and leaves 59. The timer then shows "59s" down to "1s"
// and leaves 0, and the next tick restores "Send".
void PhoneAuthPresenter::onCountdownTick()
{
    if (countdown_ <= 0) {
        endCountdown();
        return;
    }
    view_.send = format("%ds", countdown_);
    --countdown_;
    port_.render(view_);
}

void PhoneAuthPresenter::endCountdown()
{
    countdown_ = 0;
    port_.stopCountdown();
    view_.send = NumberedText(kStrSend);
    view_.sendEnabled = true;
    port_.render(view_);
}

// kSmsSending starts the countdown and 0 reports the code as sent. Any other code ends the
// countdown, which enables Send again, and shows the error.
void PhoneAuthPresenter::onSmsStatus(uint32_t code, const std::optional<std::string>& text)
{
    if (code == kSmsSending) {
        view_.sendEnabled = false;
        countdown_ = kPhoneAuthCountdown;
        port_.startCountdown();
        onCountdownTick();  // the button shows the seconds at once
        return;
    }
    if (code == 0) {
        showInOwner(NumberedText(kStrSent), kPromptSuccess);
        return;
    }
    endCountdown();
    showInOwner(SmsStatusText(code, text), kPromptError);
}

void PhoneAuthPresenter::onCodeLoginResult(uint32_t code, const std::optional<std::string>& text)
{
    // The flag is cleared before any branch, so every result, failures included, allows another "O
    // K".
    codeLoginRunning_ = false;
    if (code == 0) {
        port_.close(true);
        return;
    }
    if (code == kSmsBindDevice) {
        deviceBinding_ = true;
        bindAccountName_ = text.value_or(std::string());
        port_.close(true);
        return;
    }
    std::string shown = CodeLoginText(code, text);
    // A shown text that contains "401" is replaced by the session-ended text. That text and any
    // containing "1108", "1112" or "1025" also clear the password box and the stored password and
    // token.
    const bool refused = contains(shown, "401");
    if (refused)
        shown = NumberedText(kStrSessionEnded);
    if (refused || contains(shown, "1108") || contains(shown, "1112") || contains(shown, "1025")) {
        port_.clearOwnerPassword();
        settings().writeProtectedString("Password", "");
        settings().writeProtectedString("AuthToken", "");
    }
    showInOwner(shown, kPromptError);
}

void PhoneAuthPresenter::showInOwner(const std::string& text, int kind)
{
    port_.showOwnerPrompt(text, kind);
    // Error prompts log at Error level, and all other kinds log at Info.
    ClientLog::write(text, kind == kPromptError ? LogLevel::Error : LogLevel::Info);
}

}  // namespace vt::ui
