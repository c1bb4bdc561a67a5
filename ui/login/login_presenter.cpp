/*
 * Drives the login window without widgets: it reads the boxes and ticks through LoginWindowPort,
 * keeps the computed LoginLook in look_, checks input and starts the login sequence on worker_
 * with the shared LoginContext, while LoginState holds the current view and the server-supplied
 * facts. Every change of look goes through render(), which recomputes the derived fields and the
 * button readiness before handing look_ to the port. Handlers test look_'s enabled flags first, so
 * input arriving while a login runs is dropped; disableInput and enableInput bracket each attempt.
 * onClose sets closed_, abandons the worker, removes added routes and ends the dialog, and the
 * message handlers return early once closed_ is set.
 */
#include "ui/login/login_presenter.h"

#include <mutex>
#include <vector>

#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/text.h"
#include "ui/prompts/prompt_rules.h"

namespace vt::ui {

namespace {

constexpr uint32_t kStrNoCustomer = 1292;
constexpr uint32_t kStrNoCredentials = 1128;
constexpr uint32_t kStrUserTooLong = 1451;
constexpr uint32_t kStrPasswordTooLong = 573;
constexpr uint32_t kStrIncompleteCode = 1346;
constexpr uint32_t kStrAuthenticatorReset = 1345;
constexpr uint32_t kStrWorkerFailed = 1256;
constexpr uint32_t kStrSwitchToPassword = 1621;
constexpr uint32_t kStrSwitchToSso = 1620;
// Counted in UTF-16 units through utf16Length, so 32 characters outside the Basic Multilingual
// Plane, two units each, already reach the limit.
constexpr size_t kMaxCredentialLength = 64;
// Counted in code points by cutToCharacters, not in bytes.
constexpr size_t kCustomerLabelLength = 12;
// A worker that posted its final result ends at once; this only bounds a
// wait that should never be long.
constexpr uint32_t kWorkerEndLimitMs = 30000;

// Strips only spaces, tabs, CR and LF from both ends; an all-blank text becomes empty, which is
// how the empty checks below treat boxes holding only blanks.
std::string trim(std::string text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && blank(text[start]))
        ++start;
    return text.substr(start);
}

// The first `count` characters (code points) of `text`.
std::string cutToCharacters(const std::string& text, size_t count)
{
    // Each step passes one lead byte and then any UTF-8 continuation bytes (10xxxxxx), so a
    // multi-byte character is never split: "Ünternehmen-Nord" cut to 12 gives "Ünternehmen-", 13
    // bytes, because Ü takes two.
    size_t at = 0;
    for (size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}


// Input is disabled while a login runs: the group of the view is off.
bool groupOff(const LoginLook& look)
{
    // One switched-off group is enough for the handlers that use this to treat a login as running.
    return !look.customerGroupEnabled || !look.passwordGroupEnabled || !look.digitGroupEnabled;
}

}  // namespace

std::string notImplementedText(const std::string& step) { return step + ": not implemented"; }

// context_ is shared with the worker, which gets it again at each start; worker_ only holds the
// sequence function until then.
LoginPresenter::LoginPresenter(LoginWindowPort& port, LoginServices services, LoginState& state)
    : port_(port), services_(std::move(services)), state_(state), context_(std::make_shared<LoginContext>()),
      worker_(services_.runSequence)
{
}

// A notice query still running when its relay is replaced or the window
// goes keeps using the relay: it stays (detached) for the rest of the process.
static void retireRelay(const std::shared_ptr<LoginRelay>& relay, platform::Thread* thread)
{
    // Without a relay there is nothing to retire; detaching comes first in every other case.
    if (!relay)
        return;
    relay->detach();
    // A missing thread or one that has already ended (wait(0) true) lets the relay go with its
    // last owner; a still-running query got only the raw pointer, so the relay is parked in a
    // process-wide list that is never emptied.
    if (!thread || thread->wait(0))
        return;
    static std::mutex mutex;
    static std::vector<std::shared_ptr<LoginRelay>> retired;
    std::lock_guard<std::mutex> guard(mutex);
    retired.push_back(relay);
}

LoginPresenter::~LoginPresenter() { retireRelay(noticeRelay_, noticeThread_.get()); }

bool LoginPresenter::startNoticeQuery()
{
    if (!services_.startNoticeQuery)
        return false;
    // The previous query's relay is retired before noticeRelay_ is replaced, since that query may
    // still post through it.
    retireRelay(noticeRelay_, noticeThread_.get());
    noticeRelay_ = std::make_shared<LoginRelay>(port_.messageTarget());
    noticeThread_ = services_.startNoticeQuery(context_->customerId, noticeRelay_.get());
    // False both when no query service is set and when the service returned no thread.
    return noticeThread_ != nullptr;
}

// ---------------------------------------------------------------- looks

void LoginPresenter::setView(int32_t view)
{
    state_.view = view;
    render();
}

void LoginPresenter::render()
{
    const int32_t view = state_.view;
    look_.view = view;
    look_.forgotShown = state_.showForgetPassword;
    look_.dingTalkShown = state_.supportsDingTalk;
    // The switch shows always in the password view with outer methods, and in the outer-choice
    // view only when ordinary login is offered.
    look_.switchShown = view == kViewPasswordWithOuter || (view == kViewOuterChoice && state_.supportsOrdinary);
    // The outer-choice view offers the switch to password (1621); every other view offers the
    // switch to sign-on (1620).
    look_.switchString = view == kViewOuterChoice ? kStrSwitchToPassword : kStrSwitchToSso;
    look_.customerLabel = cutToCharacters(trimmedBox(kBoxCustomer), kCustomerLabelLength);
    look_.organisations.clear();
    // The list is rebuilt from scratch at each render, so it always matches the current
    // dingTalkConfigs.
    for (const CDingDingAuth& entry : state_.dingTalkConfigs.get())
        look_.organisations.push_back(entry.organizationName);
    evaluateButtons();
    port_.render(look_);
}

void LoginPresenter::evaluateButtons()
{
    // Readiness needs only non-empty trimmed text; the length limits are checked later, in
    // onLogin.
    look_.loginReady = !trimmedBox(kBoxUser).empty() && !trimmedBox(kBoxPassword).empty();
    look_.continueReady = !trimmedBox(kBoxCustomer).empty();
    bool digits = true;
    for (int i = 0; i < kDigitCount; ++i) {
        const std::string digit = port_.digitText(i);
        // Each of the six boxes must hold exactly one ASCII digit: "12" or "a" in any box leaves
        // verify off.
        digits = digits && digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9';
    }
    look_.verifyReady = digits;
}

void LoginPresenter::enableInput()
{
    // Also clears the pressed looks and the dimmed switch that startSignOn and disableInput set.
    look_.customerGroupEnabled = look_.passwordGroupEnabled = look_.digitGroupEnabled = true;
    look_.signOnEnabled = look_.organisationEnabled = true;
    look_.ssoPressed = look_.dingTalkPressed = false;
    look_.pressedOrganisation = -1;
    look_.handCursor = true;
    look_.switchDimmed = false;
    render();
}

void LoginPresenter::disableInput()
{
    // Only the group of the current view is switched off; the customer view takes the customer
    // group, the code views the digit group and all others the password group.
    const int32_t view = state_.view;
    if (view == kViewCustomer)
        look_.customerGroupEnabled = false;
    else if (isOtpView(view))
        look_.digitGroupEnabled = false;
    else
        look_.passwordGroupEnabled = false;
    look_.handCursor = false;
    if (view == kViewOuterChoice)
        look_.signOnEnabled = false;
    if (view == kViewOuterChoice || view == kViewPasswordWithOuter)
        look_.switchDimmed = true;
    if (view == kViewOrganisation)
        look_.organisationEnabled = false;
    render();
}

void LoginPresenter::startWaitingLook()
{
    look_.waiting = true;
    // The list form applies only to DingTalk with two or more organisations; the view itself moves
    // to the organisation list or the outer choice, and render then shows it.
    const bool list = context_->outerMethod == kOuterDingTalk && state_.dingTalkConfigs.get().size() >= 2;
    look_.waitingInList = list;
    if (list) {
        state_.view = kViewOrganisation;
        look_.organisationEnabled = false;
    } else {
        state_.view = kViewOuterChoice;
    }
    render();
}

void LoginPresenter::endWaitingLook()
{
    // Returns without rendering when no waiting look is up.
    if (!look_.waiting)
        return;
    look_.waiting = false;
    look_.waitingInList = false;
    look_.handCursor = true;
    look_.switchDimmed = false;
    look_.organisationEnabled = true;
    render();
}

std::string LoginPresenter::trimmedBox(LoginBox box) const { return trim(port_.boxText(box)); }

// ---------------------------------------------------------------- starting a login

bool LoginPresenter::refuse(uint32_t stringNumber)
{
    // Shows the string, hands the input back and returns false; callers here ignore the result.
    showString(stringNumber);
    enableInput();
    return false;
}

bool LoginPresenter::startSequence()
{
    // The token and both auto-login settings are read fresh from the settings at each start.
    context_->authToken = settings().readProtectedString("AuthToken");
    context_->autoLogin = settings().readInt("InnerLoginAutoLogin", 0) == 1;
    context_->autoLoginOuter = settings().readInt("OuterLoginAutoLogin", 0) == 1;
    // The 30 s timer only shows a warning when it fires; it is stopped on a start failure here and
    // by the SMS and authenticator steps.
    port_.startTimer(kTimerLoginSlow, 30000);
    look_.forgotEnabled = false;
    render();
    // Blocks the GUI thread for at most kWorkerEndLimitMs.
    worker_.wait(kWorkerEndLimitMs);  // the previous attempt has posted its result
    uint32_t error = 0;
    // On failure the error is logged, the slow timer stopped and input given back, so the window
    // is as before the attempt.
    if (!worker_.start(context_, port_.messageTarget(), error)) {
        ClientLog::writeFormatDebug("Failed to start the login worker, error code %u", error);
        showString(kStrWorkerFailed);
        port_.stopTimer(kTimerLoginSlow);
        enableInput();
        return false;
    }
    return true;
}

void LoginPresenter::startAutomaticLogin()
{
    const int32_t view = state_.view;
    // Unlike onLogin, no machine-wide test or length check is made here; the box texts go to the
    // context as they are.
    if (view == kViewCustomer)
        look_.customerGroupEnabled = false;
    if (view == kViewPassword || view == kViewPasswordWithOuter)
        look_.passwordGroupEnabled = false;
    if (view == kViewOuterChoice || view == kViewPasswordWithOuter)
        look_.signOnEnabled = false;
    if (view == kViewOrganisation)
        look_.organisationEnabled = false;
    render();
    context_->customerIdText = trimmedBox(kBoxCustomer);
    context_->userName = trimmedBox(kBoxUser);
    context_->password = trimmedBox(kBoxPassword);
    startSequence();
}

void LoginPresenter::onContinue()
{
    // Acts only in the customer view, with its group enabled and a non-blank customer ID.
    if (!look_.customerGroupEnabled || !look_.continueReady || state_.view != kViewCustomer)
        return;
    look_.customerGroupEnabled = false;
    render();
    // On refusal the port shows string 1089 itself; only the input is given back here.
    if (!port_.machineWideAllowed()) {
        enableInput();
        return;
    }
    port_.closePrompt();
    state_.customerConfirmed = true;
    const std::string customer = trimmedBox(kBoxCustomer);
    // continueReady already requires a non-blank customer, so this check repeats it against the
    // freshly read box.
    if (customer.empty()) {
        refuse(kStrNoCustomer);
        return;
    }
    context_->customerIdText = customer;
    startSequence();
}

void LoginPresenter::onLogin()
{
    const int32_t view = state_.view;
    // Works in every view except the customer, binding and code views, and only when user and
    // password are both filled.
    if (!look_.passwordGroupEnabled || !look_.loginReady || view == kViewCustomer || view == kViewOtpBind ||
        isOtpView(view))
        return;
    disableInput();
    if (!port_.machineWideAllowed()) {
        enableInput();
        return;
    }
    port_.closePrompt();
    state_.customerConfirmed = true;
    const std::string customer = trimmedBox(kBoxCustomer);
    const std::string user = trimmedBox(kBoxUser);
    const std::string password = trimmedBox(kBoxPassword);
    const bool passwordView = view == kViewPassword || view == kViewPasswordWithOuter;
    if (customer.empty()) {
        refuse(kStrNoCustomer);
        return;
    }
    // The checks run in this order and only in the password views, so the first failing one
    // decides: an empty password wins over a 65-unit user name, which alone would give 1451.
    if (passwordView && (user.empty() || password.empty())) {
        refuse(kStrNoCredentials);
        return;
    }
    if (passwordView && utf16Length(user) > kMaxCredentialLength) {
        refuse(kStrUserTooLong);
        return;
    }
    if (passwordView && utf16Length(password) > kMaxCredentialLength) {
        refuse(kStrPasswordTooLong);
        return;
    }
    context_->customerIdText = customer;
    context_->userName = user;
    context_->password = password;
    startSequence();
}

void LoginPresenter::startSignOn(int32_t outerMethod)
{
    const int32_t view = state_.view;
    if (view == kViewCustomer || view == kViewOtpBind || isOtpView(view) || !look_.signOnEnabled)
        return;
    // With two or more organisations no button is pressed here; onOrganisationChosen marks the
    // chosen row instead.
    if (outerMethod == kOuterSso)
        look_.ssoPressed = true;
    else if (state_.dingTalkConfigs.get().size() < 2)
        look_.dingTalkPressed = true;
    disableInput();
    if (!port_.machineWideAllowed()) {
        enableInput();
        return;
    }
    // Stored before the customer check, so a refused attempt still leaves the method in the
    // context; startWaitingLook reads it later.
    context_->outerMethod = outerMethod;
    port_.closePrompt();
    state_.customerConfirmed = true;
    const std::string customer = trimmedBox(kBoxCustomer);
    if (customer.empty()) {
        refuse(kStrNoCustomer);
        return;
    }
    context_->customerIdText = customer;
    context_->userName = trimmedBox(kBoxUser);
    context_->password = trimmedBox(kBoxPassword);
    startSequence();
}

void LoginPresenter::onSso() { startSignOn(kOuterSso); }

void LoginPresenter::onDingTalk()
{
    if (!look_.signOnEnabled)
        return;
    // The previous organisation is cleared first; with two or more the list is shown and no login
    // starts, with one its ID is used, with none the ID stays empty.
    context_->dingTalkOrgId.clear();
    const std::vector<CDingDingAuth> organisations = state_.dingTalkConfigs.get();
    if (organisations.size() >= 2) {
        setView(kViewOrganisation);
        return;
    }
    if (organisations.size() == 1)
        context_->dingTalkOrgId = organisations.front().organizationId;
    startSignOn(kOuterDingTalk);
}

void LoginPresenter::onOrganisationChosen(int index)
{
    const std::vector<CDingDingAuth> organisations = state_.dingTalkConfigs.get();
    // An index outside the list, or a click while the list is disabled, is ignored.
    if (index < 0 || static_cast<size_t>(index) >= organisations.size() || !look_.organisationEnabled)
        return;
    look_.pressedOrganisation = index;
    context_->dingTalkOrgId = organisations[static_cast<size_t>(index)].organizationId;
    startSignOn(kOuterDingTalk);
}

void LoginPresenter::onSwitch()
{
    // Ignored while a login runs or a sign-on waits.
    if (groupOff(look_) || look_.waiting)
        return;
    setView(state_.view == kViewOuterChoice ? kViewPasswordWithOuter : kViewOuterChoice);
}

void LoginPresenter::onBack()
{
    if (groupOff(look_) || look_.waiting)
        return;
    port_.closePrompt();
    // setBoxText raises no notifications, so clearing the boxes here does not mark the credentials
    // edited.
    port_.setBoxText(kBoxUser, "");
    port_.setBoxText(kBoxPassword, "");
    setView(kViewCustomer);
}

void LoginPresenter::onDigitBack()
{
    port_.closePrompt();
    port_.clearDigits();
    // The code view after binding returns to the binding page; the other code views return to the
    // view saved in previousView when the code entry was opened.
    setView(state_.view == kViewOtpCodeAfterBind ? kViewOtpBind : state_.previousView.load());
}

void LoginPresenter::onOrganisationBack()
{
    if (!look_.organisationEnabled)
        return;
    look_.pressedOrganisation = -1;
    setView(kViewOuterChoice);
}

void LoginPresenter::onBindNext() { setView(kViewOtpCodeAfterBind); }

void LoginPresenter::onBindBack() { setView(state_.previousView); }

void LoginPresenter::onVerify()
{
    if (!isOtpView(state_.view) || !look_.digitGroupEnabled)
        return;
    // An empty box stops the verification with 1346; the content is not checked for digits here,
    // only by the verify button's readiness.
    std::string code;
    for (int i = 0; i < kDigitCount; ++i) {
        const std::string digit = port_.digitText(i);
        if (digit.empty()) {
            showString(kStrIncompleteCode);
            return;
        }
        code += digit;
    }
    disableInput();
    // The hand-over token goes only with a code: a password login started
    // after leaving the code entry sends none.
    context_->otpMiddleToken = state_.otpMiddleToken.get();
    context_->otpCode = code;
    startSequence();
}

void LoginPresenter::onLostPhone()
{
    if (!isOtpView(state_.view) || !look_.digitGroupEnabled)
        return;
    // A recovery dialog closed without OK changes nothing.
    if (!port_.runOtpRecovery(context_->authUrl, state_.otpMiddleToken.get(), context_->customerId))
        return;
    // The new secret opens the binding page again (message 1045 to itself).
    port_.messageTarget()->post(platform::Message{kAuthenticatorStepMsg, 0, {}});
    // The posted message is handled later as onAuthenticatorStep, which reopens the binding page.
    showString(kStrAuthenticatorReset, kPromptSuccess);
}

void LoginPresenter::onForgotPassword()
{
    ClientLog::write("Click forgot password", LogLevel::Info);
    // Without its page the view would leave the user nowhere to go.
    if (!port_.hasSubPage(kViewForgotPassword)) {
        notImplemented("Forgotten password");
        return;
    }
    // Saved so onSubPageBack can return to the view the user left.
    state_.previousView = state_.view.load();
    setView(kViewForgotPassword);
}

void LoginPresenter::onAutoLoginToggled()
{
    // Keeps the rule that automatic login implies remembering: ticking it ticks remember too.
    if (port_.ticked(kTickAutoLogin) && !port_.ticked(kTickRemember))
        port_.setTicked(kTickRemember, true);
}

void LoginPresenter::onRememberToggled()
{
    // The same rule the other way: unticking remember unticks automatic login.
    if (!port_.ticked(kTickRemember) && port_.ticked(kTickAutoLogin))
        port_.setTicked(kTickAutoLogin, false);
}

void LoginPresenter::onClose()
{
    // A login waiting for an approval elsewhere or for a browser redirect is
    // given up.
    if (services_.stopSignInWaits)
        services_.stopSignInWaits();
    // Set before anything else ends, so worker messages and timers arriving afterwards are dropped
    // by the handlers' closed_ checks.
    closed_ = true;
    worker_.abandon();
    port_.closePrompt();
    port_.closeSubPages();
    // The routes are logged even when empty; they are deleted only when there are some and a
    // delete service is set, then cleared from the state so they are not deleted twice.
    const std::string routes = state_.routedHosts.get();
    ClientLog::write("Router to delete:" + routes, LogLevel::Info);
    if (!routes.empty() && services_.deleteRoutes) {
        services_.deleteRoutes(routes);
        state_.routedHosts.set({});
    }
    port_.endDialog(false);
}

void LoginPresenter::onSubPageBack()
{
    const int32_t back = state_.previousView;
    // Only the four form views are returned to; any other saved view, such as a code view, leads
    // to the password view.
    const bool form = back == kViewPassword || back == kViewPasswordWithOuter || back == kViewCustomer ||
                      back == kViewOuterChoice;
    setView(form ? back : kViewPassword);
}

void LoginPresenter::onSubPagePasswordDone()
{
    // The page has emptied the stored password and token.
    port_.setBoxText(kBoxPassword, "");
    // Marks the box as cleared so onEditChanged does not clear it again on the next edit.
    passwordCleared_ = true;
    state_.credentialsEdited = true;
    onSubPageBack();
}

// 24549 is the notice result of a failure explained by a running upgrade notice; the returned
// text, possibly empty, goes to the top prompt.
void LoginPresenter::onSubPageNotice() { showText(port_.runNoticeDialog(24549)); }

bool LoginPresenter::waitForWorker() { return worker_.wait(kWorkerEndLimitMs); }

}  // namespace vt::ui
