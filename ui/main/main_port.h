// What the main window's presenter needs from its window and from the rest
// of the client. MainWindowPort is the window: the look the presenter
// decides, the rates and the elapsed time, the top prompt, the timers, the
// tray icon and the modal prompts. MainServices are the core's steps the
// presenter starts (the connect worker, the heartbeat, the teardown, the
// leave worker) and the seams that other parts of the client fill (the
// presentation of a failed connect, the network-change reaction, the
// notices); tests replace any of them.
//
// Threads: everything here is called on the window's (GUI) thread. The
// services start workers; their results come back as window messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection/connection_types.h"
#include "platform/message_target.h"
#include "ui/prompts/prompt_rules.h"
#include "ui/status/rate_meter.h"

namespace vt {
class SessionEvents;
}

namespace vt::ui {

// The connection state the window shows (one process-wide value, written
// only on the window's thread).
enum class MainState : int32_t { Disconnected = 0, Connected = 1, Connecting = 2, Reconnecting = 3 };

// Pages of the main window.
inline constexpr int kPageStatus = 0;
inline constexpr int kPageSettings = 1;
inline constexpr int kPageLog = 2;
inline constexpr int kPageAccount = 3;
inline constexpr int kPageAbout = 4;

// Timers of the main window.
inline constexpr int kTimerAnimate = 1001;          // 400 ms, states 2 and 3
inline constexpr int kTimerDialWatchdog = 1003;     // 120 s, the dialler
inline constexpr int kTimerLinkProblem = 1005;      // 400 ms, tray blink
inline constexpr int kTimerSlowConnect = 1006;      // 40 s, once
inline constexpr int kTimerPasswordChanged = 1007;  // 100 ms, once
inline constexpr int kTimerStart = 1008;            // 1000 ms, once
inline constexpr int kTimerModeSwitch = 1009;       // connModeSwitchTime seconds, once
inline constexpr int kTimerCheckResult = 1010;      // 5000 ms, once
inline constexpr int kTimerKickedOff = 1011;        // 100 ms, once
inline constexpr int kTimerLdapChange = 1012;       // 100 ms, once

// Window messages the main window receives besides the producers' own
// numbers (those are in the core headers).
inline constexpr uint32_t kMsgTrayCallback = 1028;     // WM_USER + 4
inline constexpr uint32_t kMsgActionResult = 1031;     // WM_USER + 7
inline constexpr uint32_t kMsgUpgradeOffer = 1033;     // WM_USER + 9
inline constexpr uint32_t kMsgDiagnosisResult = 1039;  // WM_USER + 15
inline constexpr uint32_t kMsgRetryRequest = 1040;     // WM_USER + 16
inline constexpr uint32_t kMsgNetworkChange = 1056;    // WM_USER + 32
// The connect worker's attempt ended (the controller's watchdog hook).
inline constexpr uint32_t kMsgConnectAttemptEnded = platform::kWmUser + 600;
// The dialler's watchdog: started with the milliseconds, stopped with 0.
inline constexpr uint32_t kMsgDialWatchdog = platform::kWmUser + 601;

// Tray icon resources.
inline constexpr int kIconConnected = 128;
inline constexpr int kIconDisconnected = 1091;


// Everything the window shows that the presenter decides.
struct MainLook {
    int page = kPageStatus;
    MainState state = MainState::Disconnected;
    // The connect button: its text (a numbered string), its look (the
    // state's, 0 to 3) and the dots of the waiting animation.
    uint32_t buttonString = 176;
    int buttonLook = 0;
    int dots = 0;
    bool buttonEnabled = true;  // false while the session is being left
    // Page 0: the rates (or the traffic-control label) and the elapsed time.
    bool trafficControl = false;
    bool clockShown = false;
    // The about caption button belongs to page 0.
    bool aboutShown = true;
    bool operator==(const MainLook&) const = default;
};

struct TrayLook {
    int icon = kIconDisconnected;
    std::string tooltip;
    bool operator==(const TrayLook&) const = default;
};

class MainWindowPort {
public:
    virtual ~MainWindowPort() = default;

    virtual void render(const MainLook& look) = 0;
    virtual void showPrompt(const std::string& text, int kind) = 0;
    virtual void closePrompt() = 0;
    virtual bool promptShows(const std::string& text) const = 0;
    virtual void startTimer(int id, int periodMs) = 0;
    virtual void stopTimer(int id) = 0;
    virtual bool timerRunning(int id) const = 0;

    // The four rate labels: values, or "--" with "Kbps" (none).
    virtual void showRates(const RateDisplay& rates) = 0;
    virtual void showNoRates() = 0;
    // The elapsed time: started at `startSeconds` (shows 00:00:00), stopped.
    virtual void startChronometer(int64_t startSeconds) = 0;
    virtual void stopChronometer() = 0;

    virtual void setTray(const TrayLook& tray) = 0;
    virtual void showBalloon(const std::string& text) = 0;
    virtual void hideBalloon() = 0;
    virtual void removeTray() = 0;

    // Modal prompts over the dimming overlay; true on OK.
    virtual bool confirmStop(int form) = 0;  // dialog 327: 0 stop, 1 quit
    virtual bool confirmSwitchAccount() = 0;
    // Ends every open modal prompt with cancel, closes the top prompt and
    // the check-result popup.
    virtual void dismissPrompts() = 0;
    virtual void showPasswordChanged() = 0;    // dialog 486
    virtual void showPasswordResetDone() = 0;  // dialog 548
    // The orchestrator's upgrade notice (flag 1 after a 502); false when it
    // cannot be shown (it has ended).
    virtual bool showNotice(int flag) = 0;
    // The diagnosis outcome popup (dialog 329, not modal) and its end.
    virtual void showCheckResult(uint32_t flags) = 0;
    virtual void closeCheckResult() = 0;
    virtual bool passwordNoticeOpen() const = 0;

    // The log timeline (message 1025, page 2's opening).
    virtual void insertLogRecord(const std::string& record) = 0;
    virtual void logPageOpened() = 0;

    virtual void bringToFront() = 0;
    virtual void hideToTray() = 0;
    // Ends the window (the program ends or restarts as planned).
    virtual void closeWindow() = 0;
};

// A failed connect (message 1027 with a code the window does not handle
// itself) and what its presentation may do with the window.
struct ConnectionFailure {
    uint32_t code = 0;
    std::string text;  // the text sent with the code, may be empty
    int64_t detail = 0;
};

class FailureActions {
public:
    virtual ~FailureActions() = default;
    virtual void showPrompt(const std::string& text, int kind) = 0;
    // Ends the connection with a disconnect reason (the teardown of the
    // main window, telling the orchestrator).
    virtual void disconnect(int32_t reason) = 0;
    // A silent new attempt with this connect reason.
    virtual void connectAgain(int32_t connectReason) = 0;
    virtual ConnectionMode mode() const = 0;
    // Leaves the session with a LogoutReason.
    virtual void leave(int32_t logoutReason) = 0;
    virtual void closeCheckResult() = 0;
    // Dismisses the open prompts, then starts timer 1007, 1011 or 1012.
    virtual void dismissPromptsAndStartTimer(int timer) = 0;
    // The orchestrator upgrade notice (flag 1 after a 502, 0 announced).
    virtual void showNotice(int flag) = 0;
};

struct MainServices {
    // The connection controller on a worker with the connect reason (0 user,
    // 1 the server asked, 2 mode switch). False with `error` when the worker
    // cannot start.
    std::function<bool(int32_t connectReason, uint32_t& error)> startConnect;
    // The statistics thread with the heartbeat of the connected mode.
    std::function<bool(uint32_t& error)> startHeartbeat;
    // Sets the controller's stop flag and the cancel-connect event (a leave,
    // a cancelled attempt).
    std::function<void()> stopConnectAttempt;
    // Stops the heartbeat (if it runs) and runs the teardown on a worker with
    // (hang up, report, reason, mode); its end comes back as message 1037.
    std::function<void(int32_t reason)> disconnect;
    // The leave worker for a LogoutReason, with the state when the leave
    // began; its end comes back as message 1038 (not for reason 5).
    std::function<void(int32_t reason, MainState state)> leave;
    // The mode of the current or last connection and the profile's
    // "connModeSwitchTime".
    std::function<ConnectionMode()> mode;
    std::function<int32_t()> modeSwitchSeconds;
    // The heartbeat's link-failure counter, and its reset once the window
    // has acted on a lost link (a later loss counts from zero again).
    std::function<int32_t()> linkFailures;
    std::function<void()> resetLinkFailures;
    // A connect starts: the datapath is no longer "stopped for sleep".
    std::function<void()> clearSleepMark;
    // The dial watchdog (timer 1003) fired: the dial is marked as timed out.
    std::function<void()> dialTimedOut;
    // Clears the reconnect flags and counters before a new series.
    std::function<void()> clearReconnectCounters;
    std::function<void()> flushDnsCache;
    // The restart after a leave: the process the posture check found missing
    // (reason 6), then the program's restart with these switches after the
    // window has closed and the single-instance handles are released.
    std::function<std::string()> missingProcessName;
    std::function<void(const std::vector<std::string>& arguments)> relaunchAfterClose;
    // Ends the session's objects before the window goes (events, listeners).
    std::function<void()> releaseSession;

    // Seams other parts of the client fill. Each has a default that says
    // what is missing.
    // A failed connect: its text, repair offer or retry bar, and the
    // disconnect. Default: the text (kind 0) and a disconnect with reason 5.
    std::function<void(const ConnectionFailure& failure, FailureActions& actions)> presentFailure;
    // Message 1056: the network-change reaction of the link statistics.
    std::function<void(int64_t code)> networkChanged;
    // Message 1031 code 502 and 1027 code 502: the orchestrator notice
    // query, answered with 1031 24530 or 4000. Default: logged as not
    // available.
    std::function<void()> queryNotice;
    // The window was activated: the periodic notice query when it is due
    // (the query time the notice query itself records).
    std::function<void()> activated;
    // Message 1039: the settings page's diagnosis button is usable again.
    std::function<void()> diagnosisEnded;
    // An upgrade check (timer 1008 unless "DisableUpgrade", opening the
    // about page); its offer comes back as message 1033.
    std::function<void()> checkUpgrade;
    // After the leave with reason 2: hands the verified installer to the
    // package installer on a worker; the window hears of the result
    // through onInstallerStarted or onInstallerFailed.
    std::function<void()> runInstaller;
    // The settings page's retry bar (hidden when a connect succeeds).
    std::function<void()> hideRetryBar;
    // Timer 1008, before the first connect: the diagnosis run in its
    // start-up mode (a crash report when a new crash dump is there).
    std::function<void()> startupDiagnosis;
    // The desktop's session events of this window, once they run (null:
    // none any more): the posture rules of the connect and heartbeat
    // replies go to them, and the leave worker's posture event ends their
    // posture check.
    std::function<void(SessionEvents* events)> attachSessionEvents;
    // The connect button in state 0, before a new series: the L2TP registry
    // check with its repair offer. False: no connection starts.
    std::function<bool()> checkBeforeConnect;

    // The real steps of this process, delivering to `window`.
    static MainServices real(const std::shared_ptr<platform::MessageTarget>& window);
};

}  // namespace vt::ui
