// The tunnel backend: what the client asks of the system's remote-access
// service for the two gateway modes. The client writes the phone-book entry
// itself (connection/phone_book.h); the backend stores the entry's
// pre-shared key, dials the entry synchronously, reports and ends
// connections, and reads the two machine values on which L2TP/IPsec behind
// address translation depends.
//
// Results are 0 or a remote-access error number (the numbers below, or any
// other the backend meets). Secrets handed to the backend never reach a log
// or a file in clear.
//
// The process's backend defaults to the loopback simulator
// (platform/linux/loopback_tunnel.h): no packets leave the machine; a real
// L2TP/IPsec backend replaces it later.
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

enum class TunnelState { Connecting, Connected, Disconnected };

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
};

TunnelBackend& tunnelBackend();
void setTunnelBackend(TunnelBackend* backend);  // nullptr restores the default

}  // namespace vt::platform
