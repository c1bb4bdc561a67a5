// The hotspot state from NetworkManager on the system D-Bus: the hotspot is
// on while an activated Wi-Fi connection shares its network (IPv4 method
// "shared"). The internet connection profile is NetworkManager's primary
// connection and its level NetworkManager's connectivity. Where the bus or
// NetworkManager is absent the state is "no hotspot" (logged once until
// NetworkManager answers again), with the profile read from the routing
// table.
//
// Threads: read() may run on any thread (the statistics thread calls it);
// each call makes blocking calls with a short limit on a connection of its
// own.
#pragma once

#include <QString>
#include <atomic>

#include "platform/system_events.h"

namespace vt::ui {

inline constexpr int kNetworkManagerCallMs = 2000;

class NetworkManagerTethering final : public platform::Tethering {
public:
    NetworkManagerTethering();
    ~NetworkManagerTethering() override;
    platform::TetheringReading read() override;

private:
    platform::TetheringReading noHotspot(const QString& why);

    const QString connectionName_;
    std::atomic<bool> absenceLogged_{false};
};

}  // namespace vt::ui
