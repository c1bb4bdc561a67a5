/*
 * Picks how routes are changed for the current connection. When a tunnel handle exists or the
 * profile's mode is a RAS mode, and the tunnel backend owns routes, the tunnel helper does the
 * work. Otherwise DatapathService does. The helper object turns RouteObject calls into the
 * backend's addRoutes and deleteRoutes with the comma lists split. It maps the backend's codes
 * onto datapath codes and logs failures unless logging is switched off.
 */
#include "connection/route_object.h"

#include "connection/controller_state.h"
#include "connection/datapath_service.h"
#include "connection/tunnel_dialer.h"
#include "core/client_log.h"
#include "core/text.h"
#include "platform/interface_table.h"
#include "platform/tunnel_backend.h"

namespace vt {

namespace {

// The tunnel helper's side, for the connection TunnelDialer holds (0 before
// the dial: route changes then find no tunnel, the interface is looked up).
class HelperRouteObject final : public RouteObject {
public:
    explicit HelperRouteObject(uint64_t handle) : handle_(handle) {}

    void setLogFailures(bool on) override { logFailures_ = on; }

    int32_t AddFilterRoutes(const std::string& blackList, const std::string& whiteList, const std::string&,
                            int32_t ipSetMode) override
    {
        // Only one list is applied: black-list addresses are routed outside the tunnel, white-list
        // ones through it; None changes nothing and returns 0.
        const FilterChoice choice = ChooseFilterList(ipSetMode, blackList);
        if (choice == FilterChoice::None)
            return 0;
        const bool black = choice == FilterChoice::Black;
        int32_t index = -1;
        return result("AddFilterRoutes",
                      platform::tunnelBackend().addRoutes(
                          handle_, splitList(black ? blackList : whiteList),
                          black ? platform::TunnelRouteWay::Outside : platform::TunnelRouteWay::Tunnel, index));
    }

    int32_t DeleteRoutes(const std::string& addresses, int32_t) override
    {
        return result("DeleteRoutes",
                      platform::tunnelBackend().deleteRoutes(handle_, splitList(addresses), nullptr));
    }

    // The interface name is ignored and these routes always go outside the tunnel.
    int32_t AddRoutes(const std::string&, const std::string& addresses, int32_t& interfaceIndex) override
    {
        return result("AddRoutes",
                      platform::tunnelBackend().addRoutes(handle_, splitList(addresses),
                                                          platform::TunnelRouteWay::Outside, interfaceIndex));
    }

    int32_t GetInterfaceIndex(int32_t, const std::string& interfaceName, int32_t& index) override
    {
        // Stays -1 unless a row matches; the last matching row wins, and a table error returns
        // kDatapathFail.
        index = -1;
        std::vector<platform::InterfaceRow> rows;
        if (platform::interfaceTable().read(rows) != 0)
            return kDatapathFail;
        for (const platform::InterfaceRow& row : rows) {
            if (row.description == interfaceName)
                index = static_cast<int32_t>(row.index);
        }
        return 0;
    }

    int32_t DeleteInterfaceRoutes(const std::string& addresses, const std::string&) override
    {
        // Only routes on the tunnel way are deleted.
        const platform::TunnelRouteWay tunnel = platform::TunnelRouteWay::Tunnel;
        return result("DeleteInterfaceRoutes",
                      platform::tunnelBackend().deleteRoutes(handle_, splitList(addresses), &tunnel));
    }

private:
    // The helper's result as the route object's, logged with the helper's words.
    int32_t result(const char* call, uint32_t code)
    {
        if (code == 0)
            return 0;
        // Each named backend code gets its datapath counterpart; any other code becomes
        // kDatapathFail.
        const int32_t mapped = code == platform::kTunnelErrorInvalidHandle     ? kDatapathNotFound
                               : code == platform::kTunnelErrorInvalidParameter ? kDatapathInvalidArgument
                               : code == platform::kTunnelErrorHelperUnavailable ? kDatapathUnreachable
                                                                                 : kDatapathFail;
        if (logFailures_)
            ClientLog::write(format("%s through the tunnel helper failed with error code %u: %s", call, code,
                                    platform::tunnelBackend().failureText().c_str()),
                             code == platform::kTunnelErrorInvalidHandle ? LogLevel::Warn : LogLevel::Error);
        return mapped;
    }

    uint64_t handle_;
    bool logFailures_ = true;
};

}  // namespace

std::unique_ptr<RouteObject> routeObject()
{
    const uint64_t handle = TunnelDialer::Handle();
    // A handle of 0 (not yet dialled) still uses the helper in a RAS mode.
    const bool remoteAccess = handle != 0 || isRasMode(controllerState().profile().mode);
    if (remoteAccess && platform::tunnelBackend().ownsRoutes())
        return std::make_unique<HelperRouteObject>(handle);
    return std::make_unique<DatapathService>();
}

}  // namespace vt
