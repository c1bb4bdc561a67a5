// Power, session and hotspot facts on Linux without D-Bus. logind announces
// sleep and screen locking only on the system D-Bus, and the hotspot is a
// NetworkManager shared connection reached the same way: the windowed client
// installs the D-Bus side (ui/system_bus/). Without it (the C API) the event
// source answers "not supported" and the tethering reading stops after the
// profile: the profile and its level come from the kernel's IPv4 routing
// table (a default route means internet access), and no tethering manager is
// available.
#include "platform/system_events.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vt::platform {

namespace {

class UnsupportedEventSource final : public SystemEventSource {
public:
    uint32_t start(std::function<void(uint32_t)>, std::function<void(uint32_t)>) override
    {
        return kErrorNotSupported;
    }
    void stop() override {}
};

// True when /proc/net/route holds an up route to 0.0.0.0/0.
bool hasDefaultRoute()
{
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask))
            continue;
        const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination == "00000000" && mask == "00000000" && (flagBits & 1) != 0)
            return true;
    }
    return false;
}

class RoutingTableTethering final : public Tethering {
public:
    TetheringReading read() override { return routingTableReading(); }
};

std::atomic<SystemEventSource*> g_events{nullptr};
std::atomic<Tethering*> g_tethering{nullptr};

}  // namespace

TetheringReading routingTableReading()
{
    TetheringReading reading;
    reading.profileFound = hasDefaultRoute();
    reading.connectivityLevel = reading.profileFound ? kConnectivityInternet : kConnectivityNone;
    reading.managerCreated = false;
    return reading;
}

SystemEventSource& systemEvents()
{
    static UnsupportedEventSource real;
    SystemEventSource* installed = g_events.load(std::memory_order_acquire);
    return installed ? *installed : real;
}

void setSystemEventSource(SystemEventSource* source) { g_events.store(source, std::memory_order_release); }

Tethering& tethering()
{
    static RoutingTableTethering real;
    Tethering* installed = g_tethering.load(std::memory_order_acquire);
    return installed ? *installed : real;
}

void setTethering(Tethering* source) { g_tethering.store(source, std::memory_order_release); }

}  // namespace vt::platform
