// The datapath heartbeat: heartbeat, the datapath's down notification, the
// dispatcher's flow counters and, with the hotspot on a wireless machine,
// the interface watch that re-checks the hotspot.
#include "connection/datapath_service.h"
#include "connection/dispatcher.h"
#include "connection/link_statistics.h"
#include "core/text.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/message_target.h"
#include "platform/resolver.h"
#include "session/heartbeat_run.h"
#include "session/heartbeat_state.h"
#include "session/hotspot.h"

namespace vt::heartbeat {

namespace {

// Each pass waits up to 500 ms on the datapath-down event and then up to 1500 ms on the stop
// event. With neither set, a pass therefore takes about 2 s plus the request.
constexpr uint32_t kDownWaitMs = 500;
constexpr uint32_t kStopWaitMs = 1500;
// While the counters say the tunnel is not up, passes 1 to 30 still report event 0 with the
// traffic text. From pass 31 on they report event 3 instead.
constexpr int kPassesBeforeNotUp = 30;

// Resolves the heartbeat's host once, so that later requests find it in the
// resolver's cache; the answer is not used.
void warmUpHost(const std::string& url)
{
    std::string host = OrchestratorEndpoint::HostOf(url);
    // A port is cut off an unbracketed host, so "host:8443" becomes "host". A host starting with
    // '[' is kept whole, because its colons belong to the address.
    if (!host.empty() && host.front() != '[')
        host = host.substr(0, host.find(':'));
    if (host.empty())
        return;
    const platform::Ipv4Lookup lookup = platform::resolver().resolveIpv4(host);
    // The lookup error is only logged. A failed lookup does not stop the heartbeat.
    ClientLog::writeResourceFormatDebug(kStrResolved, host.c_str(), lookup.lookupError);
}

}  // namespace

uint32_t RunDatapathHeartbeat(Run& run)
{
    HeartbeatHooks& hooks = run.hooks();
    HeartbeatState& state = heartbeatState();
    // If the dispatcher cannot be opened, the link is reported lost but the loop returns 0 rather
    // than kHeartbeatRebuild.
    if (const int32_t code = processDispatcher().open(); code != 0) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrDispatcherFailed, code);
        run.linkLost();
        return 0;
    }
    // The start-up pause ends early on a stop: a disconnect right after the
    // connect need not wait for it.
    if (run.stopRequested(kFirstPauseMs)) {
        ClientLog::writeResource(kStrStopped, LogLevel::Info);
        return 0;
    }
    warmUpHost(run.heartbeatUrl());
    const bool hotspot = hooks.hotspotEnabled && hooks.hotspotEnabled();
    // Because of short-circuiting, hotspotHeartbeatStart is called only when the profile enables
    // the hotspot.
    bool hotspotOn = hotspot && hotspotHeartbeatStart(processDispatcher(), hooks.window);

    std::unique_ptr<platform::AddressWatch> watch;
    const int32_t datapathValue = hooks.datapathValue ? hooks.datapathValue() : 0;
    // The interface watch exists only with the hotspot on, a datapath start value of 0 and a
    // wireless adapter present. Without the watch, the hotspot re-check at the end of each pass
    // never runs. If arming fails, the error is logged and the watch is kept.
    if (hotspot && datapathValue == 0 && hooks.wirelessPresent && hooks.wirelessPresent()) {
        watch = platform::addressWatches().create();
        if (const uint32_t error = watch->arm(); error != 0)
            ClientLog::writeResourceFormat(LogLevel::Error, kStrWatchFailed, error);
    }

    uint32_t result = 0;
    int passes = 0;
    bool failedOnce = false;
    HotspotSchedule hotspotSchedule;
    // After each change it reports, the watch is re-armed so that the next address change is also
    // caught.
    const auto addressChanged = [&watch](uint32_t ms) {
        if (!watch->fired(ms))
            return false;
        watch->arm();
        return true;
    };
    for (;;) {
        // An exchange that was not due yet comes back with ended false, so the pass goes on to the
        // event waits and the counters.
        const Exchange exchange = run.heartbeat("", kHttpTimeoutMs);
        if (exchange.ended) {
            result = exchange.runResult;
            break;
        }
        if (hooks.datapathDown && hooks.datapathDown->wait(kDownWaitMs)) {
            ClientLog::writeResource(kStrDatapathDown, LogLevel::Error);
            run.linkLost();
            result = kHeartbeatRebuild;
            break;
        }
        if (run.stopRequested(kStopWaitMs)) {
            ClientLog::writeResource(kStrStopped, LogLevel::Info);
            break;
        }
        ++passes;
        FlowCounters counters;
        const int32_t code = LinkStatistics().readFlow(counters);
        if (code == 0) {
            const std::string text = format("%lld,%lld", static_cast<long long>(counters.sent),
                                            static_cast<long long>(counters.received));
            if (!counters.found)
                run.sendText(heartbeat_event::kNoCounters, text);
            else if (!counters.notUp || passes <= kPassesBeforeNotUp)
                run.sendText(heartbeat_event::kTraffic, text);
            else
                run.sendText(heartbeat_event::kTunnelNotUp, text);
        } else if (!state.datapathStoppedForSleep.load()) {
            ClientLog::writeResourceFormat(LogLevel::Error, kStrFlowFailed, code);
            if (!failedOnce) {
                failedOnce = true;
                ++state.linkFailures;
                if (hooks.startDiagnosis)
                    hooks.startDiagnosis(0, 0, 1);
                else
                    run.missing("diagnosis");
            } else {
                ClientLog::writeResourceFormat(LogLevel::Error, kStrLinkLost, code);
                run.linkLost();
                result = kHeartbeatRebuild;
                break;
            }
        }

        // The hotspot state is re-checked only on passes where the schedule, fed by the watch's
        // change test, calls for it.
        if (watch && hotspotSchedule.pass(addressChanged)) {
            DatapathService service;
            hotspotStateCheck(hotspotOn, service, processDispatcher(), hooks.window);
        }
    }
    // The watch is cancelled on every way out of the loop that reaches this point: stop, end of
    // session, datapath down or lost link.
    if (watch)
        watch->cancel();
    return result;
}

}  // namespace vt::heartbeat
