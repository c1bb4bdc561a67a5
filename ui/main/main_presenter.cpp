/*
 * Drives the main window of a connection client by keeping a MainLook and a tray value, rewriting
 * them on user commands, status reports, heartbeat events, action results and timer ticks, and
 * pushing them to the MainWindowPort through render and setTray. Work outside the window goes
 * through optional MainServices callbacks: each is checked before the call, and a missing one is
 * logged with a numbered text that names the step. setState is the single route for the main
 * state, and it mirrors every result into the process-wide mainConnectionState. leave sets
 * leaving_ for every reason except cancelling a connection, and several commands return early once
 * it is set. Timers started here return through onTimer, and most of them stop themselves on their
 * first tick.
 */
#include "ui/main/main_presenter.h"

#include <chrono>

#include "connection/connect_status.h"
#include "core/client_log.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "platform/clock.h"
#include "session/disconnect.h"
#include "session/heartbeat.h"
#include "session/logout.h"
#include "ui/dialogs/upgrade_presenter.h"
#include "ui/status/chronometer.h"

namespace vt::ui {

namespace {

// Numbered texts of the main window.
constexpr uint32_t kStrConnect = 176;
constexpr uint32_t kStrConnecting = 177;
constexpr uint32_t kStrDisconnect = 200;
constexpr uint32_t kStrReconnecting = 216;
constexpr uint32_t kStrDisconnected = 266;
constexpr uint32_t kStrConnected = 286;
constexpr uint32_t kStrInterrupted = 287;
constexpr uint32_t kStrCancelled = 288;
constexpr uint32_t kStrSessionEnded = 335;
constexpr uint32_t kStrModeSwitching = 406;
constexpr uint32_t kStrNetworkChanged = 584;
constexpr uint32_t kStrLinkBroken = 1106;
constexpr uint32_t kStrSlowConnect = 1255;
constexpr uint32_t kStrCannotStart = 1256;
constexpr uint32_t kStrRecovered = 1260;
constexpr uint32_t kStrHotspot = 1262;
constexpr uint32_t kStrIsConnected = 1351;
constexpr uint32_t kStrNotResponding = 1382;
constexpr uint32_t kStrLostDatapath = 1436;
constexpr uint32_t kStrAdminReconnect = 1473;
constexpr uint32_t kStrServerEnded = 1482;
constexpr uint32_t kStrServerReconnect = 1483;
constexpr uint32_t kStrModeSwitchEnded = 1477;
constexpr uint32_t kStrLostGateway = 1592;
constexpr uint32_t kStrLinkUp = 1650;
constexpr uint32_t kStrLinkDown = 1651;
constexpr uint32_t kStrTrafficControl = 1652;
constexpr uint32_t kStrModeSwitchPermitted = 168;
constexpr uint32_t kStrNoticeEnded = 1631;
constexpr uint32_t kStrNotAvailable = 2431;  // %s the missing step

// Period of both the connecting/reconnecting animation timer and the link-problem tray blink
// timer.
constexpr int kAnimateMs = 400;
// Shows the slow-connect warning once. Any connection status report or onConnectAttemptEnded stops
// it first.
constexpr int kSlowConnectMs = 40000;
// Delay of deferred one-shot actions, such as the password-changed or kicked-off logout that
// follows dismissThenTimer.
constexpr int kOnceMs = 100;
// The start timer runs startup diagnosis, the automatic connect and the upgrade check one second
// after initialise.
constexpr int kStartMs = 1000;
// How long a diagnosis check result stays shown before kTimerCheckResult closes it.
constexpr int kCheckResultMs = 5000;

// Tray states: 0 disconnected, 1 connected, 2 connecting, 3 reconnecting,
// 4 link broken.
constexpr uint32_t kTrayStateText[] = {kStrDisconnected, kStrConnected, kStrConnecting, kStrReconnecting,
                                       kStrLinkBroken};

// Wall-clock milliseconds since the epoch. It is the default for nowMs_, which timestamps the
// traffic samples passed to rates_.
int64_t localMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().wallNow().time_since_epoch())
        .count();
}

}  // namespace

// A function-local static, so it is initialised once on first use. It holds the MainState as an
// integer, written only by initialise and setState.
std::atomic<int32_t>& mainConnectionState()
{
    static std::atomic<int32_t> state{0};
    return state;
}

// nowMs_ starts as the wall-clock reader, and rates_.sample receives its value on every traffic
// event.
MainPresenter::MainPresenter(MainWindowPort& port, MainServices services)
    : port_(port), services_(std::move(services)), nowMs_(localMillis)
{
}

// Every visible text is looked up by number, and an empty lookup result is treated as "nothing to
// show" by the callers.
std::string MainPresenter::text(uint32_t number) const { return NumberedText(number); }

void MainPresenter::showString(uint32_t number, int kind)
{
    const std::string shown = text(number);
    // An empty text opens no prompt at all, rather than an empty one.
    if (!shown.empty())
        port_.showPrompt(shown, kind);
}

void MainPresenter::showPrompt(const std::string& shown, int kind) { port_.showPrompt(shown, kind); }

ConnectionMode MainPresenter::mode() const
{
    // Without a mode callback, Datapath is assumed, so link-loss messages use the datapath
    // wording.
    return services_.mode ? services_.mode() : ConnectionMode::Datapath;
}

void MainPresenter::render()
{
    // Recomputed on every render: the about caption button shows on the status page only, matching
    // the rule in onPage.
    look_.aboutShown = look_.page == kPageStatus;
    port_.render(look_);
}

void MainPresenter::initialise()
{
    // State 0 is Disconnected, the first entry of the button texts in setState, and it matches
    // tray state 0.
    mainConnectionState() = 0;
    look_ = MainLook{};
    setTrayState(0);
    render();
    port_.showNoRates();
    port_.startTimer(kTimerStart, kStartMs);
}

// ----- state display -------------------------------------------------------

void MainPresenter::setTrayState(int trayState)
{
    // Only tray state 1 gets the connected icon. Connecting, reconnecting and link broken all show
    // the disconnected icon.
    tray_.icon = trayState == 1 ? kIconConnected : kIconDisconnected;
    // trayState indexes kTrayStateText directly, so it must be 0 to 4.
    tray_.tooltip = std::string(kProduct) + " " + text(kTrayStateText[trayState]);
    port_.setTray(tray_);
}

void MainPresenter::setState(MainState s)
{
    // The transition branches below compare the previous state with the requested one, so it is
    // read before anything changes.
    const MainState from = look_.state;
    // Cleared on every transition. Only the connecting-to-connected branch sets it again, at its
    // very end.
    look_.trafficControl = false;
    auto buttonFor = [this](MainState state) {
        // Indexed by MainState, so the enum order must stay Disconnected, Connected, Connecting,
        // Reconnecting.
        static constexpr uint32_t kText[] = {kStrConnect, kStrDisconnect, kStrConnecting, kStrReconnecting};
        look_.buttonString = kText[static_cast<int>(state)];
        look_.buttonLook = static_cast<int>(state);
        look_.dots = 0;
        // The animation timer runs only while connecting or reconnecting, and each start resets
        // the tick count that paces the tray blink.
        if (state == MainState::Connecting || state == MainState::Reconnecting) {
            animationTicks_ = 0;
            port_.startTimer(kTimerAnimate, kAnimateMs);
        } else {
            port_.stopTimer(kTimerAnimate);
        }
    };
    // A successful connect. Detect mode shows the traffic-control text, every other mode shows the
    // product's connected text, and the chronometer starts from the current wall-clock second.
    if (from == MainState::Connecting && s == MainState::Connected) {
        const bool trafficControl = mode() == ConnectionMode::Detect;
        if (trafficControl)
            showString(kStrTrafficControl, kPromptSuccess);
        else if (const std::string shown = NumberedTextFormat(kStrIsConnected, kProduct); !shown.empty())
            port_.showPrompt(shown, kPromptSuccess);
        buttonFor(s);
        const int64_t start = std::chrono::duration_cast<std::chrono::seconds>(
                                  platform::clock().wallNow().time_since_epoch())
                                  .count();
        port_.startChronometer(start);
        look_.clockShown = true;
        port_.showRates(zeroRates());
        look_.state = s;
        setTrayState(1);
        look_.trafficControl = trafficControl;
    } else if (from == MainState::Connecting && s == MainState::Disconnected) {
        look_.state = s;
        buttonFor(s);
        look_.clockShown = false;
        port_.stopChronometer();
    } else if ((from == MainState::Connected || from == MainState::Connecting) && s == MainState::Reconnecting) {
        buttonFor(s);
        look_.state = s;
        port_.showNoRates();
        setTrayState(3);
    } else if ((from == MainState::Connected || from == MainState::Reconnecting) && s == MainState::Disconnected) {
        look_.state = s;
        buttonFor(s);
        look_.clockShown = false;
        port_.stopChronometer();
        port_.showNoRates();
        setTrayState(0);
    } else {
        buttonFor(s);
        look_.state = s;
        if (s == MainState::Connecting)
            setTrayState(2);
    }
    // Mirrored after the branch has settled look_.state, so readers of the shared value never see
    // a half-done transition.
    mainConnectionState() = static_cast<int32_t>(look_.state);
    render();
}

// ----- commands --------------------------------------------------------------

void MainPresenter::onConnectCommand()
{
    if (leaving_)
        return;
    switch (look_.state) {
    case MainState::Connected:
        // confirmStop is a modal dialog, so the state is checked again after it: a report handled
        // meanwhile may have moved the window on.
        if (!port_.confirmStop(0) || look_.state != MainState::Connected)
            return;
        port_.stopTimer(kTimerLinkProblem);
        port_.closePrompt();
        disconnect(static_cast<int32_t>(DisconnectReason::User));
        return;
    case MainState::Connecting:
        if (!port_.confirmStop(0) || look_.state != MainState::Connecting)
            return;
        port_.closePrompt();
        // Cancelling a running attempt goes through leave with CancelConnection, which keeps
        // leaving_ false and the button enabled.
        leave(static_cast<int32_t>(LogoutReason::CancelConnection));
        return;
    case MainState::Reconnecting:
        // While reconnecting, which is also the disconnecting look, the button does nothing.
        return;
    case MainState::Disconnected:
        // The repair offer is modal: the window may have moved on meanwhile.
        if (services_.checkBeforeConnect &&
            (!services_.checkBeforeConnect() || look_.state != MainState::Disconnected || leaving_))
            return;
        // A new series: its first failure is retried silently again. The
        // attempts that follow the end of a connection keep the counters.
        if (services_.clearReconnectCounters)
            services_.clearReconnectCounters();
        startAttempt(0);
        return;
    }
}

// connectReason is passed unchanged to startConnect. Commands use 0, and onConnectionEnded chooses
// 0, 1 or 2 depending on the end reason.
void MainPresenter::startAttempt(int32_t connectReason)
{
    // A new connection has its own datapath and its own hotspot reading.
    hotspotActive_ = false;
    if (services_.clearSleepMark)
        services_.clearSleepMark();
    port_.closePrompt();
    // The state is Connecting before startConnect runs, because onConnectionStatus ignores
    // kConnected reports in any other state.
    setState(MainState::Connecting);
    port_.stopTimer(kTimerLinkProblem);
    ClientLog::write("Begin to create thread", LogLevel::Info);
    port_.startTimer(kTimerSlowConnect, kSlowConnectMs);
    uint32_t error = 0;
    // A missing startConnect counts as a failure to start. error then stays 0, and no error code
    // is logged.
    const bool started = services_.startConnect && services_.startConnect(connectReason, error);
    if (started)
        return;
    showString(kStrCannotStart, kPromptError);
    ClientLog::writeResource(kStrCannotStart, LogLevel::Error);
    if (error != 0)
        ClientLog::write(format("Error code %u", error), LogLevel::Error);
    // A failed start falls back to Disconnected through the connecting-to-disconnected branch, and
    // the slow-connect warning is cancelled.
    setState(MainState::Disconnected);
    port_.stopTimer(kTimerSlowConnect);
}

void MainPresenter::disconnect(int32_t reason)
{
    // The mode-switch and link-problem timers belong to the connection that is ending, so they are
    // stopped before the teardown starts.
    port_.stopTimer(kTimerModeSwitch);
    port_.stopTimer(kTimerLinkProblem);
    // From Connected or Connecting this shows the disconnecting look. onConnectionEnded later
    // moves the window to Disconnected.
    if (look_.state != MainState::Disconnected)
        setState(MainState::Reconnecting);  // the disconnecting look
    if (services_.disconnect)
        services_.disconnect(reason);
    else
        ClientLog::writeResourceFormat(LogLevel::Error, kStrNotAvailable, "disconnect");
}

void MainPresenter::leave(int32_t reason)
{
    LogLeave(reason);
    // The state before leaving is captured both to choose the look and to pass to services_.leave.
    const MainState state = look_.state;
    // Every reason except CancelConnection locks the window: the button is disabled and guarded
    // commands return early from then on.
    if (reason != static_cast<int32_t>(LogoutReason::CancelConnection)) {
        leaving_ = true;
        look_.buttonEnabled = false;
    }
    if (services_.stopConnectAttempt)
        services_.stopConnectAttempt();
    // When no state change is needed, render still runs so that a disabled button becomes visible.
    if (state == MainState::Connected || state == MainState::Connecting)
        setState(MainState::Reconnecting);
    else
        render();
    port_.dismissPrompts();
    if (services_.leave)
        services_.leave(reason, state);
    else
        ClientLog::writeResourceFormat(LogLevel::Error, kStrNotAvailable, "leave");
}

void MainPresenter::onPage(int page)
{
    // Pages outside kPageStatus to kPageAbout, and any page chosen while leaving, are ignored.
    if (page < kPageStatus || page > kPageAbout || leaving_)
        return;
    if (page == kPageAbout && look_.page != kPageStatus)
        return;  // the about caption button shows on page 0 only
    // Choosing the current page again still closes the prompt and renders, but it does not repeat
    // the log or upgrade hooks.
    const bool reopened = page != look_.page;
    look_.page = page;
    port_.closePrompt();
    render();
    if (page == kPageLog && reopened)
        port_.logPageOpened();
    if (page == kPageAbout && reopened)
        checkUpgrade();
}

void MainPresenter::onSwitchAccount()
{
    if (leaving_ || !port_.confirmSwitchAccount())
        return;
    leave(static_cast<int32_t>(LogoutReason::Logout));
}

void MainPresenter::onQuit()
{
    // Quitting from the window asks for confirmation first; the tray quit below does not.
    if (leaving_ || !port_.confirmStop(1))
        return;
    leave(static_cast<int32_t>(LogoutReason::TrayExit));
}

void MainPresenter::onTrayQuit()
{
    if (!leaving_)
        leave(static_cast<int32_t>(LogoutReason::TrayExit));
}

void MainPresenter::onCloseCaption()
{
    ClientLog::write("Click OnIdcancel", LogLevel::Info);
    // The close caption only hides the window to the tray. The session and the connection go on.
    port_.hideToTray();
}

void MainPresenter::onCloseRequest()
{
    if (!leaving_)
        leave(static_cast<int32_t>(LogoutReason::OuterMessage));
}

void MainPresenter::onTrayRestore() { port_.bringToFront(); }

void MainPresenter::onInstallerReady()
{
    // The Upgrade reason reaches onLeaveRestart, whose restart plan can hand over to the
    // installer.
    if (!leaving_)
        leave(static_cast<int32_t>(LogoutReason::Upgrade));
}

void MainPresenter::onInstallerStarted()
{
    // installing_ is set only by onLeaveRestart's installer hand-over, so installer reports that
    // arrive at any other time are ignored.
    if (!installing_)
        return;
    installing_ = false;
    port_.closeWindow();
}

void MainPresenter::onInstallerFailed()
{
    if (!installing_)
        return;
    installing_ = false;
    // The session has ended: the login window takes over.
    if (services_.relaunchAfterClose)
        services_.relaunchAfterClose({"-logout"});
    port_.closeWindow();
}

void MainPresenter::beforeUpgradeDialog(bool force)
{
    port_.bringToFront();
    // A forced upgrade first ends a live or pending connection. It uses CancelConnection, so
    // leaving_ stays false and the upgrade dialog can still act.
    if (force && !leaving_ && (look_.state == MainState::Connected || look_.state == MainState::Connecting)) {
        ClientLog::write("The upgrade is forced: the connection ends first", LogLevel::Info);
        leave(static_cast<int32_t>(LogoutReason::CancelConnection));
    }
}

void MainPresenter::onUpgradeChoice(int choice, bool force)
{
    // Declining a forced upgrade logs the user out; declining an optional one changes nothing.
    if (choice == kUpgradeLater && force && !leaving_)
        leave(static_cast<int32_t>(LogoutReason::Logout));
}

// ----- messages --------------------------------------------------------------

void MainPresenter::onLogRecord(const std::string& record) { port_.insertLogRecord(record); }

void MainPresenter::onConnectionStatus(int64_t code, const std::string& shownText, int64_t detail)
{
    // Every status report, success or failure, ends the slow-connect warning.
    port_.stopTimer(kTimerSlowConnect);
    switch (code) {
    case status::kConnected:
        if (look_.state != MainState::Connecting)
            return;  // a late report of an attempt that was given up
        setState(MainState::Connected);
        if (services_.clearReconnectCounters)
            services_.clearReconnectCounters();
        // On success ErrorHasFix is reset to -1 in the settings.
        settings().writeInt("ErrorHasFix", -1);
        if (services_.flushDnsCache)
            services_.flushDnsCache();
        if (services_.hideRetryBar)
            services_.hideRetryBar();
        // When the heartbeat callback is missing, error stays 0 and the log line shows code 0.
        if (uint32_t error = 0; !services_.startHeartbeat || !services_.startHeartbeat(error))
            ClientLog::write(format("Failed to start the status thread, error code %u", error), LogLevel::Error);
        return;
    case status::kRefusedKickedOff:
        // From a connection report no connection is up, so disconnectFirst is false. The same
        // refusals from the heartbeat pass true.
        dismissThenTimer(kTimerKickedOff, false);
        return;
    case status::kRefusedLdapChange:
        dismissThenTimer(kTimerLdapChange, false);
        return;
    case status::kRefusedChangePass:
        dismissThenTimer(kTimerPasswordChanged, false);
        return;
    case status::kRefusedToken:
        leave(static_cast<int32_t>(LogoutReason::UiTokenInvalid));
        return;
    // Codes without a named constant end the session with the logout reason paired with each one.
    case 24563:
        leave(static_cast<int32_t>(LogoutReason::NoCheckedProcess));
        return;
    case 24565:
        leave(static_cast<int32_t>(LogoutReason::InvalidProcessExpression));
        return;
    case 24571:
        leave(static_cast<int32_t>(LogoutReason::InvalidVersion));
        return;
    case status::kDatapathTokenInvalid:
        leave(static_cast<int32_t>(LogoutReason::AgentTokenInvalid));
        return;
    case status::kInvalidGateway:
        queryNotice();
        return;
    case 24530:
        // Two codes open a notice directly, with flags 1 and 0. A notice that cannot open is
        // reported by showNotice.
        showNotice(1);
        return;
    case 24531:
        showNotice(0);
        return;
    case status::kSpecialCase:
        return;  // a notice on the way; the attempt goes on
    default:
        break;
    }
    // Every code not handled above is a failure. It goes to presentFailure together with this
    // presenter, which lets the failure act on the window.
    ConnectionFailure failure;
    failure.code = static_cast<uint32_t>(code);
    failure.text = shownText;
    failure.detail = detail;
    if (services_.presentFailure) {
        services_.presentFailure(failure, *this);
        return;
    }
    // Until the failure presentation with its repair offers is there: the
    // code's text, and the connection ends without a new attempt.
    std::string shown = shownText.empty() ? format("%u", failure.code) : shownText;
    port_.showPrompt(shown, kPromptError);
    disconnect(static_cast<int32_t>(DisconnectReason::Final));
}

void MainPresenter::dismissThenTimer(int timer, bool disconnectFirst)
{
    // The connection is torn down only when asked to and only while it is up. The logout then runs
    // kOnceMs later from onTimer.
    if (disconnectFirst && look_.state == MainState::Connected)
        disconnect(static_cast<int32_t>(DisconnectReason::ServerEnded));
    port_.dismissPrompts();
    port_.startTimer(timer, kOnceMs);
}

void MainPresenter::timeLimitReached()
{
    // A time limit is not applied while the hotspot is active, and it is ignored unless the
    // connection is up.
    if (hotspotActive_ || look_.state != MainState::Connected)
        return;
    // Read and cleared by onConnectionEnded for end reasons 2 and 8, where it suppresses the
    // interrupted prompt once.
    timeLimitEnd_ = true;
    showString(kStrModeSwitching, kPromptWarning);
    ClientLog::writeResource(kStrModeSwitching, LogLevel::Info);
    port_.showBalloon(std::string(kProduct) + " " + text(kStrLinkBroken));
    disconnect(static_cast<int32_t>(DisconnectReason::ModeSwitch));
}

void MainPresenter::onHeartbeatEvent(int64_t code, const std::string& traffic, int64_t value)
{
    using namespace heartbeat_event;
    // Read once, before any branch changes the state through disconnect.
    const bool connected = look_.state == MainState::Connected;
    switch (code) {
    case kTraffic:
        // Traffic after a link problem means the link has recovered: the latch, the warning
        // prompt, the blink timer and the balloon are all cleared.
        port_.showRates(rates_.sample(traffic, nowMs_()));
        if (linkProblem_) {
            ClientLog::writeResource(kStrRecovered, LogLevel::Info);
            linkProblem_ = false;
            port_.closePrompt();
            port_.stopTimer(kTimerLinkProblem);
            setTrayState(1);
            port_.hideBalloon();
        }
        return;
    case kLinkLost:
        // Rates are reset even when not connected; only a live connection goes on to a disconnect.
        port_.showRates(rates_.reset());
        if (!connected)
            return;
        // More than two lost links, that is three or more, end the connection for good. A missing
        // counter counts as zero, so it always takes the LinkFailure branch.
        if (services_.linkFailures && services_.linkFailures() > 2) {
            const ConnectionMode current = mode();
            // Detect mode ends without a prompt; the other modes name the lost datapath or
            // gateway.
            if (current != ConnectionMode::Detect) {
                const uint32_t number = current == ConnectionMode::Datapath ? kStrLostDatapath : kStrLostGateway;
                showString(number, kPromptError);
                ClientLog::writeResource(number, LogLevel::Error);
            }
            disconnect(static_cast<int32_t>(DisconnectReason::Final));
        } else {
            port_.showBalloon(std::string(kProduct) + " " + text(kStrLinkBroken));
            disconnect(static_cast<int32_t>(DisconnectReason::LinkFailure));
        }
        // Acted on: the next lost link of this process counts afresh.
        if (services_.resetLinkFailures)
            services_.resetLinkFailures();
        return;
    case kTunnelNotUp:
        // linkProblem_ latches, so repeated reports are ignored until traffic clears it.
        if (linkProblem_)
            return;
        linkProblem_ = true;
        port_.showBalloon(std::string(kProduct) + " " + text(kStrLinkBroken));
        showString(kStrNotResponding, kPromptWarning);
        ClientLog::writeResource(kStrNotResponding, LogLevel::Warn);
        port_.showRates(zeroRates());
        blinkTicks_ = 0;
        port_.startTimer(kTimerLinkProblem, kAnimateMs);
        return;
    case kModeSwitch: {
        ClientLog::writeResource(kStrModeSwitchPermitted, LogLevel::Warn);
        // A missing callback gives -1, so the limit applies at once. A positive value starts the
        // timer only if it is not running already, e.g. 30 becomes 30000 ms.
        const int32_t seconds = services_.modeSwitchSeconds ? services_.modeSwitchSeconds() : -1;
        if (seconds <= 0)
            timeLimitReached();
        else if (!port_.timerRunning(kTimerModeSwitch))
            port_.startTimer(kTimerModeSwitch, seconds * 1000);
        return;
    }
    case kInterfaceChanged:
        showString(kStrNetworkChanged, kPromptWarning);
        return;
    case kSessionEnded:
        // A nonzero value picks the server wording and zero the session wording. Both end the
        // connection with the ServerEnded reason.
        showString(value != 0 ? kStrServerEnded : kStrSessionEnded, kPromptError);
        disconnect(static_cast<int32_t>(DisconnectReason::ServerEnded));
        return;
    case kReconnect:
        showString(value != 0 ? kStrServerReconnect : kStrAdminReconnect, kPromptWarning);
        disconnect(static_cast<int32_t>(DisconnectReason::ServerReconnect));
        return;
    case kModeSwitchEnd:
        if (port_.timerRunning(kTimerModeSwitch)) {
            ClientLog::writeResource(kStrModeSwitchEnded, LogLevel::Info);
            port_.stopTimer(kTimerModeSwitch);
        }
        // The link-down notice is withdrawn here, but the prompt closes only if it still shows the
        // link-down text.
        if (linkDownNotice_) {
            linkDownNotice_ = false;
            ClientLog::writeResource(kStrLinkUp, LogLevel::Info);
            if (port_.promptShows(text(kStrLinkDown)))
                port_.closePrompt();
        }
        return;
    case kNotifiedEnded:
        showString(value != 0 ? kStrServerEnded : kStrSessionEnded, kPromptError);
        return;
    case kLinkDown:
        // A link-down report during a link problem is ignored; the link-problem warning already
        // covers it.
        if (linkProblem_)
            return;
        linkDownNotice_ = true;
        showString(kStrLinkDown, kPromptWarning);
        ClientLog::writeResource(kStrLinkDown, LogLevel::Warn);
        return;
    case kNoCounters:
        port_.showRates(rates_.reset());
        return;
    // From the heartbeat a live connection exists, so these refusals disconnect it before the
    // deferred logout.
    case status::kRefusedKickedOff:
        dismissThenTimer(kTimerKickedOff, true);
        return;
    case status::kRefusedLdapChange:
        dismissThenTimer(kTimerLdapChange, true);
        return;
    case status::kRefusedToken:
        leave(static_cast<int32_t>(LogoutReason::UiTokenInvalid));
        return;
    case status::kRefusedChangePass:
        dismissThenTimer(kTimerPasswordChanged, true);
        return;
    default:
        // An event this window does not know changes nothing.
        ClientLog::writeFormatDebug("Heartbeat event %lld ignored", static_cast<long long>(code));
        return;
    }
}

void MainPresenter::onActionResult(int64_t code)
{
    switch (code) {
    case 0:
        // Code 0 shows the password notice and leaves at once, while code 1 defers the same steps
        // through kTimerPasswordChanged.
        port_.showPasswordChanged();
        leave(static_cast<int32_t>(LogoutReason::ChangePassword));
        return;
    case 1:
        dismissThenTimer(kTimerPasswordChanged, true);
        return;
    case 2:
        dismissThenTimer(kTimerKickedOff, true);
        return;
    case 4:
        dismissThenTimer(kTimerLdapChange, true);
        return;
    case 3:
        leave(static_cast<int32_t>(LogoutReason::UiTokenInvalid));
        return;
    case 502:
        queryNotice();
        return;
    case 24530:
        showNotice(1);
        return;
    case 4000:
        // The remaining known codes only show fixed numbered error texts; unknown codes are logged
        // and otherwise ignored.
        showString(1238, kPromptError);
        return;
    case 12002:
    case 12029:
        showString(1352, kPromptError);
        return;
    case 12007:
        showString(1364, kPromptError);
        return;
    default:
        ClientLog::writeFormatDebug("Action result %lld ignored", static_cast<long long>(code));
        return;
    }
}

void MainPresenter::onConnectionEnded(int64_t reason)
{
    // Applies the connecting-to-disconnected branch and then also clears the rates and the tray,
    // so every end reason leaves the same look.
    auto toDisconnected = [this] {
        // From "connecting" the state display keeps the rates; a teardown
        // always ends with none.
        setState(MainState::Disconnected);
        port_.showNoRates();
        setTrayState(0);
    };
    switch (reason) {
    // Reason 0 also closes the prompt; reasons 5 and 7 leave any prompt standing.
    case 0:
        toDisconnected();
        port_.closePrompt();
        ClientLog::writeResource(kStrDisconnected, LogLevel::Info);
        if (services_.flushDnsCache)
            services_.flushDnsCache();
        break;
    case 5:
    case 7:
        toDisconnected();
        ClientLog::writeResource(kStrDisconnected, LogLevel::Info);
        if (services_.flushDnsCache)
            services_.flushDnsCache();
        break;
    // Reason 1 reconnects at once with connect reason 0 and shows no prompt.
    case 1:
        toDisconnected();
        ClientLog::writeResource(kStrInterrupted, LogLevel::Info);
        startAttempt(0);
        break;
    case 2:
    case 8: {
        toDisconnected();
        ClientLog::writeResource(kStrInterrupted, LogLevel::Info);
        // The flag is cleared on every pass, so it suppresses at most one interrupted prompt.
        // Reason 8 reconnects with connect reason 2, and reason 2 with 0.
        const bool timeLimit = timeLimitEnd_;
        timeLimitEnd_ = false;
        if (!timeLimit)
            showString(kStrInterrupted, kPromptWarning);
        startAttempt(reason == 2 ? 0 : 2);
        break;
    }
    case 4:
        toDisconnected();
        ClientLog::writeResource(kStrCancelled, LogLevel::Info);
        break;
    // Reason 6 reconnects with connect reason 1.
    case 6:
        toDisconnected();
        ClientLog::writeResource(kStrInterrupted, LogLevel::Info);
        startAttempt(1);
        break;
    default:
        break;
    }
    // While leaving, the look is rendered again even for unknown reasons, which change nothing
    // else.
    if (leaving_)
        render();
}

void MainPresenter::onLeaveRestart(int64_t reason)
{
    port_.stopTimer(kTimerAnimate);
    // The presenter ends Disconnected whatever the plan, before the session is released and the
    // tray icon removed.
    setState(MainState::Disconnected);
    if (services_.releaseSession)
        services_.releaseSession();
    port_.removeTray();
    const RestartPlan plan = PlanRestart(static_cast<int32_t>(reason),
                                         services_.missingProcessName ? services_.missingProcessName() : "");
    // Stay keeps the window open, but with the tray icon already removed.
    if (plan.action == RestartPlan::Action::Stay)
        return;
    if (plan.clearPassword)
        settings().writeString("Password", "");
    // Without a relaunch callback, a Relaunch plan only closes the window.
    if (plan.action == RestartPlan::Action::Relaunch && services_.relaunchAfterClose)
        services_.relaunchAfterClose(plan.arguments);
    if (plan.action == RestartPlan::Action::RunInstaller) {
        if (services_.runInstaller) {
            // The connection and the session have ended before the package
            // manager replaces the programs and restarts the tunnel helper.
            ClientLog::write("The session has ended: hand the installer to the package installer", LogLevel::Info);
            // installing_ is set before the hand-over, so an installer report that arrives during
            // runInstaller still finds it set.
            installing_ = true;
            services_.runInstaller();
            return;  // the window goes once the installer was handed over
        }
        // With no installer callback the window closes without a hand-over.
        ClientLog::writeResourceFormat(LogLevel::Error, kStrNotAvailable, "installer hand-over");
    }
    port_.closeWindow();
}

void MainPresenter::onHotspot(int64_t code)
{
    // kHotspotActive sets the flag and code 5 clears it; other codes change nothing. The flag
    // blocks timeLimitReached, and startAttempt clears it.
    if (code == kHotspotActive) {
        hotspotActive_ = true;
        if (const std::string shown = NumberedTextFormat(kStrHotspot, kProduct); !shown.empty())
            port_.showPrompt(shown, kPromptSuccess);
    } else if (code == 5) {
        hotspotActive_ = false;
    }
}

void MainPresenter::onNetworkChange(int64_t code)
{
    // Like the forwarders below, it calls the service when there is one and otherwise only logs
    // the missing step.
    if (services_.networkChanged)
        services_.networkChanged(code);
    else
        ClientLog::writeResourceFormat(LogLevel::Warn, kStrNotAvailable, "network change reaction");
}

void MainPresenter::checkUpgrade()
{
    if (services_.checkUpgrade)
        services_.checkUpgrade();
    else
        ClientLog::writeResourceFormat(LogLevel::Info, kStrNotAvailable, "upgrade check of the main window");
}

void MainPresenter::queryNotice()
{
    if (services_.queryNotice)
        services_.queryNotice();
    else
        ClientLog::writeResourceFormat(LogLevel::Warn, kStrNotAvailable, "orchestrator notice");
}

void MainPresenter::showNotice(int flag)
{
    // A notice the port cannot show is replaced by the notice-ended error.
    if (!port_.showNotice(flag))
        showString(kStrNoticeEnded, kPromptError);
}

void MainPresenter::onDiagnosisResult(int64_t code)
{
    // The end of a diagnosis is reported before anything else, even when the result is then
    // dropped.
    if (services_.diagnosisEnded)
        services_.diagnosisEnded();
    // While the password notice is open, the result is dropped.
    if (port_.passwordNoticeOpen())
        return;
    switch (code) {
    case 39321:
        port_.startTimer(kTimerPasswordChanged, kOnceMs);
        return;
    case 39320:
        port_.startTimer(kTimerKickedOff, kOnceMs);
        return;
    case 39319:
        port_.startTimer(kTimerLdapChange, kOnceMs);
        return;
    case 4096:
        showNotice(1);
        return;
    default:
        // Any other code is shown as a check result that kTimerCheckResult closes five seconds
        // later.
        port_.showCheckResult(static_cast<uint32_t>(code));
        port_.startTimer(kTimerCheckResult, kCheckResultMs);
        return;
    }
}

void MainPresenter::onActivated(bool minimized)
{
    // Activation is forwarded only when the window is not minimized.
    if (!minimized && services_.activated)
        services_.activated();
}

void MainPresenter::onConnectAttemptEnded() { port_.stopTimer(kTimerSlowConnect); }

void MainPresenter::onDialWatchdog(int64_t ms)
{
    // A positive time arms the dial watchdog; zero or less disarms it. The value is narrowed to
    // int.
    if (ms > 0)
        port_.startTimer(kTimerDialWatchdog, static_cast<int>(ms));
    else
        port_.stopTimer(kTimerDialWatchdog);
}

// ----- timers ----------------------------------------------------------------

void MainPresenter::animate()
{
    ++animationTicks_;
    // While reconnecting the tray icon flips on every second tick, that is every 800 ms. While
    // connecting it is reset to tray state 2 on each tick.
    if (look_.state == MainState::Reconnecting && animationTicks_ % 2 == 0) {
        tray_.icon = tray_.icon == kIconConnected ? kIconDisconnected : kIconConnected;
        tray_.tooltip = std::string(kProduct) + " " + text(kStrReconnecting);
        port_.setTray(tray_);
    } else if (look_.state == MainState::Connecting) {
        setTrayState(2);
    }
    // The dots cycle 0, 1, 2, 3, 0 on every tick.
    look_.dots = look_.dots >= 3 ? 0 : look_.dots + 1;
    render();
}

void MainPresenter::blinkTray()
{
    ++blinkTicks_;
    // Odd ticks show the disconnected icon and even ticks the connected one.
    tray_.icon = blinkTicks_ % 2 == 1 ? kIconDisconnected : kIconConnected;
    tray_.tooltip = std::string(kProduct) + " " + text(kStrLinkBroken);
    port_.setTray(tray_);
    // Once the problem has cleared while still connected, the tray goes back to the connected
    // state at this tick.
    if (!linkProblem_ && look_.state == MainState::Connected)
        setTrayState(1);
}

void MainPresenter::onTimer(int id)
{
    switch (id) {
    case kTimerAnimate:
        animate();
        return;
    case kTimerLinkProblem:
        blinkTray();
        return;
    case kTimerSlowConnect:
        port_.stopTimer(id);
        showString(kStrSlowConnect, kPromptWarning);
        return;
    case kTimerStart:
        port_.stopTimer(id);
        if (services_.startupDiagnosis)
            services_.startupDiagnosis();
        // The automatic connect at start runs only from Disconnected and never while leaving.
        if (look_.state == MainState::Disconnected && !leaving_)
            onConnectCommand();
        // The upgrade check runs unless DisableUpgrade is set nonzero; a missing setting reads 0.
        if (settings().readInt("DisableUpgrade", 0) == 0)
            checkUpgrade();
        return;
    case kTimerModeSwitch:
        port_.stopTimer(id);
        timeLimitReached();
        return;
    case kTimerDialWatchdog:
        port_.stopTimer(id);
        if (services_.dialTimedOut)
            services_.dialTimedOut();
        // A dial timeout is fed through the status handler as kDialTimedOut with empty text.
        onConnectionStatus(status::kDialTimedOut, {});
        return;
    case kTimerCheckResult:
        port_.stopTimer(id);
        port_.closeCheckResult();
        return;
    case kTimerPasswordChanged:
        port_.stopTimer(id);
        port_.showPasswordChanged();
        leave(static_cast<int32_t>(LogoutReason::ChangePassword));
        return;
    case kTimerKickedOff:
    case kTimerLdapChange:
        port_.stopTimer(id);
        // The state goes to Disconnected before the notice and the leave, so leave does not take
        // the disconnecting look.
        setState(MainState::Disconnected);
        port_.bringToFront();
        port_.showPasswordResetDone();
        leave(static_cast<int32_t>(id == kTimerKickedOff ? LogoutReason::KickedOff : LogoutReason::LdapChange));
        return;
    default:
        // Unknown timer ids are only stopped.
        port_.stopTimer(id);
        return;
    }
}

}  // namespace vt::ui
