/*
 * Maps disconnect and logout reasons to a log type, a log text and a restart plan. logoutTable is
 * the single source for texts, relaunch switches and the password-clear flag. PlanRestart decides
 * the action from the reason first and only then fills in switches from the table.
 */
#include "session/logout.h"

#include "core/client_log.h"

namespace vt {

// Example: reason 8 gives 4, while values such as 3 or -1 fall to 1.
int32_t DisconnectLogType(int32_t reason)
{
    switch (reason) {
    case 2:
    case 5:
    case 9:
        return 3;
    case 8:
        return 4;
    case 6:
    case 7:
        return 2;
    default:
        return 1;
    }
}

namespace {

struct LogoutEntry {
    int32_t reason;
    const char* text;
    std::vector<std::string> switches;
    bool clearPassword;
};

// Built once on first use. Reasons 8 and 10 have no entry, so lookups for them return null.
const std::vector<LogoutEntry>& logoutTable()
{
    // The texts are kept as they have always been logged, spellings included.
    static const std::vector<LogoutEntry> table = {
        {0, "Reason: tray exit", {}, false},
        {1, "Reason: logout", {"-logout"}, true},
        {2, "Reason: upgrade", {}, false},
        {3, "Reason: outer message", {}, false},
        {4, "Reason: UI token invalid", {"-logout", "-invalidToken"}, true},
        {5, "Reason: cancel connection", {}, false},
        {6, "Reason: no checked process", {"-logout", "-noprocess", "-name"}, false},
        {7, "Reason: change password", {"-logout", "-changepass"}, true},
        {9, "Reason: invalid process expression", {"-logout", "-invalidexpress"}, false},
        {11, "Reason: bussiness configration change", {"-logout", "-bussiness_change"}, false},
        {12, "Reason: system version does not meet the requirements", {"-logout", "-invalidVersion"}, false},
        {13, "Reason: agent token invalid", {"-logout", "-invalidAgentToken"}, true},
        {14, "Reason: orch kick out", {"-logout", "-kickoff"}, true},
        {15, "Reason: LDAP configuration change", {"-logout", "-ldapChange"}, true},
    };
    return table;
}

const LogoutEntry* entryOf(int32_t reason)
{
    for (const auto& entry : logoutTable())
        if (entry.reason == reason)
            return &entry;
    return nullptr;
}

}  // namespace

std::string LogoutLogText(int32_t reason)
{
    const LogoutEntry* entry = entryOf(reason);
    // An unknown reason yields an empty text, not an error.
    return entry ? entry->text : "";
}

RestartPlan PlanRestart(int32_t reason, const std::string& processName)
{
    RestartPlan plan;
    // Reasons 5 and 2 are decided before the range test, so neither relaunches.
    if (reason == 5) {
        plan.action = RestartPlan::Action::Stay;
        return plan;
    }
    if (reason == 2) {
        // The verified package (the upgrade's "veltrane-update.deb") goes
        // to the package installer; the window that accepted it starts it.
        plan.action = RestartPlan::Action::RunInstaller;
        return plan;
    }
    // Values outside 1 to 15, and 3, keep the default End. Reasons 8 and 10 pass this test but
    // have no entry, so they relaunch with no arguments and without clearing the password.
    if (reason < 1 || reason > 15 || reason == 3)
        return plan;  // the program ends
    plan.action = RestartPlan::Action::Relaunch;
    if (const LogoutEntry* entry = entryOf(reason)) {
        plan.arguments = entry->switches;
        plan.clearPassword = entry->clearPassword;
    }
    // Example: reason 6 with "a b.exe" gives -logout, -noprocess, -name and "a b.exe" as a fourth
    // element.
    if (reason == 6)
        plan.arguments.push_back(processName);
    return plan;
}

// Nothing is quoted, so an argument containing a blank reads as two words in the joined text.
std::string JoinArguments(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += argument;
    }
    return line;
}

}  // namespace vt
