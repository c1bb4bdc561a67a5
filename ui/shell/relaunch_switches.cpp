/*
 * Turns a start's arguments into RelaunchSwitches. Address arguments are dropped and the rest are
 * joined by single spaces. switchesOf then runs its substring tests on that joined text, while the
 * result keeps the untouched command line. parseRelaunchSwitches splits a given text at spaces;
 * parseRelaunchArguments takes argv directly, so an address holding spaces is dropped whole. Both
 * meet in switchesOf. relaunchNoticeString maps the chosen notice to its string number, and
 * commandLineText rebuilds the full line from argv.
 */
#include "ui/shell/relaunch_switches.h"

#include <cctype>

namespace vt::ui {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Switches come from the program's own arguments: an argument that is a
// "com.pexlin:" address (a browser redirect, from the outside) never counts,
// whatever it holds.
bool isAddressArgument(std::string_view argument)
{
    // The argument's prefix is compared case-insensitively against this lowercase text, so
    // "COM.PEXLIN:..." is an address too; shorter arguments never are.
    constexpr std::string_view scheme = "com.pexlin:";
    if (argument.size() < scheme.size())
        return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(argument[i])) != scheme[i])
            return false;
    return true;
}

RelaunchSwitches switchesOf(std::string_view commandLine, std::string_view switchText);

}  // namespace

RelaunchSwitches parseRelaunchSwitches(std::string_view commandLine)
{
    // The arguments as the text joined them (at single spaces).
    std::string switchText;
    // Uses <= so the last argument, with no space after it, is still cut: for "a b" the pieces are
    // "a" (0..1) and "b" (2..3), then start becomes 4 and the loop ends.
    for (size_t start = 0; start <= commandLine.size();) {
        size_t end = commandLine.find(' ', start);
        if (end == std::string_view::npos)
            end = commandLine.size();
        const std::string_view argument = commandLine.substr(start, end - start);
        if (!isAddressArgument(argument)) {
            if (!switchText.empty())
                switchText += ' ';
            switchText.append(argument);
        }
        start = end + 1;
    }
    return switchesOf(commandLine, switchText);
}

RelaunchSwitches parseRelaunchArguments(int argc, const char* const* argv)
{
    std::string switchText;
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (isAddressArgument(argv[i]))
            continue;
        if (!switchText.empty())
            switchText += ' ';
        switchText += argv[i];
    }
    return switchesOf(commandLineText(argc, argv), switchText);
}

namespace {

RelaunchSwitches switchesOf(std::string_view wholeLine, std::string_view commandLine)
{
    RelaunchSwitches result;
    result.commandLine.assign(wholeLine);
    result.logout = contains(commandLine, "logout");

    struct Switch {
        std::string_view text;
        RelaunchNotice notice;
    };
    // The first match in this order wins: a line holding both "noUkey" and "invalidVersion" gives
    // NoUkey.
    static constexpr Switch kOrdered[] = {
        {"noprocess", RelaunchNotice::NoProcess},
        {"invalidexpress", RelaunchNotice::InvalidExpression},
        {"noUkey", RelaunchNotice::NoUkey},
        {"bussiness_change", RelaunchNotice::BusinessChange},
        {"invalidVersion", RelaunchNotice::InvalidVersion},
    };
    for (const Switch& entry : kOrdered) {
        if (contains(commandLine, entry.text)) {
            result.notice = entry.notice;
            break;
        }
    }
    if (result.notice == RelaunchNotice::NoProcess) {
        // "-name " is followed by the name; skip "name" and its separator.
        constexpr std::string_view kName = "name";
        // Example: in "-noprocess -name foo", "name" is found at 12 and the text from 17 gives
        // "foo"; the bound check leaves processName empty when "name" ends the line.
        const size_t at = commandLine.find(kName);
        if (at != std::string_view::npos && at + kName.size() + 1 <= commandLine.size())
            result.processName.assign(commandLine.substr(at + kName.size() + 1));
    }

    // The checks are exclusive, so "invalidToken" wins when both words appear.
    if (contains(commandLine, "invalidToken"))
        result.tokenNoticeString = 221;
    else if (contains(commandLine, "invalidAgentToken"))
        result.tokenNoticeString = 218;
    return result;
}

}  // namespace

uint32_t relaunchNoticeString(RelaunchNotice notice)
{
    switch (notice) {
    case RelaunchNotice::NoProcess:
        return 1239;
    case RelaunchNotice::InvalidExpression:
        return 1283;
    case RelaunchNotice::NoUkey:
        return 1464;
    case RelaunchNotice::BusinessChange:
        return 1466;
    case RelaunchNotice::InvalidVersion:
        return 1268;
    case RelaunchNotice::None:
        break;
    }
    // None, and any value outside the listed cases, gives 0.
    return 0;
}

std::string commandLineText(int argc, const char* const* argv)
{
    std::string text;
    // Skips argv[0] and stops at the first null entry, the same way parseRelaunchArguments does.
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

}  // namespace vt::ui
