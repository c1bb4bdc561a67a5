// Follows the client log ("clientUI.log", UTF-16LE with a byte-order mark)
// as records are appended, and hands back each new complete line in UTF-8.
// The client opens the file per record, so the follower reopens it at each
// poll; a file that got shorter (trimmed or replaced) is read again from
// its start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vt::cli {

class LogFollower {
public:
    // Starts at the current end of the file (at its start when missing), so
    // only records written from now on are shown.
    explicit LogFollower(std::filesystem::path path);

    // The lines completed since the last call, without line ends.
    std::vector<std::string> poll();

private:
    std::filesystem::path path_;
    uint64_t offset_ = 0;
    std::string pending_; // bytes of an unfinished line (or code unit)
};

// Tells when the client log may have grown: an inotify watch on the log's
// folder (the file is opened per record, and may be created, trimmed or
// replaced). Every step of a session is logged, so a connect command that
// sleeps on this descriptor wakes when there is something to show.
class LogWatch {
public:
    explicit LogWatch(const std::filesystem::path& logFile);
    ~LogWatch();
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    // Readable when the folder changed; -1 when no watch could be made (the
    // caller then looks at its own pace).
    int descriptor() const { return fd_; }
    // Reads the pending notifications: true when one was about the log file.
    bool drain();

private:
    std::string name_;
    int fd_ = -1;
};

// Which log lines a new user watching a session wants to see.
enum class LogFilter { SessionEvents, Everything };

// True when `line` passes the filter. SessionEvents: warnings and errors
// always; information records about the connection steps, the heartbeat,
// the server's actions and the session's threads; debug records only
// about the heartbeat.
bool showLogLine(std::string_view line, LogFilter filter);

// "HH:MM:SS LEVEL message" from a log line (lines of another shape as they are).
std::string shortLogLine(std::string_view line);

} // namespace vt::cli
