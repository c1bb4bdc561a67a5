// The heartbeat's entry point and its wiring to the connection controller.
#include "session/heartbeat.h"

#include "connection/controller_state.h"
#include "connection/link_statistics.h"
#include "connection/tunnel_dialer.h"
#include "core/settings_store.h"
#include "session/heartbeat_run.h"

namespace vt {

// Builds the Run, which reads the heartbeat settings once, and hands it to one of three loops:
// isRasMode picks the gateway loop, Datapath picks the datapath loop, and every other mode falls
// through to the detect loop. The loop's result is logged and returned unchanged.
// HeartbeatInterval falls back to 10 in this log line, the same default the Run uses.
uint32_t RunHeartbeat(const ConnectionContext& context, HeartbeatHooks& hooks)
{
    heartbeat::Run run(context.mode, hooks);
    ClientLog::writeResourceFormat(LogLevel::Info, heartbeat::kStrStarted, static_cast<int>(context.mode),
                                   settings().readInt("HeartbeatInterval", 10));
    uint32_t result = 0;
    if (isRasMode(context.mode))
        result = heartbeat::RunGatewayHeartbeat(run);
    else if (context.mode == ConnectionMode::Datapath)
        result = heartbeat::RunDatapathHeartbeat(run);
    else
        result = heartbeat::RunDetectHeartbeat(run);
    ClientLog::writeResourceFormat(LogLevel::Info, heartbeat::kStrEnded, result);
    return result;
}

// Only window and datapathDown are read once, here. The other hooks are lambdas that call
// controllerState() each time they run, so they see the profile, route list and tunnel index as
// they are at call time. checkPosture is left empty in this function.
HeartbeatHooks ConnectionHeartbeatHooks(platform::Event& stop)
{
    ControllerState& state = controllerState();
    HeartbeatHooks hooks;
    hooks.window = state.mainWindow();
    hooks.stop = &stop;
    hooks.datapathDown = &state.disconnectionEvent();
    hooks.rasHandle = [] { return TunnelDialer::Handle(); };
    hooks.rasState = [](platform::TunnelHandle handle, platform::TunnelState& tunnel) {
        return platform::tunnelBackend().connectionState(handle, tunnel);
    };
    hooks.tunnelInterfaceIndex = [] { return controllerState().tunnelInterfaceIndex(); };
    hooks.lanAssignIp = [] { return controllerState().profile().lanAssignIp; };
    hooks.popIpsEnable = [] { return controllerState().profile().popIpsEnable; };
    hooks.clientModePermitted = [] { return controllerState().profile().allowClientSpecifyMode; };
    hooks.detectFailedNotice = [] { return controllerState().profile().mobileDetectNotice; };
    hooks.hotspotEnabled = [] { return controllerState().profile().enableIcs; };
    hooks.datapathValue = [] { return controllerState().datapathValue(); };
    hooks.routeList = [] { return controllerState().routeList(); };
    hooks.setRouteList = [](std::string list) { controllerState().setRouteList(std::move(list)); };
    hooks.addAddedRoutes = [](std::string_view list) { controllerState().addRoutes(list); };
    hooks.wirelessPresent = [] { return LinkStatistics::wirelessPresent(); };
    // The diagnosis hook is copied only when the controller has one. Otherwise it stays empty, and
    // each place that needs it logs "diagnosis" as not available.
    if (auto diagnosis = state.hooks().startDiagnosis)
        hooks.startDiagnosis = diagnosis;
    return hooks;
}

}  // namespace vt
