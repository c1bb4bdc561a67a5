// On Linux the flush program is systemd-resolved's `resolvectl flush-caches`,
// where it is installed. It is looked up on PATH and started without a shell.
#include "platform/dns_flush.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/error_codes.h"

extern char** environ;

namespace vt::platform {

uint32_t runDnsFlushProgram()
{
    char program[] = "resolvectl";
    char verb[] = "flush-caches";
    char* argv[] = {program, verb, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its complaints (no resolver running) are not the client's output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

}  // namespace vt::platform
