// Types shared by the connection engine: steps, modes, the teardown request
// and the result record of one connect attempt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vt::platform {
class Thread;
}

namespace vt {

enum class ConnectionStep : int32_t { Disconnected = 0, Connected = 1, Connecting = 2, Disconnecting = 3 };

enum class ConnectionMode : int32_t { Datapath = 0, Vcpe = 1, Dcpe = 2, Detect = 3 };

inline bool isRasMode(ConnectionMode mode) { return mode == ConnectionMode::Vcpe || mode == ConnectionMode::Dcpe; }

// What the connect attempt works on. Its first field is the mode; the
// controller fills the rest as it learns the profile.
struct ConnectionContext {
    ConnectionMode mode = ConnectionMode::Datapath;
    // Why the connect runs (sent as "mobileActionLogType"): 0 for a connect
    // the user starts; the exported frame sets no value of its own.
    int32_t connectReason = 0;
};

// Outcome of an operation that a caller may show: 0 or a code, and a text.
struct OperationResult {
    uint32_t code = 0;
    std::string text;
};

struct TeardownRequest {
    bool hangUp = false;  // RAS modes: also clear the filter routes before hanging up
    bool report = false;  // send the disconnect notification
    int32_t reason = 0;   // the disconnect reason
    ConnectionMode mode = ConnectionMode::Datapath;
    std::shared_ptr<platform::Thread> statisticsThread;  // the heartbeat thread to wait for, may be null
};

// Platform error numbers the exported functions answer with.
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBusy = 329;             // operation in progress
inline constexpr uint32_t kErrorNotImplemented = 120;   // a step later work supplies
inline constexpr uint32_t kErrorInvalidState = 5023;    // called before Init or after Exit

// Exit codes of the statistics thread: 0 the heartbeat simply ended (stopped),
// kHeartbeatRebuild the heartbeat wants the tunnel rebuilt (the server ended
// the session, the link is lost), kHeartbeatServerReconnect the server asked
// for a reconnect (action 4), or a token-refusal code (isTokenRefusal in
// connect_status.h: the heartbeat was refused with status 401). The last two
// come only from an engine without a window, which would otherwise react to
// them.
inline constexpr uint32_t kHeartbeatRebuild = 2;
inline constexpr uint32_t kHeartbeatServerReconnect = 6;

}  // namespace vt
