// veltrane-cli connect: the C API keeps a session only while the process
// that connected runs, so this command stays in the foreground, shows the
// session live and disconnects on SIGINT, SIGTERM or SIGHUP (or after
// --seconds). The signals are blocked in every thread and taken through a
// signalfd by the main thread, which also does all the printing; Connect
// and Disconnect block, so each runs on a thread of its own. The main
// thread sleeps until something happens: a signal, the end of an API call,
// a new record in the client log (every step of the session is logged), or
// the time of the next status line or of --seconds.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/client_log.h"
#include "core/text.h"
#include "tools/cli/commands.h"
#include "tools/cli/log_follower.h"
#include "tools/cli/session_file.h"
#include "tools/cli/status_text.h"
#include "tools/cli/terminal_text.h"
#include "veltrane.h"

namespace vt::cli {

namespace {

constexpr uint32_t kErrorBufferCount = 1024;
constexpr int32_t kStepConnected = 1;

struct ConnectOptions {
    long seconds = 0; // 0: until a signal
    long intervalMs = 1000;
    bool followLog = false;
    LogFilter logFilter = LogFilter::SessionEvents;
};

// What the main thread sleeps on: the blocked signals (a signalfd), the
// end of an API call (an eventfd) and the client log's folder.
class Wakeups {
public:
    Wakeups(const sigset_t& signals, const std::filesystem::path& logFile)
        : signalFd_(::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC)),
          eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), log_(logFile)
    {
    }
    ~Wakeups()
    {
        for (const int fd : {signalFd_, eventFd_})
            if (fd >= 0)
                ::close(fd);
    }
    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;

    bool usable() const { return signalFd_ >= 0 && eventFd_ >= 0; }
    // Any thread: wakes the main thread.
    void notify() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(eventFd_, &one, sizeof one);
    }
    // Sleeps until something happened or `timeout` passed; the signal that
    // arrived, else 0.
    int wait(std::chrono::milliseconds timeout)
    {
        pollfd fds[] = {{signalFd_, POLLIN, 0}, {eventFd_, POLLIN, 0}, {log_.descriptor(), POLLIN, 0}};
        const nfds_t count = log_.descriptor() >= 0 ? 3 : 2;
        const auto ms = std::clamp<int64_t>(timeout.count(), 0, 24 * 3600 * 1000);
        if (::poll(fds, count, static_cast<int>(ms)) <= 0)
            return 0;
        if (fds[1].revents & POLLIN) {
            uint64_t counter = 0;
            [[maybe_unused]] const ssize_t got = ::read(eventFd_, &counter, sizeof counter);
        }
        if (count == 3 && (fds[2].revents & POLLIN))
            log_.drain();
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) && ::read(signalFd_, &info, sizeof info) == sizeof info)
            return static_cast<int>(info.ssi_signo);
        return 0;
    }

private:
    int signalFd_;
    int eventFd_;
    LogWatch log_;
};

// One blocking API call on a thread of its own; `wakeups` hears its end.
class ApiCall {
public:
    template <typename Function> void start(Function function, const Wakeups& wakeups)
    {
        started_ = true;
        thread_ = std::thread([this, function, &wakeups] {
            char16_t buffer[kErrorBufferCount] = {};
            code_ = function(buffer, kErrorBufferCount);
            text_ = toUtf8(buffer);
            done_ = true;
            wakeups.notify();
        });
    }
    bool started() const { return started_; }
    bool done() const { return done_; }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // After done() or join().
    uint32_t code() const { return code_; }
    const std::string& text() const { return text_; }

private:
    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> done_{false};
    uint32_t code_ = 0;
    std::string text_;
};

class Session {
public:
    explicit Session(const ConnectOptions& options) : options_(options), start_(Clock::now()) {}

    int run(const sigset_t& signals);

private:
    using Clock = std::chrono::steady_clock;

    void say(const std::string& text) const;
    void showLog();
    void showStep();
    void showStatus();
    void waitForEvents(Wakeups& wakeups, Clock::time_point until);
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    ConnectOptions options_;
    Clock::time_point start_;
    std::optional<LogFollower> follower_;
    RateMeter meter_;
    int32_t step_ = 0;
    std::optional<Clock::time_point> connectedSince_;
    const char* stopReason_ = nullptr;
};

void Session::say(const std::string& text) const
{
    const auto elapsed = static_cast<long>(seconds());
    std::printf("[%02ld:%02ld] %s\n", elapsed / 60, elapsed % 60, terminalSafe(text).c_str());
    std::fflush(stdout);
}

void Session::showLog()
{
    if (!follower_)
        return;
    for (const std::string& line : follower_->poll())
        if (showLogLine(line, options_.logFilter))
            say("log  " + shortLogLine(line));
}

void Session::showStep()
{
    const int32_t step = GetConnectionStep();
    if (step == step_)
        return;
    say("step: " + stepName(step_) + " -> " + stepName(step));
    if (step == kStepConnected)
        connectedSince_ = Clock::now();
    else
        connectedSince_.reset();
    step_ = step;
    meter_.reset();
}

void Session::showStatus()
{
    if (step_ != kStepConnected) {
        say(stepName(step_));
        return;
    }
    const auto up = static_cast<long>(std::chrono::duration<double>(Clock::now() - *connectedSince_).count());
    std::string line = format("connected  up %02ld:%02ld:%02ld", up / 3600, up / 60 % 60, up % 60);
    int64_t sent = 0;
    int64_t received = 0;
    if (CheckStatus(&sent, &received) != 1) {
        meter_.reset();
        say(line + "  tunnel counters not available");
        return;
    }
    const auto rates = meter_.sample(seconds(), sent, received);
    if (rates)
        line += format("  sent %s (%s)  received %s (%s)", humanBytes(sent).c_str(), humanRate(rates->sent).c_str(),
                       humanBytes(received).c_str(), humanRate(rates->received).c_str());
    else
        line += format("  sent %s  received %s", humanBytes(sent).c_str(), humanBytes(received).c_str());
    say(line);
}

void Session::waitForEvents(Wakeups& wakeups, Clock::time_point until)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const int signal = wakeups.wait(left);
    if (signal <= 0)
        return;
    if (stopReason_) {
        say(std::string("still disconnecting; ") + ::strsignal(signal) + " ignored");
        return;
    }
    stopReason_ = signal == SIGINT ? "interrupted" : signal == SIGHUP ? "the terminal went away" : "asked to end";
}

int Session::run(const sigset_t& signals)
{
    if (Init(nullptr, nullptr) != 1) {
        std::fprintf(stderr, "veltrane-cli: the client library could not start\n");
        return kExitFailed;
    }
    if (options_.followLog)
        follower_.emplace(ClientLog::logFilePath());
    Wakeups wakeups(signals, ClientLog::logFilePath());
    if (!wakeups.usable()) {
        std::fprintf(stderr, "veltrane-cli: cannot wait for signals: %s\n", std::strerror(errno));
        Exit();
        return kExitFailed;
    }
    say("Connecting with the account of the last sign-in; Ctrl+C or 'veltrane-cli disconnect' ends the session");

    ApiCall connect;
    ApiCall disconnect;
    connect.start([](char16_t* buffer, uint32_t count) { return Connect(buffer, count); }, wakeups);
    const auto interval = std::chrono::milliseconds(options_.intervalMs);
    auto nextStatus = Clock::now() + interval;
    bool connectReported = false;
    int result = 0;
    for (;;) {
        showLog();
        showStep();
        if (!connectReported && connect.done()) {
            connectReported = true;
            if (connect.code() != 0) {
                // The sentence first (what the tunnel met, or that the
                // datapath service is missing); the code and the API's text after it.
                if (const std::string sentence = failureSentence(connect.code()); !sentence.empty())
                    say("Connect failed: " + sentence);
                say(format("Connect failed with code %u", connect.code()) +
                    (connect.text().empty() ? "" : ": " + connect.text()));
                say("(connect uses the account of the last successful 'veltrane-cli login')");
                result = kExitFailed;
                if (!disconnect.started())
                    break; // nothing to undo
            } else {
                say("Connect finished with code 0");
            }
        }
        if (disconnect.done())
            break;
        if (!stopReason_ && options_.seconds > 0 && seconds() >= static_cast<double>(options_.seconds))
            stopReason_ = "time is up";
        if (stopReason_ && !disconnect.started()) {
            say(std::string("Disconnecting (") + stopReason_ + ")");
            disconnect.start([](char16_t* buffer, uint32_t count) { return Disconnect(buffer, count); }, wakeups);
        }
        if (Clock::now() >= nextStatus) {
            showStatus();
            nextStatus += interval;
            if (nextStatus < Clock::now())
                nextStatus = Clock::now() + interval;
        }
        auto until = nextStatus;
        if (!stopReason_ && options_.seconds > 0)
            until = std::min(until, start_ + std::chrono::seconds(options_.seconds));
        waitForEvents(wakeups, until);
    }
    connect.join();
    disconnect.join();
    showLog();
    showStep();
    if (disconnect.started())
        say(format("Disconnect finished with code %u", disconnect.code()) +
            (disconnect.text().empty() ? "" : ": " + disconnect.text()));
    Exit();
    return result;
}

// Empty when the arguments are fine, else what is wrong with them.
std::string parseConnectOptions(const std::vector<std::string>& args, ConnectOptions& options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--seconds" && hasValue) {
            if (!parseCount(args[++i], 31L * 24 * 3600, options.seconds))
                return "--seconds needs a whole number of seconds";
        } else if (arg == "--interval-ms" && hasValue) {
            if (!parseCount(args[++i], 3600L * 1000, options.intervalMs) || options.intervalMs < 100)
                return "--interval-ms needs a whole number from 100";
        } else if (arg == "--follow-log" || arg == "--follow-log=events") {
            options.followLog = true;
            options.logFilter = LogFilter::SessionEvents;
        } else if (arg == "--follow-log=all") {
            options.followLog = true;
            options.logFilter = LogFilter::Everything;
        } else {
            return "unknown argument: " + arg;
        }
    }
    return {};
}

} // namespace

int runConnect(const std::vector<std::string>& args)
{
    ConnectOptions options;
    if (const std::string problem = parseConnectOptions(args, options); !problem.empty())
        return usage(problem.c_str());

    SessionFile sessionFile(defaultSessionFilePath());
    pid_t holder = 0;
    std::string error;
    if (!sessionFile.acquire(holder, error)) {
        if (holder > 0)
            std::fprintf(stderr,
                         "veltrane-cli: a connect session is already running (process %d); "
                         "'veltrane-cli disconnect' ends it\n",
                         static_cast<int>(holder));
        else
            std::fprintf(stderr, "veltrane-cli: %s\n", error.empty() ? "the session file is in use" : error.c_str());
        return kExitFailed;
    }

    // Before any thread exists, so that every thread inherits the mask and
    // only sigtimedwait below sees these signals. A closed output pipe must
    // not kill the process before it has disconnected.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    Session session(options);
    return session.run(signals);
}

} // namespace vt::cli
