// What the login window does with the results of a login: the login result
// (1026) and directory result (1028) codes, the success path, the rules for
// the orchestrator's texts and the TLS repair offer.
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "platform/error_codes.h"
#include "platform/internet_settings.h"
#include "ui/login/login_presenter.h"
#include "ui/prompts/prompt_rules.h"

namespace vt::ui {

namespace {

// The TLS stack has no package for the protocol (Schannel's
// SEC_E_SECPKG_NOT_FOUND); treated as the TLS failure 12157.
constexpr uint32_t kSecPackageNotFound = 0x80090305u;
// Language number compared with uiLanguage() in showSignOnString; when they match, the sign-on
// method's name is given in Chinese instead of English.
constexpr uint32_t kChineseLanguage = 2052;

// The four codes that onDirectoryResult sends to repairOffer. It skips its own showText for them
// because repairOffer has already shown a text on each of its paths.
bool isTlsSuspect(uint32_t code)
{
    return code == platform::kInternetCannotConnect || code == platform::kInternetConnectionReset ||
           code == platform::kInternetSecurityChannelError || code == kSecPackageNotFound;
}

// Every prompt text goes through here; the show helpers treat an empty result as nothing to show.
std::string stringText(uint32_t number) { return promptString(number); }

// Plain substring test, so a marker such as "401" matches anywhere in the server's text, including
// inside a longer number.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }


}  // namespace

// An empty text is dropped, so a missing string-table entry never opens an empty prompt; kind goes
// to the port unchanged (0 by default, or kPromptSuccess / kPromptError).
void LoginPresenter::showText(const std::string& text, int kind)
{
    if (!text.empty())
        port_.showPrompt(text, kind);
}

void LoginPresenter::showString(uint32_t number, int kind) { showText(stringText(number), kind); }

// The pattern is formatted only when the table has it, with the value passed as an int.
void LoginPresenter::showFormatted(uint32_t number, int64_t value, int kind)
{
    const std::string pattern = stringText(number);
    if (!pattern.empty())
        showText(format(pattern.c_str(), static_cast<int>(value)), kind);
}

// Fills the pattern's %s with the name of the outer method the context recorded (DingTalk or SSO).
// Any other method leaves the name empty. The text is shown with the default kind.
void LoginPresenter::showSignOnString(uint32_t number)
{
    const bool chinese = uiLanguage() == kChineseLanguage;
    std::string name;
    if (context_->outerMethod == kOuterDingTalk)
        name = chinese ? "钉钉认证" : "DingTalk";
    else if (context_->outerMethod == kOuterSso)
        name = chinese ? "单点登录" : "SSO";
    const std::string pattern = stringText(number);
    if (!pattern.empty())
        showText(format(pattern.c_str(), name.c_str()));
}

// Goes to the port directly rather than through showText, and also writes the text to the log at
// error level.
void LoginPresenter::notImplemented(const std::string& step)
{
    const std::string text = notImplementedText(step);
    ClientLog::write(text, LogLevel::Error);
    port_.showPrompt(text, kPromptError);
}

// Empties the password box and both the stored password and the stored token, so neither can start
// the next login; render then redraws the window with the box empty.
void LoginPresenter::clearStoredPassword()
{
    port_.setBoxText(kBoxPassword, "");
    settings().writeProtectedString("Password", "");
    settings().writeProtectedString("AuthToken", "");
    render();
}

// A present `text` marks a sent result, with the worker blocked in the send. An absent one marks a
// posted result. Codes 24571, 24575 and 502 are not waited for even when posted, so the window
// thread never blocks on a worker that keeps going.
void LoginPresenter::onLoginResult(uint32_t code, const std::optional<std::string>& text, int64_t detail)
{
    if (closed_)
        return;
    // Posted results are the worker's last word: it ends right after them.
    // It is waited for before the context is read (a sent result has the
    // worker waiting in the send, and a sign-on in progress goes on).
    if (!text && code != 24571 && code != 24575 && code != 502)
        waitForWorker();
    // Only 502 leaves customerConfirmed, the slow-login timer and the forgot link as they were;
    // every other code resets all three.
    if (code != 502) {
        state_.customerConfirmed = false;
        port_.stopTimer(kTimerLoginSlow);
        look_.forgotEnabled = true;
    }
    // Success and 24571 keep input off: success either closes the window or re-enables it inside
    // successPath, and 24571 waits for timer kTimerReenable. Every other code, 24575 included,
    // re-enables input here.
    if (code != 0 && code != 24571) {
        enableInput();
        endWaitingLook();
    }
    // Taken before the switch because several cases call setView; the digit clearing at the end
    // must look at the view the result arrived in.
    const int32_t viewAtResult = state_.view;
    std::string shown;
    // Keeps the shown text in `shown` so the single error log entry after the switch records it.
    const auto say = [&](uint32_t number) {
        shown = stringText(number);
        showText(shown);
    };
    switch (code) {
    case 0:
        successPath();
        break;
    case 2:
        say(1237);
        break;
    case 501:
        say(208);
        break;
    // When the notice query starts, nothing is shown yet; if it cannot start, string 1238 is shown
    // as for 4000.
    case 502:
        if (!startNoticeQuery())
            say(1238);
        break;
    case 602:
        say(214);
        break;
    case 4000:
        say(1238);
        break;
    // The worker has already written state_.view; setView applies that view to the window.
    case kLoginViewChosen:
        setView(state_.view);
        break;
    case platform::kInternetTimeout:
        say(1352);
        break;
    case platform::kInternetNameNotResolved:
        say(1364);
        break;
    case platform::kInternetCannotConnect:
        // repairOffer returns the text it left on screen, so the log after the switch records what
        // the user actually saw.
        shown = repairOffer(code, 223, false);
        break;
    case platform::kInternetConnectionReset:
        shown = repairOffer(code, 1434, false);
        break;
    case platform::kInternetCertDateInvalid:
        say(1120);
        break;
    case platform::kInternetCertNameInvalid:
        say(1634);
        break;
    case platform::kInternetSecurityChannelError:
    case kSecPackageNotFound:
        shown = repairOffer(code, 1578, false);
        break;
    // The detail is the part after the first blank of the worker's text, or the whole text when
    // there is no blank; for example, "code 1.2" gives "1.2".
    case kLoginVersionLow: {
        std::string detail = text.value_or("");
        const size_t blank = detail.find(' ');
        detail = blank == std::string::npos ? detail : detail.substr(blank + 1);
        port_.showVersionLow(detail);
        // newerVersionFound may be unset and is tested before the call. When a newer version is
        // known, the text returned by the forced-upgrade step is shown; otherwise string 1234 is
        // shown.
        if (services_.newerVersionFound && services_.newerVersionFound()) {
            shown = port_.forcedUpgrade();
            showText(shown);
        } else {
            say(1474);
        }
        break;
    }
    // The stored password can no longer be used, so it is wiped and the window returns to the
    // customer view before the explanation appears.
    case kLoginMethodNotOffered:
    case kLoginNoMethod:
        clearStoredPassword();
        setView(kViewCustomer);
        say(code == kLoginMethodNotOffered ? 1588 : 1630);
        break;
    case 24549:
        shown = port_.runNoticeDialog(code);
        showText(shown);
        break;
    // Closes any open prompt before the notice dialog; 24549 runs the same dialog without closing
    // it first.
    case kLoginNoticePending:
        port_.closePrompt();
        shown = port_.runNoticeDialog(code);
        showText(shown);
        break;
    case 24551:
        say(1627);
        break;
    case kLoginChooseOrganisation:
        setView(kViewOrganisation);
        break;
    // The number arrives in `detail`, not in the text, and fills string 24561's pattern.
    case 24561: {
        const std::string pattern = stringText(24561);
        shown = format(pattern.c_str(), static_cast<int>(detail));
        showText(shown);
        break;
    }
    case kLoginPollTimedOut:
        say(1235);
        break;
    case 24564:
    case 24566:
    case 24567:
    case 24568: {
        // Maps 24564 to 1275, 24566 to 1271 and 24567 to 1279; the remaining case, 24568, gets
        // 1281.
        const uint32_t number = code == 24564 ? 1275 : code == 24566 ? 1271 : code == 24567 ? 1279 : 1281;
        showSignOnString(number);
        break;
    }
    case 24569:
        say(1287);
        break;
    case 24571:
        // The browser is open: input stays off until timer 1004.
        port_.startTimer(kTimerReenable, 5000);
        shown = stringText(1289);
        showText(shown, kPromptSuccess);
        ClientLog::write(shown, LogLevel::Info);
        // Already logged at info level; it is cleared so the shared error log after the switch
        // does not record it again.
        shown.clear();
        break;
    case 24574:
        say(1309);
        break;
    case 24575:
        // enableInput and endWaitingLook have already run for this code above, so the waiting look
        // is started again here.
        startWaitingLook();
        port_.bringToFront();
        break;
    default: {
        // Uses the server's text, or string 410 filled with the code when the text is empty. The
        // log records this message even when serverTextRules shows a replacement.
        std::string message = text.value_or("");
        if (message.empty())
            message = format(stringText(410).c_str(), static_cast<int>(code));
        shown = message;
        serverTextRules(std::move(message));
        break;
    }
    }
    if (!shown.empty() && code != 24571)
        ClientLog::write(shown, LogLevel::Error);
    // The six code boxes are emptied after any failure that arrived in an OTP view, and whenever
    // the view is now the password-change page, including when successPath just moved there.
    if ((isOtpView(viewAtResult) && code != 0) || state_.view == kViewChangePassword)
        port_.clearDigits();
    render();
}

void LoginPresenter::onDirectoryResult(uint32_t code, const std::optional<std::string>& text)
{
    if (closed_)
        return;
    // Unlike login results, a posted directory result is always waited for, with no exceptions.
    if (!text)
        waitForWorker();
    // customerConfirmed stays: the login that the privacy acceptance starts
    // again still comes from the user's confirmation of the customer.
    enableInput();
    port_.stopTimer(kTimerLoginSlow);
    look_.forgotEnabled = true;
    render();
    std::string shown;
    // A non-empty worker text is shown as it is and the code is not examined.
    if (text && !text->empty()) {
        shown = *text;
        showText(shown);
    } else {
        switch (code) {
        case 501:
            shown = stringText(1086);
            break;
        case kLoginPrivacyPrompt:
            // Rather than a text, the privacy step runs from the timer 50 ms later; `shown` stays
            // empty, so nothing is logged.
            port_.startTimer(kTimerPrivacy, 50);
            break;
        case platform::kInternetTimeout:
            shown = stringText(1083);
            break;
        case platform::kInternetNameNotResolved:
            shown = stringText(1084);
            break;
        case platform::kInternetCannotConnect:
            shown = repairOffer(code, 1085, true);
            break;
        case platform::kInternetConnectionReset:
            shown = repairOffer(code, 1582, true);
            break;
        case platform::kInternetSecurityChannelError:
        case kSecPackageNotFound:
            shown = repairOffer(code, 1584, true);
            break;
        case platform::kInternetCertDateInvalid:
            shown = stringText(1120);
            break;
        case platform::kInternetCertNameInvalid:
            shown = stringText(1634);
            break;
        case kLoginSaveFailed:
            // No error value is passed, so the pattern is filled with 0.
            shown = format(stringText(1479).c_str(), 0u);
            break;
        default:
            shown = format(stringText(1315).c_str(), static_cast<int>(code));
            break;
        }
        // The TLS codes were already shown inside repairOffer; only the rest are shown here.
        if (!isTlsSuspect(code))
            showText(shown);
    }
    if (!shown.empty())
        ClientLog::write(shown, LogLevel::Error);
}

void LoginPresenter::successPath()
{
    const SettingsStore& store = settings();
    const std::string processes = store.readProtectedString("ProcessList");
    const std::string osList = store.readProtectedString("OsList");
    // Written before the posture checks, so even a login they refuse re-arms repairOffer's
    // one-time dialog for every code.
    store.writeInt("ErrorHasFix", -1);

    // Runs only when a process list is stored and the service is wired. On failure the window
    // stays open with input back on and nothing is stored.
    if (!processes.empty() && services_.processesRunning) {
        bool invalid = false;
        std::string missing;
        if (!services_.processesRunning(processes, invalid, missing)) {
            const std::string text =
                invalid ? stringText(1283) : format(stringText(1239).c_str(), missing.c_str());
            showText(text);
            ClientLog::write(text, LogLevel::Error);
            enableInput();
            endWaitingLook();
            return;
        }
    }
    if (!osList.empty() && services_.osAllowed) {
        std::string osText;
        if (!services_.osAllowed(osList, osText)) {
            // The build's pointer width, 64 or 32, is filled into string 1268 after the OS text.
            const int bits = sizeof(void*) == 8 ? 64 : 32;
            const std::string text = format(stringText(1268).c_str(), osText.c_str(), bits);
            showText(text);
            ClientLog::write(text, LogLevel::Error);
            enableInput();
            endWaitingLook();
            return;
        }
    }
    // Nothing is stored yet and the window stays open. The view before the page is remembered
    // unless it is an OTP view, so going back from the password page never lands on the code
    // boxes.
    if (state_.needResetPassword) {
        enableInput();
        endWaitingLook();
        if (!port_.hasSubPage(kViewChangePassword)) {
            notImplemented("Password change");
            return;
        }
        if (!isOtpView(state_.view))
            state_.previousView = state_.view.load();
        setView(kViewChangePassword);
        return;
    }
    // Settings are stored first. closed_ is then set so late worker results are ignored, and only
    // after that do the prompts and hosted pages close and the dialog ends with true.
    storeAfterSuccess();
    closed_ = true;
    port_.closePrompt();
    port_.closeSubPages();
    port_.endDialog(true);
}

void LoginPresenter::serverTextRules(std::string text)
{
    // With "401": BindDevice without ChangePass opens the binding page and keeps the server's
    // text. Otherwise the text becomes string 1250 (ChangePass) or 221. The stored password is
    // wiped unless both markers are present.
    if (contains(text, "401")) {
        const bool bind = contains(text, "BindDevice");
        const bool changePass = contains(text, "ChangePass");
        if (bind && !changePass) {
            port_.showDeviceBinding(state_.bindAccountName.get(), state_.deviceId.get());
        } else {
            text = stringText(changePass ? 1250 : 221);
            if (!(changePass && bind))
                clearStoredPassword();
        }
    }
    // This test reads the text after any replacement above, then returns to previousView with the
    // password and code boxes emptied.
    if (contains(text, "1108") || contains(text, "1112") || contains(text, "1025")) {
        clearStoredPassword();
        port_.clearDigits();
        setView(state_.previousView);
    }
    showText(text);
}

std::string LoginPresenter::repairOffer(uint32_t code, uint32_t textNumber, bool directoryForm)
{
    const std::string text = stringText(textNumber);
    platform::InternetSettings& internet = platform::internetSettings();
    uint32_t mask = 0;
    // If the SecureProtocols setting cannot be opened or read, only the plain text is shown, with
    // no offer.
    if (const uint32_t error = internet.open()) {
        ClientLog::writeFormatDebug("Failed to open registry SecureProtocols, error code %u", error);
        showText(text);
        return text;
    }
    if (const uint32_t error = internet.readSecureProtocols(mask)) {
        ClientLog::writeFormatDebug("Failed to query SecureProtocols, error code %u", error);
        showText(text);
        return text;
    }
    // If TLS 1.2 is already enabled, there is nothing to repair, so only the plain text is shown.
    if (mask & platform::kSecureProtocolTls12) {
        showText(text);
        return text;
    }
    ClientLog::writeResource(1579, LogLevel::Info);
    const std::string offer = stringText(directoryForm ? 1586 : 1435);
    showText(offer);
    // The dialog appears once per code: if the user accepts it for code C, a later C shows only
    // the offer text, while a different code asks again. successPath's write of -1 re-arms every
    // code.
    if (settings().readInt("ErrorHasFix", 0) == static_cast<int32_t>(code))
        return offer;  // offered once for this code until a successful login
    ClientLog::writeResource(1580, LogLevel::Info);
    const RepairAnswer answer = port_.offerRepair(code);
    if (!answer.accepted) {
        ClientLog::writeResource(1583, LogLevel::Info);
        return offer;
    }
    ClientLog::writeResource(1581, LogLevel::Info);
    // Recorded only on acceptance, so a refusal asks again the next time the same code occurs.
    settings().writeInt("ErrorHasFix", static_cast<int32_t>(code));
    const std::string result = answer.repaired ? format(stringText(1377).c_str(), "KVT PEXLIN")
                                               : format(stringText(1126).c_str(), static_cast<int>(code));
    showText(result, answer.repaired ? kPromptSuccess : kPromptError);
    ClientLog::write(result, answer.repaired ? LogLevel::Info : LogLevel::Error);
    return offer;
}

}  // namespace vt::ui
