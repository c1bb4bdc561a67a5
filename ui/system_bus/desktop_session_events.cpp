#include "ui/system_bus/desktop_session_events.h"

namespace vt::ui {

DesktopSessionEvents::DesktopSessionEvents(platform::MessageTarget& window, SessionFacts facts)
    : events_(window, std::move(facts))
{
    platform::setSystemEventSource(&logind_);
    platform::setTethering(&tethering_);
}

DesktopSessionEvents::~DesktopSessionEvents()
{
    events_.stop();
    platform::setTethering(nullptr);
    platform::setSystemEventSource(nullptr);
}

}  // namespace vt::ui
