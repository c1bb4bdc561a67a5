// Helper programs run with posix_spawnp and an argument vector (never a
// shell); their standard output and error come through one pipe that this
// side reads with poll, so a program that talks too much or never ends is
// cut off and ended.
#include "platform/program_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "platform/error_codes.h"
#include "platform/folders.h"

extern char** environ;

namespace vt::platform {

namespace {

int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program and hands its output to `sink` (false: stop reading).
ProgramOutput runProgram(const std::vector<std::string>& args, const ProgramLimits& limits,
                         const std::function<bool(const char*, size_t)>& sink)
{
    ProgramOutput out;
    if (args.empty()) {
        out.launchError = kErrorInvalidParameter;
        return out;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        out.launchError = systemErrorFromErrno(errno);
        return out;
    }
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // Its own process group, so that its children end with it; a clean
    // signal mask and default actions, whatever the caller blocks or
    // ignores (the tunnel helper blocks SIGTERM and SIGPIPE in every thread).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        out.launchError = error == ENOENT ? kErrorFileNotFound : systemErrorFromErrno(error);
        return out;
    }

    // Real time: the bound protects the worker from a program that hangs,
    // whatever clock the rest of the client runs on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeoutMs);
    char buffer[65536];
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            out.timedOut = true;
            break;
        }
        pollfd entry{fds[0], POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            ended = true;
            break;
        }
        uint64_t keep = static_cast<uint64_t>(got);
        if (out.bytes + keep > limits.maxOutputBytes) {
            keep = limits.maxOutputBytes - out.bytes;
            out.cut = true;
        }
        if (keep > 0 && out.writeError == 0 && !sink(buffer, keep))
            out.writeError = systemErrorFromErrno(errno);
        out.bytes += keep;
        if (out.cut || out.writeError != 0)
            break;
    }
    close(fds[0]);
    if (!ended) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    out.exitStatus = waitFor(pid);
    return out;
}

}  // namespace

ProgramOutput runProgramToFile(const std::vector<std::string>& args, const std::filesystem::path& outputFile,
                               const ProgramLimits& limits)
{
    std::FILE* file = openPrivateFile(outputFile, "ab");
    if (!file) {
        ProgramOutput out;
        out.launchError = systemErrorFromErrno(errno);
        out.writeError = out.launchError;
        return out;
    }
    ProgramOutput out = runProgram(args, limits, [file](const char* data, size_t size) {
        return std::fwrite(data, 1, size, file) == size;
    });
    if (std::fclose(file) != 0 && out.writeError == 0)
        out.writeError = systemErrorFromErrno(errno);
    return out;
}

ProgramOutput runProgramToText(const std::vector<std::string>& args, std::string& text, const ProgramLimits& limits)
{
    text.clear();
    return runProgram(args, limits, [&text](const char* data, size_t size) {
        text.append(data, size);
        return true;
    });
}

bool programAvailable(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            const std::string candidate = std::string(folder) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace vt::platform
