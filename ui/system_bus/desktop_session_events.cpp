/*
 * Installs logind and tethering as the process's system-event ports on construction. Starts the
 * session events before the NetworkManager watch, whose changes request the network reaction, and
 * stops them in reverse order. Uninstalls the ports on destruction.
 */
#include "ui/system_bus/desktop_session_events.h"

namespace vt::ui {

DesktopSessionEvents::DesktopSessionEvents(platform::MessageTarget& window, SessionFacts facts)
    : events_(window, std::move(facts))
{
    platform::setSystemEventSource(&logind_);
    platform::setTethering(&tethering_);
}

void DesktopSessionEvents::start()
{
    events_.start();
    networkManager_.start([this] { events_.requestNetworkReaction(); });
}

void DesktopSessionEvents::stop()
{
    networkManager_.stop();
    events_.stop();
}

DesktopSessionEvents::~DesktopSessionEvents()
{
    stop();
    platform::setTethering(nullptr);
    platform::setSystemEventSource(nullptr);
}

}  // namespace vt::ui
