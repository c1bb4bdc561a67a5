// Routes to the auth directory and orchestrator hosts that bypass the
// tunnel, set through the datapath service's route object.
#include "auth/login_sequence.h"
#include "connection/datapath_service.h"
#include "connection/link_statistics.h"
#include "core/client_log.h"
#include "orch/ipv4.h"
#include "orch/orchestrator_endpoint.h"

namespace vt {

namespace {

inline constexpr const char* kTunnelInterface = "PEXLIN";

// The host without a port ("host:8443", "[::1]:8443"): the resolver takes
// names and address literals only.
std::string withoutPort(std::string host)
{
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        return close == std::string::npos ? host.substr(1) : host.substr(1, close - 1);
    }
    const size_t colon = host.find(':');
    if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos)
        host.erase(colon);
    return host;
}

}  // namespace

void RouteHostAroundTunnel(const std::string& url)
{
    const std::string host = withoutPort(OrchestratorEndpoint::HostOf(url));
    if (host.empty())
        return;
    std::string addresses;
    if (!ResolveIpv4List(host, addresses)) {
        ClientLog::writeDebug(addresses);
        return;
    }
    if (addresses.empty())
        return;  // no IPv4 address to route

    const std::unique_ptr<RouteObject> service = routeObject();
    service->DeleteRoutes(addresses, 0);
    LoginState& state = loginState();
    state.routedHosts.update([&](std::string& routed) {
        // Whole lists are kept; one already there is not added again.
        if (routed.find(addresses) != std::string::npos)
            return;
        if (!routed.empty())
            routed += ',';
        routed += addresses;
    });
    int32_t index = -1;
    const int32_t result = service->AddRoutes(kTunnelInterface, addresses, index);
    if (result == 0 || result == kDatapathRouteExists)
        linkRouteState().orchRouteIndex = index;
}

}  // namespace vt
