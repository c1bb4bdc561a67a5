// A program run as a child process of a test (orchsim, veltrane-datapathd,
// veltrane-cli, the windowed client): standard input from a given text
// (and, when asked, more written while it runs),
// standard output and error into files the test reads, more environment if
// asked, its exit status kept once it ended. Real time throughout, whatever
// clock the test installed: the child is a real process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/wait.h"

namespace vt::test {

class TempFolder;

class ChildProcess {
public:
    struct Options {
        std::string input;                               // all of standard input (or its start, below)
        // Standard input stays open after `input`: writeInput() adds to it
        // (a program that asks for what the test learns only later), until
        // closeInput() or the end of the child.
        bool moreInputLater = false;
        std::map<std::string, std::string> environment;  // added to (or replacing) this process's
        std::filesystem::path output;  // standard output (created, truncated); empty: a private file
        std::filesystem::path errors;  // standard error; empty: into the output file
    };

    ChildProcess();
    ~ChildProcess();  // stop()
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `words` (the program's path first). False when it could not start.
    bool start(const std::vector<std::string>& words, const Options& options);
    bool start(const std::vector<std::string>& words);
    pid_t pid() const { return pid_; }
    // True while the child runs; reaps it once it ended, keeping its status.
    bool running();
    // The exit code (128 + the signal for a child ended by a signal) once
    // the child ended within `limit`; nothing while it still runs.
    std::optional<int> waitExit(std::chrono::milliseconds limit = kWaitLimit);
    // SIGTERM, then waits up to `limit`; SIGKILL after that. The exit code,
    // or -1 when it ended by a signal, had to be killed or never ran.
    int stop(std::chrono::milliseconds limit = kWaitLimit);
    void kill(int signal);

    // More standard input (moreInputLater); false when it could not be written.
    bool writeInput(const std::string& text);
    void closeInput();

    // What the child wrote so far.
    std::string output() const;
    std::string errors() const;
    const std::filesystem::path& outputFile() const { return output_; }
    // Waits until the output holds `text`; false when the child ended or
    // `limit` passed first.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = kWaitLimit);

private:
    std::unique_ptr<TempFolder> folder_;
    std::filesystem::path output_;
    std::filesystem::path errors_;
    pid_t pid_ = -1;
    int inputWriter_ = -1;  // moreInputLater: the parent's end of the input
    std::optional<int> status_;
    bool signalled_ = false;
};

}  // namespace vt::test
