// Process-wide state of the heartbeat, shared by every run and by the
// windows: when the last heartbeat went out, the link-failure counter, the
// token-refusal suppression flag and the stopped-for-sleep mark. All members
// are atomic; any thread may use them. (The forced interface-test flag of the
// network-change reaction lives with the link statistics: linkRouteState().)
#pragma once

#include <atomic>
#include <cstdint>

namespace vt {

class HeartbeatState {
public:
    // Clock milliseconds of the last heartbeat request, so that a new run
    // does not send at once when the interval has not passed.
    bool due(int64_t nowMs, int32_t intervalSeconds) const;
    void markSent(int64_t nowMs);

    // Incremented on each link failure the heartbeat reports; the main
    // window reads and resets it.
    std::atomic<int32_t> linkFailures{0};
    // Set while a password change or a diagnostic upload runs: a 401 reply
    // to the heartbeat is then not acted upon.
    std::atomic<bool> suppressTokenRefusal{false};
    // Set while the datapath is stopped because the machine sleeps: the
    // datapath heartbeat then takes a failed counter read as expected.
    std::atomic<bool> datapathStoppedForSleep{false};

    // Back to the state of a fresh process (tests).
    void resetForTests();

private:
    std::atomic<bool> sent_{false};
    std::atomic<int64_t> lastSentMs_{0};
};

HeartbeatState& heartbeatState();

// Holds the suppression flag set for its lifetime (password change, upload).
class TokenRefusalSuppression {
public:
    TokenRefusalSuppression() { heartbeatState().suppressTokenRefusal = true; }
    ~TokenRefusalSuppression() { heartbeatState().suppressTokenRefusal = false; }
    TokenRefusalSuppression(const TokenRefusalSuppression&) = delete;
    TokenRefusalSuppression& operator=(const TokenRefusalSuppression&) = delete;
};

}  // namespace vt
