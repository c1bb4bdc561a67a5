// The detect-mode heartbeat: no tunnel to check; the heartbeat says
// {"intranetMode":true} and a heartbeat that keeps failing for longer than
// the failure time-out means the link is lost.
#include <algorithm>

#include "connection/link_statistics.h"
#include "core/text.h"
#include "platform/clock.h"
#include "session/heartbeat_run.h"

namespace vt::heartbeat {

namespace {
constexpr int32_t kTimeoutMargin = 20000;
constexpr int32_t kMinFailureTimeout = 40000;
}  // namespace

// Example: the default HeartbeatTimeout of 120000 gives 100000 ms. A setting of 50000 would give
// 30000, which is raised to the 40000 floor.
int32_t DetectFailureTimeout(int32_t heartbeatTimeout)
{
    return std::max(heartbeatTimeout - kTimeoutMargin, kMinFailureTimeout);
}

uint32_t RunDetectHeartbeat(Run& run)
{
    std::unique_ptr<platform::AddressWatch> watch;
    if (!run.startInterfaceWatch(watch))
        return 0;

    const int32_t failureTimeout = DetectFailureTimeout(run.timeoutSetting());
    int32_t failures = 0;
    int64_t firstFailureAt = 0;
    bool pending = false;
    int64_t changedAt = 0;
    uint32_t result = 0;
    // When the first wait is not stopped, the loop waits kFirstPauseMs once more before its first
    // heartbeat. The same wait then separates each later pass.
    const bool stoppedInPause = run.stopRequested(kFirstPauseMs);  // the start-up pause, ended early by a stop
    for (;;) {
        if (stoppedInPause || run.stopRequested(kFirstPauseMs)) {
            ClientLog::writeResource(kStrStopped, LogLevel::Info);
            break;
        }
        const Exchange exchange = run.heartbeat(R"({"intranetMode":true})", kDetectTimeoutMs);
        if (exchange.ended) {
            result = exchange.runResult;
            break;
        }
        if (exchange.sent) {
            // Only transport errors (a result other than 0) count as failures, and the failure
            // clock starts at the first of a streak. A non-200 reply with result 0 neither counts
            // nor resets the streak, so an earlier streak can still time out on it.
            const bool answered = exchange.result == 0 && exchange.status == 200;
            if (exchange.result != 0 && ++failures == 1)
                firstFailureAt = Run::nowMs();
            if (answered) {
                failures = 0;
            } else if (failures != 0) {
                const int64_t elapsed = Run::nowMs() - firstFailureAt;
                // Example: with a timeout of 100000, a streak that began 100.5 s ago ends the run
                // here with a rebuild.
                if (elapsed > failureTimeout) {
                    ClientLog::write(format("heartBeatFailedTimes %d timeoutInterval %d current %d", failures,
                                            failureTimeout, static_cast<int32_t>(elapsed)),
                                     LogLevel::Info);
                    ClientLog::writeResourceFormat(LogLevel::Error, kStrLinkLost, static_cast<int32_t>(exchange.result));
                    run.linkLost();
                    result = kHeartbeatRebuild;
                    break;
                }
            }
        }
        // exchange(false) consumes the flag, so one request forces exactly one interface test.
        const bool forced = linkRouteState().forcedInterfaceTest.exchange(false);
        // A true result means the interface supervision found the link lost.
        if (SuperviseTunnel(run, *watch, pending, changedAt, forced)) {
            result = kHeartbeatRebuild;
            break;
        }
    }
    watch->cancel();
    return result;
}

}  // namespace vt::heartbeat
