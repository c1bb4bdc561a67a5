// CVeltraneApp: the process entry of the windowed client. Prepares the
// process (the UI language, the log), makes sure only one client runs per
// user and hands a later start over to the running one, registers the
// "com.pexlin" address with the desktop, then runs the login window and,
// when the login succeeds, the main window; the process ends with the main
// window. Everything here runs on the GUI thread.
#pragma once

#include <QDialog>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "ui/shell/qt_message_target.h"
#include "ui/shell/relaunch_switches.h"
#include "ui/shell/single_instance.h"

namespace vt::ui {

class TopLevelWindow;

// Makes the login window (the program's composition root supplies it, so
// that the shell does not depend on the login window's library). The window
// is a dialog that also takes activation requests (TopLevelWindow); it ends
// with QDialog::Accepted when the login succeeded.
using LoginWindowFactory =
    std::function<std::unique_ptr<QDialog>(SingleInstance& instance, const RelaunchSwitches& relaunch)>;
// Makes the main window after a successful login (a dialog that takes
// activation requests and may ask for a restart, TopLevelWindow).
using MainWindowFactory = std::function<std::unique_ptr<QDialog>()>;

class CVeltraneApp {
public:
    // Runs the program; returns the process's exit code. Only the program
    // name reaches Qt: the command line of a start (a browser redirect, the
    // relaunch switches) is data for the shell, never Qt options.
    // The program starts itself again when the main window asked for it,
    // after the single-instance handles are released.
    static int run(int argc, char** argv, const LoginWindowFactory& makeLoginWindow,
                   const MainWindowFactory& makeMainWindow);

    // The running application (null outside run()).
    static CVeltraneApp* instance();

    SingleInstance& singleInstance() { return singleInstance_; }
    const RelaunchSwitches& relaunch() const { return relaunch_; }
    QtMessageTarget& messages() { return messages_; }
    // Recorded at start: the OS build number and "EnableEcbPublicKey" (default 1).
    uint32_t osBuild() const { return osBuild_; }
    bool ecbPublicKey() const { return ecbPublicKey_; }

private:
    CVeltraneApp(RelaunchSwitches switches, std::chrono::steady_clock::time_point start);
    ~CVeltraneApp();
    int exec(const LoginWindowFactory& makeLoginWindow, const MainWindowFactory& makeMainWindow);
    // A first start whose command line carries a browser redirect hands it
    // to a sign-on that waits without a window (veltrane-cli's socket of
    // core/redirect_mailbox.h); true when one answered, and this start ends
    // without a window.
    bool handedToWindowlessSignOn();

    const std::chrono::steady_clock::time_point start_;
    RelaunchSwitches relaunch_;
    SingleInstance singleInstance_;
    QtMessageTarget messages_;
    TopLevelWindow* current_ = nullptr;  // the window that takes activation requests
    std::optional<std::vector<std::string>> relaunchArguments_;
    uint32_t osBuild_ = 0;
    bool ecbPublicKey_ = true;
};

}  // namespace vt::ui
