// The tunnel interface test of the interface watch: has the interface that
// the route object reports for "PEXLIN" changed since the run started?
#include "connection/datapath_service.h"
#include "connection/link_statistics.h"
#include "core/string_table.h"
#include "core/text.h"
#include "session/heartbeat_run.h"
#include "session/heartbeat_state.h"

namespace vt::heartbeat {

// Returns the description of the first row whose index matches. It is empty when no row matches,
// which tunnelInterfaceChanged shows as "none" and rememberTunnelInterface takes as an empty
// baseline.
std::string interfaceName(const std::vector<platform::InterfaceRow>& rows, int32_t index)
{
    for (const auto& row : rows)
        if (static_cast<int64_t>(row.index) == index)
            return row.description;
    return {};
}

// A failed table read posts a lost link and counts a link failure before any watch is created, and
// the caller then ends the run. A failed arm is only logged, and the run goes on.
bool Run::startInterfaceWatch(std::unique_ptr<platform::AddressWatch>& watch)
{
    std::vector<platform::InterfaceRow> rows;
    if (const uint32_t error = platform::interfaceTable().read(rows); error != 0) {
        ClientLog::write(format("GetIfTable failed with error code %u", error), LogLevel::Error);
        linkLost(error);
        ++heartbeatState().linkFailures;
        return false;
    }
    watch = platform::addressWatches().create();
    if (const uint32_t error = watch->arm(); error != 0)
        ClientLog::writeResourceFormat(LogLevel::Error, kStrWatchFailed, error);
    rememberTunnelInterface(rows);
    return true;
}

// The hook's index is used when it is 0 or more. Otherwise the route object is asked for the
// tunnel's index, and a failed query leaves -1. The name stored here is the baseline that later
// tests compare against.
void Run::rememberTunnelInterface(const std::vector<platform::InterfaceRow>& rows)
{
    tunnelIndex_ = hooks_.tunnelInterfaceIndex ? hooks_.tunnelInterfaceIndex() : -1;
    if (tunnelIndex_ < 0) {
        int32_t index = -1;
        if (routeObject()->GetInterfaceIndex(1, kTunnelInterfaceName, index) == 0)
            tunnelIndex_ = index;
    }
    tunnelName_ = interfaceName(rows, tunnelIndex_);
}

bool Run::tunnelInterfaceChanged()
{
    int32_t index = -1;
    const int32_t code = routeObject()->GetInterfaceIndex(1, kTunnelInterfaceName, index);
    // When the route object cannot answer or gives the same index, the description at the
    // remembered index is compared instead. An empty baseline name means there is nothing to
    // compare, so no change is reported.
    if (code != 0 || index == tunnelIndex_) {
        std::vector<platform::InterfaceRow> rows;
        // The read result is not checked. A failed read leaves the rows empty, so the name comes
        // out empty and counts as a change to " none" when a baseline exists.
        platform::interfaceTable().read(rows);
        const std::string name = interfaceName(rows, tunnelIndex_);
        if (name == tunnelName_ || tunnelName_.empty())
            return false;
        const std::string shown = name.empty() ? numberedText(kStrNoName).value_or(" none") : " " + name;
        ClientLog::writeResourceFormat(LogLevel::Warn, kStrNameChanged, tunnelName_.c_str(), shown.c_str());
        return true;
    }
    // A different index is a change without any name check. For example, remembered 12 and now 17
    // logs 12 and 17.
    ClientLog::writeResourceFormat(LogLevel::Warn, kStrIndexChanged, tunnelIndex_, index);
    return true;
}

}  // namespace vt::heartbeat

namespace vt::heartbeat {

// Two phases, kept in the caller-owned pending and changedAt. While not pending, each call waits
// up to 200 ms for the watch, and a detected change posts the event and starts the 15 s settle.
// Once pending, the first call after the settle tests again and reports a lost link only if the
// change is still there.
bool WatchTunnel(Run& run, platform::AddressWatch& watch, bool& pending, int64_t& changedAt, bool forced)
{
    if (!pending) {
        const bool fired = watch.fired(kWatchTestMs);
        if (fired || forced) {
            if (run.tunnelInterfaceChanged()) {
                changedAt = Run::nowMs();
                run.post(heartbeat_event::kInterfaceChanged);
                pending = true;
            }
            // The watch is re-armed only when it fired; a forced test leaves it as it was.
            if (fired)
                watch.arm();
        }
        return false;
    }
    // Example: a change at 100000 ms keeps returning false through 115000 ms, and the first call
    // after that re-tests.
    if (Run::nowMs() - changedAt <= kChangeSettleMs)
        return false;
    pending = false;
    if (!run.tunnelInterfaceChanged())
        return false;
    ClientLog::writeResource(kStrStillChanged, LogLevel::Error);
    run.linkLost();
    return true;
}

// Output octets come first, then input. Each counter is cut to its low 32 bits and then read as
// signed, so 3000000000 octets is sent as -1294967296.
bool SendTunnelTraffic(Run& run, uint32_t& error)
{
    std::vector<platform::InterfaceRow> rows;
    error = platform::interfaceTable().read(rows);
    if (error != 0) {
        ClientLog::write(format("GetIfTable failed with error code %u", error), LogLevel::Error);
        return false;
    }
    // The interface table's counters are 32 bits wide.
    for (const auto& row : rows)
        if (row.description == kTunnelInterfaceName)
            run.sendText(heartbeat_event::kTraffic,
                         format("%d,%d", static_cast<int32_t>(static_cast<uint32_t>(row.outOctets)),
                                static_cast<int32_t>(static_cast<uint32_t>(row.inOctets))));
    return true;
}

// A table-read failure counts as a lost link on its own, and the watch is not consulted in that
// pass.
bool SuperviseTunnel(Run& run, platform::AddressWatch& watch, bool& pending, int64_t& changedAt, bool forced)
{
    uint32_t error = 0;
    if (!SendTunnelTraffic(run, error)) {
        run.linkLost();
        ++heartbeatState().linkFailures;
        return true;
    }
    return WatchTunnel(run, watch, pending, changedAt, forced);
}

}  // namespace vt::heartbeat
