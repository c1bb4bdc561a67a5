// Long-running programs (daemons) started without a shell: an absolute path
// and an argument vector (posix_spawn), an explicit environment (nothing
// inherited), standard input from /dev/null and standard output and error
// into a given file, a pipe or /dev/null (standard input from /dev/null or a file), in a process group of their own.
// Waits are bounded and event-driven (a pidfd), never a sleep. Used by the
// privileged tunnel helper for charon, xl2tpd and swanctl's negotiation;
// programs that run to their end with their output kept go through
// platform/program_output.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vt::platform {

struct ProgramStart {
    std::vector<std::string> arguments;    // the program's absolute path first
    std::vector<std::string> environment;  // "NAME=value"; nothing else is passed on
    std::filesystem::path output;          // standard output and error (appended); empty: /dev/null
    int outputFd = -1;                     // or this descriptor (a pipe's end), when not -1
    std::filesystem::path input;           // standard input from this file; empty: /dev/null
};

class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram();  // stop()
    ChildProgram(ChildProgram&& other) noexcept;
    ChildProgram& operator=(ChildProgram&& other) noexcept;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // 0, or the errno of the start (ENOENT: no such program).
    int start(const ProgramStart& start);
    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // True while it runs (reaps it once it ended).
    bool running();
    // Waits up to `limit` for the end; true (and the status) once it ended.
    bool wait(std::chrono::milliseconds limit);
    // The exit status once ended (128 + signal when a signal ended it).
    int exitStatus() const { return status_; }
    // A descriptor that becomes readable when the program ends (-1 once reaped).
    int endFd() const { return pidfd_; }
    // SIGTERM, up to `grace` for the end, then SIGKILL and the end.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    void reap(int waitStatus);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int status_ = -1;
};

}  // namespace vt::platform
