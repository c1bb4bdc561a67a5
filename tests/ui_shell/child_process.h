// Starting build/bin/veltrane as a real second process: its own environment,
// its standard output captured, bounded waits for it to end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Declared here for the merge in start, which copies every NAME=value entry of this process's
// environment before the overrides.
extern char** environ;

namespace vt::test {

// Owns one spawned child and the read end of a pipe on its standard output. text_ collects that
// output only when drainOutput runs, which happens inside waitExit, so output() shows what the
// last wait drained.
class ChildProcess {
public:
    ChildProcess() = default;
    // A child still marked as running is killed with SIGKILL and reaped, so it does not outlive
    // the object; the pipe's read end is closed after that.
    ~ChildProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            ::close(output_);
    }
    // Copies are deleted because two copies would kill and reap the same pid and close the same
    // descriptor.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `arguments`; `environment` adds to (or replaces
    // values of) this process's environment.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment)
    {
        // A std::map keeps one value per name, so an override replaces the inherited value instead
        // of adding a second entry. Inherited entries without '=' are dropped.
        std::map<std::string, std::string> merged;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const size_t equals = text.find('=');
            if (equals != std::string::npos)
                merged[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [name, value] : environment)
            merged[name] = value;
        std::vector<std::string> envText;
        for (const auto& [name, value] : merged)
            envText.push_back(name + "=" + value);
        // These pointers point into envText's strings, so envText has to stay alive until
        // posix_spawn has used them.
        std::vector<char*> envp;
        for (std::string& text : envText)
            envp.push_back(text.data());
        envp.push_back(nullptr);

        // argv[0] is the program path itself, followed by the arguments; the array ends with the
        // null that exec requires.
        std::vector<std::string> argText{program};
        argText.insert(argText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : argText)
            argv.push_back(text.data());
        argv.push_back(nullptr);

        int pipeFds[2];
        // O_CLOEXEC keeps both pipe ends out of the child; the adddup2 below gives the child a
        // copy of the write end as descriptor 1 without that flag.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        // Standard input comes from /dev/null, so a child that reads its input meets end of file
        // instead of waiting on the test's terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const int result = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The parent's write end is closed first so that a read returns zero once every writer in
        // the child has closed; drainOutput relies on that to see the end. The read end is kept
        // even when the spawn fails, for the destructor to close.
        output_ = pipeFds[0];
        if (result != 0) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // The exit status once the process ended within `limit`; nothing if it
    // still runs then.
    std::optional<int> waitExit(std::chrono::milliseconds limit)
    {
        // Each pass drains the pipe before checking the status, so a child that fills the pipe can
        // go on writing. A limit of zero still checks once.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            drainOutput();
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                drainOutput();
                // The second drain picks up output written just before the exit. A death by signal
                // is reported the way shells report it: SIGKILL (9) gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    void kill(int signal)
    {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }
    bool running() const { return pid_ > 0; }
    const std::string& output() const { return text_; }

private:
    // Never blocks: poll with a zero timeout reports ready data or end of file, and a read of zero
    // bytes or an error closes the pipe for good.
    void drainOutput()
    {
        if (output_ < 0)
            return;
        pollfd entry{output_, POLLIN, 0};
        while (::poll(&entry, 1, 0) > 0) {
            char buffer[512];
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(output_);
                output_ = -1;
                return;
            }
            text_.append(buffer, static_cast<size_t>(got));
        }
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
};

// Polls `condition` every 10 ms for at most `limit` of real time.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace vt::test
