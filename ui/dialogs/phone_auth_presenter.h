// What the SMS verification dialog (CDlgPhoneAuth) shows and does, without
// widgets: its texts, the 60-second countdown of "Send", the start of its
// two workers, and the text each SMS status (1035) and code-login result
// (1036) shows in the login window's top prompt.
//
// Threads: GUI thread only; the workers report through the dialog's
// messages, which the dialog hands to onSmsStatus and onCodeLoginResult.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "auth/sms_verification.h"

namespace vt::ui {

// Control numbers of dialog 305.
inline constexpr int kPhoneAuthTitle = 1406;
inline constexpr int kPhoneAuthNumber = 1068;
inline constexpr int kPhoneAuthCode = 1408;
inline constexpr int kPhoneAuthSend = 1409;
inline constexpr int kPhoneAuthOk = 1412;
inline constexpr int kPhoneAuthTimer = 1000;  // the countdown, every 1000 ms
inline constexpr int kPhoneAuthCountdown = 60;

struct PhoneAuthView {
    std::string title;        // text 1233
    std::string phone;        // the last 15 characters, or "Invalid Number"
    std::string send;         // text 237, or "%ds" while counting down
    std::string ok;           // text 576
    std::string placeholder;  // text 197
    bool sendEnabled = true;
};

// What the presenter needs from its dialog and from the login window.
class PhoneAuthPort {
public:
    virtual ~PhoneAuthPort() = default;
    virtual void render(const PhoneAuthView& view) = 0;
    // The login window's top prompt and password box.
    virtual void showOwnerPrompt(const std::string& text, int kind) = 0;
    virtual void clearOwnerPassword() = 0;
    virtual void startCountdown() = 0;  // timer 1000, 1000 ms
    virtual void stopCountdown() = 0;
    // Start the workers; false when no thread could be started.
    virtual bool startSend(const SmsVerification& input, const std::string& authUrl, const std::string& body) = 0;
    virtual bool startCodeLogin(const SmsVerification& input, const std::string& code,
                                const std::string& authUrl) = 0;
    virtual void close(bool ok) = 0;
};

// The last 15 characters of the phone number (UTF-16 code units), the whole
// number when shorter, "Invalid Number" when empty.
std::string MaskedPhoneText(const std::string& phoneNumber);
// The texts of the statuses and results: SmsStatusText and CodeLoginText
// (auth/sms_verification.h).

class PhoneAuthPresenter {
public:
    PhoneAuthPresenter(PhoneAuthPort& port, SmsVerification input);

    const PhoneAuthView& view() const { return view_; }
    // Shows the texts and sends the first code.
    void start();

    void onSend();                         // "Send" (SendSmsCode)
    void onOk(const std::string& typed);  // "O K" (LoginWithSmsCode); nothing while one runs
    void onCountdownTick();
    void onSmsStatus(uint32_t code, const std::optional<std::string>& text);
    void onCodeLoginResult(uint32_t code, const std::optional<std::string>& text);

    // The code login was refused because the device must be bound.
    bool deviceBinding() const { return deviceBinding_; }
    const std::string& bindAccountName() const { return bindAccountName_; }
    int countdown() const { return countdown_; }

private:
    void endCountdown();
    void showInOwner(const std::string& text, int kind);

    PhoneAuthPort& port_;
    SmsVerification input_;
    PhoneAuthView view_;
    int countdown_ = 0;
    bool deviceBinding_ = false;
    bool codeLoginRunning_ = false;
    std::string bindAccountName_;
};

}  // namespace vt::ui
