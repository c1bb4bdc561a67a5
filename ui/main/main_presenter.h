// MainPresenter: the rules of the main window without its widgets. It holds
// the connection state and the page, decides the connect button's look, the
// rate and time display, the tray's icon and tooltip, and reacts to the
// connect button, the pages' commands, the tray, the timers and every
// worker's message (log records, connection status, heartbeat events,
// action results, the end of a connection, leave and restart, hotspot and
// network changes). CMainDlg forwards them here and renders the look.
//
// Threads: every method runs on the window's thread; workers reach it only
// through window messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ui/main/main_port.h"
#include "ui/status/rate_meter.h"

namespace vt::ui {

// The connection state as workers read it (any thread).
std::atomic<int32_t>& mainConnectionState();

class MainPresenter final : private FailureActions {
public:
    // Product name in the window's texts.
    static constexpr const char* kProduct = "KVT PEXLIN";

    MainPresenter(MainWindowPort& port, MainServices services);
    MainPresenter(const MainPresenter&) = delete;
    MainPresenter& operator=(const MainPresenter&) = delete;

    // Page 0 with state 0, the tray icon, timer 1008.
    void initialise();

    // Commands.
    void onConnectCommand();         // 1010, and 1040 (retry)
    void onPage(int page);           // 1003, 1005, 1006, 1007, 46024
    void onSwitchAccount();          // 1071
    void onQuit();                   // 1418: asks first
    void onTrayQuit();               // the tray menu's quit (32775)
    void onCloseCaption();           // 2, Escape: into the tray
    void onCloseRequest();           // the window's close request
    void onTrayRestore();            // left click, menu item 32774
    // The upgrade's installer: verified (leave with reason 2; the end of the
    // leave starts it), handed over (the window closes, the program ends),
    // or not (the program starts again at its login window, which offers
    // the upgrade once more).
    void onInstallerReady();
    void onInstallerStarted();
    void onInstallerFailed();
    // The upgrade dialog step. No dialog while the window leaves the
    // session. Before the dialog the window comes to the front, and a forced
    // upgrade cancels a connection that is up or being made (reason 5);
    // "later" on a forced upgrade logs out (reason 1).
    bool upgradeDialogAllowed() const { return !leaving_; }
    void beforeUpgradeDialog(bool force);
    void onUpgradeChoice(int choice, bool force);

    // Window messages (first parameter, payload).
    void onLogRecord(const std::string& record);                    // 1025
    void onConnectionStatus(int64_t code, const std::string& text, int64_t detail = 0);  // 1027
    void onHeartbeatEvent(int64_t code, const std::string& text, int64_t value);  // 1030
    void onActionResult(int64_t code);                               // 1031
    void onConnectionEnded(int64_t reason);                          // 1037
    void onLeaveRestart(int64_t reason);                             // 1038
    void onHotspot(int64_t code);                                    // 1043
    void onNetworkChange(int64_t code);                              // 1056
    void onDiagnosisResult(int64_t code);                            // 1039
    void onConnectAttemptEnded();                                    // the worker's end
    void onDialWatchdog(int64_t ms);                                 // 0 stops it
    void onActivated(bool minimized);                                // the window was activated
    void onTimer(int id);

    // The check-result popup goes (a settings page's request).
    void closeCheckResult() { port_.closeCheckResult(); }

    const MainLook& look() const { return look_; }
    MainState state() const { return look_.state; }
    const TrayLook& tray() const { return tray_; }
    bool linkProblem() const { return linkProblem_; }
    bool hotspotActive() const { return hotspotActive_; }
    bool leaving() const { return leaving_; }
    // Local time in milliseconds for the rate samples (tests set their own).
    void setClockForTests(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }

    // The state display: what the window shows when the state becomes `s`.
    void setState(MainState s);

private:
    // FailureActions (the presentation of a failed connect).
    void showPrompt(const std::string& text, int kind) override;
    void disconnect(int32_t reason) override;
    void connectAgain(int32_t connectReason) override { startAttempt(connectReason); }
    ConnectionMode mode() const override;
    void leave(int32_t reason) override;
    void dismissPromptsAndStartTimer(int timer) override { dismissThenTimer(timer, false); }
    void showNotice(int flag) override;

    void render();
    void showString(uint32_t number, int kind);
    std::string text(uint32_t number) const;
    void setTrayState(int trayState);
    void startAttempt(int32_t connectReason);
    // Prompts dismissed, then (from 1030 and 1031) a disconnect with reason
    // 7 when connected, then the timer.
    void dismissThenTimer(int timer, bool disconnectFirst);
    void timeLimitReached();
    void queryNotice();
    void checkUpgrade();
    void animate();
    void blinkTray();

    MainWindowPort& port_;
    MainServices services_;
    MainLook look_;
    TrayLook tray_;
    RateMeter rates_;
    std::function<int64_t()> nowMs_;
    int animationTicks_ = 0;
    int blinkTicks_ = 0;
    bool linkProblem_ = false;
    bool linkDownNotice_ = false;
    bool timeLimitEnd_ = false;
    bool hotspotActive_ = false;
    bool leaving_ = false;
    bool installing_ = false;  // the installer runs after the leave
};

}  // namespace vt::ui
