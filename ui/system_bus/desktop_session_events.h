// What the main window makes once it is initialised to have the desktop act
// on the session: the system D-Bus ports (logind's events, NetworkManager's
// hotspot state) installed as the process's, and the session events
// (session/session_events.h) delivering to the window's target.
//
// Threads: made, started and destroyed on the GUI thread.
#pragma once

#include <memory>

#include "session/session_events.h"
#include "ui/system_bus/logind_events.h"
#include "ui/system_bus/network_manager_tethering.h"

namespace vt::ui {

class DesktopSessionEvents {
public:
    DesktopSessionEvents(platform::MessageTarget& window, SessionFacts facts);
    ~DesktopSessionEvents();  // stops, then gives the ports back
    DesktopSessionEvents(const DesktopSessionEvents&) = delete;
    DesktopSessionEvents& operator=(const DesktopSessionEvents&) = delete;

    void start() { events_.start(); }
    void stop() { events_.stop(); }
    SessionEvents& events() { return events_; }
    LogindEventSource& logind() { return logind_; }

private:
    LogindEventSource logind_;
    NetworkManagerTethering tethering_;
    SessionEvents events_;
};

}  // namespace vt::ui
