/*
 * Turns a failed connection status code into what the main window does: a window action, a fixed
 * prompt, a silent retry, a TLS repair offer, an automatic fix of 1062, or an error prompt
 * followed by the network bar. PresentConnectionFailure tries these in order and stops at the
 * first that applies. Every code that gets past the window actions and fixed texts is logged
 * before the retry decision. The retry counter and the pop-connect-failed flag live in
 * controllerState(), and the leaving and retry-from-bar marks in failureMarks(). The "ErrorHasFix"
 * setting remembers which repair was already accepted.
 */
#include "diagnostics/connection_failure.h"

#include <cctype>
#include <cinttypes>

#include "connection/controller_state.h"
#include "connection/datapath_service.h"
#include "connection/tunnel_dialer.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "diagnostics/network_repair.h"
#include "platform/error_text.h"

namespace vt {

namespace {

// Passed into the proxy form of the datapath-timeout text and into the TLS success text.
constexpr char kProductName[] = "KVT PEXLIN";
// The setting that holds the marker of the last accepted repair; OfferTlsRepair and the 1062 path
// both compare against it.
constexpr char kErrorHasFix[] = "ErrorHasFix";

// Client status codes the presentation knows.
constexpr uint32_t kDatapathTimeout = 24549;
// Its detail carries a number that noticeSubText turns into the sub-text of string 1379.
constexpr uint32_t kNoticeWithValue = 24550;
constexpr uint32_t kPopFailedStatus = 24572;
constexpr uint32_t kFixableError = 1062;
constexpr uint32_t kRasAdapterAddress = 789;
// An inclusive range that PlatformErrorTextFor treats as remote access errors: 600 and 956 both
// fall inside.
constexpr uint32_t kRasFirst = 600;
constexpr uint32_t kRasLast = 956;

constexpr uint32_t kStrCodeWithNumber = 219;
constexpr uint32_t kStrCodeFailed = 410;
constexpr uint32_t kStrSwitchingMode = 406;
constexpr uint32_t kStrNotRepaired = 1126;
constexpr uint32_t kStrTlsTurnedOn = 1377;

std::string text(uint32_t number) { return NumberedText(number); }

bool isTlsFailure(uint32_t code)
{
    // The four codes that take the TLS repair path; TlsOfferFor has an offer for each of them and
    // for no other code.
    return code == 12029 || code == 12031 || code == 12157 || code == kSecPkgNotFound;
}

// Step 2: codes whose whole handling is a window action. True when handled.
bool windowAction(ConnectionFailureWindow& window, uint32_t code)
{
    struct Leave {
        uint32_t code;
        int32_t reason;
    };
    // Codes whose only handling is leaving the session, each with its logout reason; they are
    // searched linearly after the switch.
    static constexpr Leave kLeaves[] = {{24552, 4}, {24563, 6}, {24565, 9}, {24568, 10},
                                        {24569, 11}, {24571, 12}, {24573, 13}};
    switch (code) {
    case 24532:
        window.dismissPromptsAndStartTimer(1011);
        return true;
    case 24533:
        window.dismissPromptsAndStartTimer(1012);
        return true;
    case 24564:
        window.dismissPromptsAndStartTimer(1007);
        return true;
    case 24567:
        ClientLog::writeResource(1463, LogLevel::Error);
        window.leaveSession(10);
        return true;
    case 24530:
    case 24531:
        window.showOrchestratorNotice(code);
        return true;
    default:
        break;
    }
    for (const Leave& leave : kLeaves) {
        if (leave.code != code)
            continue;
        if (code == 24569)
            ClientLog::writeResource(1467, LogLevel::Info);
        window.leaveSession(leave.reason);
        return true;
    }
    return false;
}

// Step 3: a fixed text and nothing after it. True when handled.
bool fixedText(ConnectionFailureWindow& window, uint32_t code)
{
    struct Fixed {
        uint32_t code;
        uint32_t text;
        int kind;
        std::optional<LogLevel> level;
    };
    // An entry without a level shows its text but writes nothing to the log.
    static const Fixed kFixed[] = {{24575, 1612, kFailurePromptError, LogLevel::Error},
                                   {24570, 1468, kFailurePromptWarning, LogLevel::Warn},
                                   {24556, 201, kFailurePromptWarning, std::nullopt}};
    for (const Fixed& fixed : kFixed) {
        if (fixed.code != code)
            continue;
        const std::string shown = text(fixed.text);
        if (fixed.level)
            ClientLog::write(shown, *fixed.level);
        window.closeCheckResult();
        window.showPrompt(shown, fixed.kind);
        return true;
    }
    return false;
}

std::string noticeSubText(const FailureDetail& detail)
{
    // A missing or text detail counts as 0 and prints "0". For example, a detail of 12002 picks
    // string 1130 and a detail of 5 prints "5".
    const int64_t value = std::holds_alternative<int64_t>(detail) ? std::get<int64_t>(detail) : 0;
    switch (value) {
    case 12037:
        return text(1132);
    case 12007:
        return text(1129);
    case 12002:
        return text(1130);
    case 12029:
        return text(1131);
    default:
        return format("%lld", static_cast<long long>(value));
    }
}

struct ChosenText {
    std::string shown;
    std::string logged;
    LogLevel level = LogLevel::Error;
    bool debugCode = false;  // "Error code = %u" follows the logged text
};

// Step 4: the text of every other code.
ChosenText chooseText(uint32_t code, const FailureDetail& detail)
{
    ControllerState& controller = controllerState();
    const auto fixed = [](uint32_t number) { return ChosenText{text(number), text(number)}; };
    const auto service = [](uint32_t number, const char* name) {
        const std::string shown = NumberedTextFormat(number, name);
        return ChosenText{shown, shown};
    };
    switch (code) {
    case 24551:
        return fixed(206);
    case 24557:
        // The service itself is missing: said so, not as a filter failure.
        return fixed(206);
    case 24561:
        return fixed(1087);
    case 24562:
        return fixed(1236);
    case 24529:
        return fixed(1594);
    case 756:
        return fixed(202);
    case 24558:
        return fixed(199);
    case kNoticeWithValue: {
        const std::string sub = noticeSubText(detail);
        return service(1379, sub.c_str());
    }
    case 12007:
        return fixed(1364);
    case 12037:
        return fixed(1120);
    case 12038:
        return fixed(1634);
    case 12002:
        return fixed(1352);
    case 24553:
        return service(1133, "BFE(Base Filtering Engine)");
    case 24554:
        return service(1590, "IKEEXT(IKE and AuthIP IPsec Keying Modules)");
    case 24555:
        return service(1590, "PolicyAgent(IPsec Policy Agent)");
    case 24574:
        return service(1590, "RasMan(Remote Access Connection Manager)");
    case 24547:
        return fixed(194);
    case 24548:
        return fixed(1355);
    case kDatapathTimeout: {
        // Behind a proxy the text names the product. Either way the timeout is logged at Info, not
        // Error.
        ChosenText chosen = IsProxyEnabled() ? service(1657, kProductName) : fixed(196);
        chosen.level = LogLevel::Info;
        return chosen;
    }
    case 24546:
        return fixed(1380);
    case kPopFailedStatus:
        // Besides choosing the text, this case sets the controller's pop-connect-failed flag.
        controller.popConnectFailed = true;
        return fixed(217);
    case 4000:
        return fixed(1238);
    default:
        break;
    }
    // Only codes the switch left alone get here. 789 gets its own text only when the controller
    // has more than one DCPE address.
    if (code == kRasAdapterAddress && controller.dcpeAddressCount() > 1)
        return fixed(1606);
    if (isTlsFailure(code)) {
        // The offer chooses what is shown; the log keeps the main form's text.
        const std::string logged = text(TlsOfferFor(code, RepairForm::Main)->text);
        return ChosenText{logged, logged};
    }
    // A non-empty text detail from the status replaces the platform's words.
    if (const auto* given = std::get_if<std::string>(&detail); given && !given->empty())
        return ChosenText{*given, *given};
    const PlatformErrorText platformText = PlatformErrorTextFor(code);
    // The platform fallback also sets pop-connect-failed. Its systemText becomes debugCode, so the
    // log gets an "Error code = " line.
    controller.popConnectFailed = true;
    return ChosenText{platformText.shown, platformText.logged, LogLevel::Error, platformText.systemText};
}

// Item 6 and 7 of the follow-up: the bar when the window is out of sight,
// the window in front when the attempt came from the bar.
void barAndWindow(ConnectionFailureWindow& window)
{
    // showNetworkBar is called only when the window is hidden or minimised. A bar it newly shows
    // clears retryFromBar, so the main window is not restored over it. If the bar was already
    // visible, the mark stays and the window comes to the front.
    FailureMarks& marks = failureMarks();
    window.resetBarRetry();
    if (window.mainWindowHiddenOrMinimised() && window.showNetworkBar())
        marks.retryFromBar = false;
    if (marks.retryFromBar)
        window.restoreMainWindow();
}

}  // namespace

FailureMarks& failureMarks()
{
    static FailureMarks marks;
    return marks;
}

// The text depends on the form, and the marker links offers together. For 12029, the login and
// directory forms use marker 12029 but the main form uses 223. kSecPkgNotFound in the login form
// reuses 12157's offer, so accepting one is remembered for the other.
std::optional<TlsOffer> TlsOfferFor(uint32_t code, RepairForm form)
{
    // 0x80090305 is above INT32_MAX, so this marker is stored as a negative int32.
    const int32_t secPkg = static_cast<int32_t>(kSecPkgNotFound);
    switch (code) {
    case 12029:
        return form == RepairForm::Login       ? TlsOffer{223, 12029}
               : form == RepairForm::Directory ? TlsOffer{1085, 12029}
                                               : TlsOffer{223, 223};
    case 12031:
        return TlsOffer{form == RepairForm::Directory ? 1582u : 1434u, 12031};
    case 12157:
        return form == RepairForm::Login       ? TlsOffer{1578, 12157}
               : form == RepairForm::Directory ? TlsOffer{1584, 12157}
                                               : TlsOffer{1578, 1578};
    case kSecPkgNotFound:
        return form == RepairForm::Login       ? TlsOffer{1578, 12157}
               : form == RepairForm::Directory ? TlsOffer{1584, secPkg}
                                               : TlsOffer{1578, 1578};
    default:
        return std::nullopt;
    }
}

void OfferTlsRepair(RepairOfferWindow& window, const std::string& failureText, int32_t marker, RepairForm form)
{
    const bool mainForm = form == RepairForm::Main;
    const SecureProtocols protocols = QuerySecureProtocols();
    // When the protocol setting cannot be read, or TLS 1.2 is already on, only the failure text is
    // shown and no repair is offered.
    if (!protocols.read || protocols.tls12) {
        window.showPrompt(failureText, kFailurePromptError);
        // Only the main form also writes the prompt to the client log.
        if (mainForm)
            ClientLog::write(failureText, LogLevel::Error);
        return;
    }
    ClientLog::writeResourceDebug(1579);
    const std::string advice = text(form == RepairForm::Directory ? 1586 : 1435);
    window.showPrompt(advice, kFailurePromptError);
    if (mainForm)
        ClientLog::write(advice, LogLevel::Error);
    const SettingsStore& store = settings();
    // A missing setting reads as -1, which no marker from TlsOfferFor equals. If this marker is
    // already stored, only the advice is shown.
    if (store.readInt(kErrorHasFix, -1) == marker)
        return;
    ClientLog::writeResourceDebug(1580);
    const TlsRepairAnswer answer = window.askTlsRepair();
    if (!answer.accepted) {
        ClientLog::writeResourceDebug(1583);
        return;
    }
    ClientLog::writeResourceDebug(1581);
    // The marker is stored once the prompt is accepted, whether or not the repair worked, so the
    // same offer is not made again. When TLS 1.2 stayed off, the result text names the marker.
    store.writeInt(kErrorHasFix, marker);  // a failed write is logged by the store
    const std::string result = answer.repaired ? NumberedTextFormat(kStrTlsTurnedOn, kProductName)
                                               : NumberedTextFormat(kStrNotRepaired, static_cast<int>(marker));
    window.showPrompt(result, answer.repaired ? kFailurePromptSuccess : kFailurePromptError);
    ClientLog::writeDebug(result);
}

PlatformErrorText PlatformErrorTextFor(uint32_t code)
{
    PlatformErrorText result;
    if (code >= kRasFirst && code <= kRasLast) {
        // A sentence of what the tunnel met, with the helper's own words
        // when the last dial failed so; the log keeps the number too.
        const std::string number = NumberedTextFormat(kStrCodeWithNumber, code);
        // The shown text is the helper's words for the code or, failing that, the numbered "code"
        // string.
        result.shown = platform::remoteAccessErrorText(code).value_or(number);
        if (std::string detail = TunnelDialer::LastFailureDetail(code); !detail.empty()) {
            // The tunnel's last failure detail is capitalised and given a final period: "peer
            // closed" is appended as " Peer closed.".
            detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
            result.shown += " " + detail + (detail.back() == '.' ? "" : ".");
        }
        // When the helper had no words, shown equals number and is logged once; otherwise the log
        // gets the number followed by the sentence.
        result.logged = result.shown == number ? number : number + " " + result.shown;
        result.systemText = true;  // the remote access path always logs the code line
        return result;
    }
    // Other codes ask the system for its message, in Chinese when that is the UI language; the
    // prompt shows only the numbered code string.
    if (auto system = platform::systemErrorText(code, uiLanguage() == kLangChinese)) {
        result.shown = NumberedTextFormat(kStrCodeWithNumber, code);
        result.logged = std::move(*system);
        result.systemText = true;
        return result;
    }
    result.shown = NumberedTextFormat(kStrCodeFailed, code);
    result.logged = result.shown;
    return result;
}

void PresentConnectionFailure(ConnectionFailureWindow& window, uint32_t code, const FailureDetail& detail,
                              const FailureRepairs& repairs)
{
    ControllerState& controller = controllerState();
    FailureMarks& marks = failureMarks();

    // Only a datapath timeout at retry count 1, after one silent retry, starts the crash
    // diagnosis, and this happens before any other step.
    if (code == kDatapathTimeout && controller.retryCount == 1)
        window.startCrashDiagnosis();
    if (windowAction(window, code) || fixedText(window, code))
        return;

    const ChosenText chosen = chooseText(code, detail);
    ClientLog::write(chosen.logged, chosen.level);
    if (chosen.debugCode)
        ClientLog::writeFormatDebug("Error code = %u", code);

    // While leaving, the failure is logged but nothing is shown or retried.
    if (marks.leaving)
        return;
    const bool clientMode = controller.clientSpecifiedMode().load();
    // The first failure always retries silently, and a datapath timeout in client-specified mode
    // gets one more try. At count 0 any code retries and the count becomes 1. A timeout at count 1
    // retries again and the count becomes 2. Anything after that is shown.
    if (controller.retryCount == 0 || (code == kDatapathTimeout && clientMode && controller.retryCount < 2)) {
        ++controller.retryCount;
        window.endAttempt(kEndRetryAfterFailure);
        if (clientMode) {
            const std::string switching = text(kStrSwitchingMode);
            window.closeCheckResult();
            window.showPrompt(switching, kFailurePromptWarning);
            ClientLog::write(switching, LogLevel::Warn);
        }
        return;
    }
    // TLS codes end the attempt for good and hand the main form's string and marker to
    // OfferTlsRepair.
    if (isTlsFailure(code)) {
        window.closeCheckResult();
        window.endAttempt(kEndFinal);
        const TlsOffer offer = *TlsOfferFor(code, RepairForm::Main);
        OfferTlsRepair(window, text(offer.text), offer.marker, RepairForm::Main);
        return;
    }
    // Hooks in `repairs` replace the host check and the fix. Empty functions fall back to the real
    // ones, where FixError returning 0 counts as fixed.
    const bool windows6x = repairs.windows6x ? repairs.windows6x() : HostFacts::IsWindows6x();
    if (code == kFixableError && windows6x) {
        const SettingsStore& store = settings();
        // When the fix was already applied once, it is not tried again, and the "not repaired"
        // prompt names 1062.
        if (store.readInt(kErrorHasFix, -1) == static_cast<int32_t>(kFixableError)) {
            window.closeCheckResult();
            window.showPrompt(NumberedTextFormat(kStrNotRepaired, static_cast<int>(kFixableError)), kFailurePromptError);
        } else {
            const bool fixed = repairs.fixError ? repairs.fixError(kFixableError)
                                                : DatapathService().FixError(kFixableError) == 0;
            if (fixed) {
                // A working fix is recorded, its prompt shown and the attempt ended. This path
                // skips barAndWindow.
                store.writeInt(kErrorHasFix, static_cast<int32_t>(kFixableError));
                window.showFixDonePrompt(kFixableError);
                window.endAttempt(kEndFinal);
                if (marks.retryFromBar)
                    window.restoreMainWindow();
                return;
            }
            window.closeCheckResult();
            window.showPrompt(chosen.shown, kFailurePromptError);
        }
        window.endAttempt(kEndFinal);
        barAndWindow(window);
        return;
    }
    window.closeCheckResult();
    window.showPrompt(chosen.shown, kFailurePromptError);
    window.endAttempt(kEndFinal);
    barAndWindow(window);
}

}  // namespace vt
