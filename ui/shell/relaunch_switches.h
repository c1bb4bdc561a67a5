// The switches of a relaunch after leaving a session ("-logout" and the
// reasons after it), read from the command line of a new start. The login
// window shows the notice they stand for; the tests are case-sensitive
// substring tests of the program's own arguments joined, in the order
// listed. An argument that is a "com.pexlin:" address (a browser redirect,
// whose text comes from outside) is never read for switches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vt::ui {

enum class RelaunchNotice {
    None,
    NoProcess,          // "noprocess": a required process was not running
    InvalidExpression,  // "invalidexpress"
    NoUkey,             // "noUkey"
    BusinessChange,     // "bussiness_change"
    InvalidVersion,     // "invalidVersion": the OS is not permitted
};

struct RelaunchSwitches {
    std::string commandLine;  // the whole command line, as started (addresses included)
    // The first of the ordered list that the command line contains.
    RelaunchNotice notice = RelaunchNotice::None;
    // NoProcess: the text after "name" and one separator, up to the end.
    std::string processName;
    bool logout = false;  // contains "logout"
    // String shown after the list: 221 for "invalidToken", else 218 for
    // "invalidAgentToken", else 0.
    uint32_t tokenNoticeString = 0;
};

// From a command line text (arguments joined by single spaces).
RelaunchSwitches parseRelaunchSwitches(std::string_view commandLine);
// From the arguments themselves (what the program uses: an address holding
// spaces stays one argument).
RelaunchSwitches parseRelaunchArguments(int argc, const char* const* argv);

// The numbered text of a notice: 1239 (formatted with the process name),
// 1283, 1464, 1466, 1268 (formatted with the OS text and 64 or 32); 0 for None.
uint32_t relaunchNoticeString(RelaunchNotice notice);

// The command line of this start without the program name: the arguments
// joined by single spaces, as the system would have passed them in one text.
std::string commandLineText(int argc, const char* const* argv);

}  // namespace vt::ui
