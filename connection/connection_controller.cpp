#include "connection/connection_controller.h"

#include "connection/connect_request.h"
#include "connection/controller_state.h"
#include "connection/datapath_service.h"
#include "platform/tunnel_backend.h"
#include "connection/filter_list.h"
#include "connection/gateway_poll.h"
#include "connection/phone_book.h"
#include "connection/tunnel_dialer.h"
#include "core/client_log.h"
#include "core/host_facts.h"
#include "core/settings_store.h"
#include "core/string_table.h"
#include "core/text.h"
#include "orch/server_result.h"
#include "orch/orchestrator_endpoint.h"
#include "platform/host_info.h"

namespace vt {

namespace {

constexpr uint32_t kStrFilterCurrent = 2430;      // %s version key
constexpr uint32_t kStrNotAvailable = 2431;       // %s the missing step
constexpr uint32_t kStrLogsRequested = 285;       // %s the header
constexpr uint32_t kStrModeChosen = 2432;         // %d mode, %s "connectMode"
constexpr uint32_t kStrDcpeAddresses = 2433;      // %d index, %d count
constexpr uint32_t kStrPopRoutes = 2434;          // %s servers, %s domains
constexpr uint32_t kStrRasRestartFailed = 2435;   // %d result

// "orch-logfile" asks for a diagnosis; so does an earlier failed one and
// the client-specified mode.
void startDiagnosisWhenAsked(const std::string& rawHeaders, bool clientSpecified, const ControllerHooks& hooks)
{
    int a = 0, b = 0, c = 0;
    if (rawHeaders.find("orch-logfile") != std::string::npos) {
        ClientLog::writeResourceFormat(LogLevel::Info, kStrLogsRequested, "orch-logfile");
        b = 1;
    }
    else if (settings().readInt("DiagnosisResult", 0) == 1)
        a = 1;
    else if (!clientSpecified)
        return;
    if (hooks.startDiagnosis)
        hooks.startDiagnosis(a, b, c);
    else
        ClientLog::writeResourceFormat(LogLevel::Warn, kStrNotAvailable, "diagnosis");
}

// The number of IPv4 addresses on the tunnel adapter the route object names.
int32_t countTunnelAddresses()
{
    int32_t index = -1;
    if (routeObject()->GetInterfaceIndex(1, kTunnelEntryName, index) != 0 || index < 0)
        return 0;
    std::vector<platform::Ipv4Address> addresses;
    if (platform::hostInfo().listIpv4Addresses(addresses) != 0)
        return 0;
    int32_t count = 0;
    for (const auto& address : addresses)
        count += address.interfaceIndex == static_cast<uint32_t>(index) ? 1 : 0;
    ClientLog::writeResourceFormat(LogLevel::Info, kStrDcpeAddresses, index, count);
    return count;
}

// Reads the reply into the profile, stores its settings and picks the mode.
ConnectionProfile readProfile(const std::string& reply, ConnectionContext& context, const ControllerHooks& hooks)
{
    const bool hotspot = settings().readInt("EnableHotspot", 1) != 0 && HostFacts::GetOsBuild() >= 14393;
    ConnectionProfile profile = ParseConnectionProfile(reply, hotspot, uiLanguage() == kLangChinese);
    if (profile.allowClientSpecifyMode && !TunnelDialer::L2tpRegistryAllows()) {
        ClientLog::write("Unable to switch to tunnel mode due to registry error", LogLevel::Warn);
        profile.allowClientSpecifyMode = false;
    }
    StoreProfileSettings(profile);
    if (hooks.applyPostureRules)
        hooks.applyPostureRules(reply);
    else
        ClientLog::writeResourceFormat(LogLevel::Warn, kStrNotAvailable, "posture rules");
    context.mode = profile.mode;
    ClientLog::writeResourceFormat(LogLevel::Info, kStrModeChosen, static_cast<int>(profile.mode),
                                   profile.connectMode.c_str());
    // The profile first: the mode decides who answers the route object.
    controllerState().setProfile(profile);
    if (profile.mode == ConnectionMode::Dcpe)
        controllerState().setDcpeAddressCount(countTunnelAddresses());
    if (profile.mode == ConnectionMode::Datapath)
        controllerState().setCommunicationServers(CommunicationServers(profile));
    return profile;
}

// Filter list: loaded, checked against the route list and the version,
// downloaded when stale. False with the result set on failure.
bool prepareFilterList(const ConnectionProfile& profile, const std::string& authHeader, const StatusReporter& reporter,
                       OperationResult& result)
{
    FilterList& filters = filterList();
    filters.loadFilterFile();
    const std::string versionKey =
        filterVersionKey(profile.siteTemplateId, profile.mobileTrafficVersion, profile.mobileTrafficDownloadUrl);
    std::string routeList;
    if (profile.mode == ConnectionMode::Datapath) {
        routeList = BuildRouteList(profile.orchDomains, controllerState().communicationServers());
        if (!filters.routeListCovered(routeList))
            filters.clearCurrentText();
    }
    controllerState().setRouteList(routeList);
    if (filters.isCurrent(versionKey)) {
        ClientLog::writeResourceFormat(LogLevel::Info, kStrFilterCurrent, versionKey.c_str());
        return true;
    }
    uint32_t failureCode = 0, failureStatus = 0;
    // In the remote-access modes the tunnel helper routes the lists, when
    // the backend is the real one: the filter file is the client's own.
    const FilterTarget target = isRasMode(profile.mode) && platform::tunnelBackend().ownsRoutes()
                                    ? FilterTarget::FilterFile
                                    : FilterTarget::DatapathService;
    const bool applied = filters.downloadAndApply(profile.mobileTrafficDownloadUrl, authHeader, routeList,
                                                  versionKey, failureCode, failureStatus, target);
    if (controllerState().stop)
        return fail(result, kErrorBusy, kStoppedText);
    if (applied)
        return true;
    if (failureCode == kFilterApplyFailed && static_cast<int32_t>(failureStatus) == kDatapathUnreachable) {
        // Nobody to apply it: the datapath service is not there, which is
        // what the person needs to hear (not that the filter failed).
        reporter.post(status::kServiceNotRunning);
        return fail(result, status::kServiceNotRunning, ServerResult::ClientErrorText(ClientError::ServiceNotRunning));
    }
    // Without a download address there is no failure code of the filter's
    // own: the window still learns that the list failed.
    reporter.post(failureCode != 0 ? failureCode : status::kFilterFailed, failureStatus);
    return fail(result, status::kFilterFailed, ServerResult::ClientErrorText(ClientError::NoFilterList));
}

// Datapath mode: routes that keep the orchestrator outside the tunnel.
void addPopRoutes(const ConnectionProfile& profile)
{
    ControllerState& state = controllerState();
    ClientLog::writeResourceFormat(LogLevel::Info, kStrPopRoutes, state.communicationServers().c_str(),
                                   profile.orchDomains.c_str());
    std::string routeList = state.routeList();
    if (!profile.remoteIps.empty())
        routeList += "," + profile.remoteIps;
    state.setRouteList(routeList);
    const std::unique_ptr<RouteObject> routes = routeObject();
    routes->DeleteRoutes(routeList, 0);
    state.addRoutes(routeList);
    int32_t index = -1;
    routes->AddRoutes(kTunnelEntryName, routeList, index);
    state.setTunnelInterfaceIndex(index);
}

void runSteps(ConnectionContext& context, const StatusReporter& reporter, const ControllerHooks& hooks,
              OperationResult& result)
{
    ControllerState& state = controllerState();
    ClientLog::write("ValidateUserAndConnectThread inited", LogLevel::Info);
    EnsureDatapathWiring();
    // The tunnel's index belongs to the connection that routed through it:
    // a later attempt in another mode must not take an earlier one's.
    state.setTunnelInterfaceIndex(-1);

    if (state.restartRasService.exchange(false)) {
        bool restarted = false;
        const int32_t code = DatapathService().RestartService("RasMan", restarted);
        if (code != 0 || !restarted) {
            ClientLog::writeResourceFormat(LogLevel::Error, kStrRasRestartFailed, code);
            reporter.post(status::kRasRestartFailed);
            fail(result, status::kRasRestartFailed, "Failed to restart the RasMan service");
            return;
        }
    }
    if (isRasMode(context.mode)) {
        ClientLog::write("Clear route", LogLevel::Info);
        TunnelDialer::ClearFilterRoutes(false);
    }
    TunnelDialer::ClearOldConnections();
    if (state.stop) {
        fail(result, kErrorBusy, kStoppedText);
        return;
    }

    const bool clientSpecified = state.clientSpecifiedMode().load();
    const HttpExchange exchange = SendConnectRequest(context.connectReason, clientSpecified, state.popConnectFailed);
    startDiagnosisWhenAsked(exchange.rawHeaders, clientSpecified, hooks);
    if (!exchange.ok()) {
        ReportReplyFailure(exchange, reporter, state.stop, result);
        return;
    }
    if (state.stop) {
        fail(result, kErrorBusy, kStoppedText);
        return;
    }
    const ConnectionProfile profile = readProfile(exchange.body, context, hooks);

    const std::string authHeader = OrchestratorEndpoint::AuthTokenHeader(settings().readProtectedString("AuthToken"));
    if (!prepareFilterList(profile, authHeader, reporter, result))
        return;

    switch (profile.mode) {
    case ConnectionMode::Vcpe:
        FindVcpeGatewayAndDial(profile, reporter, result);
        break;
    case ConnectionMode::Dcpe:
        FindDcpeGatewayAndDial(profile, authHeader, reporter, result);
        break;
    case ConnectionMode::Detect:
        ReportDetectModeConnected(reporter);
        break;
    case ConnectionMode::Datapath:
        if (profile.popIpsEnable)
            addPopRoutes(profile);
        StartDatapath(profile, result);
        break;
    }
}

}  // namespace

std::string BuildRouteList(const std::string& orchDomains, const std::string& communicationServers)
{
    std::string list;
    size_t start = 0;
    while (start < orchDomains.size()) {
        size_t end = orchDomains.find(',', start);
        if (end == std::string::npos)
            end = orchDomains.size();
        const std::string address = ResolveFirstIpv4(orchDomains.substr(start, end - start));
        start = end + 1;
        if (address.empty() || ("," + list).find("," + address + ",") != std::string::npos)
            continue;
        list += address + ",";
    }
    if (!communicationServers.empty())
        list += "," + communicationServers;
    return list;
}

OperationResult RunConnectionController(ConnectionContext& context)
{
    const ControllerHooks hooks = controllerState().hooks();
    const StatusReporter reporter(controllerState().mainWindow());
    OperationResult result;
    runSteps(context, reporter, hooks, result);
    if (hooks.killConnectWatchdog)
        hooks.killConnectWatchdog();
    return result;
}

}  // namespace vt
