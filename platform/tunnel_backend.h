// The tunnel backend: what the client asks of the system's remote-access
// service for the two gateway modes. The client writes the phone-book entry
// itself (connection/phone_book.h); the backend stores the entry's
// pre-shared key, dials the entry synchronously, reports and ends
// connections, and reads the two machine values on which L2TP/IPsec behind
// address translation depends.
//
// Results are 0 or a remote-access error number (the numbers below, or any
// other the backend meets); failureText() says in words what a failed call
// met (what is missing, what refused). Secrets handed to the backend never
// reach a log, a command line or the environment.
//
// The process's backend is the real L2TP/IPsec one
// (platform/linux/l2tp_ipsec_tunnel.h: strongSwan, xl2tpd and pppd driven
// by the privileged helper veltrane-tunneld). The loopback simulator
// (platform/linux/loopback_tunnel.h) is used only when it is chosen
// explicitly: the environment variable VT_TUNNEL_BACKEND=simulator (the
// tests and the demo set it), or setTunnelBackend().
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/interface_table.h"

namespace vt::platform {

using TunnelHandle = uint64_t;  // 0: none

inline constexpr uint32_t kTunnelErrorInvalidHandle = 6;          // the connection is gone
inline constexpr uint32_t kTunnelErrorBufferTooSmall = 603;       // enumeration: ask again with `needed`
inline constexpr uint32_t kTunnelErrorEntryNotFound = 623;        // no such phone-book entry
inline constexpr uint32_t kTunnelErrorUserDisconnected = 631;     // hung up while dialling
inline constexpr uint32_t kTunnelErrorAuthenticationFailed = 691; // user name or password refused
inline constexpr uint32_t kTunnelErrorRemoteNotResponding = 678;  // nobody answered at the gateway
inline constexpr uint32_t kTunnelErrorSecurityLayer = 789;        // IPsec negotiation failed (key)
inline constexpr uint32_t kTunnelErrorAccessDenied = 5;           // the helper refused the caller
inline constexpr uint32_t kTunnelErrorInvalidParameter = 87;      // a request the helper does not accept
inline constexpr uint32_t kTunnelErrorPortInUse = 602;            // UDP 500 or 1701 held by another program
inline constexpr uint32_t kTunnelErrorHelperUnavailable = 711;    // veltrane-tunneld does not answer
inline constexpr uint32_t kTunnelErrorNoPppSupport = 720;         // no PPP/L2TP: kernel support or xl2tpd/pppd missing
inline constexpr uint32_t kTunnelErrorNoIpsecSupport = 741;       // no ESP in the kernel, or charon/swanctl missing

// The environment variable that chooses the simulator ("simulator").
inline constexpr char kTunnelBackendVariable[] = "VT_TUNNEL_BACKEND";
inline constexpr char kTunnelBackendSimulator[] = "simulator";

inline constexpr uint32_t kTunnelErrorNotSupported = 50;           // the backend does not do this

enum class TunnelState { Connecting, Connected, Disconnected };

// Where a route of the tunnel leads: into the tunnel, or outside it (the
// way the gateway is reached: the orchestrator's and the black list's).
enum class TunnelRouteWay { Tunnel, Outside };

struct TunnelConnection {
    TunnelHandle handle = 0;
    std::string entryName;
    TunnelState state = TunnelState::Disconnected;
};

class TunnelBackend {
public:
    virtual ~TunnelBackend() = default;

    // Stores the pre-shared key of an entry of `phoneBook` (kept by the
    // backend, as the system keeps credentials).
    virtual uint32_t setPreSharedKey(const std::filesystem::path& phoneBook, const std::string& entryName,
                                     const std::string& key) = 0;
    // Dials the entry and blocks until it is up or failed. `handle` may be
    // set also on failure (then hang it up).
    virtual uint32_t dial(const std::filesystem::path& phoneBook, const std::string& entryName,
                          const std::string& userName, const std::string& password, TunnelHandle& handle) = 0;
    virtual uint32_t hangUp(TunnelHandle handle) = 0;
    // 0 and the state, or kTunnelErrorInvalidHandle once the connection is gone.
    virtual uint32_t connectionState(TunnelHandle handle, TunnelState& state) = 0;
    // Every connection of the user. When more than `capacity` exist the
    // result is kTunnelErrorBufferTooSmall with `needed` set.
    virtual uint32_t enumConnections(size_t capacity, std::vector<TunnelConnection>& out, size_t& needed) = 0;
    // A 32-bit value of the machine's configuration (below
    // HKEY_LOCAL_MACHINE on the platform the client was designed for): 0 and
    // the value, or an error (2 when it does not exist).
    virtual uint32_t readMachineValue(const std::string& keyPath, const std::string& name, uint32_t& value) = 0;
    // Interfaces the backend only simulates, appended to the interface
    // table. A real backend's tunnel is a kernel interface that the table
    // lists already, so it adds nothing.
    virtual void appendSimulatedInterfaces(std::vector<InterfaceRow>& rows) { (void)rows; }
    // Whether the backend installs the routes and DNS of its tunnels itself
    // (the real one, through its privileged helper). Otherwise the datapath
    // service's route object does, as for the simulator.
    virtual bool ownsRoutes() const { return false; }
    // Routes of the connection to `destinations` (IPv4 addresses or
    // networks "a.b.c.d/n"); `interfaceIndex` is then the tunnel
    // interface's index (-1 when it has none). 6 once the connection is gone.
    virtual uint32_t addRoutes(TunnelHandle handle, const std::vector<std::string>& destinations, TunnelRouteWay way,
                               int32_t& interfaceIndex)
    {
        (void)handle, (void)destinations, (void)way;
        interfaceIndex = -1;
        return kTunnelErrorNotSupported;
    }
    // Removes the connection's routes to `destinations` (only those of
    // `way` when it is given) and puts back what they replaced.
    virtual uint32_t deleteRoutes(TunnelHandle handle, const std::vector<std::string>& destinations,
                                  const TunnelRouteWay* way)
    {
        (void)handle, (void)destinations, (void)way;
        return kTunnelErrorNotSupported;
    }
    // Empties the system's DNS cache with the backend's rights.
    virtual uint32_t flushDnsCache() { return kTunnelErrorNotSupported; }
    // What the backend is, for the dial's log line ("simulator" for the
    // loopback simulator).
    virtual std::string name() const = 0;
    // The words that go with the last failed call of this backend (what is
    // missing, what refused); empty when there are none.
    virtual std::string failureText() const { return {}; }
};

// The process's backend: the one installed by setTunnelBackend(), else the
// simulator when VT_TUNNEL_BACKEND is "simulator", else the real one.
TunnelBackend& tunnelBackend();
void setTunnelBackend(TunnelBackend* backend);  // nullptr restores the default

}  // namespace vt::platform
