// How the main window turns a failed connection status (message 1027, any
// code but 0 and 502) into a text, a silent retry, a repair offer or the
// network-problem bar; and the TLS repair offer that the login window and
// the main window both make.
//
// The window is reached through ConnectionFailureWindow (the main window's
// side; tests record it). The failure counter, the pop-connect-failed and
// restart-RAS flags, the client-specified mode and the DCPE address count
// are the controller's (connection/controller_state.h); the leaving and
// retry-from-bar marks are here.
//
// Threads: the UI thread of the window that shows the texts; the prompts
// the port opens are modal.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace vt {

// SEC_E_SECPKG_NOT_FOUND: the security package is missing.
inline constexpr uint32_t kSecPkgNotFound = 0x80090305;

// The window that makes the TLS offer.
enum class RepairForm { Login, Directory, Main };

// Top prompt kinds.
inline constexpr int kFailurePromptError = 0;
inline constexpr int kFailurePromptSuccess = 1;
inline constexpr int kFailurePromptWarning = 2;

struct TlsRepairAnswer {
    bool accepted = false;  // OK of the repair prompt
    bool repaired = false;  // its OK turned TLS 1.2 on
};

class RepairOfferWindow {
public:
    virtual ~RepairOfferWindow() = default;
    // The window's top prompt.
    virtual void showPrompt(const std::string& text, int kind) = 0;
    // The repair prompt in its TLS form (12031), modal, registered as the
    // window's open prompt while it is up.
    virtual TlsRepairAnswer askTlsRepair() = 0;
};

// The text (string number) and marker of a TLS failure in one form; nothing
// for a code that is not a TLS failure (12029, 12031, 12157, kSecPkgNotFound).
struct TlsOffer {
    uint32_t text = 0;
    int32_t marker = 0;
};
std::optional<TlsOffer> TlsOfferFor(uint32_t code, RepairForm form);

// Shows `text`, or the TLS 1.2 advice and the repair prompt when TLS 1.2 is
// off and this marker's offer was not accepted before ("ErrorHasFix").
void OfferTlsRepair(RepairOfferWindow& window, const std::string& text, int32_t marker, RepairForm form);

// The main window's marks (written on its UI thread).
struct FailureMarks {
    std::atomic<bool> leaving{false};       // the window leaves the session; cleared by the connect button
    std::atomic<bool> retryFromBar{false};  // the attempt came from the bar's "Retry"
};
FailureMarks& failureMarks();

// Reasons handed to the window (the numbers of DisconnectReason and
// LogoutReason, session/logout.h).
inline constexpr int32_t kEndRetryAfterFailure = 1;
inline constexpr int32_t kEndFinal = 5;

class ConnectionFailureWindow : public RepairOfferWindow {
public:
    virtual void closeCheckResult() = 0;
    // Ends the current attempt with a DisconnectReason (the window starts a
    // new one for reason 1).
    virtual void endAttempt(int32_t disconnectReason) = 0;
    // Leaves the session with a LogoutReason.
    virtual void leaveSession(int32_t logoutReason) = 0;
    // Dismisses the open prompts, the top prompt and the check-result
    // popup, then starts timer 1007, 1011 or 1012.
    virtual void dismissPromptsAndStartTimer(uint32_t timerId) = 0;
    // The orchestrator upgrade notice (24530, 24531).
    virtual void showOrchestratorNotice(uint32_t code) = 0;
    // A diagnosis run that collects files, shows no result and uploads a
    // crash report.
    virtual void startCrashDiagnosis() = 0;
    // Shows the main window normally and in front, then the repair prompt
    // in form `code` (1062), modal, as the open prompt.
    virtual void showFixDonePrompt(uint32_t code) = 0;
    // The main window's placement was read and it is hidden or minimised.
    virtual bool mainWindowHiddenOrMinimised() = 0;
    // When the network-problem bar exists: its Retry back to rest (dots
    // stopped, text string 1108, enabled).
    virtual void resetBarRetry() = 0;
    // Hides the tray balloon and shows the bar at the bottom right of the
    // work area (made on first use). False when it was already visible.
    virtual bool showNetworkBar() = 0;
    // Shows, restores and brings the main window to the front.
    virtual void restoreMainWindow() = 0;
};

// What the 1062 automatic fix needs from the system.
struct FailureRepairs {
    std::function<bool()> windows6x;              // default: HostFacts::IsWindows6x (never on Linux)
    std::function<bool(uint32_t code)> fixError;  // default: the datapath service's FixError
};

// The status's second parameter: none, a number (24550) or a text.
using FailureDetail = std::variant<std::monostate, int64_t, std::string>;

// The texts of a failure that has none of its own: `shown` goes to the top
// prompt, `logged` to the log. `systemText`: the system had words for it.
struct PlatformErrorText {
    std::string shown;
    std::string logged;
    bool systemText = false;
};
PlatformErrorText PlatformErrorTextFor(uint32_t code);

void PresentConnectionFailure(ConnectionFailureWindow& window, uint32_t code, const FailureDetail& detail,
                              const FailureRepairs& repairs = {});

}  // namespace vt
