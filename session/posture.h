// Posture rules of the orchestrator: processes that must run while the
// session is connected ("windowsProcessNameExpression", kept as
// "ProcessList") and the OS versions allowed ("windowsVersionList", kept as
// "OsList"). The rules arrive with the connect reply and every heartbeat
// reply; a thread checks the processes every 30 s; a violation is posted to
// the target (the main window, message 1027), which then leaves the session.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "connection/connect_status.h"
#include "platform/event.h"
#include "platform/message_target.h"
#include "platform/thread.h"
#include "session/process_expression.h"

namespace vt {

inline constexpr int64_t kPostureProcessMissing = 24563;
inline constexpr int64_t kPostureExpressionInvalid = 24565;
inline constexpr int64_t kPostureOsNotAllowed = 24571;
inline constexpr uint32_t kPostureIntervalMs = 30000;

// Evaluates an expression against a fresh snapshot of the running
// processes. A snapshot that cannot be taken counts as no process running.
ExpressionResult evaluatePostureExpression(std::string_view expression);

class PostureChecker {
public:
    // `postureEvent` (auto reset) ends the check thread; `target` receives
    // the violations (none: nothing is posted, the thread still ends).
    PostureChecker(platform::Event& postureEvent, platform::MessageTarget* target)
        : event_(postureEvent), target_(target)
    {
    }
    ~PostureChecker();  // sets the posture event and waits for a running thread

    // With each connect and heartbeat reply.
    void applyRules(std::string_view replyBody);
    // When a session starts: the check thread starts if the stored
    // expression is non-empty and no thread runs. The login reply stores the
    // expression, so the replies of the session bring it as unchanged and
    // would never start the thread themselves.
    void startWithSession();
    // Ends a running check thread and waits for it (the end of a session).
    void stop();

    // The body of the check thread: 0 when it ended.
    uint32_t runCheckThread();

    // The name the last failed evaluation reported ("-logout -noprocess -name").
    std::string missingProcessName() const;
    bool threadRunning() const;

private:
    void startThread();

    platform::Event& event_;
    platform::MessageTarget* target_;
    mutable std::mutex mutex_;
    std::mutex startMutex_;  // one startWithSession at a time
    std::unique_ptr<platform::Thread> thread_;
    std::string missingProcess_;
};

}  // namespace vt
