/*
 * Reads the tunnel's byte counters, either from the platform interface table (the row described
 * "PEXLIN") or by parsing the datapath dispatcher's flow-statistics reply. It also tells whether
 * any interface is wireless. It holds the process-wide route state and the network-change
 * reaction. When the "PEXLIN" interface index moves, the reaction re-adds the orchestrator host's
 * routes and, in the datapath mode, the controller's route list. Each time it records the index
 * that AddRoutes reports.
 */
#include "connection/link_statistics.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "connection/datapath_service.h"
#include "connection/dispatcher.h"
#include "core/client_log.h"
#include "core/text.h"
#include "orch/ipv4.h"
#include "platform/interface_table.h"

namespace vt {

namespace {
constexpr std::string_view kStateMarker = "State: ";
constexpr std::string_view kStateUp = "State: UP";
constexpr std::string_view kTunnelMarker = "Tunnel(txbytes/rxbytes/txpkts/rxpkts):";

// A sum of the reply's numbers stays at the largest (or smallest) count
// instead of wrapping when the numbers would carry it past that.
int64_t addCount(int64_t total, long long more)
{
    int64_t sum = 0;
    // The builtin returns true on overflow; the sign of `more` picks the limit, e.g. INT64_MAX-5
    // plus 10 gives INT64_MAX.
    if (!__builtin_add_overflow(total, more, &sum))
        return sum;
    return more > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

FlowCounters parseFlowReply(std::string_view text)
{
    FlowCounters counters;
    size_t cursor = 0;
    for (;;) {
        // The next tunnel line is searched only from the next "State: " marker, and cursor =
        // tunnel + 1 then moves past that line. So only one tunnel line per state line counts
        // until a "State: UP" is met.
        if (counters.notUp) {
            const size_t state = text.find(kStateMarker, cursor);
            if (state == std::string_view::npos)
                break;
            if (text.substr(state, kStateUp.size()) == kStateUp)
                counters.notUp = false;
            cursor = state;
        }
        const size_t tunnel = text.find(kTunnelMarker, cursor);
        if (tunnel == std::string_view::npos)
            break;
        // The numbers follow on the same line; a bounded, terminated copy
        // keeps the scan inside the reply.
        const size_t lineEnd = text.find('\n', tunnel);
        // From the marker up to the line end, or to the end of the text when no newline follows.
        const std::string line(text.substr(tunnel, lineEnd == std::string_view::npos ? text.npos : lineEnd - tunnel));
        long long sent = 0;
        long long received = 0;
        // Numbers sscanf cannot read stay 0, so a malformed line still sets found but adds
        // nothing; "...: 100,200" adds 100 sent and 200 received.
        std::sscanf(line.c_str(), "Tunnel(txbytes/rxbytes/txpkts/rxpkts): %lld,%lld", &sent, &received);
        counters.sent = addCount(counters.sent, sent);
        counters.received = addCount(counters.received, received);
        counters.found = true;
        cursor = tunnel + 1;
    }
    return counters;
}

uint32_t LinkStatistics::rasCounters(int64_t& sent, int64_t& received, bool& found)
{
    sent = received = 0;
    found = false;
    std::vector<platform::InterfaceRow> rows;
    // On a table error the outputs stay zero and not found, and the platform error is returned.
    if (const uint32_t error = platform::interfaceTable().read(rows); error != 0)
        return error;
    for (const auto& row : rows) {
        if (row.description == kTunnelInterfaceName) {  // the last matching row wins
            sent = static_cast<int64_t>(row.outOctets);
            received = static_cast<int64_t>(row.inOctets);
            found = true;
        }
    }
    return 0;
}

bool LinkStatistics::wirelessPresent()
{
    std::vector<platform::InterfaceRow> rows;
    if (const uint32_t error = platform::interfaceTable().read(rows); error != 0) {
        ClientLog::write(format("GetIfTable failed with error:%u", error), LogLevel::Error);
        return false;
    }
    for (const auto& row : rows)
        if (row.type == platform::kIfTypeIeee80211)
            return true;
    return false;
}

int32_t LinkStatistics::flowCounters(int64_t& sent, int64_t& received)
{
    FlowCounters counters;
    const int32_t code = readFlow(counters);
    // A dispatcher failure gives zero counts along with its code.
    sent = code == 0 ? counters.sent : 0;
    received = code == 0 ? counters.received : 0;
    return code;
}

}  // namespace vt

namespace vt {

int32_t LinkStatistics::readFlow(FlowCounters& counters)
{
    // Reset first, so a failure leaves the defaults (notUp true, found false).
    counters = {};
    std::string reply;
    if (const int32_t code = processDispatcher().getFlow(reply); code != 0)
        return code;
    counters = parseFlowReply(reply);
    return 0;
}

}  // namespace vt

namespace vt {

namespace {
constexpr uint32_t kStrOrchRouteMoved = 1609;   // old index, new index
constexpr uint32_t kStrOrchRerouted = 258;      // AuthUrl
constexpr uint32_t kStrTunnelRouteMoved = 1607; // old index, new index

// The host of an address: between "//" and the next "/", without a port.
std::string hostOf(const std::string& url)
{
    const size_t start = url.find("//");
    if (start == std::string::npos)
        return {};
    const size_t end = url.find('/', start + 2);
    std::string host = url.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
    // When the host contains ']' nothing is cut.
    if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
        host.erase(colon);
    return host;
}
}  // namespace

LinkRouteState& linkRouteState()
{
    // Created on first use and shared by every caller of the reaction.
    static LinkRouteState state;
    return state;
}

void onNetworkConnectivityChanged(RouteObject& service, const NetworkChangeInputs& inputs, LinkRouteState& state)
{
    int32_t index = -1;
    // Nothing changes when the lookup fails or no "PEXLIN" row exists.
    if (service.GetInterfaceIndex(1, kTunnelInterfaceName, index) != 0 || index == -1)
        return;

    // The orchestrator routes are redone only when the index differs from the recorded one; the
    // initial -1 forces the first change.
    if (index != state.orchRouteIndex.load()) {
        ClientLog::writeResourceFormatDebug(kStrOrchRouteMoved, state.orchRouteIndex.load(), index);
        std::string addresses;
        if (ResolveIpv4List(hostOf(inputs.authUrl), addresses)) {
            // Old routes are deleted first; when set, the addresses are also handed to the
            // controller's added-routes list.
            service.DeleteRoutes(addresses, 0);
            if (inputs.addToAddedRoutes)
                inputs.addToAddedRoutes(addresses);
            int32_t routed = -1;
            service.AddRoutes(kTunnelInterfaceName, addresses, routed);
            // Stores the index AddRoutes reports, not `index`; if they differ, the next notice
            // redoes the routes.
            state.orchRouteIndex.store(routed);
            ClientLog::writeDebug(addresses);
        }
        ClientLog::writeResourceFormatDebug(kStrOrchRerouted, inputs.authUrl.c_str());
        // Runs even when resolving failed; the flag is only raised in the detect mode with the
        // connection up.
        if (inputs.mode == ConnectionMode::Detect && inputs.connectionUp)
            state.forcedInterfaceTest.store(true);
    }

    // The route list is moved only with popIpsEnable, in the datapath mode, with the connection up
    // and on an index change.
    if (!inputs.popIpsEnable || inputs.mode != ConnectionMode::Datapath || !inputs.connectionUp ||
        index == state.tunnelIndex.load())
        return;
    ClientLog::writeResourceFormatDebug(kStrTunnelRouteMoved, state.tunnelIndex.load(), index);
    service.DeleteRoutes(inputs.routeList, 0);
    int32_t routed = -1;
    service.AddRoutes(kTunnelInterfaceName, inputs.routeList, routed);
    state.tunnelIndex.store(routed);
}

}  // namespace vt
