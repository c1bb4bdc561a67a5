// The switches of a relaunch after leaving a session ("-logout" and the
// reasons after it), read from the command line of a new start. The login
// window shows the notice they stand for; the tests are case-sensitive
// substring tests of the whole command line, in the order listed.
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
    std::string commandLine;  // the whole command line, as started
    // The first of the ordered list that the command line contains.
    RelaunchNotice notice = RelaunchNotice::None;
    // NoProcess: the text after "name" and one separator, up to the end.
    std::string processName;
    bool logout = false;  // contains "logout"
    // String shown after the list: 221 for "invalidToken", else 218 for
    // "invalidAgentToken", else 0.
    uint32_t tokenNoticeString = 0;
};

RelaunchSwitches parseRelaunchSwitches(std::string_view commandLine);

// The numbered text of a notice: 1239 (formatted with the process name),
// 1283, 1464, 1466, 1268 (formatted with the OS text and 64 or 32); 0 for None.
uint32_t relaunchNoticeString(RelaunchNotice notice);

// The command line of this start without the program name: the arguments
// joined by single spaces, as the system would have passed them in one text.
std::string commandLineText(int argc, const char* const* argv);

}  // namespace vt::ui
