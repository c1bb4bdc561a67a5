// The main window as the program runs it: CMainDlg over its services with
// the pieces it hosts wired in.
//   - the settings page (CSubDlgSetting) fills page 1; its texts go to the
//     window's top prompt, its "Start" starts the diagnosis run with the
//     window as the receiver of the outcome (message 1039, which gives
//     "Start" back), its password change's results reach the window as
//     messages 1031 and 1027 (status 112); the autostart tick is read again
//     each time the page is opened;
//   - a failed connection (message 1027) is presented by
//     MainFailurePresentation (texts, silent retry, repair offers, the
//     network-problem bar, whose "Retry" is message 1040), acting on the
//     window through the presenter's FailureActions; a connection that
//     succeeds hides the bar;
//   - once the window is shown, the desktop's session events (logind's
//     sleep, resume, lock and unlock, NetworkManager's hotspot, the network
//     watch, the posture check) deliver to the window's target.
// The window and the pages never reach into each other; this is where they
// meet.
//
// Threads: GUI thread.
#pragma once

#include <functional>
#include <memory>

#include "ui/main/main_port.h"

namespace vt::ui {

class AutostartPort;
class CMainDlg;

struct MainWindowParts {
    // The window's services over its message target; empty: the real
    // session of this process (MainServices::real).
    std::function<MainServices(const std::shared_ptr<platform::MessageTarget>&)> services;
    // The start-at-login entry; null: the desktop's own (XdgAutostart).
    AutostartPort* autostart = nullptr;
    // The desktop's session events start once the window is shown (a
    // window that only shows itself, as a screenshot, goes without).
    bool desktopSessionEvents = true;
};

std::unique_ptr<CMainDlg> CreateMainWindow(MainWindowParts parts = {});

} // namespace vt::ui
