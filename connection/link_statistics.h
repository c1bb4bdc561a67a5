// Byte counters of the tunnel: from the interface table (the RAS tunnel and
// the detect mode: the row described "PEXLIN") or from the datapath
// dispatcher's flow-statistics text (the datapath mode).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "connection/connection_api.h"

namespace vt {

inline constexpr const char* kTunnelInterfaceName = "PEXLIN";

struct FlowCounters {
    int64_t sent = 0;
    int64_t received = 0;
    bool notUp = true;   // no "State: UP" line was met
    bool found = false;  // at least one tunnel line was read
};

// Reads the text of a flow-statistics reply. Until a "State: UP" line is
// met only the first tunnel line after each "State: " line counts; from
// then on every tunnel line counts. Sums stop at the limits of int64_t.
FlowCounters parseFlowReply(std::string_view text);

class LinkStatistics final : public LinkCounterSource {
public:
    uint32_t rasCounters(int64_t& sent, int64_t& received, bool& found) override;
    int32_t flowCounters(int64_t& sent, int64_t& received) override;
    // The whole flow result: 0 or the dispatcher's code.
    int32_t readFlow(FlowCounters& counters);
    // True when any interface is wireless.
    static bool wirelessPresent();
};

class RouteObject;

// The one place of the route indexes and their flags: the login's host
// routes and the network-change reaction write the orchestrator-route index,
// the controller and the reaction the tunnel index, and the heartbeat reads
// them (single values, no lock).
struct LinkRouteState {
    std::atomic<int32_t> orchRouteIndex{-1};      // AddRoutes' index for the orchestrator's host
    std::atomic<int32_t> tunnelIndex{-1};         // AddRoutes' index for the controller's route list
    std::atomic<bool> forcedInterfaceTest{false}; // read and cleared by the detect-mode heartbeat
    std::atomic<bool> wirelessPresent{false};     // computed once when the main window starts
};
LinkRouteState& linkRouteState();

// What the network-change reaction needs of the connection.
struct NetworkChangeInputs {
    ConnectionMode mode = ConnectionMode::Datapath;
    bool connectionUp = false;
    bool popIpsEnable = false;   // the profile's "popIpsEnable"
    std::string routeList;       // the controller's route list (comma-joined)
    std::string authUrl;         // the stored "AuthUrl"
    // Adds addresses to the controller's added-routes list.
    std::function<void(const std::string&)> addToAddedRoutes;
};

// The main window's reaction to a change of network connectivity (message
// 1056): keeps the orchestrator's host and, in the datapath mode, the route
// list routed through the current "PEXLIN" interface.
void onNetworkConnectivityChanged(RouteObject& service, const NetworkChangeInputs& inputs,
                                  LinkRouteState& state = linkRouteState());

}  // namespace vt
