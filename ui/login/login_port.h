// What the login presenter needs from its window and from the rest of the
// client. LoginWindowPort is the window: the boxes, the tick boxes, the look
// the presenter computed, the top prompt, the timers and the modal prompts.
// LoginServices are the core's steps the presenter starts (the login
// sequence, the sign-out notification, the route removal, the posture
// tests, the notice query); tests replace any of them.
//
// Threads: everything here is called on the window's (GUI) thread, except
// LoginServices::runSequence and signOut, which run on workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auth/login_state.h"
#include "auth/sms_verification.h"
#include "platform/message_target.h"
#include "platform/thread.h"

namespace vt::ui {

// Control numbers of dialog 220 the presenter names.
enum LoginBox : int { kBoxCustomer = 1030, kBoxUser = 1031, kBoxPassword = 1032 };
enum LoginTick : int { kTickAutoLogin = 1421, kTickOuterAutoLogin = 1160, kTickRemember = 1158 };
inline constexpr int kDigitCount = 6;
// The six digit boxes, left to right.
inline constexpr int kDigitBoxes[kDigitCount] = {1345, 1344, 1343, 1342, 1341, 1340};

// Timers of the login window.
inline constexpr int kTimerPrivacy = 1000;      // 50 ms
inline constexpr int kTimerSms = 1001;          // 100 ms
inline constexpr int kTimerInstaller = 1002;    // 300 ms
inline constexpr int kTimerLoginSlow = 1003;    // 30 s
inline constexpr int kTimerReenable = 1004;     // 5 s
inline constexpr int kTimerRefreshWin7 = 1005;  // 100 ms

// Everything the window shows that the presenter decides.
struct LoginLook {
    int32_t view = kViewCustomer;
    // Input groups (a disabled group's boxes, ticks and buttons are disabled).
    bool customerGroupEnabled = true;
    bool passwordGroupEnabled = true;
    bool digitGroupEnabled = true;
    bool signOnEnabled = true;        // "SSO (Other)" and "DingDingLogin"
    bool organisationEnabled = true;  // the list entries and back arrow 1149
    bool handCursor = true;           // back arrow 1097 and switch 1100
    bool switchDimmed = false;        // switch text #354052 instead of #0095DA
    // The primary buttons' enabled look (message 1044's evaluation).
    bool continueReady = false;
    bool loginReady = false;
    bool verifyReady = false;
    bool forgotEnabled = true;
    bool forgotShown = true;  // "Forgot Password?" (LoginState showForgetPassword)
    bool dingTalkShown = false;
    bool switchShown = false;  // view 2: only with password login offered too; view 3: always
    uint32_t switchString = 1621;
    std::string customerLabel;  // label 1099: the customer ID cut to 12 characters
    // Waiting look of a sign-on (from 24575 to the next result).
    bool waiting = false;
    bool waitingInList = false;  // the organisation-list form
    bool ssoPressed = false;     // #E7F3FF background
    bool dingTalkPressed = false;
    int pressedOrganisation = -1;
    std::vector<std::string> organisations;  // the DingTalk organisations (view 9)
};

// What the privacy dialog answered.
struct PrivacyOutcome {
    bool accepted = false;
    bool saved = false;  // "AgreePrivacyPolicy" and "PrivacyVersion" written
    uint32_t saveError = 0;
};

// How the SMS verification dialog ended.
struct SmsDialogOutcome {
    bool ok = false;             // the code login ended the step
    bool deviceBinding = false;  // ... refused because the device must be bound
    std::string bindAccountName;
};

// What the repair prompt answered.
struct RepairAnswer {
    bool accepted = false;
    bool repaired = false;  // the prompt turned TLS 1.2 on itself
};

class LoginWindowPort {
public:
    virtual ~LoginWindowPort() = default;

    virtual std::string boxText(LoginBox box) const = 0;
    // Filling a box from here raises none of its notifications.
    virtual void setBoxText(LoginBox box, const std::string& text) = 0;
    virtual std::string digitText(int index) const = 0;  // 0 = leftmost
    virtual void setDigitText(int index, const std::string& text) = 0;
    virtual void clearDigits() = 0;
    virtual void focusDigit(int index) = 0;
    virtual bool ticked(LoginTick tick) const = 0;
    virtual void setTicked(LoginTick tick, bool on) = 0;

    virtual void render(const LoginLook& look) = 0;
    virtual void showPrompt(const std::string& text, int kind) = 0;
    virtual void closePrompt() = 0;
    virtual void startTimer(int id, int periodMs) = 0;
    virtual void stopTimer(int id) = 0;

    // The machine-wide test of the shell (true: this process may sign in);
    // a refusal shows string 1089 in the top prompt.
    virtual bool machineWideAllowed() = 0;
    // Where the login worker's messages go. Shared: a worker delivering a
    // message keeps the target alive (not the window) until it returns.
    virtual std::shared_ptr<platform::MessageTarget> messageTarget() = 0;
    // Ends the window: true with OK (the shell opens the main window).
    virtual void endDialog(bool ok) = 0;
    // Closes the sub-pages (before the window ends).
    virtual void closeSubPages() = 0;
    // Code 24575: restore, bring to the front.
    virtual void bringToFront() = 0;

    // Modal prompts over the dimming overlay.
    virtual RepairAnswer offerRepair(uint32_t code) = 0;
    virtual void showDeviceBinding(const std::string& account, const std::string& deviceId) = 0;
    virtual void showVersionLow(const std::string& text) = 0;
    // The privacy dialog (it saves the acceptance itself).
    virtual PrivacyOutcome runPrivacyDialog(const std::string& latestVersion) = 0;
    // The notice results 24549 and 24550: the notice dialog when the
    // notice calls for it; the text for the top prompt afterwards (may be
    // empty).
    virtual std::string runNoticeDialog(int64_t code) = 0;
    // Code 24546 after an upgrade check that found a newer version: the
    // forced-upgrade hand-over; the text for the top prompt (may be empty).
    virtual std::string forcedUpgrade() = 0;
    // Timer 1001: the SMS verification dialog (modal) with the login's
    // values; its texts go to this window's top prompt.
    virtual SmsDialogOutcome runSmsDialog(const SmsVerification& input) = 0;
    // Timer 1002: hands the downloaded installer over; its end arrives at
    // the window (which closes, or shows why it failed).
    virtual void startInstaller() = 0;
    // The sub-page of views 4, 7 and 10 (binding, forgotten password,
    // password change) exists; showing it is the window's, on render.
    virtual bool hasSubPage(int32_t view) const = 0;
    // "Lost Your Phone": the recovery dialog (modal) for the login's
    // orchestrator address, hand-over token and customer; true when it
    // closed with OK (the LoginState then holds the new secret to bind).
    virtual bool runOtpRecovery(const std::string& authUrl, const std::string& otpMiddleToken,
                                const std::string& customerId) = 0;
};

struct LoginServices {
    // The login sequence (on the login worker).
    std::function<void(LoginContext&)> runSequence;
    // The sign-out notification of a relaunch after a logout (on a worker),
    // with the token stored when the window started.
    std::function<void(const std::string& commandLine, const std::string& token)> signOut;
    // Ends the waits of the login in progress (an approval poll, a browser
    // sign-on waiting for its redirect) when the window closes.
    std::function<void()> stopSignInWaits;
    // Removes the host routes the sequence added ("Router to delete:").
    std::function<void(const std::string& routes)> deleteRoutes;
    // The process posture test: {holds, invalid, missing process}.
    std::function<bool(const std::string& expression, bool& invalid, std::string& missing)> processesRunning;
    // The OS posture test: true when this machine passes `list`; otherwise
    // `osText` is "<name> <version>".
    std::function<bool(const std::string& list, std::string& osText)> osAllowed;
    // The notice query after code 502 (answered with 1026 24549 or 4000);
    // nullptr when it cannot start.
    std::function<std::unique_ptr<platform::Thread>(const std::string& customerId, platform::MessageTarget* target)>
        startNoticeQuery;
    // The upgrade check of this login found a newer version.
    std::function<bool()> newerVersionFound;

    // The real steps.
    static LoginServices real();
};

}  // namespace vt::ui
