// The tunnel's route object: the five route calls that the connect, the
// sign-in, the heartbeat, the network-change reaction and the diagnosis
// make. Who answers them depends on who carries the tunnel:
//
// - in the remote-access modes (a tunnel of this process, or a profile of
//   those modes) when the tunnel backend installs routes itself (the real L2TP/IPsec backend), its
//   privileged helper: the white list goes through the tunnel's interface,
//   the black list and the bypass host routes ("AddRoutes") outside it, and
//   the helper takes them all back at hang-up, putting back what they
//   replaced;
// - otherwise (the datapath mode, no tunnel yet, or the loopback simulator)
//   the datapath service's route object (connection/datapath_service.h).
//
// Results are the datapath service's HRESULT-style values either way
// (0, kDatapathNotFound, kDatapathInvalidArgument, kDatapathFail, ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vt {

class RouteObject {
public:
    virtual ~RouteObject() = default;
    virtual void setLogFailures(bool on) = 0;
    virtual int32_t AddFilterRoutes(const std::string& blackList, const std::string& whiteList,
                                    const std::string& interfaceName, int32_t ipSetMode) = 0;
    virtual int32_t DeleteRoutes(const std::string& addresses, int32_t reserved) = 0;
    virtual int32_t AddRoutes(const std::string& interfaceName, const std::string& addresses,
                              int32_t& interfaceIndex) = 0;
    // `index` is -1 when there is no such interface.
    virtual int32_t GetInterfaceIndex(int32_t kind, const std::string& interfaceName, int32_t& index) = 0;
    virtual int32_t DeleteInterfaceRoutes(const std::string& addresses, const std::string& interfaceName) = 0;
};

// The route object in force now (see above).
std::unique_ptr<RouteObject> routeObject();

}  // namespace vt
