// The routes of one tunnel in the system's main table: destinations sent
// through the tunnel's ppp interface (the white list) and destinations kept
// outside it (the black list, the orchestrator's and the communication
// servers' bypass routes), the latter the way the gateway was reached
// before the tunnel came up. Every route is remembered with the routes of
// the same destination that it replaced, so that removing it puts those
// back instead of leaving a hole; the default route as the dial found it
// is put back too if the tunnel took it and nothing restored it.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/tunneld/tool_run.h"

namespace vt::tunneld {

enum class RouteWay { Tunnel, Outside };

// "a.b.c.d" or "a.b.c.d/n" as the network "a.b.c.d/n" (host bits cleared;
// an address alone is /32); false for anything else.
bool parseRouteDestination(const std::string& text, std::string& network);

// How `ip -o route get` says a destination is reached: "via" (may be empty)
// and "dev"; false when it names no device.
bool parseRouteGet(const std::string& output, std::string& via, std::string& device);

class TunnelRoutes {
public:
    TunnelRoutes(std::filesystem::path ip, std::filesystem::path batchFile);

    // Before the tunnel is up: the way to `gatewayIp` becomes the way of the
    // routes kept outside, and the default route is remembered.
    Outcome learnOutsideWay(const std::string& gatewayIp);
    void setTunnelInterface(const std::string& name);

    // Destinations are networks of parseRouteDestination. 87 for one that
    // is not; loopback destinations need no route outside and are skipped.
    Outcome add(const std::vector<std::string>& destinations, RouteWay way);
    // Removes this tunnel's routes to the destinations (only those of `way`
    // when given) and puts back what they replaced.
    Outcome remove(const std::vector<std::string>& destinations, std::optional<RouteWay> way);
    // At hang-up: every route this tunnel made goes, newest first, and
    // what they replaced comes back; then the default route if it is gone.
    void restoreAll();
    // "<network> tunnel|outside" for each route held.
    std::vector<std::string> describe() const;

private:
    struct Installed {
        std::string destination;
        RouteWay way;
        std::vector<std::string> replaced;  // `ip -o route` lines of the destination before
    };

    std::vector<std::string> routeWords(const std::string& destination, RouteWay way) const;
    std::vector<std::string> mainTable() const;
    Outcome runBatch(const std::vector<std::string>& lines) const;
    void removeLocked(std::vector<Installed>& gone, std::vector<std::string>& batch);

    std::filesystem::path ip_;
    std::filesystem::path batchFile_;
    mutable std::mutex mutex_;
    std::string tunnelInterface_;
    std::string outsideVia_, outsideDevice_;
    std::vector<std::string> defaultRoutes_;
    std::vector<Installed> installed_;
};

}  // namespace vt::tunneld
