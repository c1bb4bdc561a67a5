// What the main window makes once it is initialised to have the desktop act
// on the session: the system D-Bus ports (logind's events, NetworkManager's
// hotspot state) installed as the process's, the session events
// (session/session_events.h) delivering to the window's target, and
// NetworkManager's state changes asking them for the network-change
// reaction.
//
// Threads: made, started and destroyed on the GUI thread.
#pragma once

#include <memory>

#include "session/session_events.h"
#include "ui/system_bus/logind_events.h"
#include "ui/system_bus/network_manager_tethering.h"
#include "ui/system_bus/network_manager_watch.h"

namespace vt::ui {

class DesktopSessionEvents {
public:
    DesktopSessionEvents(platform::MessageTarget& window, SessionFacts facts);
    ~DesktopSessionEvents();  // stops, then gives the ports back
    DesktopSessionEvents(const DesktopSessionEvents&) = delete;
    DesktopSessionEvents& operator=(const DesktopSessionEvents&) = delete;

    void start();
    void stop();
    // The window's connection came up or went: a sleep waits for the
    // session only while it is connected (logind's delay inhibitor).
    void setConnected(bool connected) { logind_.holdSleepDelay(connected); }
    SessionEvents& events() { return events_; }
    LogindEventSource& logind() { return logind_; }

private:
    LogindEventSource logind_;
    NetworkManagerTethering tethering_;
    SessionEvents events_;
    NetworkManagerWatch networkManager_;
};

}  // namespace vt::ui
