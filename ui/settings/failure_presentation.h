// The main window's side of a failed connection (message 1027, any code
// but 0 and 502): PresentConnectionFailure (diagnostics/connection_failure.h)
// with its prompts on this desktop — the top prompt, the repair offers
// (CDlgFixAuto), the network-problem bar (CDlgToolbar, made on first use
// and kept while the main window lives) and the main window brought back.
//
// The main window hands over what only it can do as hooks; a hook left
// empty is a step the window does not have, logged once as not available.
//
// Threads: GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vt::ui {

class CDlgToolbar;

struct FailureWindowHooks {
    std::function<void(const std::string& text, int kind)> showPrompt;  // the top prompt
    std::function<void()> closeCheckResult;
    std::function<void(int32_t disconnectReason)> endAttempt;  // reason 1: a silent new attempt follows
    std::function<void(int32_t logoutReason)> leaveSession;
    std::function<void(uint32_t timerId)> dismissPromptsAndStartTimer;
    std::function<void(uint32_t code)> showOrchestratorNotice;
    std::function<void()> startCrashDiagnosis;  // empty: StartDiagnosis with the crash-upload request
    std::function<void()> hideTrayBalloon;
    // The bar's "Retry": the window's reconnect request (message 1040); the
    // retry-from-bar mark is already set.
    std::function<void()> retryFromBar;
    // The window is leaving the session (read at each failure into
    // failureMarks().leaving); empty: the mark as the window set it.
    std::function<bool()> leaving;
};

class MainFailurePresentation {
public:
    MainFailurePresentation(QWidget* mainWindow, FailureWindowHooks hooks);
    ~MainFailurePresentation();

    // A failed status: `text` is the text sent with it (may be empty),
    // `detail` its number (status 24550).
    void present(uint32_t code, const std::string& text, int64_t detail);
    // A connection succeeded: the bar goes, the retry-from-bar mark is cleared.
    void connectionSucceeded();

    CDlgToolbar* bar() const;

private:
    struct Window;
    std::unique_ptr<Window> window_;
};

}  // namespace vt::ui
