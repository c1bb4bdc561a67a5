/*
 * Runs one child program through posix_spawn with an explicit argument vector, environment and
 * standard streams, in a new process group, with every signal at its default and none blocked.
 * After a start it holds the pid and, where the kernel gives one, a pidfd. running() checks with
 * waitpid(WNOHANG), wait() sleeps until the pidfd becomes readable, and stop() sends SIGTERM and
 * then SIGKILL to both the group and the pid. reap() records the exit status and clears the pid
 * and pidfd, and every path that sees the end goes through it; destruction and move assignment
 * stop a child that is still running.
 */
#include "platform/linux/daemon_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <utility>

namespace vt::platform {

namespace {

using Clock = std::chrono::steady_clock;

int pollFor(int fd, std::chrono::milliseconds limit)
{
    // The deadline is fixed once, so a retry after EINTR waits only for the time left, not the
    // whole limit again.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        // A negative remainder is clamped to 0, so the descriptor is still checked once without
        // blocking.
        const int ready = ::poll(&entry, 1, static_cast<int>(left < 0 ? 0 : left));
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

}  // namespace

ChildProgram::~ChildProgram() { stop(); }

ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)), status_(other.status_)
{
}

ChildProgram& ChildProgram::operator=(ChildProgram&& other) noexcept
{
    if (this != &other) {
        // The child held here is stopped before another's is taken over.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        status_ = other.status_;
    }
    return *this;
}

int ChildProgram::start(const ProgramStart& start)
{
    // A ChildProgram holds at most one child, so any earlier one is stopped first.
    stop();
    // posix_spawn does no PATH search, so only an absolute path is accepted; a bare name such as
    // "ls" returns ENOENT.
    if (start.arguments.empty() || start.arguments.front().empty() || start.arguments.front().front() != '/')
        return ENOENT;
    std::vector<char*> argv;
    for (const std::string& word : start.arguments)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : start.environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_NOFOLLOW makes the open fail when the input path ends in a symbolic link, and the spawn
    // then fails.
    posix_spawn_file_actions_addopen(&actions, 0, start.input.empty() ? "/dev/null" : start.input.c_str(),
                                     O_RDONLY | O_NOFOLLOW, 0);
    if (start.outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, start.outputFd, 1);
    } else if (!start.output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, start.output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW,
                                         0600);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // Standard error is duplicated from descriptor 1 after descriptor 1 is set up; file actions
    // run in order, so both streams end up in the same place.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Its own process group: a stop reaches what it started, and a signal
    // meant for the helper's terminal does not reach it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // SETSIGDEF with a full set resets every caught signal to its default, and the empty mask
    // unblocks all of them, so the child inherits neither the parent's handlers nor its blocked
    // signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's pid, which is what kill(-pid_) reaches.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return error;
    pid_ = pid;
    status_ = -1;
    // pidfd_open returns -1 where the kernel lacks it; wait() then falls back to waitpid.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return 0;
}

void ChildProgram::reap(int waitStatus)
{
    // Example: exit(3) gives 3; an end by SIGKILL (9) gives 137.
    status_ = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    pid_ = -1;
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pidfd_ = -1;
}

bool ChildProgram::running()
{
    if (pid_ <= 0)
        return false;
    int waitStatus = 0;
    const pid_t done = ::waitpid(pid_, &waitStatus, WNOHANG);
    if (done == pid_) {
        reap(waitStatus);
        return false;
    }
    // waitpid returning -1 counts as not running, but the pid is kept.
    return done == 0;
}

bool ChildProgram::wait(std::chrono::milliseconds limit)
{
    if (!running())
        return true;
    if (pidfd_ >= 0) {
        // The poll result is ignored: a time-out, an error and a wake-up all end in a fresh
        // running() check.
        pollFor(pidfd_, limit);
        return !running();
    }
    // Without a pidfd (old kernels): a blocking wait when no limit is asked.
    if (limit.count() <= 0)
        return false;
    int waitStatus = 0;
    // Without a pidfd this blocks until the child ends, however long the limit is.
    if (::waitpid(pid_, &waitStatus, 0) == pid_)
        reap(waitStatus);
    return pid_ <= 0;
}

void ChildProgram::stop(std::chrono::milliseconds grace)
{
    if (!running())
        return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    if (wait(grace))
        return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int waitStatus = 0;
    // After SIGKILL the end is awaited without a limit, retrying on EINTR.
    while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    reap(waitStatus);
}

}  // namespace vt::platform
