// The RAS heartbeat (gateway modes): heartbeat, tunnel connection state,
// traffic of the "PEXLIN" interface and the interface watch, every 2 s.
#include "core/text.h"
#include "session/heartbeat_run.h"

namespace vt::heartbeat {

namespace {

// The current tunnel connection; 0 (the link is lost) when there is none.
platform::TunnelHandle currentTunnel(Run& run)
{
    HeartbeatHooks& hooks = run.hooks();
    // Missing hooks are logged but not fatal. A missing rasHandle acts like handle 0.
    if (!hooks.rasHandle || !hooks.rasState)
        run.missing("tunnel connection state");
    const platform::TunnelHandle handle = hooks.rasHandle ? hooks.rasHandle() : 0;
    // A handle of 0 means no tunnel connection, which is reported here as a lost link.
    if (handle == 0) {
        ClientLog::writeResource(kStrNoTunnel, LogLevel::Error);
        run.linkLost();
    }
    return handle;
}

bool tunnelStillUp(Run& run, platform::TunnelHandle handle)
{
    platform::TunnelState state = platform::TunnelState::Disconnected;
    const uint32_t code = run.hooks().rasState ? run.hooks().rasState(handle, state) : platform::kTunnelErrorInvalidHandle;
    // An invalid handle, or a Disconnected state read without error, counts as the tunnel being
    // gone. Without a rasState hook the code is the invalid-handle error, so the tunnel also
    // counts as gone.
    if (code == platform::kTunnelErrorInvalidHandle || (code == 0 && state == platform::TunnelState::Disconnected)) {
        ClientLog::writeResourceFormat(LogLevel::Info, kStrTunnelGone, code);
        run.linkLost();
        return false;
    }
    // Any other state error also loses the link, but is logged as an error.
    if (code != 0) {
        ClientLog::writeResourceFormat(LogLevel::Error, kStrTunnelState, code);
        run.linkLost();
        return false;
    }
    return true;
}

}  // namespace

uint32_t RunGatewayHeartbeat(Run& run)
{
    HeartbeatHooks& hooks = run.hooks();
    // The LAN address is only logged, and only when the profile gives a non-empty one.
    if (hooks.lanAssignIp) {
        if (const std::string lan = hooks.lanAssignIp(); !lan.empty())
            ClientLog::writeResourceFormat(LogLevel::Info, kStrLanAssignIp, lan.c_str());
    }
    std::unique_ptr<platform::AddressWatch> watch;
    if (!run.startInterfaceWatch(watch))
        return 0;

    uint32_t result = 0;
    bool pending = false;
    int64_t changedAt = 0;
    // The stop wait runs before the first pass and after each one, so it also paces the loop.
    bool stopped = run.stopRequested(kFirstPauseMs);
    while (!stopped) {
        // The tunnel handle is looked up again on each pass rather than kept from the start.
        const platform::TunnelHandle handle = currentTunnel(run);
        if (handle == 0) {
            result = kHeartbeatRebuild;
            break;
        }
        const Exchange exchange = run.heartbeat("", kHttpTimeoutMs);
        if (exchange.ended) {
            result = exchange.runResult;
            break;
        }
        if (!tunnelStillUp(run, handle)) {
            result = kHeartbeatRebuild;
            break;
        }
        // The gateway loop never forces an interface test.
        if (SuperviseTunnel(run, *watch, pending, changedAt, false)) {
            result = kHeartbeatRebuild;
            break;
        }
        stopped = run.stopRequested(kFirstPauseMs);
    }
    // The stop is logged only when the loop ended by a stop, not by a lost link or a server
    // action.
    if (stopped)
        ClientLog::writeResource(kStrStopped, LogLevel::Info);
    watch->cancel();
    return result;
}

}  // namespace vt::heartbeat
