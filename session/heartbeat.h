// The heartbeat loop that keeps a connected session alive. It runs on the
// statistics thread from a successful connect until it is stopped (the
// heartbeat-stop event), the link is lost, or the server ends the session.
// Each pass tells the orchestrator that the client is alive (at most once
// per "HeartbeatInterval"), obeys the server actions of the reply, measures
// the tunnel's traffic for the rate display and watches the link. Three
// variants by mode: the RAS heartbeat (gateway modes), the datapath
// heartbeat and the detect-mode heartbeat.
//
// The loop talks to the main window only through window message 1030
// (events below; event 0 and the traffic texts are sent, the rest posted).
// Pieces that other parts of the client own (the tunnel connection, the
// profile, the posture rules, the diagnosis) come in
// through HeartbeatHooks; a hook that is not installed is logged as not
// available when it is needed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "connection/connection_types.h"
#include "platform/tunnel_backend.h"

namespace vt::platform {
class Event;
class MessageTarget;
}  // namespace vt::platform

namespace vt {

inline constexpr uint32_t kMsgHeartbeatEvent = 1030;  // WM_USER + 6: event code, payload int64_t or text
inline constexpr uint32_t kMsgHotspotState = 1043;    // WM_USER + 19
inline constexpr int64_t kHotspotActive = 4;

// First parameter of message 1030.
namespace heartbeat_event {
inline constexpr int64_t kTraffic = 0;           // payload "sent,received" (sent)
inline constexpr int64_t kLinkLost = 2;          // payload 0, or the failing code at start-up
inline constexpr int64_t kTunnelNotUp = 3;       // datapath still not up after 30 passes, traffic text
inline constexpr int64_t kModeSwitch = 4;        // action 3 while the client may choose its mode
inline constexpr int64_t kInterfaceChanged = 5;  // first sign of a changed tunnel interface
inline constexpr int64_t kSessionEnded = 6;      // action 1; payload 1 when no reason text came
inline constexpr int64_t kReconnect = 7;         // action 4; payload as for 6
inline constexpr int64_t kModeSwitchEnd = 8;     // action 5
inline constexpr int64_t kNotifiedEnded = 9;     // action 1 in the disconnect notification's reply
inline constexpr int64_t kLinkDown = 10;         // action 3 of type "link down"
inline constexpr int64_t kNoCounters = 12;       // no tunnel counters in the dispatcher's reply
}  // namespace heartbeat_event

struct HeartbeatHooks {
    platform::MessageTarget* window = nullptr;  // null: nothing is delivered
    platform::Event* stop = nullptr;            // the heartbeat-stop event (required)
    platform::Event* datapathDown = nullptr;    // set when the datapath went down (datapath mode)

    // The tunnel of the gateway modes: the current connection (0: none) and its state.
    std::function<platform::TunnelHandle()> rasHandle;
    std::function<uint32_t(platform::TunnelHandle, platform::TunnelState&)> rasState;

    // Facts of the current connection (controller and profile).
    std::function<int32_t()> tunnelInterfaceIndex;  // the index the route object reported; -1 unknown
    std::function<std::string()> lanAssignIp;
    std::function<bool()> popIpsEnable;
    std::function<bool()> clientModePermitted;       // "allowClientSpecifyMode"
    std::function<std::string()> detectFailedNotice;  // the profile's notice in the UI language
    std::function<bool()> hotspotEnabled;             // the profile's hotspot flag
    std::function<int32_t()> datapathValue;           // what the datapath start returned
    std::function<std::string()> routeList;
    std::function<void(std::string)> setRouteList;
    std::function<void(std::string_view)> addAddedRoutes;

    // Facts of the machine.
    std::function<bool()> wirelessPresent;

    // Work of other parts of the client.
    std::function<void(int, int, int)> startDiagnosis;
    std::function<void(std::string_view reply)> checkPosture;
};

// Runs the heartbeat of `context.mode` to its end: 0 (stopped, refused, the
// server asked for a reconnect) or kHeartbeatRebuild (2: the server ended
// the session or the link is lost).
uint32_t RunHeartbeat(const ConnectionContext& context, HeartbeatHooks& hooks);

// Hooks wired to the connection controller's state, the tunnel dialer and
// the link statistics of this process, with `stop` as the heartbeat-stop
// event. The composition root adds the posture check; the diagnosis comes
// from the controller's hooks when one is installed.
HeartbeatHooks ConnectionHeartbeatHooks(platform::Event& stop);

}  // namespace vt
