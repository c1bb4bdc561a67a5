// Leaving the connected state, and the DNS flush after a connect.
#include "connection/connection_controller.h"
#include "connection/controller_state.h"
#include "connection/datapath_service.h"
#include "connection/dispatcher.h"
#include "connection/tunnel_dialer.h"
#include "core/client_log.h"
#include "core/text.h"
#include "platform/clock.h"
#include "platform/dns_flush.h"
#include "platform/error_codes.h"
#include "platform/thread.h"
#include "platform/tunnel_backend.h"

namespace vt {

namespace {
constexpr uint32_t kStrNotAvailable = 2431;  // %s the missing step
constexpr uint32_t kStrDatapathStopped = 2444;  // %d result, %s text
constexpr uint32_t kTeardownPauseMs = 1000;
constexpr uint32_t kStatisticsWaitMs = 10000;
constexpr uint32_t kWaitTimeoutCode = 258;  // the wait result of a time-out
}  // namespace

void TeardownConnection(const TeardownRequest& request)
{
    const ControllerHooks hooks = controllerState().hooks();
    const StatusReporter reporter(controllerState().mainWindow());

    platform::clock().sleepFor(platform::Millis(kTeardownPauseMs));
    if (request.statisticsThread && request.statisticsThread->running()) {
        const bool ended = request.statisticsThread->wait(kStatisticsWaitMs);
        if (!ended)
            ClientLog::write("Wait status thread timeout", LogLevel::Warn);
        ClientLog::write(format("Wait status thread result %u", ended ? 0u : kWaitTimeoutCode), LogLevel::Info);
    }
    if (isRasMode(request.mode)) {
        if (request.hangUp)
            TunnelDialer::ClearFilterRoutes(true);
        TunnelDialer::HangUp();
    } else {
        processDispatcher().stop();
        std::string text;
        const int32_t code = DatapathService().StopDatapath(text);
        ClientLog::writeResourceFormat(LogLevel::Info, kStrDatapathStopped, code, text.c_str());
    }

    int32_t reason = request.reason;
    bool windowTold = false;
    if (request.report) {
        if (hooks.sendDisconnectNotification)
            windowTold = hooks.sendDisconnectNotification(reason, request.mode);
        else
            ClientLog::writeResourceFormat(LogLevel::Warn, kStrNotAvailable, "disconnect notification");
    }
    if (!windowTold)
        reporter.postEnded(reason);
}

void ClearRasRoutesAndHangUp()
{
    TunnelDialer::ClearFilterRoutes(true);
    TunnelDialer::HangUp();
}

void FlushDnsCache()
{
    platform::TunnelBackend& backend = platform::tunnelBackend();
    if (TunnelDialer::Handle() != 0 && backend.ownsRoutes()) {
        // The tunnel helper owns the tunnel's DNS and empties the system's
        // cache with its rights; there is no datapath service to ask.
        if (backend.flushDnsCache() != 0)
            ClientLog::writeDebug("No DNS cache flushed: " + backend.failureText());
        return;
    }
    const ControllerHooks hooks = controllerState().hooks();
    // The system's flush program (a hook replaces it in tests); the datapath
    // service flushes as well, with the service's rights.
    const uint32_t error = hooks.runDnsFlushProgram ? hooks.runDnsFlushProgram() : platform::runDnsFlushProgram();
    // Without resolvectl this system keeps no resolver cache of systemd's to
    // flush: that is how the machine is set up, not a failure.
    if (error == platform::kErrorFileNotFound)
        ClientLog::writeDebug("No DNS cache to flush here: resolvectl is not installed");
    else if (error != 0)
        ClientLog::write(format("Failed to start resolvectl to flush the DNS cache, error code %u", error),
                         LogLevel::Warn);
    DatapathService().RunCommand("ipconfig /flushdns");
}

}  // namespace vt
