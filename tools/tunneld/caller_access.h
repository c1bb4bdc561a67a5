// Who may run tunnels through the helper: root; a member (primary or
// supplementary) of the package's group "veltrane-tunnel"; and, as with
// NetworkManager's VPN connections, a user at an active local session,
// which polkit decides for the caller's process (the action
// "com.pexlin.veltrane.tunnel", allowed without a password for active
// sessions). The caller is who the kernel says connected (SO_PEERCRED);
// polkit is asked about that process by its id and start time, so a
// process id used again by another program cannot borrow the answer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/local_socket.h"

namespace vt::tunneld {

inline constexpr char kPolkitAction[] = "com.pexlin.veltrane.tunnel";

struct AccessRules {
    bool haveGroup = false;
    gid_t group = 0;
    std::filesystem::path pkcheck = "/usr/bin/pkcheck";  // absent: polkit is not asked
};

struct Caller {
    uid_t uid = 0;
    pid_t pid = 0;
    uint64_t startTime = 0;  // of the process, in clock ticks after boot
    bool allowed = false;
    std::string refusal;     // why not, in words
};

Caller identifyCaller(const platform::LocalStream& stream, const AccessRules& rules);

// Field 22 of /proc/<pid>/stat (the start time); 0 when unknown.
uint64_t processStartTime(pid_t pid);
// The start time from the text of a /proc/<pid>/stat file (its command
// name may hold blanks and parentheses); 0 when it cannot be read.
uint64_t startTimeFromStat(const std::string& stat);

}  // namespace vt::tunneld
