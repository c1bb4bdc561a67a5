// What the login window reads at initialisation and stores after a
// successful login.
#include <utility>

#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "core/host_facts.h"
#include "ui/login/login_presenter.h"
#include "ui/shell/relaunch_notice.h"

namespace vt::ui {

namespace {

// Tri-state flag values: 0 means never set, 1 ticked, 2 unticked. fillUnset writes a default only
// over 0.
constexpr int32_t kTickOn = 1;
constexpr int32_t kTickOff = 2;
constexpr uint32_t kStrCredentialsSaved = 252;
constexpr char kOldAuthPath[] = "/api/user/auth";
constexpr char kAuthPath[] = "/api/mobile/v2/auth";

// Writes a tri-state flag that was never set; a failure is logged by the store.
void fillUnset(const char* name, int32_t value)
{
    // Only 0 counts as unset, so a stored 1 or 2 set by the user or by storeAfterSuccess is kept.
    if (settings().readInt(name, 0) == 0)
        settings().writeInt(name, value);
}

}  // namespace

void LoginPresenter::fillTriStateFlags()
{
    const SettingsStore& store = settings();
    // Only the value 1 turns outer mode on; 0 or any other value means inner mode.
    outerAuth_ = store.readInt("EnableOuterAuth2", 0) == 1;
    state_.lastLoginOuter = outerAuth_;
    state_.showForgetPassword = store.readInt("ShowForgetPass", 1) != 0;
    // Read before the wipe below, so a relaunch's sign-out still gets the token the program
    // started with.
    tokenAtStart_ = store.readProtectedString("AuthToken");
    const bool tokenAndPassword = !tokenAtStart_.empty() && !store.readProtectedString("Password").empty();
    if (outerAuth_) {
        // In each mode, the active mode's defaults are ticked only when both a token and a
        // password are stored; the other mode's flags default to unticked.
        fillUnset("OuterLoginAutoLogin", tokenAndPassword ? kTickOn : kTickOff);
        fillUnset("InnerLoginAutoLogin", kTickOff);
        fillUnset("InnerLoginRememberPass", kTickOff);
    } else {
        fillUnset("InnerLoginAutoLogin", tokenAndPassword ? kTickOn : kTickOff);
        fillUnset("InnerLoginRememberPass", tokenAndPassword ? kTickOn : kTickOff);
        fillUnset("OuterLoginAutoLogin", kTickOff);
    }
    port_.setTicked(kTickAutoLogin, store.readInt("InnerLoginAutoLogin", 0) == kTickOn);
    port_.setTicked(kTickOuterAutoLogin, store.readInt("OuterLoginAutoLogin", 0) == kTickOn);
    port_.setTicked(kTickRemember, store.readInt("InnerLoginRememberPass", 0) == kTickOn);
    // Not remembered: the stored token and password go.
    if ((outerAuth_ && store.readInt("OuterLoginAutoLogin", 0) == kTickOff) ||
        (!outerAuth_ && store.readInt("InnerLoginRememberPass", 0) == kTickOff)) {
        // In outer mode the auto-login flag decides whether credentials are remembered; in inner
        // mode the remember flag decides.
        store.writeProtectedString("AuthToken", "");
        store.writeProtectedString("Password", "");
    }
}

void LoginPresenter::loadStoredCredentials()
{
    const SettingsStore& store = settings();
    std::string customerId = store.readProtectedString("CustomerId");
    // Falls back to the plain IninialCustomerId value when no protected customer id is stored.
    if (customerId.empty())
        customerId = store.readString("IninialCustomerId");
    std::string authUrl = store.readProtectedString("AuthUrl");
    if (const size_t old = authUrl.find(kOldAuthPath); old != std::string::npos)
        authUrl = authUrl.substr(0, old) + kAuthPath;
    // The customer box shows CustomerIdStr, falling back to the id itself; the context keeps both
    // the id and the text.
    std::string customerText = store.readBinaryText("CustomerIdStr");
    if (customerText.empty())
        customerText = customerId;

    context_->customerId = customerId;
    context_->customerIdText = customerText;
    context_->authUrl = authUrl;
    port_.setBoxText(kBoxCustomer, customerText);
    port_.setBoxText(kBoxUser, store.readProtectedString("Username"));
    port_.setBoxText(kBoxPassword, store.readProtectedString("Password"));
}

int32_t LoginPresenter::firstView() const
{
    // Outer mode, or an empty customer box, starts on the customer view. A stored DingTalk or SSO
    // flag from the last login starts on the password view with the outer buttons.
    if (outerAuth_ || trimmedBox(kBoxCustomer).empty())
        return kViewCustomer;
    const SettingsStore& store = settings();
    if (store.readInt("LastSupportDingDing", 0) != 0 || store.readInt("LastSupportSso", 0) != 0)
        return kViewPasswordWithOuter;
    return kViewPassword;
}

bool LoginPresenter::decideAutoLogin() const
{
    const bool customer = !trimmedBox(kBoxCustomer).empty();
    // The stored password is read rather than the box, so a password wiped by fillTriStateFlags
    // rules out an automatic login. Outer mode needs no user name.
    const bool password = !settings().readProtectedString("Password").empty();
    if (outerAuth_)
        return password && customer && port_.ticked(kTickOuterAutoLogin);
    const bool user = !trimmedBox(kBoxUser).empty();
    return user && password && customer && port_.ticked(kTickAutoLogin);
}

bool LoginPresenter::viewHasWhatLoginNeeds() const
{
    const bool customer = !trimmedBox(kBoxCustomer).empty();
    // Only the customer, outer-choice, organisation and two password views can start a login;
    // every other view gives false.
    switch (state_.view.load()) {
    case kViewCustomer:
    case kViewOuterChoice:
    case kViewOrganisation:
        return customer;
    case kViewPassword:
    case kViewPasswordWithOuter:
        return customer && !trimmedBox(kBoxUser).empty() && !trimmedBox(kBoxPassword).empty();
    default:
        return false;
    }
}

void LoginPresenter::storeAfterSuccess()
{
    const LoginContext& context = *context_;
    // Never the password itself: a row of "*" as long as it, six for none.
    const size_t length = context.password.empty() ? 6 : utf16Length(context.password);
    // The current ticks are stored as 1 or 2, so the next fillUnset keeps them instead of applying
    // defaults.
    const auto tick = [&](LoginTick box) { return port_.ticked(box) ? kTickOn : kTickOff; };
    SettingsBatch batch(settings());
    batch.addProtectedString("Username", context.userName)
        .addProtectedString("Password", std::string(length, '*'))
        .addProtectedString("CustomerId", context.customerId)
        .addBinaryText("CustomerIdStr", context.customerIdText)
        .addProtectedString("AuthUrl", context.authUrl)
        .addInt("OtpToken", state_.otpLogin ? 1 : 0)
        .addInt("InnerLoginAutoLogin", tick(kTickAutoLogin))
        .addInt("OuterLoginAutoLogin", tick(kTickOuterAutoLogin))
        .addInt("InnerLoginRememberPass", tick(kTickRemember));
    // A failure is logged by the store and does not stop the login.
    batch.write();
    ClientLog::writeResource(kStrCredentialsSaved, LogLevel::Info);
}

// ---------------------------------------------------------------- initialisation

void LoginPresenter::initialise(const RelaunchSwitches& relaunch)
{
    // The order matters: flags come before credentials because fillTriStateFlags may wipe the
    // Password that loadStoredCredentials puts in the box, and firstView and decideAutoLogin read
    // the filled boxes and ticks.
    state_.deviceId.set(HostFacts::GetDeviceId());
    fillTriStateFlags();
    loadStoredCredentials();
    setView(firstView());
    port_.machineWideAllowed();  // refused: it shows string 1089 itself
    autoLogin_ = decideAutoLogin();
    ClientLog::writeFormatDebug("Auto login %s", autoLogin_ ? "true" : "false");

    // 0 disables input and starts the privacy step after 50 ms, and 1 counts as accepted. Any
    // other value counts as neither, and the command line is not handled.
    const int32_t agreed = settings().readInt("AgreePrivacyPolicy", 0);
    state_.agreeToPrivacy = agreed == 1;
    if (agreed == 0) {
        disableInput();
        port_.startTimer(kTimerPrivacy, 50);
    }
    // The reason of a relaunch (after acceptance only) and the token notices.
    for (const std::string& text : relaunchNoticeTexts(relaunch, agreed))
        showText(text);
    // The command line is handled only after acceptance and when the relaunch carries no notice.
    if (agreed == 1 && relaunch.notice == RelaunchNotice::None)
        handleCommandLine(relaunch);
    // Windows 6.x draws the password view wrong the first time: lay it out again.
    if (HostFacts::IsWindows6x() && state_.view == kViewPassword && !autoLogin_)
        port_.startTimer(kTimerRefreshWin7, 100);
}

void LoginPresenter::handleCommandLine(const RelaunchSwitches& relaunch)
{
    // Only a relaunch's sign-out needs the token of the start.
    std::string token = std::exchange(tokenAtStart_, {});
    // An automatic login takes precedence over a relaunch's logout.
    if (autoLogin_) {
        startAutomaticLogin();
        return;
    }
    const bool stored = !settings().readProtectedString("CustomerId").empty() &&
                        !settings().readProtectedString("AuthUrl").empty();
    // A sign-out needs a stored customer id, a stored AuthUrl and the relaunch's logout switch.
    if (!stored || !relaunch.logout)
        return;
    // Set even when signOut is not wired or the thread fails to start.
    logoutPending_ = true;
    logoutCommandLine_ = relaunch.commandLine;
    if (!services_.signOut)
        return;
    uint32_t error = 0;
    signOutThread_ = platform::threads().start(
        "signout",
        [signOut = services_.signOut, line = logoutCommandLine_, token = std::move(token)]() -> uint32_t {
            signOut(line, token);
            return 0;
        },
        error);
    // A thread that fails to start is only logged; logoutPending_ stays set.
    if (!signOutThread_)
        ClientLog::writeFormatDebug("Failed to start the sign-out notification, error code %u", error);
}

}  // namespace vt::ui
