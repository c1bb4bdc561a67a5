// Inside the heartbeat: one run's settings and the steps the three variants
// share (the request and its reply, the server actions, the route update,
// the tunnel interface test, the window events). Not for use outside
// session/heartbeat*.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/client_log.h"
#include "platform/address_watch.h"
#include "platform/interface_table.h"
#include "session/heartbeat.h"

namespace vt::heartbeat {

// Numbered log texts of the heartbeat.
inline constexpr uint32_t kStrNotAvailable = 2431;  // %s the missing step
inline constexpr uint32_t kStrStarted = 2501;       // %d mode, %d interval
inline constexpr uint32_t kStrEnded = 2502;         // %u result
inline constexpr uint32_t kStrStopped = 2503;
inline constexpr uint32_t kStrRefused = 2504;       // %d code, %d reason, %s body
inline constexpr uint32_t kStrFailed = 2505;        // %u result, %u status
inline constexpr uint32_t kStrReply = 2506;         // %s body
inline constexpr uint32_t kStrLogRequest = 2507;    // %s header line
inline constexpr uint32_t kStrServerEnded = 2508;
inline constexpr uint32_t kStrServerReconnect = 2509;
inline constexpr uint32_t kStrNoTunnel = 2511;
inline constexpr uint32_t kStrTunnelGone = 2512;    // %u code
inline constexpr uint32_t kStrTunnelState = 2513;   // %u code
inline constexpr uint32_t kStrIndexChanged = 2515;  // %d old, %d new
inline constexpr uint32_t kStrNameChanged = 2516;   // %s old, %s new
inline constexpr uint32_t kStrNoName = 2517;        // " none"
inline constexpr uint32_t kStrStillChanged = 2518;
inline constexpr uint32_t kStrDatapathDown = 2519;
inline constexpr uint32_t kStrDispatcherFailed = 2520;  // %d code
inline constexpr uint32_t kStrResolved = 2521;          // %s host, %u error
inline constexpr uint32_t kStrFlowFailed = 2523;        // %d code
inline constexpr uint32_t kStrRouteUpdate = 2524;
inline constexpr uint32_t kStrCallbackFailed = 2525;  // %u result, %u status
inline constexpr uint32_t kStrRouteList = 2526;       // %s addresses
inline constexpr uint32_t kStrAddRoutesFailed = 2527; // %d code
inline constexpr uint32_t kStrAcknowledged = 2528;
inline constexpr uint32_t kStrAckFailed = 2529;       // %u result, %u status
inline constexpr uint32_t kStrLanAssignIp = 2530;     // %s
inline constexpr uint32_t kStrWatchFailed = 2531;     // %u code
inline constexpr uint32_t kStrRoutesNotAllowed = 2532;
inline constexpr uint32_t kStrLinkLost = 2533;        // %d code

inline constexpr uint32_t kHttpTimeoutMs = 4000;
inline constexpr uint32_t kDetectTimeoutMs = 5000;
inline constexpr uint32_t kFirstPauseMs = 2000;
inline constexpr uint32_t kWatchTestMs = 200;
inline constexpr int64_t kChangeSettleMs = 15000;

// What a pass's heartbeat came to.
struct Exchange {
    bool sent = false;        // a request went out
    uint32_t result = 0;      // transport result
    uint32_t status = 0;      // HTTP status
    bool ended = false;       // a refusal or an action ended the run
    uint32_t runResult = 0;   // the run's result when ended
};

class Run {
public:
    Run(ConnectionMode mode, HeartbeatHooks& hooks);

    ConnectionMode mode() const { return mode_; }
    HeartbeatHooks& hooks() { return hooks_; }
    bool stopRequested(uint32_t waitMs);

    // The heartbeat when it is due, with its reply handled.
    Exchange heartbeat(std::string_view body, uint32_t timeoutMs);
    std::vector<std::string> requestHeaders() const;
    const std::string& heartbeatUrl() const { return url_; }
    int32_t timeoutSetting() const { return timeoutSetting_; }

    // Window events.
    void post(int64_t event, int64_t detail = 0);
    void sendText(int64_t event, const std::string& text);
    void linkLost(int64_t detail = 0) { post(heartbeat_event::kLinkLost, detail); }

    // The tunnel interface as the route object reports it, and whether it
    // changed since start().
    void rememberTunnelInterface(const std::vector<platform::InterfaceRow>& rows);
    // Start of the RAS and detect-mode runs: reads the interface table (a
    // failure is a lost link, counted), arms the address watch and remembers
    // the tunnel interface. False when the run must end.
    bool startInterfaceWatch(std::unique_ptr<platform::AddressWatch>& watch);
    bool tunnelInterfaceChanged();

    static int64_t nowMs();
    void missing(const char* step);

private:
    void handleReply(const std::string& reply, const std::string& rawHeaders, Exchange& exchange);
    void handleRefusal(const std::string& reply, Exchange& exchange);
    bool handleAction(int32_t code, const std::string& element, const std::string& reply, Exchange& exchange);
    void reasonEvent(int64_t event, const std::string& element, LogLevel level, uint32_t standardText,
                     const std::string& overrideText, bool useOverride);
    void updateRoutes(const std::string& reply);

    ConnectionMode mode_;
    HeartbeatHooks& hooks_;
    std::string url_;
    int32_t interval_ = 10;
    int32_t timeoutSetting_ = 120000;
    std::string token_;
    std::string customerId_;
    std::string serial_;
    int32_t tunnelIndex_ = -1;
    std::string tunnelName_;
};

// The description of the row with `index` ("" when none).
std::string interfaceName(const std::vector<platform::InterfaceRow>& rows, int32_t index);

// One step of the interface watch (gateway and detect modes): at the first
// sign of an address change (or when `forced`), test the tunnel interface
// and post event 5 when it changed; 15 s later test again. True when it is
// still changed then: the link is lost.
bool WatchTunnel(Run& run, platform::AddressWatch& watch, bool& pending, int64_t& changedAt, bool forced);

// Sends event 0 for every row described "PEXLIN"; false (logged) when the
// table cannot be read, with `error` set.
bool SendTunnelTraffic(Run& run, uint32_t& error);

// The link supervision that ends each pass of the gateway and detect-mode
// heartbeats: the tunnel's traffic (a table that cannot be read loses the
// link and counts as a link failure), then the interface watch. True when
// the link is lost.
bool SuperviseTunnel(Run& run, platform::AddressWatch& watch, bool& pending, int64_t& changedAt, bool forced);

// The detect mode's failure time-out: "HeartbeatTimeout" less 20 s, at least 40 s.
int32_t DetectFailureTimeout(int32_t heartbeatTimeout);

uint32_t RunGatewayHeartbeat(Run& run);
uint32_t RunDatapathHeartbeat(Run& run);
uint32_t RunDetectHeartbeat(Run& run);

}  // namespace vt::heartbeat
