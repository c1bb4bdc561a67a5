/*
 * Runs the two-step password reset: it checks input, starts each request through the injected
 * worker starters and turns each worker message into view changes. The presenter keeps step_ (1 or
 * 2), the reset method from step 1, the chosen channel, per-channel countdowns and failure counts,
 * the CAPTCHA token and the password rules. onSubmit leads to onStep, which moves to step 2 on
 * success. onSendCode and onConfirm lead to onCode and onReset, and a few failure codes send the
 * page back to step 1. A service-unavailable code on any message first starts a notice query.
 */
#include "ui/account/forget_password_presenter.h"

#include <openssl/crypto.h>

#include "account/account_messages.h"
#include "core/client_log.h"
#include "core/text.h"
#include "ui/account/account_text.h"
#include "updates/notices.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStrWorkerNotStarted = 1256;
constexpr uint32_t kStrNoCustomerId = 1292;
constexpr uint32_t kStrNoUserName = 1128;
constexpr uint32_t kStrUserNameTooLong = 1451;
constexpr uint32_t kStrUnavailable = 1238;
constexpr uint32_t kStrGeneralFailure = 215;
constexpr uint32_t kStrCodeFailed = 410;
constexpr uint32_t kStrNoticeOver = 1631;
constexpr uint32_t kStrSendCode = 1406;
constexpr uint32_t kStrSmsSent = 1409;
constexpr uint32_t kStrEmailSent = 1496;
constexpr uint32_t kStrSmsFailedCode = 1629;
constexpr uint32_t kStrEmailFailedCode = 1628;
constexpr uint32_t kStrCodeNotSixDigits = 7019;
constexpr uint32_t kStrNoNewPassword = 7022;

// Prompt kinds for the view: 0 error, 1 success.
constexpr int kKindError = 0;
constexpr int kKindSuccess = 1;

// Strips spaces, tabs, CR and LF at both ends; "  42 \n" gives "42", and an all-blank text gives
// "".
std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Points into message.payload when it holds exactly a T, else null; the pointer is valid only
// while the message lives.
template <typename T>
const T* payloadOf(const platform::Message& message)
{
    return std::any_cast<T>(&message.payload);
}

// An empty string payload counts as no text, so showFailure falls back to the table text.
std::optional<std::string> textOf(const platform::Message& message)
{
    if (const auto* text = payloadOf<std::string>(message); text && !text->empty())
        return *text;
    return std::nullopt;
}

// "012345" passes; "12345", "1234567" and "12a456" fail.
bool sixDigits(const std::string& code)
{
    return code.size() == 6 && code.find_first_not_of("0123456789") == std::string::npos;
}

// The step-1 and reset texts shared by both tables.
uint32_t commonTextNumber(int64_t code)
{
    switch (code) {
    case 4000: return kStrUnavailable;
    case kResetGeneralFailure: return kStrGeneralFailure;
    default: return transportTextNumber(static_cast<uint32_t>(code), LastResetRequestWentToOrchestrator());
    }
}

uint32_t stepTextNumber(int64_t code)
{
    switch (code) {
    case kResetNotAllowed: return 1550;
    case kResetServiceNotFound: return 1551;
    case kResetNoContact: return 1570;
    case kResetNoPhone: return 1571;
    case kResetNoMailbox: return 1572;
    default: return commonTextNumber(code);
    }
}

uint32_t phoneCodeTextNumber(int64_t code)
{
    switch (code) {
    // Codes 420, 425 and 426 share one text. Code 422 never gets here, because onCode handles it
    // first.
    case 420: case 425: case 426: return 209;
    case 423: return 210;
    case 424: return 211;
    case kResetPhonePending: return 1614;
    default: return commonTextNumber(code);
    }
}

uint32_t mailCodeTextNumber(int64_t code)
{
    switch (code) {
    case 451: return 1617;
    case 453: return 1618;
    case 464: return 1619;
    case kResetMailPending: return 1615;
    default: return commonTextNumber(code);
    }
}

}  // namespace

ForgetPasswordPresenter::ForgetPasswordPresenter(ForgetPasswordView& view, ForgetPasswordWorkers workers)
    : view_(view), workers_(std::move(workers))
{
}

void ForgetPasswordPresenter::start(const std::string& customerId, const std::string& userName)
{
    // Resets first, so filling the account boxes is the last change to the view.
    reset();
    view_.fillAccount(customerId, userName);
}

// Stops both countdowns first, so both send buttons come back enabled with plain captions.
// captchaToken_, channel_, resetTimes_ and rules_ are kept.
void ForgetPasswordPresenter::reset()
{
    stopCountdown(ResetChannel::Phone);
    stopCountdown(ResetChannel::Mailbox);
    view_.clearFields();
    view_.setCaptchaMark(CaptchaMark::None);
    method_ = {};
    step_ = 1;
    view_.showStep(1);
    view_.setSubmitEnabled(true);
    view_.setConfirmEnabled(true);
}

bool ForgetPasswordPresenter::startWorker(bool started)
{
    // A false start only prompts here; each caller undoes its own busy marks.
    if (!started)
        view_.prompt(accountText(kStrWorkerNotStarted), kKindError);
    return started;
}

void ForgetPasswordPresenter::onSubmit(const std::string& customerId, const std::string& userName,
                                       const std::string& captchaText)
{
    view_.closePrompt();
    customerIdText_ = trim(customerId);
    userName_ = trim(userName);
    if (customerIdText_.empty()) {
        view_.prompt(accountText(kStrNoCustomerId), kKindError);
        return;
    }
    if (userName_.empty()) {
        view_.prompt(accountText(kStrNoUserName), kKindError);
        return;
    }
    // Length is counted in UTF-16 units, so a character outside the Basic Multilingual Plane
    // counts twice.
    if (utf16Length(userName_) > kMaxUserNameLength) {
        view_.prompt(accountText(kStrUserNameTooLong), kKindError);
        return;
    }
    const std::string typed = trim(captchaText);
    view_.setSubmitEnabled(false);
    // An empty CAPTCHA answer is still sent, with the spinner showing until onStep sets the next
    // mark.
    if (typed.empty())
        view_.setCaptchaMark(CaptchaMark::Waiting);
    if (!startWorker(workers_.step1(ResetAccount{customerIdText_, userName_, typed, captchaToken_}))) {
        // When no thread started, submit is enabled again and the refresh button offered.
        view_.setSubmitEnabled(true);
        view_.setCaptchaMark(CaptchaMark::Refresh);
    }
}

void ForgetPasswordPresenter::onRefreshCaptcha(const std::string& customerId)
{
    customerIdText_ = trim(customerId);
    if (customerIdText_.empty()) {
        view_.prompt(accountText(kStrNoCustomerId), kKindError);
        return;
    }
    view_.setCaptchaMark(CaptchaMark::Waiting);
    if (!startWorker(workers_.captcha(customerIdText_, captchaToken_)))
        view_.setCaptchaMark(CaptchaMark::Refresh);
}

void ForgetPasswordPresenter::onUseEmail(bool useEmail)
{
    // With only one channel the tick changes nothing.
    if (!method_.bothAvailable)
        return;
    channel_ = useEmail ? ResetChannel::Mailbox : ResetChannel::Phone;
    view_.setContacts(method_.phone, method_.mailbox, true, channel_);
}

std::string ForgetPasswordPresenter::sendCodeCaption(ResetChannel channel) const
{
    const int left = countdown_[index(channel)];
    const std::string caption = accountText(kStrSendCode);
    // With 42 seconds left this gives "<send text>(42s)"; with 0 left, the plain text.
    return left > 0 ? format("%s(%ds)", caption.c_str(), left) : caption;
}

void ForgetPasswordPresenter::onSendCode(ResetChannel channel)
{
    // Ignored outside step 2 and while this channel's countdown runs, so repeated clicks send
    // nothing.
    if (step_ != 2 || countdown_[index(channel)] > 0)
        return;
    view_.closePrompt();
    // The countdown starts before the request; a failed start stops it at once and re-enables the
    // button.
    countdown_[index(channel)] = kCountdownSeconds;
    view_.setSendCode(channel, false, sendCodeCaption(channel));
    view_.setCountdownRunning(channel, true);
    const std::string& token = channel == ResetChannel::Phone ? method_.phoneMiddleToken : method_.emailMiddleToken;
    if (!startWorker(workers_.sendCode(ResetCodeRequest{method_.target, userName_, channel, token})))
        stopCountdown(channel);
}

void ForgetPasswordPresenter::onCountdownTick(ResetChannel channel)
{
    int& left = countdown_[index(channel)];
    // Ticks after the count reached 0 are ignored.
    if (left <= 0)
        return;
    // The tick that takes 1 to 0 stops the timer and restores the enabled plain button instead of
    // showing "(0s)".
    if (--left == 0) {
        stopCountdown(channel);
        return;
    }
    view_.setSendCode(channel, false, sendCodeCaption(channel));
}

void ForgetPasswordPresenter::stopCountdown(ResetChannel channel)
{
    countdown_[index(channel)] = 0;
    view_.setCountdownRunning(channel, false);
    view_.setSendCode(channel, true, sendCodeCaption(channel));
}

void ForgetPasswordPresenter::onConfirm(const std::string& code, const std::string& newPassword,
                                        const std::string& confirmation)
{
    if (step_ != 2)
        return;
    view_.closePrompt();
    if (!sixDigits(code)) {
        view_.prompt(accountText(kStrCodeNotSixDigits), kKindError);
        return;
    }
    // The new password keeps the organisation's rules, and it is the one the
    // user meant: a reset to a mistyped password would lock the user out.
    if (newPassword.empty()) {
        view_.prompt(accountText(kStrNoNewPassword), kKindError);
        return;
    }
    auto verdict = CheckNewPassword(rules_, newPassword, confirmation);
    // Checks from CheckNewPassword come first. Only when they pass is a mismatch reported, with
    // the rules' own text or else the stock kStrConfirmDiffers text.
    if (!verdict && confirmation != newPassword)
        verdict = rules_.confirmDiffers.empty() ? RuleVerdict{{}, kStrConfirmDiffers} : RuleVerdict{rules_.confirmDiffers, 0};
    if (verdict) {
        // A nonzero text number wins over the verdict's literal text.
        view_.prompt(verdict->stringNumber != 0 ? accountText(verdict->stringNumber) : verdict->text, kKindError);
        return;
    }
    // Remembered so that onReset counts a failure against the channel of this submit, even if the
    // user switches channel meanwhile.
    lastResetChannel_ = channel_;
    const std::string& token = channel_ == ResetChannel::Phone ? method_.phoneMiddleToken : method_.emailMiddleToken;
    view_.setConfirmEnabled(false);
    // The number of failed resets counted so far on this channel goes with the request.
    if (!startWorker(workers_.submit(ResetSubmit{method_.target, userName_, newPassword, code, channel_, token,
                                                 resetTimes_[index(channel_)]})))
        view_.setConfirmEnabled(true);
}

void ForgetPasswordPresenter::onBack()
{
    view_.closePrompt();
    view_.leave(false);
}

void ForgetPasswordPresenter::onMessage(const platform::Message& message)
{
    // wparam carries the result code, and 0 means success in every handler.
    const int64_t code = message.wparam;
    switch (message.id) {
    case kResetStepMsg:
        onStep(code, message);
        break;
    case kResetResultMsg:
        onReset(code, message);
        break;
    case kResetPhoneCodeMsg:
        onCode(ResetChannel::Phone, code, textOf(message));
        break;
    case kResetMailCodeMsg:
        onCode(ResetChannel::Mailbox, code, textOf(message));
        break;
    default:
        break;
    }
}

// Returns true when the code concerned the notice and nothing more should be shown. A
// service-unavailable code starts the notice query for the same message id. Its answer comes back
// with code kResetNoticeAnswer and reaches the second branch.
bool ForgetPasswordPresenter::noticeCode(int64_t code, uint32_t message)
{
    if (code == kServiceUnavailable) {
        // The customer ID from the reset method is used when there is one; before step 1 succeeds,
        // the typed one is.
        const std::string customer = method_.target.customerId.empty() ? customerIdText_ : method_.target.customerId;
        if (!workers_.notice || !startWorker(workers_.notice(customer, message)))
            ClientLog::write("The notice query could not start", LogLevel::Error);
        return true;
    }
    if (code == kResetNoticeAnswer) {
        const OrchNotice notice = LastNotice();
        // A notice whose end time is already past gets a prompt instead of the notice dialog.
        if (notice.endTime < notice.currentTime)
            view_.prompt(accountText(kStrNoticeOver), kKindError);
        else
            view_.showNotice();
        return true;
    }
    return false;
}

void ForgetPasswordPresenter::showFailure(const std::optional<std::string>& text, const std::string& fallback)
{
    // Server text wins over the fallback, and whichever is shown is also logged.
    const std::string shown = text.value_or(fallback);
    ClientLog::write(shown, LogLevel::Error);
    view_.prompt(shown, kKindError);
}

void ForgetPasswordPresenter::onStep(int64_t code, const platform::Message& message)
{
    // Every step-1 or CAPTCHA answer enables submit again, whatever its code.
    view_.setSubmitEnabled(true);
    if (code == 0) {
        // A success without a ResetMethod payload changes nothing.
        if (const auto* method = payloadOf<ResetMethod>(message)) {
            ClientLog::write("Get user reset password method successfully", LogLevel::Info);
            method_ = *method;
            channel_ = method_.channel;
            // These rules, read when step 2 opens, are the ones onConfirm checks.
            rules_ = CurrentPasswordRules();
            step_ = 2;
            view_.showStep(2);
            view_.setContacts(method_.phone, method_.mailbox, method_.bothAvailable, channel_);
        }
        return;
    }
    // Any non-success answer carrying a CAPTCHA image updates the token, even when it fails, so
    // the next request sends the newest token.
    if (const auto* image = payloadOf<CaptchaImage>(message))
        captchaToken_ = image->token;
    if (code == kResetCaptchaReady) {
        const auto* image = payloadOf<CaptchaImage>(message);
        if (image && view_.showCaptcha(image->png)) {
            view_.setCaptchaMark(CaptchaMark::None);
        } else {
            ClientLog::write("Failed to create Captcha, Status:200", LogLevel::Error);
            view_.setCaptchaMark(CaptchaMark::Refresh);
        }
        return;
    }
    if (code == kResetCaptchaNoImage) {
        view_.setCaptchaMark(CaptchaMark::Refresh);
        return;
    }
    // Every remaining failure offers refresh before its prompt.
    view_.setCaptchaMark(CaptchaMark::Refresh);
    if (noticeCode(code, kResetStepMsg))
        return;
    const uint32_t number = stepTextNumber(code);
    showFailure(textOf(message), number != 0 ? accountText(number) : accountTextWithCode(kStrCodeFailed, code));
}

void ForgetPasswordPresenter::onCode(ResetChannel channel, int64_t code, const std::optional<std::string>& text)
{
    const bool phone = channel == ResetChannel::Phone;
    if (code == 0) {
        ClientLog::write(phone ? "Send SMS successfully" : "Send Email successfully", LogLevel::Info);
        // On success the countdown keeps running, so the code cannot be requested again until it
        // ends.
        view_.prompt(accountText(phone ? kStrSmsSent : kStrEmailSent), kKindSuccess);
        return;
    }
    stopCountdown(channel);
    if (noticeCode(code, phone ? kResetPhoneCodeMsg : kResetMailCodeMsg))
        return;
    // Code 422 from the phone channel is taken as the password being already reset: the done
    // dialog with flag 1, a cleared page, then the passwordReset path.
    if (phone && code == 422) {
        view_.showResetDone(1);
        reset();
        view_.leave(true);
        return;
    }
    const uint32_t number = phone ? phoneCodeTextNumber(code) : mailCodeTextNumber(code);
    showFailure(text, number != 0 ? accountText(number)
                                  : accountTextWithCode(phone ? kStrSmsFailedCode : kStrEmailFailedCode, code));
    backToStep1IfRestarted(code);
}

void ForgetPasswordPresenter::onReset(int64_t code, const platform::Message& message)
{
    if (step_ == 2)
        view_.setConfirmEnabled(true);
    if (code == 0) {
        const auto* mark = payloadOf<int64_t>(message);
        // Success counts only with the done mark and while on step 2; any other success is
        // ignored.
        if (mark && *mark == kResetDoneMark && step_ == 2) {
            ClientLog::write("Reset password successfully", LogLevel::Info);
            stopCountdown(ResetChannel::Phone);
            stopCountdown(ResetChannel::Mailbox);
            view_.showResetDone(0);
            reset();
            view_.leave(true);
        }
        return;
    }
    const std::optional<std::string> text = textOf(message);
    // Only failures that bring server text raise the count for the channel of the last submit; the
    // next submit sends it.
    if (text)
        ++resetTimes_[index(lastResetChannel_)];
    if (noticeCode(code, kResetResultMsg))
        return;
    const uint32_t number = commonTextNumber(code);
    showFailure(text, number != 0 ? accountText(number) : accountTextWithCode(kStrCodeFailed, code));
    backToStep1IfRestarted(code);
}

void ForgetPasswordPresenter::backToStep1IfRestarted(int64_t code)
{
    if (step_ != 2)
        return;
    // Only these five codes, and only from step 2, return to step 1. Fields are cleared, but the
    // reset method, the countdowns and the customer ID box are kept.
    if (code == 1043 || code == 1048 || code == 1055 || code == 1059 || code == 1060) {
        view_.clearFields();
        step_ = 1;
        view_.showStep(1);
    }
}

}  // namespace vt::ui
