#include "ui/shell/relaunch_switches.h"

namespace vt::ui {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

RelaunchSwitches parseRelaunchSwitches(std::string_view commandLine)
{
    RelaunchSwitches result;
    result.commandLine.assign(commandLine);
    result.logout = contains(commandLine, "logout");

    struct Switch {
        std::string_view text;
        RelaunchNotice notice;
    };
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
        const size_t at = commandLine.find(kName);
        if (at != std::string_view::npos && at + kName.size() + 1 <= commandLine.size())
            result.processName.assign(commandLine.substr(at + kName.size() + 1));
    }

    if (contains(commandLine, "invalidToken"))
        result.tokenNoticeString = 221;
    else if (contains(commandLine, "invalidAgentToken"))
        result.tokenNoticeString = 218;
    return result;
}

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
    return 0;
}

std::string commandLineText(int argc, const char* const* argv)
{
    std::string text;
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

}  // namespace vt::ui
