/*
 * Runs a program as a child process with standard input from a file or a named pipe, standard
 * output and error sent to files, and the environment merged with extras. start() spawns the child
 * and keeps its pid. running() reaps it without blocking and stores the exit code, and waitExit(),
 * stop() and waitForOutput() all poll through it. stop() sends SIGTERM and then SIGKILL, and
 * writeInput() only works after a start with moreInputLater.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace vt::test {

namespace {

// This process's environment with `extra` added or replacing values.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& extra)
{
    std::map<std::string, std::string> merged;
    // Entries without '=' are dropped; because extra is applied afterwards, it overrides names the
    // environment already has.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : extra)
        merged[name] = value;
    std::vector<std::string> lines;
    for (const auto& [name, value] : merged)
        lines.push_back(name + "=" + value);
    return lines;
}

// The pointers point into texts, so texts must stay alive and unresized while they are used; the
// trailing nullptr ends the argv/envp array.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> list;
    for (auto& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess()
{
    stop();
    closeInput();
}

bool ChildProcess::start(const std::vector<std::string>& words) { return start(words, Options()); }

bool ChildProcess::start(const std::vector<std::string>& words, const Options& options)
{
    // A child that ended but was never reaped by running() still has pid_ > 0, so a second start
    // is refused.
    if (words.empty() || pid_ > 0)
        return false;
    if (!folder_)
        folder_ = std::make_unique<TempFolder>();
    // Shared by every instance, it keeps file names unique, e.g. the second dpkg run writes
    // dpkg-2.out.
    static int started = 0;
    const std::string stem = std::filesystem::path(words[0]).filename().string() + "-" + std::to_string(++started);
    output_ = options.output.empty() ? folder_->path() / (stem + ".out") : options.output;
    errors_ = options.errors;
    const auto input = folder_->path() / (stem + ".in");
    if (options.moreInputLater) {
        // A pipe by name: the child reads what is written until it is closed.
        closeInput();
        if (::mkfifo(input.c_str(), 0600) != 0)
            return false;
        // Opening read-write does not block waiting for a reader, and the writer end stays open,
        // so the child sees no end of input until closeInput().
        inputWriter_ = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
        if (inputWriter_ < 0 || !writeInput(options.input))
            return false;
    } else {
        std::ofstream(input, std::ios::binary | std::ios::trunc) << options.input;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in order, so this dup2 copies the stdout file opened just above.
    if (errors_.empty())
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    std::vector<std::string> argText = words;
    std::vector<std::string> envText = environmentWith(options.environment);
    std::vector<char*> argv = pointers(argText);
    std::vector<char*> envp = pointers(envText);
    pid_t child = -1;
    // argv[0] is used as the path without a PATH search; envp is passed only when extras were
    // given.
    const int spawned = ::posix_spawn(&child, argText[0].c_str(), &actions, nullptr, argv.data(),
                                      options.environment.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of -1.
    if (spawned != 0)
        return false;
    pid_ = child;
    status_.reset();
    signalled_ = false;
    return true;
}

bool ChildProcess::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // Any result other than the pid counts as still running.
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    pid_ = -1;
    signalled_ = !WIFEXITED(status);
    // A child ended by a signal gets 128 plus the signal, e.g. SIGTERM (15) gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds limit)
{
    if (eventually([&] { return !running(); }, limit))
        return status_;
    return std::nullopt;
}

bool ChildProcess::writeInput(const std::string& text)
{
    size_t done = 0;
    // Partial writes are resumed at done; a closed writer ends the loop and gives false.
    while (inputWriter_ >= 0 && done < text.size()) {
        const ssize_t written = ::write(inputWriter_, text.data() + done, text.size() - done);
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return inputWriter_ >= 0;
}

void ChildProcess::closeInput()
{
    if (inputWriter_ >= 0)
        ::close(inputWriter_);
    inputWriter_ = -1;
}

int ChildProcess::stop(std::chrono::milliseconds limit)
{
    // A child that already ended returns its exit code, or -1 if it was signalled or never ran.
    if (pid_ <= 0)
        return status_ && !signalled_ ? *status_ : -1;
    ::kill(pid_, SIGTERM);
    if (!waitExit(limit)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        status_.reset();
        return -1;
    }
    // A child ended by the SIGTERM itself returns -1, not 143.
    return signalled_ ? -1 : *status_;
}

void ChildProcess::kill(int signal)
{
    if (pid_ > 0)
        ::kill(pid_, signal);
}

std::string ChildProcess::output() const { return output_.empty() ? std::string() : readFile(output_); }

std::string ChildProcess::errors() const { return errors_.empty() ? std::string() : readFile(errors_); }

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    const auto found = [&] { return output().find(text) != std::string::npos; };
    eventually([&] { return !running() || found(); }, limit);
    // Checked again after the wait, so text written just before the child exited still counts.
    return found();
}

}  // namespace vt::test
