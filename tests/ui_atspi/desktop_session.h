// The desktop a person sits at, private to one test program: an X server
// (Xvfb on a display it picks free), a D-Bus session bus and the
// accessibility bus of AT-SPI with its registry. While it runs, this
// process's DISPLAY and DBUS_SESSION_BUS_ADDRESS point at it, so every
// program the test starts (and libatspi in the test itself) uses it.
// Started once per test program: each costs a few tenths of a second. The
// three end with the test program even when it is killed.
#pragma once

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/private_bus.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace vt::test {

class DesktopSession {
public:
    DesktopSession() = default;
    ~DesktopSession();  // stop()
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Starts the X server, the session bus and the accessibility bus
    // launcher, each waited for (at most kWaitLimit); then connects libatspi.
    // False when something did not come up; failure() tells what.
    bool start();
    // Disconnects libatspi, then stops the launcher (which ends the
    // accessibility bus and its registry), the session bus and the X server.
    void stop();

    const std::string& failure() const { return failure_; }
    const std::string& display() const { return display_; }

private:
    bool fail(const std::string& what, const ChildProcess& child);
    bool startXServer();
    bool startSessionBus();
    bool startAccessibilityBus();

    TempFolder runtime_;  // the accessibility bus's socket
    ChildProcess xServer_;
    PrivateBus sessionBus_;
    ChildProcess busLauncher_;
    ScopedEnv env_;
    std::string display_;
    std::string busAddress_;
    std::string failure_;
    bool atspiConnected_ = false;
};

}  // namespace vt::test
