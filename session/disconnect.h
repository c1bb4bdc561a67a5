// Telling the orchestrator that a connection or a session ended: the
// disconnect notification (run by the teardown on its thread), the leave
// worker (its own thread) and the sign-out notification (in the restarted
// process). Pieces the windows and the controller own come in as hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection/connection_types.h"

namespace vt::platform {
class Event;
class MessageTarget;
class Thread;
}  // namespace vt::platform

namespace vt {

inline constexpr uint32_t kMsgLeaveRestart = 1038;  // WM_USER + 14, the LogoutReason

struct DisconnectHooks {
    platform::MessageTarget* window = nullptr;
    std::function<void(int, int, int)> startDiagnosis;
};

// Sends the disconnect notification for `reason` (in/out: an action 1 in
// the reply of a link-failure disconnect turns it into 7). True when the
// main window has already been told (a 401 refusal of reason 0 or 6 posts
// message 1027 with the refusal status), so the teardown posts no 1037.
bool SendDisconnectNotification(int32_t& reason, ConnectionMode mode, const DisconnectHooks& hooks);

struct LeaveRequest {
    int32_t reason = 0;  // the LogoutReason
    ConnectionStep state = ConnectionStep::Disconnected;  // when the leave began
    ConnectionMode mode = ConnectionMode::Datapath;
    std::shared_ptr<platform::Thread> controller;  // may be null
    std::shared_ptr<platform::Thread> statistics;  // may be null
};

struct LeaveHooks {
    platform::MessageTarget* window = nullptr;
    platform::Event* posture = nullptr;
    platform::Event* cancelConnect = nullptr;
    platform::Event* heartbeatStop = nullptr;
    // Gateway modes: clears the filter routes (quietly) and hangs up.
    std::function<void()> clearRoutesAndHangUp;
    std::function<void(const TeardownRequest&)> teardown;
    // The added-routes list, and forgetting it once its routes are deleted.
    std::function<std::string()> addedRoutes;
    std::function<void()> clearAddedRoutes;
};

// The leave worker: ends the posture checks and the connect attempt, tears
// the connection down (reporting reason 3, or quietly with reason 4 for a
// cancel), deletes the added routes and posts message 1038 with the reason
// (not for reason 5, which only cancels the attempt).
void RunLeaveWorker(const LeaveRequest& request, const LeaveHooks& hooks);

// Logs why the session is left: the leave message and the reason's text
// (reason 5 logs its text alone).
void LogLeave(int32_t reason);

// The restarted process tells the orchestrator that the previous session is
// over. `commandLine` is the process's arguments joined by blanks; with
// "logout" in it the stored token is cleared (the request still carries it).
void SendSignOutNotification(const std::string& commandLine);
// The same with the token the process found at its start: the login window
// empties a token that was not remembered before it handles the relaunch,
// and the server's session must still end.
void SendSignOutNotification(const std::string& commandLine, const std::string& token);
void SendSignOutNotification(const std::vector<std::string>& arguments);

}  // namespace vt
