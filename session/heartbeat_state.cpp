/*
 * Keeps the heartbeat's shared timing and flags in one function-local static. due() lets a new
 * request out only once the interval has passed since markSent().
 */
#include "session/heartbeat_state.h"

namespace vt {

bool HeartbeatState::due(int64_t nowMs, int32_t intervalSeconds) const
{
    // Strictly greater: with a 10 s interval and the last send at 5000 ms, the next is due from
    // 15001 ms on.
    return !sent_.load() || nowMs - lastSentMs_.load() > static_cast<int64_t>(intervalSeconds) * 1000;
}

void HeartbeatState::markSent(int64_t nowMs)
{
    lastSentMs_ = nowMs;
    sent_ = true;
}

void HeartbeatState::resetForTests()
{
    sent_ = false;
    lastSentMs_ = 0;
    linkFailures = 0;
    suppressTokenRefusal = false;
    datapathStoppedForSleep = false;
}

HeartbeatState& heartbeatState()
{
    static HeartbeatState state;
    return state;
}

}  // namespace vt
