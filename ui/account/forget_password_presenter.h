// The forgotten-password page without widgets: the two steps, what each
// result of the page's workers does (messages 1048, 1049, 1053, 1054), the
// per-channel countdowns of "Send Code" and the reset counters. The page
// (forget_password_page.cpp) renders it, forwards input and ticks the
// countdown timers.
//
// Threads: GUI thread only; the requests run on workers that the starters
// given at construction make.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "account/password_reset.h"
#include "account/password_rules.h"
#include "platform/message_target.h"

namespace vt::ui {

enum class CaptchaMark { None, Waiting, Refresh };

// What the presenter asks of its page.
class ForgetPasswordView {
public:
    virtual ~ForgetPasswordView() = default;
    virtual void showStep(int step) = 0;  // 1 or 2
    virtual void fillAccount(const std::string& customerId, const std::string& userName) = 0;
    // Step 2's contacts; `channel` is the one in use.
    virtual void setContacts(const std::string& phone, const std::string& mailbox, bool useEmailOffered,
                             ResetChannel channel) = 0;
    virtual void setSubmitEnabled(bool enabled) = 0;   // "Submit" 1429
    virtual void setConfirmEnabled(bool enabled) = 0;  // "Confirm" 1138
    // Shows the picture in 1162; false when it cannot be decoded.
    virtual bool showCaptcha(const std::string& png) = 0;
    virtual void setCaptchaMark(CaptchaMark mark) = 0;
    virtual void setSendCode(ResetChannel channel, bool enabled, const std::string& caption) = 0;
    // Timer 1000 (phone) or 1001 (mailbox), one tick a second.
    virtual void setCountdownRunning(ResetChannel channel, bool running) = 0;
    // Empties the user name, CAPTCHA text, code and both password fields.
    virtual void clearFields() = 0;
    virtual void prompt(const std::string& text, int kind) = 0;
    virtual void closePrompt() = 0;
    // The password-reset-done dialog 548 (flag 0 reset, 1 already reset).
    virtual void showResetDone(int flag) = 0;
    // The orchestrator notice dialog with flag 1 (the window shows it).
    virtual void showNotice() = 0;
    // Back to the login form; `reset` after a completed reset.
    virtual void leave(bool reset) = 0;
};

// Each starts one worker; false when no thread could be started.
struct ForgetPasswordWorkers {
    std::function<bool(ResetAccount)> step1;
    std::function<bool(std::string customerIdText, std::string previousToken)> captcha;
    std::function<bool(ResetCodeRequest)> sendCode;
    std::function<bool(ResetSubmit)> submit;
    // The notice query of a 502, answered on `message` with 4089 or 4000.
    std::function<bool(std::string customerId, uint32_t message)> notice;
};

class ForgetPasswordPresenter {
public:
    static constexpr int kCountdownSeconds = 60;
    static constexpr size_t kMaxUserNameLength = 64;

    ForgetPasswordPresenter(ForgetPasswordView& view, ForgetPasswordWorkers workers);

    void start(const std::string& customerId, const std::string& userName);
    // Clears both steps, stops the countdowns, back to step 1; the CAPTCHA
    // token stays.
    void reset();

    // Input.
    void onSubmit(const std::string& customerId, const std::string& userName, const std::string& captchaText);
    void onRefreshCaptcha(const std::string& customerId);
    void onUseEmail(bool useEmail);
    void onSendCode(ResetChannel channel);
    void onCountdownTick(ResetChannel channel);
    void onConfirm(const std::string& code, const std::string& newPassword, const std::string& confirmation);
    void onBack();

    // The workers' messages (1048, 1049, 1053, 1054).
    void onMessage(const platform::Message& message);

    int step() const { return step_; }
    ResetChannel channel() const { return channel_; }
    int remaining(ResetChannel channel) const { return countdown_[index(channel)]; }
    int32_t resetTimes(ResetChannel channel) const { return resetTimes_[index(channel)]; }
    const std::string& captchaToken() const { return captchaToken_; }

private:
    static size_t index(ResetChannel channel) { return channel == ResetChannel::Phone ? 0 : 1; }
    // Shows string 1256 when the worker did not start.
    bool startWorker(bool started);
    void onStep(int64_t code, const platform::Message& message);
    void onCode(ResetChannel channel, int64_t code, const std::optional<std::string>& text);
    void onReset(int64_t code, const platform::Message& message);
    // 502 and 4089, common to the four messages; true when handled.
    bool noticeCode(int64_t code, uint32_t message);
    void showFailure(const std::optional<std::string>& text, const std::string& fallback);
    void stopCountdown(ResetChannel channel);
    void backToStep1IfRestarted(int64_t code);
    std::string sendCodeCaption(ResetChannel channel) const;

    ForgetPasswordView& view_;
    ForgetPasswordWorkers workers_;
    int step_ = 1;
    std::string customerIdText_;
    std::string userName_;
    std::string captchaToken_;
    ResetMethod method_;
    ResetChannel channel_ = ResetChannel::Phone;
    PasswordRules rules_;
    std::array<int, 2> countdown_{0, 0};
    std::array<int32_t, 2> resetTimes_{0, 0};
    ResetChannel lastResetChannel_ = ResetChannel::Phone;
};

}  // namespace vt::ui
