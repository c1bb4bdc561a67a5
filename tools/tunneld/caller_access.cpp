/*
 * Decides whether the peer of a local stream may run tunnels. It reads the kernel's credentials
 * for the peer, records uid, pid and the process start time from /proc, and admits root or members
 * of the configured group at once. Any other caller is referred to pkcheck with pid, start time
 * and uid; a refusal message is set whenever access is denied.
 */
#include "tools/tunneld/caller_access.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "tools/tunneld/tool_run.h"

namespace vt::tunneld {

namespace {

// Resolves the uid to a name in a 16 KiB buffer. When getgrouplist finds more than 64 groups it
// returns -1 and sets count to the number needed, so the list is resized and tried once more. The
// primary gid is passed in and counts too.
bool inGroup(uid_t uid, gid_t group)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(static_cast<size_t>(count));
    for (const gid_t each : groups) {
        if (each == group)
            return true;
    }
    return false;
}

}  // namespace

// For "7 (a) b) S 1 …" the last ')' is found, so the state field (field 3) becomes fields[0] and
// field 22 is index 19. Empty fields, non-digit fields and fields over 20 digits return 0.
uint64_t startTimeFromStat(const std::string& stat)
{
    // "pid (comm) state ppid ...": the fields after the last ')' start at field 3.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    const std::vector<std::string> fields = words(stat.substr(close + 1));
    constexpr size_t kStartTime = 22 - 3;
    if (fields.size() <= kStartTime || fields[kStartTime].empty() ||
        fields[kStartTime].size() > 20 || fields[kStartTime].find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoull(fields[kStartTime]);
}

uint64_t processStartTime(pid_t pid)
{
    return pid > 0 ? startTimeFromStat(readText("/proc/" + std::to_string(pid) + "/stat")) : 0;
}

Caller identifyCaller(const platform::LocalStream& stream, const AccessRules& rules)
{
    Caller caller;
    uint32_t uid = 0;
    int32_t pid = 0;
    if (!stream.peerCredentials(uid, pid)) {
        caller.refusal = "the caller is unknown";
        return caller;
    }
    caller.uid = uid;
    caller.pid = pid;
    caller.startTime = processStartTime(pid);
    // Root or group members are allowed without asking polkit.
    if (uid == 0 || (rules.haveGroup && inGroup(uid, rules.group))) {
        caller.allowed = true;
        return caller;
    }
    // Polkit is asked about a process by its start time, so without one, or without an executable
    // pkcheck, the caller is refused.
    if (caller.startTime == 0 || ::access(rules.pkcheck.c_str(), X_OK) != 0) {
        caller.refusal = "user " + std::to_string(uid) +
                         " may not run tunnels (not root, not in the group veltrane-tunnel, and polkit cannot be asked)";
        return caller;
    }
    // An exit status of 0 from pkcheck means allowed.
    const ToolRun check = runTool({rules.pkcheck.string(), "--action-id", kPolkitAction, "--process",
                                   std::to_string(pid) + "," + std::to_string(caller.startTime) + "," +
                                       std::to_string(uid)});
    caller.allowed = check.exitStatus == 0;
    if (!caller.allowed)
        caller.refusal = "user " + std::to_string(uid) +
                         " may not run tunnels: polkit refused (only a user at an active local session may, or "
                         "a member of the group veltrane-tunnel)";
    return caller;
}

}  // namespace vt::tunneld
