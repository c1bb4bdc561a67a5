// Why a connection ends (DisconnectReason) and why the session is left
// (LogoutReason), with what each means for the orchestrator, the log and
// the restart of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// Carried by the teardown request and by message 1037 to the main window.
enum class DisconnectReason : int32_t {
    User = 0,              // the main window's disconnect
    RetryAfterFailure = 1, // first failure of a connect series; a silent new attempt follows
    LinkFailure = 2,       // link lost while the link-failure counter is 2 or less; a new attempt follows
    Leave = 3,             // the leave worker
    Cancelled = 4,         // the connect attempt was cancelled
    Final = 5,             // exported Disconnect, reconnect, failures the window shows; no new attempt
    ServerReconnect = 6,   // the server asked for a reconnect
    ServerEnded = 7,       // the server ended the session; password changed
    ModeSwitch = 8,        // the connection mode is switched
};

// "mobileActionLogType" of a disconnect: 3 for 2, 5 and 9; 4 for 8; 2 for 6
// and 7; 1 otherwise.
int32_t DisconnectLogType(int32_t reason);

enum class LogoutReason : int32_t {
    TrayExit = 0,
    Logout = 1,
    Upgrade = 2,
    OuterMessage = 3,
    UiTokenInvalid = 4,
    CancelConnection = 5,
    NoCheckedProcess = 6,
    ChangePassword = 7,
    InvalidProcessExpression = 9,
    BusinessChange = 11,
    InvalidVersion = 12,
    AgentTokenInvalid = 13,
    KickedOff = 14,
    LdapChange = 15,
};

// The log text of a reason ("Reason: logout"), empty for values without one.
std::string LogoutLogText(int32_t reason);

// What the restart (message 1038) does for a reason.
struct RestartPlan {
    enum class Action {
        Stay,          // reason 5: only the connect attempt was cancelled
        End,           // the program ends
        RunInstaller,  // the data folder's installer runs, then the program ends
        Relaunch,      // the program starts again with `arguments`
    };
    Action action = Action::End;
    bool clearPassword = false;           // the stored "Password" is cleared first
    std::vector<std::string> arguments;   // one switch (or value) per element
};

// `processName` is the process the posture check found (reason 6); it
// stays one argument whatever it contains.
RestartPlan PlanRestart(int32_t reason, const std::string& processName = {});

// The arguments as one text, separated by blanks (for the log and for the
// relaunched process's switch checks).
std::string JoinArguments(const std::vector<std::string>& arguments);

}  // namespace vt
