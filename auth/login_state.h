// One login attempt (LoginContext) and the process-wide login values
// (LoginState) that the login worker and the login window's thread share.
//
// Threads: a LoginContext belongs to its creator and is handed by reference
// to one running sequence at a time. LoginState is read and written by the
// login worker and the window's thread: numbers and flags are atomics, texts
// and the DingTalk list sit behind a lock and are copied in and out whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_target.h"

namespace vt {

// Window messages of the login (numbers from WM_USER = 1024).
inline constexpr uint32_t kLoginResultMsg = platform::kWmUser + 2;      // 1026
inline constexpr uint32_t kDirectoryResultMsg = platform::kWmUser + 4;  // 1028
inline constexpr uint32_t kSmsStepMsg = platform::kWmUser + 10;         // 1034
inline constexpr uint32_t kAuthenticatorStepMsg = platform::kWmUser + 21;  // 1045
inline constexpr uint32_t kForgetPasswordLinkMsg = platform::kWmUser + 28;  // 1052

// Codes of the login result and directory messages sent by the sequence.
inline constexpr uint32_t kLoginPrivacyPrompt = 10000;     // a newer privacy policy must be accepted
inline constexpr uint32_t kLoginViewChosen = 10001;        // the view was set to 1 or 2
inline constexpr uint32_t kLoginUnparsable = 501;          // "2014 Unable to parse the authorization result"
inline constexpr uint32_t kLoginVersionLow = 24546;        // the orchestrator says the client is too old
inline constexpr uint32_t kLoginSaveFailed = 24547;        // "Failed to save registry"
inline constexpr uint32_t kLoginMethodNotOffered = 24548;  // the sign-in method is not offered
inline constexpr uint32_t kLoginNoticePending = 24550;     // a maintenance notice is to be shown
inline constexpr uint32_t kLoginNoMethod = 24552;          // the customer offers no sign-in method
inline constexpr uint32_t kLoginChooseOrganisation = 24553;  // several DingTalk organisations, none chosen
inline constexpr uint32_t kLoginPollTimedOut = 24562;      // "2039 Asynchronous authentication timed out..."
// A second factor or sign-on the exported interface cannot carry out.
inline constexpr uint32_t kLoginNotSupported = 50;

// Views of the login window.
enum LoginView : int32_t {
    kViewCustomer = 0,
    kViewPassword = 1,
    kViewOuterChoice = 2,
    kViewPasswordWithOuter = 3,
    kViewOtpBind = 4,
    kViewOtpCode = 5,
    kViewOtpCodeAfterBind = 6,
    kViewForgotPassword = 7,
    kViewOrganisation = 9,
    kViewChangePassword = 10,
};

// Outer sign-in methods (LoginContext::outerMethod).
inline constexpr int32_t kOuterDingTalk = 0;
inline constexpr int32_t kOuterSso = 1;
inline constexpr int32_t kOuterNone = 2;

// One DingTalk configuration of the customer.
class CDingDingAuth {
public:
    CDingDingAuth() = default;
    CDingDingAuth(std::string name, std::string id, std::string url, std::string provider)
        : organizationName(std::move(name)), organizationId(std::move(id)), configUrl(std::move(url)),
          identityProvider(std::move(provider))
    {
    }
    CDingDingAuth(const CDingDingAuth&) = default;
    CDingDingAuth& operator=(const CDingDingAuth&) = default;
    virtual ~CDingDingAuth() = default;

    std::string organizationName;
    std::string organizationId;
    std::string configUrl;
    std::string identityProvider;
};

struct LoginContext {
    std::string customerId;      // numeric, written unquoted into JSON bodies
    std::string customerIdText;  // as the user typed it (sent to the auth directory)
    std::string userName;
    std::string password;
    std::string authUrl;    // orchestrator login address (".../api/mobile/v2/auth")
    std::string authToken;  // session token of the last successful login
    std::string middleToken;
    std::string message;      // text of the last result
    uint32_t resultCode = 0;  // code of the last result; 0 = success
    platform::MessageTarget* notifyWindow = nullptr;
    std::string otpMiddleToken;
    std::string otpCode;
    double logoScale = 1.0;
    int32_t outerMethod = kOuterNone;
    std::string dingTalkOrgId;
    bool autoLogin = false;
    bool autoLoginOuter = false;

    // No window drives this attempt (the exported interface, veltrane-cli):
    // the auth directory is always asked and the dispatch takes the password
    // branch whatever the window's view is.
    bool windowless = false;
    // The code of the last login result or directory message, recorded also
    // when there is no window to receive it. A caller without a window reads
    // the outcomes that leave resultCode at 0 (10000, 24548, 24550...) here.
    uint32_t lastNotice = 0;
};

// A value behind a lock, copied in and out whole.
template <typename T>
class Guarded {
public:
    T get() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return value_;
    }
    void set(T value)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        value_ = std::move(value);
    }
    template <typename F>
    void update(F&& change)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        change(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

struct LoginState {
    std::atomic<int32_t> view{kViewCustomer};
    std::atomic<int32_t> previousView{kViewCustomer};
    std::atomic<bool> lastLoginOuter{true};
    std::atomic<bool> customerConfirmed{false};
    std::atomic<bool> credentialsEdited{false};
    std::atomic<bool> agreeToPrivacy{false};
    std::atomic<bool> needResetPassword{false};
    std::atomic<int32_t> authMode{0};
    std::atomic<bool> supportsOrdinary{true};
    std::atomic<bool> supportsSso{false};
    std::atomic<bool> supportsDingTalk{false};
    std::atomic<bool> showForgetPassword{true};
    std::atomic<bool> otpLogin{false};
    std::atomic<int32_t> rsaType{1};
    // (The interface index the orchestrator's host was last routed through
    // is linkRouteState().orchRouteIndex, shared with the network-change
    // reaction.)

    Guarded<std::vector<CDingDingAuth>> dingTalkConfigs;
    Guarded<std::string> selectedIdentityProvider;
    Guarded<std::string> otpMiddleToken;
    Guarded<std::string> otpKey;
    Guarded<std::string> bindAccountName;
    Guarded<std::string> otpRecoverCode;
    Guarded<std::string> deviceId;
    Guarded<std::string> latestPrivacyVersion;
    // Comma-separated host address lists routed around the tunnel at login.
    Guarded<std::string> routedHosts;

    // Back to the values at process start. Tests and a fresh login window.
    void reset();
};

LoginState& loginState();

}  // namespace vt
